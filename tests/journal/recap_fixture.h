// A store for the recap tests: todos made and completed at given instants, and the sources a query
// found, each in a line of the test's own form.
#pragma once

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/timefmt.h"
#include "fixture.h"

namespace tavrick::journal {

class RecapStoreTest : public StoreTest {
protected:
    std::string todoAt(const char* created, const char* title, const char* completed = nullptr,
                       std::vector<std::string> tags = {}) {
        std::string id;
        {
            core::ScopedClock clock(*core::parseInstant(created));
            id = store->AddTodo(title, "", "", tags)->ID;
        }
        if (completed) {
            core::ScopedClock clock(*core::parseInstant(completed));
            EXPECT_TRUE(store->CompleteTodo(id, true).ok());
        }
        return id;
    }

    template <class Form>
    static std::vector<std::string> listed(const core::Result<std::vector<RecapSource>>& got, Form form) {
        EXPECT_TRUE(got.ok()) << got.error().message();
        std::vector<std::string> out;
        if (got.ok())
            for (const auto& s : *got) out.push_back(form(s));
        return out;
    }
};

}  // namespace tavrick::journal
