// The generated accessors: the current locale at each call, plurals and numbers per locale.
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "locale_scope.h"
#include "locales/locale.h"
#include "locales/messages.h"

namespace tavrick::locales {
namespace {

using test::LocaleScope;

// Checks the accessors against literal text, mostly under a LocaleScope, which sets the
// process-wide locale and puts the previous choice back when it ends. The accessors take no locale
// and use the current one, while format() can be given one. The last test switches the locale
// directly while other threads read. In this table only English has a singular: 1 gives "entry", 0
// and 2 give "entries".
TEST(Messages, EntryCountInEveryLocale) {
    struct Case {
        const char* locale;
        int64_t count;
        const char* want;
    } cases[] = {
        {"en", 0, "0 entries"},       {"en", 1, "1 entry"},         {"en", 2, "2 entries"},
        {"en", 1000, "1,000 entries"},
        {"zh-Hans", 0, "0 条记录"},   {"zh-Hans", 1, "1 条记录"},   {"zh-Hans", 2, "2 条记录"},
        {"zh-Hant", 0, "0 筆紀錄"},   {"zh-Hant", 1, "1 筆紀錄"},   {"zh-Hant", 2, "2 筆紀錄"},
        {"zh-Hant", 12345, "12,345 筆紀錄"},
    };
    for (const auto& tc : cases) {
        // Declared inside the loop, so each row's locale is undone before the next row sets its
        // own.
        LocaleScope scope(tc.locale);
        EXPECT_EQ(EntryCount(tc.count), tc.want) << tc.locale << " " << tc.count;
    }
}

TEST(Messages, RecapSourceCount) {
    struct Case {
        const char* locale;
        int64_t journals, todos, selected;
        const char* want;
    } cases[] = {
        {"en", 3, 2, 4, "3 journal · 2 todos · 4 selected"},
        {"en", 1, 1, 1, "1 journal · 1 todos · 1 selected"},  // the words do not change with the numbers
        {"en", 2500, 0, 2500, "2,500 journal · 0 todos · 2,500 selected"},
        {"zh-Hans", 3, 2, 4, "3 条日志 · 2 项待办 · 已选 4"},
        {"zh-Hant", 3, 2, 4, "3 筆日誌 · 2 項待辦事項 · 已選 4"},
    };
    for (const auto& tc : cases) {
        LocaleScope scope(tc.locale);
        EXPECT_EQ(RecapSourceCount(tc.journals, tc.todos, tc.selected), tc.want) << tc.locale;
    }
}

TEST(Messages, FollowTheCurrentLocaleAtEachCall) {
    {
        LocaleScope scope("en");
        EXPECT_EQ(JournalSubtitle(), "Milestones, decisions, and the work between.");
        EXPECT_EQ(Created(), "Created: ");
        EXPECT_EQ(BrandTagline(), "Your work,\nremembered.");
        EXPECT_EQ(Working(), "Working...");
    }
    {
        LocaleScope scope("zh-Hans");
        EXPECT_EQ(Journal(), "日志");
        EXPECT_EQ(Created(), "创建于：");
        EXPECT_EQ(ContinueWithChatGPT(), "Continue with ChatGPT");
    }
    LocaleScope scope("zh-Hant");
    EXPECT_EQ(Journal(), "日誌");
    EXPECT_EQ(Working(), "處理中…");
    // The current locale is zh-Hant here, so an ignored argument would show up as "日誌".
    EXPECT_EQ(format("journal", "zh-Hans"), "日志") << "an explicit locale does not depend on the current one";
}

// Accessors are read from background tasks while the UI thread switches the language.
TEST(Messages, CallableFromAnyThreadDuringChanges) {
    LocaleScope scope("en");
    // Which of the three a reader gets depends on timing, so each is accepted; anything else, such
    // as a missing or half-switched text, counts as bad.
    const std::set<std::string> allowed = {"Journal", "日志", "日誌"};
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                if (!allowed.count(Journal())) ++bad;
                // This also sends plural choice and number formatting through the race. The text
                // varies with the locale, so only emptiness is checked.
                if (EntryCount(2).empty()) ++bad;
            }
        });
    }
    const char* tags[] = {"zh-Hans", "zh-Hant", "en"};
    // Twenty rounds of the three tags. The last index, 59, gives 59 % 3 = 2, so the loop ends on
    // "en".
    for (int i = 0; i < 60; ++i) EXPECT_TRUE(facility().setLocale(tags[i % 3]).ok());
    // The readers loop until this is set, so it must come before the joins. The checks above are
    // EXPECT, because returning early with unjoined threads would terminate the process.
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace tavrick::locales
