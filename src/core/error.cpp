/*
 * Builds and searches chains of errors. Wrapping copies the inner error behind a shared pointer,
 * and lookups walk from the outermost error inwards, so the outermost service info wins.
 */
#include "core/error.h"

namespace tavrick::core {

Error Error::wrap(std::string_view prefix, const Error& inner) {
    Error e(std::string(prefix) + ": " + inner.message());
    e.inner_ = std::make_shared<const Error>(inner);
    return e;
}

const ServiceInfo* Error::service() const {
    for (const Error* e = this; e; e = e->inner()) {
        if (e->service_) return e->service_.get();
    }
    return nullptr;
}

bool Error::is(std::string_view message) const {
    for (const Error* e = this; e; e = e->inner()) {
        if (e->message_ == message) return true;
    }
    return false;
}

}  // namespace tavrick::core
