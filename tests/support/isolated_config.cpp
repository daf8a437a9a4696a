// In every test binary (tests/CMakeLists.txt adds it): the process gets its own XDG_CONFIG_HOME, so
// the process-wide locale facility neither reads nor writes the user's language choice, and test
// processes running side by side do not see each other's choices (a test that picks Chinese saves
// it, and a process starting meanwhile would start in Chinese).
#include <stdlib.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

class ConfigHome : public ::testing::Environment {
public:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1); }

private:
    tavrick::test::TempDir dir_;
};

[[maybe_unused]] auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new ConfigHome);

}  // namespace
