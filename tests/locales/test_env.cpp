// Every test process gets its own configuration folder, so the process-wide facility never reads
// or writes the real user's language choice.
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
