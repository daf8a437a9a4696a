// The catalog files as built into the program, the run-time catalog's fallbacks, and the build
// step's refusal of catalogs that do not match.
#include <unicode/messagepattern.h>
#include <unicode/msgfmt.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "locales/catalog.h"
#include "locales/catalog_source.h"
#include "locales/embedded.h"
#include "support/temp_dir.h"

namespace tavrick::locales {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// Parses into ordered_json because the plain json type sorts its keys, and the tests below compare
// the order in which the files list them. A value that is not a string throws here.
Members membersOf(std::string_view json) {
    Members out;
    const auto doc = nlohmann::ordered_json::parse(json);
    for (const auto& [k, v] : doc.items()) out.emplace_back(k, v.get<std::string>());
    return out;
}

std::string valueOf(const Members& members, const std::string& key) {
    for (const auto& [k, v] : members) {
        if (k == key) return v;
    }
    // ADD_FAILURE marks the test as failed but lets it go on, so one missing key does not hide the
    // results for the others.
    ADD_FAILURE() << "no key " << key;
    return "";
}

// Argument names straight from ICU's parse of the pattern; fails the test when it does not parse.
std::set<std::string> icuArguments(const std::string& tag, const std::string& key, const std::string& pattern) {
    // ICU calls do nothing once the status holds a failure, so a bad language tag and a bad
    // pattern both surface in the one check after the constructor.
    UErrorCode status = U_ZERO_ERROR;
    UParseError pe{};
    icu::MessageFormat format(icu::UnicodeString::fromUTF8(pattern), icu::Locale::forLanguageTag(tag, status), pe,
                              status);
    EXPECT_FALSE(U_FAILURE(status)) << tag << " " << key << ": " << u_errorName(status);
    // The pattern is parsed a second time because MessagePattern exposes its parts one by one.
    icu::MessagePattern parsed(icu::UnicodeString::fromUTF8(pattern), nullptr, status);
    // A set ignores order and repeats, so a translation may move an argument or use it twice.
    std::set<std::string> names;
    // The parts form one flat list that includes those nested in plural or select branches, so a
    // single loop finds each name. "{n, plural, one {# file} other {# files}}" gives just "n".
    for (int32_t i = 0; i < parsed.countParts(); ++i) {
        if (parsed.getPartType(i) == UMSGPAT_PART_TYPE_ARG_NAME) {
            std::string n;
            parsed.getSubstring(parsed.getPart(i)).toUTF8String(n);
            names.insert(n);
        }
    }
    return names;
}

TEST(EmbeddedCatalogs, SameKeysInSameOrderAndPatternsMatchEnglish) {
    auto catalogs = embeddedCatalogs();
    ASSERT_EQ(catalogs.size(), 3u);
    EXPECT_EQ(catalogs[0].tag, "en");
    EXPECT_EQ(catalogs[1].tag, "zh-Hans");
    EXPECT_EQ(catalogs[2].tag, "zh-Hant");

    const Members en = membersOf(catalogs[0].json);
    // The number is fixed on purpose: adding or removing a message means changing it here as well.
    EXPECT_EQ(en.size(), 206u);  // 205 messages and "@@locale"
    for (const auto& c : catalogs) {
        const Members m = membersOf(c.json);
        ASSERT_EQ(m.size(), en.size()) << c.tag;
        for (std::size_t i = 0; i < m.size(); ++i) {
            const auto& [key, pattern] = m[i];
            // Stops at the first wrong key. After one slip each later position would be compared
            // with the wrong English text and bury the real cause.
            ASSERT_EQ(key, en[i].first) << c.tag << " position " << i;
            if (key == "@@locale") {
                EXPECT_EQ(pattern, c.tag);
                continue;
            }
            // Compares names and not forms, so Chinese may use a bare "{count}" where English
            // needs a plural.
            EXPECT_EQ(icuArguments(std::string(c.tag), key, pattern), icuArguments("en", key, en[i].second))
                << c.tag << " " << key;
        }
    }
}

// Every text without arguments comes out exactly as written in its file (apostrophes included,
// which MessageFormat would otherwise be free to treat as quoting).
TEST(EmbeddedCatalogs, PlainTextsFormatVerbatim) {
    for (const auto& c : embeddedCatalogs()) {
        for (const auto& [key, pattern] : membersOf(c.json)) {
            // The listed keys are left out because their patterns are not plain text and would not
            // come out as written when formatted without arguments. A new message of that kind has
            // to be added here.
            if (key == "@@locale" || key == "entryCount" || key == "recapSourceCount" || key == "recapSourceCountRange" ||
                key == "recapPayloadOver" || key == "dayEntries" ||
                key == "dayTodosDone" || key == "recapKindCount" || key == "recapSpanTooLong") {
                continue;
            }
            EXPECT_EQ(catalog().format(key, std::string(c.tag)), pattern) << c.tag << " " << key;
        }
    }
    // Pins one text with an apostrophe by its full wording, in case the loop's comparison alone is
    // not enough to notice a change.
    EXPECT_EQ(catalog().format("todosEmptyDescription", "en"), "Capture a follow-up without interrupting today's work.");
}

// The forms the Chinese catalogs must keep whatever their wording.
TEST(EmbeddedCatalogs, ChineseForms) {
    const Members en = membersOf(embeddedCatalogs()[0].json);
    // Starts at 1 because index 0 is English, the side compared against.
    for (std::size_t c = 1; c < 3; ++c) {
        const auto tag = std::string(embeddedCatalogs()[c].tag);
        const Members zh = membersOf(embeddedCatalogs()[c].json);
        for (std::size_t i = 0; i < en.size(); ++i) {
            const std::string& e = en[i].second;
            // Pairs the two files by position, which holds only while they list the same keys in
            // the same order.
            const std::string& z = zh[i].second;
            const std::string& key = en[i].first;
            if (key == "@@locale") continue;
            // This label stays in English in the Chinese catalogs, so it is exempt here and
            // checked by its exact text below.
            if (key != "continueWithChatGPT") {
                EXPECT_NE(z, e) << tag << " " << key << " is not translated";
            }
            // An English label ending in a colon and a space must end in the full-width colon in
            // Chinese, with no space before or after it.
            if (e.ends_with(": ")) {
                EXPECT_TRUE(z.ends_with("：") && !z.ends_with(" ：")) << tag << " " << key;
            }
            if (e.ends_with("…")) {
                EXPECT_TRUE(z.ends_with("…")) << tag << " " << key;
            }
        }
        EXPECT_EQ(valueOf(zh, "continueWithChatGPT"), "Continue with ChatGPT");
        // The space at the end of these two texts is part of the message, and is easily lost when
        // a file is tidied.
        EXPECT_TRUE(valueOf(zh, "complete").ends_with(" ")) << tag;
        EXPECT_TRUE(valueOf(zh, "addTag").ends_with(" ")) << tag;
        EXPECT_TRUE(valueOf(zh, "working").ends_with("…")) << tag;
        EXPECT_NE(valueOf(zh, "brandTagline").find('\n'), std::string::npos) << tag;
        EXPECT_EQ(valueOf(zh, "brandFooter").find('\n'), std::string::npos) << tag;
        // Chinese has a single plural category, so a plural form would only repeat the same text.
        EXPECT_EQ(valueOf(zh, "entryCount").find("plural"), std::string::npos) << tag;
    }
}

// A small catalog pair where Chinese lacks some keys.
Catalog smallCatalog() {
    // "only" and "files" are left out of the Chinese file on purpose, so that asking for them in
    // zh-Hans has to fall back.
    auto built = Catalog::build(
        {{"en", R"({"@@locale": "en", "greet": "Hello", "only": "English only",
                    "files": "{n, plural, one {# file} other {# files}}"})"},
         {"zh-Hans", R"({"@@locale": "zh-Hans", "greet": "你好"})"}},
        "en");
    // The message is asked for only when the build failed, since a good result has no error to
    // read.
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().message());
    return std::move(*built);
}

TEST(Catalog, FallsBackToEnglishThenToTheKey) {
    Catalog c = smallCatalog();
    struct Case {
        std::string key, locale, want;
    } cases[] = {
        {"greet", "zh-Hans", "你好"},
        {"only", "zh-Hans", "English only"},  // missing in Chinese
        {"greet", "fr", "Hello"},             // a locale the catalog lacks
        {"nowhere", "zh-Hans", "nowhere"},    // missing everywhere
        {"nowhere", "en", "nowhere"},
    };
    for (const auto& tc : cases) EXPECT_EQ(c.format(tc.key, tc.locale), tc.want) << tc.key << " " << tc.locale;
    // The English fallback is formatted by English rules.
    EXPECT_EQ(c.format("files", "zh-Hans", {{"n", 1}}), "1 file");
    // The number inside the text follows English too, with a comma between thousands.
    EXPECT_EQ(c.format("files", "zh-Hans", {{"n", 1200}}), "1,200 files");
    EXPECT_EQ(catalog().format("noSuchMessage", "zh-Hant"), "noSuchMessage");
}

TEST(Catalog, ArgumentsOfEveryKind) {
    // The raw string needs its own delimiter, because the pattern contains a closing bracket
    // followed by a quote, which would end a plain one early.
    auto built = Catalog::build({{"en", R"j({"@@locale": "en",
        "mixed": "{who} has {n, number} {n, plural, one {item} other {items}} ({kind, select, a {A} other {other}})"})j"}},
                                "en");
    ASSERT_TRUE(built.ok()) << built.error().message();
    // The same name "n" feeds both a number and a plural, and "kind" is given here as a
    // std::string and below as a literal.
    EXPECT_EQ(built->format("mixed", "en", {{"who", "Ana"}, {"n", 2}, {"kind", std::string("a")}}), "Ana has 2 items (A)");
    // 1.5 is not "one" in English, so it takes "items". "b" has no branch of its own and falls to
    // "other".
    EXPECT_EQ(built->format("mixed", "en", {{"who", "Bo"}, {"n", 1.5}, {"kind", "b"}}), "Bo has 1.5 items (other)");
    // A missing argument stays visible rather than breaking the text.
    EXPECT_EQ(built->format("mixed", "en", {{"n", 1}, {"kind", "a"}}), "{who} has 1 item (A)");
    // A text where a number is needed cannot format: the key is shown.
    EXPECT_EQ(built->format("mixed", "en", {{"who", "x"}, {"n", "many"}, {"kind", "a"}}), "mixed");
}

TEST(Catalog, BuildRefusesBrokenFiles) {
    // Each file has a single defect. A repeated key needs a check of its own because a JSON parser
    // would normally just keep the last value. "no other" is well-formed as JSON, but a plural
    // must have an "other" branch. "numbered" is a valid ICU pattern, refused because arguments
    // must have names.
    struct Case {
        const char* name;
        const char* json;
        const char* want;  // part of the error
    } cases[] = {
        {"not json", "{\"@@locale\": \"en\",", "parse error"},
        {"not an object", "[\"en\"]", "not a JSON object"},
        {"wrong locale", R"({"@@locale": "zh-Hans", "a": "A"})", "\"@@locale\" is \"zh-Hans\""},
        {"no locale", R"({"a": "A"})", "\"@@locale\" is missing"},
        {"not a string", R"({"@@locale": "en", "a": 1})", "\"a\" is not a string"},
        {"duplicate", R"({"@@locale": "en", "a": "A", "a": "B"})", "\"a\" appears twice"},
        {"bad pattern", R"({"@@locale": "en", "a": "{n, plural, one {x}"})", "\"a\": invalid message pattern"},
        {"no other", R"({"@@locale": "en", "a": "{n, plural, one {x}}"})", "\"a\": invalid message pattern"},
        {"numbered", R"({"@@locale": "en", "a": "{0}"})", "named"},
    };
    for (const auto& tc : cases) {
        auto built = Catalog::build({{"en", tc.json}}, "en");
        ASSERT_FALSE(built.ok()) << tc.name;
        // Looks for a part of the message, so the text around it may change freely.
        EXPECT_NE(built.error().message().find(tc.want), std::string::npos) << tc.name << ": " << built.error().message();
    }
    // The one file given is fine in itself. The build fails because the source locale "en" is not
    // among the catalogs.
    EXPECT_FALSE(Catalog::build({{"zh-Hans", R"({"@@locale": "zh-Hans"})"}}, "en").ok()) << "no source catalog";
}

TEST(CatalogSet, RequiresSameKeysOrderAndArguments) {
    // "@@locale" sits in the middle of the English file to show that it has no fixed place: the
    // other files must simply put it where English does.
    auto set = [](const char* zh) {
        return std::vector<CatalogSource>{
            *parseCatalog("en", R"({"a": "A", "@@locale": "en", "n": "{count, plural, one {# x} other {# xs}}"})"),
            *parseCatalog("zh-Hans", zh)};
    };
    // Chinese drops the plural but still uses "count", and the set is accepted.
    EXPECT_TRUE(checkCatalogSet(set(R"({"a": "甲", "@@locale": "zh-Hans", "n": "{count} 个"})")).ok());
    // Positions in the messages count from 1. "swapped" has "@@locale" first where English has
    // "a", and "extra" has a fourth member where English has three. The unclosed "{count" is good
    // JSON, so it passes parseCatalog and is refused only by the check of the set.
    struct Case {
        const char* name;
        const char* zh;
        const char* want;
    } cases[] = {
        {"swapped", R"({"@@locale": "zh-Hans", "a": "甲", "n": "{count} 个"})", "position 1 holds \"@@locale\""},
        {"missing", R"({"a": "甲", "@@locale": "zh-Hans"})", "\"n\" is missing"},
        {"extra", R"({"a": "甲", "@@locale": "zh-Hans", "n": "{count} 个", "z": "z"})", "position 4 holds \"z\""},
        {"renamed argument", R"({"a": "甲", "@@locale": "zh-Hans", "n": "{n} 个"})", "same arguments"},
        {"added argument", R"({"a": "甲{x}", "@@locale": "zh-Hans", "n": "{count} 个"})", "same arguments"},
        {"bad pattern", R"({"a": "甲", "@@locale": "zh-Hans", "n": "{count"})", "invalid message pattern"},
    };
    for (const auto& tc : cases) {
        auto st = checkCatalogSet(set(tc.zh));
        ASSERT_FALSE(st.ok()) << tc.name;
        EXPECT_NE(st.error().message().find(tc.want), std::string::npos) << tc.name << ": " << st.error().message();
    }
}

// The build step itself: it accepts the real catalogs and fails on a set whose order differs.
TEST(CatalogGenerator, FailsTheBuildOnMismatchedCatalogs) {
    test::TempDir dir;
    const std::string src = TAVRICK_CATALOG_DIR;
    // The generator takes the output directory first and then the catalogs, with English leading.
    // Each path is quoted so that spaces do not split it.
    auto run = [&](const std::vector<std::string>& files) {
        std::string cmd = std::string("'") + TAVRICK_CATALOG_GEN + "' '" + dir.file("out") + "'";
        for (const auto& f : files) cmd += " '" + f + "'";
        // Returns the shell's status, which is 0 when the generator succeeds. Its error output is
        // dropped, since one of the runs is meant to fail.
        return std::system((cmd + " 2>/dev/null").c_str());
    };
    // The good run comes first. Without it, a generator that could not start at all would also
    // satisfy the failure expected below.
    ASSERT_EQ(run({src + "/en.json", src + "/zh-Hans.json", src + "/zh-Hant.json"}), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/locales/messages.h")));

    // Both files are valid and hold the same keys without arguments. Only "a" and "b" change
    // places, so the order is what the generator has to object to.
    test::writeFile(dir.file("en.json"), R"({"a": "A", "b": "B", "@@locale": "en"})");
    test::writeFile(dir.file("zh-Hans.json"), R"({"b": "乙", "a": "甲", "@@locale": "zh-Hans"})");
    EXPECT_NE(run({dir.file("en.json"), dir.file("zh-Hans.json")}), 0);
}

}  // namespace
}  // namespace tavrick::locales
