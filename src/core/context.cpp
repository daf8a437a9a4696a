#include "core/context.h"

#include <algorithm>
#include <map>
#include <vector>

namespace tavrick::core {

struct Context::State {
    std::mutex m;
    std::optional<Error> err;
    std::optional<Clock::time_point> deadline;
    std::vector<std::weak_ptr<State>> children;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    std::uint64_t nextID = 1;
};

namespace {

void cancel(const std::shared_ptr<Context::State>& s, const Error& why) {
    std::map<std::uint64_t, std::function<void()>> callbacks;
    std::vector<std::weak_ptr<Context::State>> children;
    {
        std::lock_guard g(s->m);
        if (s->err) return;
        s->err = why;
        callbacks.swap(s->callbacks);
        children.swap(s->children);
    }
    for (auto& [id, fn] : callbacks) fn();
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

void Context::Registration::release() {
    if (auto s = state_.lock()) {
        std::lock_guard g(s->m);
        s->callbacks.erase(id_);
    }
    state_.reset();
}

Context::Registration& Context::Registration::operator=(Registration&& o) noexcept {
    if (this != &o) {
        release();
        state_ = std::move(o.state_);
        id_ = o.id_;
    }
    return *this;
}

Context::Registration::~Registration() { release(); }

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
    while (!pred()) {
        if (done()) return false;
        if (!until) {
            cv.wait(lock);
            continue;
        }
        if (cv.wait_until(lock, *until) == std::cv_status::timeout && Clock::now() >= *until) {
            return pred();
        }
    }
    return true;
}

Status Context::sleep(Clock::duration d) const {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    wait(lock, cv, [] { return false; }, d);
    return err();
}

}  // namespace tavrick::core
