// Secure random bytes and the identifiers drawn from them.
#pragma once

#include <string>

#include "core/error.h"

namespace tavrick::core {

Result<std::string> randomBytes(std::size_t n);

// 26 characters of the RFC 4648 base-32 alphabet; each random byte's low five bits pick one.
Result<std::string> newID();

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower case.
Result<std::string> newUUIDv4();

}  // namespace tavrick::core
