// Sets the process-wide locale for one test and restores the previous choice afterwards.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "locales/locale.h"

namespace tavrick::locales::test {

class LocaleScope {
public:
    explicit LocaleScope(const std::string& tag) : previous_(facility().setting()) {
        auto st = facility().setLocale(tag);
        EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().message());
    }
    ~LocaleScope() { (void)facility().setLocale(previous_); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    std::string previous_;
};

}  // namespace tavrick::locales::test
