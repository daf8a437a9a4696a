/*
 * Checks the core helpers against fixed inputs and exact outputs: errors, random identifiers, time
 * and date text, string clean-up and file creation. Apart from the random source, which belongs to
 * the process and is shared by the identifier tests, no state passes from one test to another.
 * File tests work in a temporary directory of their own. ASSERT guards the lines that go on to
 * dereference a result, and EXPECT lets the remaining checks of a test still run.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/files.h"
#include "core/random.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "support/temp_dir.h"

namespace tavrick::core {
namespace {

using std::chrono::nanoseconds;

// Returns a default TimePoint after a failed parse, so the caller runs on with the failure already
// recorded. ASSERT is not possible here, because it needs a function returning void.
TimePoint at(const char* rfc3339) {
    auto t = parseInstant(rfc3339);
    EXPECT_TRUE(t.ok()) << rfc3339;
    return t.ok() ? *t : TimePoint{};
}

TEST(Error, WrapKeepsInnerRecognisable) {
    Error inner("context canceled");
    Error outer = Error::wrap("date must be YYYY-MM-DD", inner);
    EXPECT_EQ(outer.message(), "date must be YYYY-MM-DD: context canceled");
    EXPECT_TRUE(outer.is("context canceled"));
    // The match goes one way: an outer error is recognised by what it wraps, never the inner one
    // by its wrapper.
    EXPECT_FALSE(inner.is(outer));

    Error svc("request refused", ServiceInfo{"rate_limited", 429, "req_1"});
    // Wrapping must carry the service details along, so that callers can still read the status 429
    // through the added context.
    Error wrapped = Error::wrap("generate", svc);
    ASSERT_NE(wrapped.service(), nullptr);
    EXPECT_EQ(wrapped.service()->status, 429);
}

TEST(Random, IDsUseBase32AlphabetAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto id = newID();
        ASSERT_TRUE(id.ok());
        ASSERT_EQ(id->size(), 26u);
        EXPECT_EQ(id->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos) << *id;
        seen.insert(*id);
    }
    // The set drops duplicates, so a single repeated ID would bring the size below 200.
    EXPECT_EQ(seen.size(), 200u);
    auto uuid = newUUIDv4();
    ASSERT_TRUE(uuid.ok());
    EXPECT_EQ(uuid->size(), 36u);
    // Groups of 8, 4, 4, 4 and 12 digits put the version digit at 8+1+4+1 = 14 and the variant
    // digit at 14+4+1 = 19.
    EXPECT_EQ((*uuid)[14], '4');
    EXPECT_NE(std::string("89ab").find((*uuid)[19]), std::string::npos);
}

// Identifiers come from a pool of random bytes: a forked child must not draw what its parent will.
TEST(Random, AForkedChildDrawsOtherIDsThanItsParent) {
    // Drawing once before the fork matters: the child then inherits a copy of a filled pool. With
    // an empty pool both processes would fill their own and the test would prove nothing.
    ASSERT_TRUE(newID().ok());  // the pool is filled now
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child uses no gtest macros and leaves through _exit, so it neither runs the
        // remaining tests nor flushes buffers inherited from the parent.
        auto id = newID();
        std::string text = id ? *id : "";
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    char buf[64];
    // With the parent's write end closed, a child that wrote nothing gives end of file and n = 0
    // instead of a read that blocks forever.
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(n, 26);
    // Drawn only after the child's ID, from the state the parent had at the fork; an unchanged
    // shared pool would give the same 26 characters.
    auto mine = newID();
    ASSERT_TRUE(mine.ok());
    EXPECT_NE(std::string(buf, 26), *mine);
}

TEST(TimeFormat, InstantForms) {
    // The entry form has nine fraction digits, while the instant form drops trailing zeros and a
    // bare point. Offsets are turned into UTC: 01:06:07.25-04:00 becomes 05:06:07.25Z. The 1969
    // case lies before the epoch, where rounding toward zero would give the wrong second.
    struct Case {
        const char* in;
        const char* entry;
        const char* instant;
    } cases[] = {
        {"2025-03-04T05:06:07.5Z", "2025-03-04T05:06:07.500000000Z", "2025-03-04T05:06:07.5Z"},
        {"2025-03-04T05:06:07Z", "2025-03-04T05:06:07.000000000Z", "2025-03-04T05:06:07Z"},
        {"2025-03-04T05:06:07.000000001Z", "2025-03-04T05:06:07.000000001Z", "2025-03-04T05:06:07.000000001Z"},
        {"2025-03-04T01:06:07.25-04:00", "2025-03-04T05:06:07.250000000Z", "2025-03-04T05:06:07.25Z"},
        {"1969-12-31T23:59:59.9Z", "1969-12-31T23:59:59.900000000Z", "1969-12-31T23:59:59.9Z"},
        {"2198-11-28T19:48:37.987654321Z", "2198-11-28T19:48:37.987654321Z", "2198-11-28T19:48:37.987654321Z"},
    };
    for (const auto& c : cases) {
        TimePoint t = at(c.in);
        EXPECT_EQ(formatEntryInstant(t), c.entry) << c.in;
        EXPECT_EQ(formatInstant(t), c.instant) << c.in;
    }
    EXPECT_EQ(formatInstant(at("2025-03-04T05:06:07Z"), std::chrono::hours{8}), "2025-03-04T13:06:07+08:00");
    // 330 minutes are 5:30, so 05:06:07 goes back past midnight to 23:36:07 on the day before.
    EXPECT_EQ(formatInstant(at("2025-03-04T05:06:07Z"), -std::chrono::minutes{330}),
              "2025-03-03T23:36:07-05:30");
}

TEST(TimeFormat, RejectsMalformed) {
    // In turn: no time, no offset, a space for the T, hour 25, a point without digits, ten
    // fraction digits, an offset without colon, trailing text, and two well-formed instants whose
    // years are out of range.
    for (const char* bad : {"2025-03-04", "2025-03-04T05:06:07", "2025-03-04 05:06:07Z", "2025-03-04T25:00:00Z",
                            "2025-03-04T05:06:07.Z", "2025-03-04T05:06:07.1234567890Z", "2025-03-04T05:06:07+0800",
                            "2025-03-04T05:06:07Zx",
                            "0001-01-01T00:00:00Z", "2300-01-01T00:00:00Z"}) {
        EXPECT_FALSE(parseInstant(bad).ok()) << bad;
    }
    for (const char* bad : {"2025-1-5", "2025-01-5", "25-01-05", "2025-13-01", "2025-02-30", "2025-01-05x", ""}) {
        auto d = parseDate(bad);
        ASSERT_FALSE(d.ok()) << bad;
        EXPECT_NE(d.error().message().find(quote(bad)), std::string::npos) << d.error().message();
    }
    // Days outside the years a TimePoint holds are refused rather than wrapped around.
    for (const char* far : {"1677-12-31", "2262-01-01", "3025-01-01", "1600-01-01", "0000-01-01", "9999-12-31"}) {
        // Only whole years count: 1677-12-31 and 2262-01-01 would still fit a signed 64-bit count
        // of nanoseconds from 1970, but their years do not fit completely.
        auto d = parseDate(far);
        ASSERT_FALSE(d.ok()) << far;
        EXPECT_EQ(d.error().message(),
                  "parsing time " + quote(far) + " as \"YYYY-MM-DD\": year out of range (1678 to 2261)");
    }
    for (const char* edge : {"1678-01-01", "2261-12-31"}) EXPECT_TRUE(parseDate(edge).ok()) << edge;
    EXPECT_EQ(formatDate(nextDay({2024, 2, 28})), "2024-02-29");
    EXPECT_EQ(formatDate(nextDay({2024, 12, 31})), "2025-01-01");
    auto leap = parseDate("2024-02-29");
    ASSERT_TRUE(leap.ok());
    EXPECT_EQ(formatDate(*leap), "2024-02-29");
}

TEST(Text, TrimQuoteLower) {
    EXPECT_EQ(trimSpace("  \t a b \n"), "a b");
    EXPECT_EQ(trimSpace("\u3000\u00a0x\u2003"), "x");
    // A lone 0xff is not valid UTF-8; trimming must stop at it and keep it.
    EXPECT_EQ(trimSpace(" \xff "), "\xff");
    EXPECT_EQ(trimSpace("   "), "");
    // The expected text is a raw literal, so its backslashes are real characters in the output.
    EXPECT_EQ(quote("a\"b\\c\n\x01"), R"("a\"b\\c\n\x01")");
    EXPECT_EQ(quote("Zürich"), "\"Zürich\"");
    EXPECT_EQ(quote("\xff"), R"("\xff")");
    EXPECT_EQ(toLower("ÄPFEL Straße ΣΟΦΙΑ API"), "äpfel straße σοφια api");
}

TEST(Files, CleanAndAbsolute) {
    struct Case {
        const char* in;
        // Cleaning works on the text alone. In a/../../b the first .. cancels a and the second has
        // nothing left to cancel, so it stays; at the root it is dropped.
        const char* out;
    } cases[] = {{"/a//b/./c/..", "/a/b"}, {"a/../../b", "../b"}, {"/../x", "/x"}, {"", "."}, {"a/", "a"}};
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
    auto abs = absolutePath("x/../y");
    ASSERT_TRUE(abs.ok());
    EXPECT_EQ(*abs, std::filesystem::current_path().string() + "/y");
}

TEST(Files, MakeDirsIsPrivate) {
    test::TempDir dir;
    std::string deep = dir.path() + "/a/b/c";
    ASSERT_TRUE(makeDirs(deep).ok());
    for (const char* p : {"/a", "/a/b", "/a/b/c"}) {
        struct stat st{};
        ASSERT_EQ(::stat((dir.path() + p).c_str(), &st), 0);
        // The mask removes the file type bits. Intermediate directories must be as private as the
        // last one.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    // Directories that already exist count as success.
    ASSERT_TRUE(makeDirs(deep).ok());
}

TEST(Files, CreateExclusive) {
    test::TempDir dir;
    std::string path = dir.path() + "/out.json";
    // Builds the callback that fills the new file. The text is captured as a view and must outlive
    // the callback, as the literals here do; the path is copied.
    auto write = [](std::string_view text, const std::string& p) {
        return [text, p](int fd) { return writeAll(fd, text, p); };
    };
    ASSERT_TRUE(createExclusive(path, 0600, write("first", path)).ok());
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An existing file is refused and left as it was.
    auto again = createExclusive(path, 0600, write("second", path));
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().message().find("exists"), std::string::npos);
    EXPECT_EQ(test::readFile(path), "first");

    // A failing writer leaves nothing behind.
    std::string failing = dir.path() + "/failing.json";
    // The writer's own error must come back unchanged, without added context.
    auto st2 = createExclusive(failing, 0600, [](int) -> Status { return Error("disk full"); });
    EXPECT_EQ(st2.error().message(), "disk full");
    EXPECT_FALSE(std::filesystem::exists(failing));
}

}  // namespace
}  // namespace tavrick::core
