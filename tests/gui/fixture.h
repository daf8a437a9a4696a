// A real store in a temporary folder, and a second connection that plays the recorder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "journal/store.h"
#include "support/recorder_conn.h"
#include "support/temp_dir.h"

namespace tavrick::test {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = journal::Store::Open(dir.file("log.db"));
        ASSERT_TRUE(s.ok()) << s.error().message();
        store = std::move(*s);
        recorder = std::make_unique<RecorderConn>(dir.file("log.db"));
    }
    TempDir dir;
    std::unique_ptr<journal::Store> store;
    std::unique_ptr<RecorderConn> recorder;
};

}  // namespace tavrick::test
