// The locale facility: remembering the choice, surviving bad settings files, notifying listeners,
// and matching the system's languages.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "locales/locale.h"
#include "support/temp_dir.h"

namespace tavrick::locales {
namespace {

using tavrick::test::ScopedEnv;
using tavrick::test::TempDir;

// The system's languages as Linux sessions give them.
struct SystemLanguages {
    // All four are overridden together, even those a test does not mention, because a value
    // inherited from the shell running the tests could otherwise decide the match.
    ScopedEnv language, all, messages, lang;
    SystemLanguages(const char* lang_, const char* language_ = nullptr, const char* all_ = nullptr,
                    const char* messages_ = nullptr)
        : language("LANGUAGE", language_), all("LC_ALL", all_), messages("LC_MESSAGES", messages_), lang("LANG", lang_) {}
};

// For Chinese without a script the region decides: CN and SG give zh-Hans, while TW, HK and MO
// give zh-Hant. Languages without a catalog, the C locale and an empty environment all end at
// "en".
TEST(SystemLocale, MatchesPreferredLanguagesAgainstTheCatalogs) {
    struct Case {
        const char* lang;
        const char* language;
        const char* all;
        const char* messages;
        const char* want;
    } cases[] = {
        {"zh_CN.UTF-8", nullptr, nullptr, nullptr, "zh-Hans"},
        {"zh_SG.UTF-8", nullptr, nullptr, nullptr, "zh-Hans"},
        {"zh-Hans", nullptr, nullptr, nullptr, "zh-Hans"},
        {"zh_TW.UTF-8", nullptr, nullptr, nullptr, "zh-Hant"},
        {"zh_HK.UTF-8", nullptr, nullptr, nullptr, "zh-Hant"},
        {"zh_MO", nullptr, nullptr, nullptr, "zh-Hant"},
        {"zh-Hant", nullptr, nullptr, nullptr, "zh-Hant"},
        {"fr_FR.UTF-8", nullptr, nullptr, nullptr, "en"},
        {"en_GB.UTF-8", nullptr, nullptr, nullptr, "en"},
        {"C.UTF-8", nullptr, nullptr, nullptr, "en"},
        {nullptr, nullptr, nullptr, nullptr, "en"},
        // LANGUAGE is a priority list: the first language we have wins.
        {"en_US.UTF-8", "fr_FR:zh_TW:zh_CN", nullptr, nullptr, "zh-Hant"},
        {"zh_CN.UTF-8", "de:fr", nullptr, nullptr, "zh-Hans"},
        // LC_ALL, then LC_MESSAGES override LANG.
        {"zh_CN.UTF-8", nullptr, "fr_FR.UTF-8", nullptr, "en"},
        {"en_US.UTF-8", nullptr, nullptr, "zh_HK.UTF-8", "zh-Hant"},
    };
    for (const auto& tc : cases) {
        SystemLanguages env(tc.lang, tc.language, tc.all, tc.messages);
        // The environment is read again at each call, which is what lets one process check the
        // whole table.
        EXPECT_EQ(systemLocale(), tc.want) << "LANG=" << (tc.lang ? tc.lang : "") << " LANGUAGE="
                                           << (tc.language ? tc.language : "") << " LC_ALL=" << (tc.all ? tc.all : "")
                                           << " LC_MESSAGES=" << (tc.messages ? tc.messages : "");
    }
    // The list is in order of preference. ja-JP has no catalog and is passed over, then zh-Hant-TW
    // matches zh-Hant despite its extra region, so "en" is never reached.
    EXPECT_EQ(matchLocale({"ja-JP", "zh-Hant-TW", "en"}), "zh-Hant");
    // No languages at all, or only a malformed tag, still gives a usable locale instead of an
    // error or an empty string.
    EXPECT_EQ(matchLocale({}), "en");
    EXPECT_EQ(matchLocale({"not a tag!"}), "en");
}

// Three facilities on one path play three runs of the app. Each of the first two is destroyed
// before the next is built, so a later one can know the choice only from the file. setting() is
// the remembered choice, with "" for following the system, and current() is the locale in effect.
TEST(Facility, ChoiceSurvivesARestartAndSystemChoiceReturns) {
    SystemLanguages env("zh_CN.UTF-8");
    TempDir dir;
    // Neither folder on this path exists yet, so the first setLocale has to create them.
    const std::string path = dir.file("config/Tavrick/locale.json");
    {
        Facility first(path);
        EXPECT_EQ(first.setting(), "");
        EXPECT_EQ(first.current(), "zh-Hans") << "follows the system before any choice";
        ASSERT_TRUE(first.setLocale("zh-Hant").ok());
        EXPECT_EQ(first.current(), "zh-Hant");
    }
    struct stat st{};
    ASSERT_EQ(::stat(dir.file("config/Tavrick").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the folder is open to its
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    {
        Facility second(path);
        EXPECT_EQ(second.setting(), "zh-Hant");
        EXPECT_EQ(second.current(), "zh-Hant");
        // The empty tag is a valid argument that drops the choice, unlike an unsupported tag,
        // which is refused. The system's language is back in effect at once.
        ASSERT_TRUE(second.setLocale("").ok());
        EXPECT_EQ(second.current(), "zh-Hans");
    }
    // Dropping the choice has to reach the file too; otherwise this run would still read zh-Hant.
    Facility third(path);
    EXPECT_EQ(third.setting(), "");
    EXPECT_EQ(third.current(), "zh-Hans");
}

TEST(Facility, BadSettingsFileMeansFollowTheSystem) {
    // With zh-Hant as the system's language, following the system cannot be mistaken for the "en"
    // default or for a value salvaged from one of the files, none of which names zh-Hant.
    SystemLanguages env("zh_TW.UTF-8");
    struct Case {
        const char* name;
        // A std::string and not a const char*, because the binary case has a zero byte inside; its
        // explicit length of 4 keeps the brace after it.
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"not json", "zh-Hans"},
        {"truncated", "{\"locale\": \"zh-Ha"},
        {"wrong type", "{\"locale\": 7}"},
        {"not an object", "[\"en\"]"},
        {"unknown locale", "{\"locale\": \"fr\"}"},
        {"binary", std::string("\xff\xfe\x00{", 4)},
    };
    for (const auto& tc : cases) {
        TempDir dir;
        test::writeFile(dir.file("locale.json"), tc.content);
        Facility f(dir.file("locale.json"));
        EXPECT_EQ(f.setting(), "") << tc.name;
        EXPECT_EQ(f.current(), "zh-Hant") << tc.name;
        EXPECT_TRUE(f.setLocale("en").ok()) << tc.name << ": a new choice replaces the bad file";
        // A second facility reads the file back, which shows that the new choice was really
        // written and is not just held in memory by f.
        EXPECT_EQ(Facility(dir.file("locale.json")).current(), "en") << tc.name;
    }
    TempDir dir;  // a folder where the file should be: unreadable as a file
    std::filesystem::create_directories(dir.file("locale.json"));
    Facility f(dir.file("locale.json"));
    EXPECT_EQ(f.current(), "zh-Hant");
}

TEST(Facility, ListenersHearEachChangeOnTheChangingThread) {
    TempDir dir;
    Facility f(dir.file("locale.json"));
    std::vector<std::string> heard;
    std::thread::id on;
    int id = f.addListener([&] {
        // This calls back into the facility during the notification, so setLocale must not hold a
        // lock here that current() would wait for.
        heard.push_back(f.current());  // the new locale is already in effect
        on = std::this_thread::get_id();
    });
    ASSERT_TRUE(f.setLocale("zh-Hans").ok());
    std::thread other([&] { EXPECT_TRUE(f.setLocale("zh-Hant").ok()); });
    // Taken before join(), since a joined std::thread reports the id that stands for no thread.
    const auto otherID = other.get_id();
    other.join();
    // The second change overwrote the id stored by the first. The listener wrote it on the other
    // thread, and the join makes it visible here without a lock.
    EXPECT_EQ(on, otherID);
    EXPECT_EQ(heard, (std::vector<std::string>{"zh-Hans", "zh-Hant"}));

    auto refused = f.setLocale("fr-FR");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "unsupported locale \"fr-FR\"");
    EXPECT_EQ(f.current(), "zh-Hant");
    EXPECT_EQ(heard.size(), 2u) << "a refused tag notifies nobody";

    f.removeListener(id);
    ASSERT_TRUE(f.setLocale("en").ok());
    // The locale did change to "en", but the count stays at 2 because the listener was removed
    // first.
    EXPECT_EQ(heard.size(), 2u);
}

TEST(Facility, AppliesEvenWhenTheChoiceCannotBeRemembered) {
    TempDir dir;
    // A plain file in the place of a parent folder makes creating the settings folder fail even
    // for root, which removing write permission would not.
    test::writeFile(dir.file("blocker"), "a file where a folder is needed");
    Facility f(dir.file("blocker/Tavrick/locale.json"));
    int calls = 0;
    f.addListener([&] { ++calls; });
    // The failed status here means only that saving failed: the locale has changed and the
    // listener has run. After a refused tag, by contrast, nothing has changed.
    auto st = f.setLocale("zh-Hans");
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().message().find("blocker"), std::string::npos) << st.error().message();
    EXPECT_EQ(f.current(), "zh-Hans");
    EXPECT_EQ(calls, 1);
}

TEST(Facility, SystemChangeIsFollowedOnlyWithoutAChoice) {
    SystemLanguages en("en_US.UTF-8");
    TempDir dir;
    Facility f(dir.file("locale.json"));
    int calls = 0;
    f.addListener([&] { ++calls; });
    EXPECT_EQ(f.current(), "en");
    {
        // Changing the variables does nothing to f by itself; it looks at them again when
        // systemChanged() is called.
        SystemLanguages zh("zh_CN.UTF-8");
        f.systemChanged();
        EXPECT_EQ(f.current(), "zh-Hans");
        EXPECT_EQ(calls, 1);
        f.systemChanged();
        EXPECT_EQ(calls, 1) << "no change, no notification";
        // This makes the second notification, so the count of 2 at the end shows that the last
        // systemChanged() added none once a choice was made.
        ASSERT_TRUE(f.setLocale("zh-Hant").ok());
    }
    f.systemChanged();
    EXPECT_EQ(f.current(), "zh-Hant");
    EXPECT_EQ(calls, 2);
}

TEST(Facility, DefaultSettingsFileInTheUserConfigFolder) {
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/xdg-config");
        EXPECT_EQ(defaultSettingsPath(), "/tmp/xdg-config/Tavrick/locale.json");
    }
    // ConfigHome sets this variable for the whole test process, and it takes precedence over HOME,
    // so it must be out of the way before the fallback can be seen.
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(defaultSettingsPath(), "/home/someone/.config/Tavrick/locale.json");
}

}  // namespace
}  // namespace tavrick::locales
