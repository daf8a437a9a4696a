// File-system helpers: cleaned absolute paths, private folders, exclusive file creation.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

#include "core/error.h"

namespace tavrick::core {

// Absolute (against the working directory) and lexically cleaned, without a trailing separator.
Result<std::string> absolutePath(const std::string& path);

// Lexical clean: repeated separators, "." and ".." elements; "" becomes ".".
std::string cleanPath(const std::string& path);

// Creates the folder and every missing ancestor with the given mode; existing folders stay as they are.
Status makeDirs(const std::string& path, mode_t mode = 0700);

// Creates path exclusively with the mode, lets write() fill it through the descriptor, closes it, and
// removes the file again when writing or closing fails. An existing file is never touched.
Status createExclusive(const std::string& path, mode_t mode, const std::function<Status(int fd)>& write);

// Writes the whole buffer to fd, retrying short writes.
Status writeAll(int fd, std::string_view data, const std::string& path);

// "op path: reason" from errno, the form file-system errors are reported in; the reason (strerror's
// text) is the wrapped inner error.
Error pathError(const char* op, const std::string& path, int err);

}  // namespace tavrick::core
