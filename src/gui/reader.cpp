#include "gui/reader.h"
#include "gui/readers_alive.h"

#include <algorithm>
#include <chrono>

#include <QMetaObject>
#include <QObject>

namespace tavrick::gui {

namespace {
std::atomic<int> alive{0};
}  // namespace

int readersAlive() { return alive.load(); }

core::Result<std::unique_ptr<Reader>> Reader::Open(const std::string& path, bool tend) {
    auto store = journal::Store::OpenReadOnly(path);
    if (!store) return store.error();
    std::unique_ptr<Reader> r(new Reader());
    ++alive;
    r->tend_ = r->tending_ = tend;
    r->store_ = std::move(*store);
    r->receiver_ = std::make_unique<QObject>();
    r->deliver = [receiver = r->receiver_.get()](Apply apply) {
        // Queued: the creating thread runs it from its event loop, unless the receiver is gone by then.
        QMetaObject::invokeMethod(receiver, std::move(apply), Qt::QueuedConnection);
    };
    r->worker_ = std::thread([self = r.get()] { self->run(); });
    return r;
}

Reader::~Reader() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        waiting_.reset();
        store_->Interrupt();
    }
    cv_.notify_all();
    worker_.join();
    (void)store_->Close();
    --alive;
}

void Reader::submit(Job job) {
    {
        std::lock_guard lock(mu_);
        waiting_ = std::move(job);
        ++latest_;
        // The worker takes a job under the lock, so the statement interrupted here is the stale one.
        if (running_ != 0) store_->Interrupt();
    }
    cv_.notify_all();
}

void Reader::cancel() {
    {
        std::lock_guard lock(mu_);
        waiting_.reset();
        ++latest_;
        if (running_ != 0) store_->Interrupt();
    }
    cv_.notify_all();
}

void Reader::holdScans(bool on) {
    {
        std::lock_guard lock(mu_);
        hold_ = on;
    }
    cv_.notify_all();
}

void Reader::waitHeld() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return holds_ > seen_; });
    seen_ = holds_;
}

int Reader::progress(void* p) {
    auto* self = static_cast<Reader*>(p);
    auto stale = [self] { return self->stop_ || self->running_ != self->latest_; };
    if (stale()) return 1;
    std::unique_lock lock(self->mu_);
    if (!self->hold_) return 0;
    ++self->holds_;
    self->cv_.notify_all();
    self->cv_.wait(lock, [&] { return stale() || !self->hold_; });
    return stale() ? 1 : 0;
}

void Reader::run() {
    for (;;) {
        Job job;
        uint64_t n = 0;
        bool hold = false;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return stop_ || waiting_ || tending_; });
            if (stop_) return;
            if (!waiting_) {
                // Idle: one step of upkeep, then look again. A step that fails (the recorder holding the
                // write lock past the busy time-out) is retried after the next read.
                lock.unlock();
                const auto started = std::chrono::steady_clock::now();
                auto more = store_->FoldStep();
                const auto took = std::chrono::steady_clock::now() - started;
                lock.lock();
                tending_ = more && *more;
                // Then rest as long (50 ms at least), unless a read comes: a writer waiting for the lock
                // retries every few tens of milliseconds and must find it free between two steps.
                cv_.wait_for(lock, std::max<std::chrono::steady_clock::duration>(took, std::chrono::milliseconds(50)),
                             [&] { return stop_ || waiting_.has_value(); });
                continue;
            }
            tending_ = tend_;
            job = std::move(*waiting_);
            waiting_.reset();
            n = latest_;
            running_ = n;
            hold = hold_;
        }
        // Checked every thousand virtual machine steps (every step for a held read, which must wait even
        // in a small table): a superseded read stops there too, also between the statements of one
        // call, where sqlite3_interrupt would miss it.
        (void)store_->withConnection([&](journal::sqlite::Conn& c) {
            sqlite3_progress_handler(c.handle(), hold ? 1 : 1000, &Reader::progress, this);
            return core::ok();
        });
        Apply apply = job(*store_);
        std::lock_guard lock(mu_);
        running_ = 0;
        if (!stop_ && n == latest_ && apply) deliver(std::move(apply));
    }
}

}  // namespace tavrick::gui
