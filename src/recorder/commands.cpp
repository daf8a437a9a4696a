#include <iostream>

#include "journal/store.h"
#include "recorder/commands.h"

namespace tavrick::recorder {

int fail(int status, const std::string& message) {
    std::cerr << "tavrick: " << message << '\n';
    return status;
}

core::Result<std::string> databasePath(const std::string& dbOption) {
    if (!dbOption.empty()) return dbOption;
    return journal::DefaultPath();
}

}  // namespace tavrick::recorder
