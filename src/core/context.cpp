#include "core/context.h"

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

namespace tavrick::core {

struct Context::State {
    std::mutex m;
    std::optional<Error> err;
    std::optional<Clock::time_point> deadline;
    std::vector<std::weak_ptr<State>> children;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    std::uint64_t nextID = 1;
    // The callback the cancelling thread runs at this moment (0: none), so that releasing its
    // registration can wait for it: what it touches may be freed as soon as the release returns.
    std::uint64_t running = 0;
    std::thread::id runner;
    std::condition_variable idle;
};

namespace {

void cancel(const std::shared_ptr<Context::State>& s, const Error& why) {
    std::vector<std::weak_ptr<Context::State>> children;
    {
        std::lock_guard g(s->m);
        if (s->err) return;
        s->err = why;
        children.swap(s->children);
        s->runner = std::this_thread::get_id();
    }
    // One callback at a time, each taken out under the lock and marked as running, so a release either
    // removes it before it starts or waits until it has finished. No callback is added once err is set.
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard g(s->m);
            if (s->callbacks.empty()) break;
            auto first = s->callbacks.begin();
            s->running = first->first;
            fn = std::move(first->second);
            s->callbacks.erase(first);
        }
        fn();
        fn = nullptr;
        {
            std::lock_guard g(s->m);
            s->running = 0;
        }
        s->idle.notify_all();
    }
    for (auto& w : children) {
        if (auto c = w.lock()) cancel(c, why);
    }
}

std::pair<Context, Context::CancelFunc> child(const std::shared_ptr<Context::State>& parent,
                                              std::optional<Context::Clock::time_point> deadline,
                                              auto make) {
    auto s = std::make_shared<Context::State>();
    std::optional<Error> parentErr;
    {
        std::lock_guard g(parent->m);
        if (parent->deadline && (!deadline || *parent->deadline < *deadline)) deadline = parent->deadline;
        parentErr = parent->err;
        if (!parentErr) {
            std::erase_if(parent->children, [](const auto& w) { return w.expired(); });
            parent->children.push_back(s);
        }
    }
    s->deadline = deadline;
    if (parentErr) cancel(s, *parentErr);
    std::weak_ptr<Context::State> weak = s;
    Context::CancelFunc fn = [weak] {
        if (auto st = weak.lock()) cancel(st, Error(kContextCanceled));
    };
    return {make(s), fn};
}

}  // namespace

Context Context::background() { return Context(std::make_shared<State>()); }

std::pair<Context, Context::CancelFunc> Context::withCancel(const Context& parent) {
    return child(parent.s_, std::nullopt, [](auto s) { return Context(std::move(s)); });
}

std::pair<Context, Context::CancelFunc> Context::withDeadline(const Context& parent, Clock::time_point deadline) {
    return child(parent.s_, deadline, [](auto s) { return Context(std::move(s)); });
}

std::pair<Context, Context::CancelFunc> Context::withTimeout(const Context& parent, Clock::duration timeout) {
    return withDeadline(parent, Clock::now() + timeout);
}

Status Context::err() const {
    std::lock_guard g(s_->m);
    if (s_->err) return *s_->err;
    if (!s_->deadline || Clock::now() < *s_->deadline) return ok();
    // A passed deadline is noticed here, by whoever asks; callbacks are dropped rather than run, since
    // the asker may hold the very lock they take. Children carry the same or an earlier deadline.
    s_->err = Error(kDeadlineExceeded);
    s_->callbacks.clear();
    s_->children.clear();
    return *s_->err;
}

std::optional<Context::Clock::time_point> Context::deadline() const {
    std::lock_guard g(s_->m);
    return s_->deadline;
}

Context::Registration Context::onCancel(std::function<void()> fn) const {
    Registration r;
    std::lock_guard g(s_->m);
    if (s_->err) return r;
    r.state_ = s_;
    r.id_ = s_->nextID++;
    s_->callbacks.emplace(r.id_, std::move(fn));
    return r;
}

bool Context::Registration::release(bool wait) {
    if (auto s = state_.lock()) {
        std::unique_lock g(s->m);
        s->callbacks.erase(id_);
        // A callback releasing its own registration runs on the cancelling thread: nothing to wait for.
        if (s->running == id_ && s->runner != std::this_thread::get_id()) {
            if (!wait) return false;
            s->idle.wait(g, [&] { return s->running != id_; });
        }
    }
    state_.reset();
    return true;
}

Context::Registration& Context::Registration::operator=(Registration&& o) noexcept {
    if (this != &o) {
        release(true);
        state_ = std::move(o.state_);
        id_ = o.id_;
    }
    return *this;
}

Context::Registration::~Registration() { release(true); }

bool Context::wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   const std::function<bool()>& pred, std::optional<Clock::duration> timeout) const {
    std::mutex* m = lock.mutex();
    // Taking the waiter's mutex before notifying closes the gap between its check and its sleep.
    auto reg = onCancel([m, &cv] {
        { std::lock_guard g(*m); }
        cv.notify_all();
    });
    std::optional<Clock::time_point> until;
    if (timeout) until = Clock::now() + *timeout;
    if (auto d = deadline(); d && (!until || *d < *until)) until = d;
    bool held = [&] {
        while (!pred()) {
            if (done()) return false;
            if (!until) {
                cv.wait(lock);
                continue;
            }
            if (cv.wait_until(lock, *until) == std::cv_status::timeout && Clock::now() >= *until) return pred();
        }
        return true;
    }();
    // A cancellation running its callback right now needs the waiter's mutex to finish: let it go while
    // the release waits. The context has then ended, so the predicate is asked again under the lock.
    if (!reg.release(false)) {
        lock.unlock();
        reg.release(true);
        lock.lock();
        held = pred();
    }
    return held;
}

Status Context::sleep(Clock::duration d) const {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    wait(lock, cv, [] { return false; }, d);
    return err();
}

}  // namespace tavrick::core
