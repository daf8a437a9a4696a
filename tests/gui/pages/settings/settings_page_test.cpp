// The Settings page: the language buttons, and backup and export through the installed data save with
// a scripted save dialog, including the quit rule while one runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "core/clock.h"
#include "gui/pages/settings/save_data.h"
#include "gui/widgets/widgets.h"
#include "locales/messages.h"
#include "settings_fixture.h"
#include "support/temp_dir.h"

namespace tavrick::gui {
namespace {

using test::settle;

// Tests the Settings page by clicking its buttons with the save dialog's answers scripted, then
// reading the labels, the files written and their permissions. SetUp shows the page, so a test
// queues its answers in savePaths, one for each dialog, clicks, and waits with idle() until the
// data job is over before it looks at the result. A save ends in one of two labels, file-saved or
// settings-error, and a cancelled dialog leaves both as they were. A click with no answer queued
// leaves its dialog open, which is how a save is held halfway.
class SettingsPageTest : public test::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        start();
        show();
    }
    QString text(const QString& key) const { return find<QLabel>(key)->text(); }
    // Follows the backup and export job, not the account actions, which have a busy flag of their
    // own.
    bool idle() {
        return waitFor([this] { return !state().data.busy; });
    }
    // The permission bits alone: a regular file's 0100600 becomes 0600. A file that cannot be read
    // gives 0, so a missing one fails the comparison with 0600.
    static unsigned mode(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
};

TEST_F(SettingsPageTest, LayoutTheStoreAndTheLanguageLine) {
    // The controls live inside the scroll area's content, so they stay reachable in a window too
    // low for the page.
    auto* scroll = find<QScrollArea>("settings-scroll");
    ASSERT_NE(scroll, nullptr);
    for (const char* key : {"current-language", "back-up-database", "locale-system", "chatgpt-section"})
        EXPECT_TRUE(scroll->widget()->isAncestorOf(find(key))) << key;
    // Direct children only, which leaves out the labels inside the scroll area, so the first one
    // found is the page's title.
    auto titles =
        find(QStringLiteral("page-settings"))->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front()->text(), "Settings") << "the title stays above the scrolling part";

    EXPECT_EQ(text("current-language"), "Current language: English");
    // The languages are named in themselves, whatever the language of the window, so users can
    // find their own.
    EXPECT_EQ(button("locale-en")->text(), "English");
    EXPECT_EQ(button("locale-zh-Hans")->text(), "简体中文");
    EXPECT_EQ(button("locale-zh-Hant")->text(), "繁體中文");
    EXPECT_EQ(button("locale-system")->text(), "Use system language");
    EXPECT_EQ(text("database-path"), QString::fromStdString(store->Path()));
    EXPECT_TRUE(find<QLabel>("database-path")->textInteractionFlags() & Qt::TextSelectableByMouse);
    for (const char* key : {"back-up-database", "export-all-data"}) {
        // The width is capped, so the two buttons do not stretch across a wide window.
        EXPECT_EQ(button(key)->maximumWidth(), 320) << key;
        EXPECT_TRUE(button(key)->isEnabled()) << key;
        EXPECT_FALSE(button(key)->accessibleName().isEmpty()) << key;
    }
    EXPECT_EQ(button("back-up-database")->text(), "Back up database");
    EXPECT_EQ(button("export-all-data")->text(), "Export all data");
    EXPECT_FALSE(shown("file-saved"));
    EXPECT_FALSE(shown("settings-error"));
}

// The language buttons share one height in every locale: in an English one the Chinese names fall
// back to a taller face than the Latin labels.
TEST_F(SettingsPageTest, LanguageButtonsShareOneHeightInEveryLocale) {
    for (const char* locale : {"en", "zh-Hans", "zh-Hant"}) {
        SCOPED_TRACE(locale);
        ASSERT_TRUE(locales::facility().setLocale(locale).ok());
        render();
        render();
        std::map<QString, int> heights;
        for (const char* key : {"locale-en", "locale-zh-Hans", "locale-zh-Hant", "locale-system"})
            heights[key] = button(key)->height();
        // Comparing each button with the English one is enough to show that all four are equal.
        for (const auto& [key, h] : heights)
            EXPECT_EQ(h, heights["locale-en"]) << key.toStdString();
        // Equal heights could also come from squeezing the taller buttons, so a Chinese one must
        // still have the height it asks for.
        EXPECT_GE(heights["locale-zh-Hans"], button("locale-zh-Hans")->sizeHint().height()) << "none is cut";
    }
}

// Switches the language twice through the buttons and checks this page and the sidebar after each
// switch.
TEST_F(SettingsPageTest, ChoosingSimplifiedChineseRedrawsTheWholeWindowAndSystemReturns) {
    click("locale-zh-Hans");
    render();
    // setting() is the user's choice, and current() the language in use. After the system button
    // the choice is empty while a language is still in use.
    EXPECT_EQ(locales::facility().setting(), "zh-Hans");
    const std::string zh = "zh-Hans";
    EXPECT_EQ(text("current-language").toStdString(), locales::format("currentLanguage", zh) + ": 简体中文");
    EXPECT_EQ(button("back-up-database")->text().toStdString(), locales::format("backUpDatabase", zh));
    // Without this the line above would also pass if the Chinese text were missing and both sides
    // fell back to English.
    EXPECT_NE(button("back-up-database")->text(), "Back up database");
    EXPECT_EQ(button("continue-chatgpt")->text().toStdString(), locales::format("continueWithChatGPT", zh));
    // The sidebar follows too: the whole window, not just this page.
    EXPECT_EQ(button("settings")->text().toStdString(), locales::format("settings", zh));

    click("locale-system");
    render();
    EXPECT_EQ(locales::facility().setting(), "");
    // The system language depends on the machine, so the expected texts are looked up for whatever
    // language is in use.
    const std::string system = locales::current();
    EXPECT_EQ(text("current-language").toStdString(),
              locales::format("currentLanguage", system) + ": " + locales::autonym(system));
    EXPECT_EQ(button("settings")->text().toStdString(), locales::format("settings", system));
}

TEST_F(SettingsPageTest, ACancelledDialogChangesNeitherLineAndReenablesBoth) {
    // The result of an earlier save, put in by hand, so that it can be seen to survive both
    // cancelled dialogs.
    state().data.message = "/earlier/backup.db";
    render();
    dialogs->savePaths = {"", ""};
    click("back-up-database");
    click("export-all-data");
    // Two dialogs were asked for, so the first cancel released the busy flag: had it stayed set,
    // the second click would have done nothing.
    ASSERT_EQ(dialogs->saves.size(), 2u);
    EXPECT_FALSE(state().data.busy);
    EXPECT_TRUE(button("back-up-database")->isEnabled());
    EXPECT_TRUE(button("export-all-data")->isEnabled());
    EXPECT_EQ(text("file-saved"), "File saved: /earlier/backup.db");
    EXPECT_FALSE(shown("settings-error"));
}

TEST_F(SettingsPageTest, BackupIsAPrivateCompleteCopyAndASecondOneReplacesIt) {
    ASSERT_TRUE(store->AddTodo("keep me", "", "", {"ops"}).ok());
    // A relative answer is taken from the working directory.
    const auto cwd = std::filesystem::current_path();
    // The relative answer "backup.db" has to resolve inside the temporary folder. The old working
    // directory comes back only once the save is over, so it does not matter when the name is
    // resolved.
    std::filesystem::current_path(dir.path());
    dialogs->savePaths = {"backup.db"};
    click("back-up-database");
    ASSERT_TRUE(idle());
    std::filesystem::current_path(cwd);
    const std::string path = dir.file("backup.db");
    EXPECT_EQ(text("file-saved").toStdString(), "File saved: " + path);
    // The state and the label hold the full path, although the answer was relative.
    EXPECT_EQ(state().data.message, path);
    EXPECT_TRUE(find<QLabel>("file-saved")->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(shown("settings-error"));
    // Readable and writable by the owner alone, since the copy holds the whole journal.
    EXPECT_EQ(mode(path), 0600u);
    // The copy is opened as a store and both are compared as exported documents, because two
    // SQLite files can hold the same rows and still differ in their bytes.
    auto copy = journal::Store::Open(path);
    ASSERT_TRUE(copy.ok()) << copy.error().message();
    EXPECT_EQ(journal::exportDocument(*(*copy)->ExportData()), journal::exportDocument(*store->ExportData()));
    EXPECT_TRUE(button("back-up-database")->isEnabled());

    // The dialog asked whether to replace it, and the user said yes.
    ASSERT_TRUE(store->AddTodo("and me", "", "", {}).ok());
    dialogs->savePaths = {QString::fromStdString(path)};
    click("back-up-database");
    ASSERT_TRUE(idle());
    EXPECT_EQ(text("file-saved").toStdString(), "File saved: " + path);
    EXPECT_FALSE(shown("settings-error"));
    EXPECT_EQ(mode(path), 0600u);
    auto again = journal::Store::Open(path);
    ASSERT_TRUE(again.ok()) << again.error().message();
    EXPECT_EQ(journal::exportDocument(*(*again)->ExportData()), journal::exportDocument(*store->ExportData()));
    EXPECT_EQ(dialogs->saves.back().title, "Back up database");
}

// A file the user agreed to replace is replaced in one step: the new one written beside it, then
// renamed over it. A replacement that fails leaves the old one and nothing beside it; its error shows
// until the next save, which clears it.
TEST_F(SettingsPageTest, AnExistingFileIsReplacedOrLeftAsItWas) {
    ASSERT_TRUE(store->AddTodo("keep me", "", "", {"ops"}).ok());
    // Taken once for both rounds, as the store does not change during the test.
    const std::string body = journal::exportDocument(*store->ExportData());
    // The flag picks the comparison: an export is text and must match byte for byte, while a
    // backup is opened and exported first.
    struct tc {
        const char* button;
        bool json;
    };
    for (const tc& c : {tc{"back-up-database", false}, tc{"export-all-data", true}}) {
        SCOPED_TRACE(c.button);
        // A new folder in each round, so that the listing further down can name its exact
        // contents.
        test::TempDir folder;
        const std::string path = folder.file(c.json ? "all.json" : "all.db");
        // The old file is made readable by others, so 0600 afterwards shows that the new file
        // brings its own permissions and does not take over those of the file it replaces.
        test::writeFile(path, "old");
        ::chmod(path.c_str(), 0644);
        dialogs->savePaths = {QString::fromStdString(path)};
        click(c.button);
        ASSERT_TRUE(idle());
        EXPECT_EQ(text("file-saved").toStdString(), "File saved: " + path);
        EXPECT_FALSE(shown("settings-error"));
        EXPECT_EQ(mode(path), 0600u);
        if (c.json) {
            EXPECT_EQ(test::readFile(path), body);
        } else {
            auto copy = journal::Store::Open(path);
            ASSERT_TRUE(copy.ok()) << copy.error().message();
            EXPECT_EQ(journal::exportDocument(*(*copy)->ExportData()), body);
        }

        // A folder in the way cannot be replaced by a file: it stays, and nothing is left beside it.
        const std::string taken = folder.file("taken");
        // A file cannot be renamed over a folder, so the new file gets written and the last step
        // fails.
        std::filesystem::create_directories(taken);
        test::writeFile(taken + "/inside", "kept");
        dialogs->savePaths = {QString::fromStdString(taken)};
        click(c.button);
        ASSERT_TRUE(idle());
        EXPECT_FALSE(shown("file-saved"));
        // rfind from position 0 tests for a prefix. The system's own reason follows the colon and
        // is not compared.
        EXPECT_EQ(text("settings-error").toStdString().rfind("Operation failed: rename " + taken + ": ", 0), 0u)
            << text("settings-error").toStdString();
        EXPECT_EQ(test::readFile(taken + "/inside"), "kept");
        // Directory entries come in no fixed order, so they are sorted first. A temporary file
        // left behind would show up as a third name.
        std::vector<std::string> names;
        for (const auto& f : std::filesystem::directory_iterator(folder.path())) names.push_back(f.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{c.json ? "all.json" : "all.db", "taken"}));

        // A good save after the failed one: the error goes away and the saved line returns.
        dialogs->savePaths = {QString::fromStdString(path)};
        click(c.button);
        ASSERT_TRUE(idle());
        EXPECT_FALSE(shown("settings-error")) << "the next save clears it";
        EXPECT_EQ(text("file-saved").toStdString(), "File saved: " + path);
    }
}

TEST_F(SettingsPageTest, ExportWritesThePrivateDocumentAndAFailureIsShown) {
    const std::string path = dir.file("all.json");
    // One answer for each of the two exports. The second lies in a folder that does not exist.
    dialogs->savePaths = {QString::fromStdString(path), QString::fromStdString(dir.file("absent/all.json"))};
    click("export-all-data");
    ASSERT_TRUE(idle());
    EXPECT_EQ(text("file-saved").toStdString(), "File saved: " + path);
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_TRUE(std::filesystem::file_size(path) > 0);
    EXPECT_EQ(dialogs->saves.back().title, "Export all data");

    click("export-all-data");
    ASSERT_TRUE(idle());
    EXPECT_FALSE(shown("file-saved"));
    // The message names the open step, not the rename as with a folder in the way: here the export
    // fails before there is anything to move into place.
    EXPECT_EQ(text("settings-error").toStdString(),
              "Operation failed: open " + dir.file("absent/all.json") + ": No such file or directory");
}

TEST_F(SettingsPageTest, ExportShowsRowsWrittenOfAllRowsWhileItRuns) {
    // 300 rows with 2000 bytes of details each, about 600,000 bytes in all, so that the export is
    // still running when the window is rendered.
    std::vector<test::EntryRow> rows = test::series(300);
    for (auto& r : rows) r.details = std::string(2000, 'd');
    recorder->add(rows);
    // Every render while the export runs: whether the bar shows, and how far.
    std::vector<std::pair<bool, int>> seen;
    auto* bar = find<QProgressBar>("export-progress");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(shown("export-progress"));
    EXPECT_EQ(bar->accessibleName(), "Export progress");
    // The callback already installed is kept and called first, so the recording adds to what a
    // render does and replaces nothing.
    auto rendered = shell->mainWindow()->onRendered;
    shell->mainWindow()->onRendered = [&] {
        if (rendered) rendered();
        seen.emplace_back(shown("export-progress"), bar->value());
    };
    const std::string path = dir.file("all.json");
    dialogs->savePaths = {QString::fromStdString(path)};
    click("export-all-data");
    // The renders after the export are recorded as well, with the bar hidden, and are left out of
    // the values below.
    ASSERT_TRUE(idle());
    EXPECT_EQ(text("file-saved").toStdString(), "File saved: " + path);
    EXPECT_EQ(test::readFile(path), journal::exportDocument(*store->ExportData()));
    EXPECT_FALSE(shown("export-progress")) << "gone with the export";

    // Shown between the start and the end, never going backwards, within its per mille range.
    std::vector<int> values;
    for (auto [visible, value] : seen)
        if (visible) values.push_back(value);
    ASSERT_FALSE(values.empty());
    // Equal neighbours are allowed, since two renders may fall between two steps. As the values
    // are sorted, checking the first and the last against the range covers those between.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_GE(values.front(), 0);
    EXPECT_LE(values.back(), 1000);
    // The scale is per mille, so half of the rows stands at 500.
    EXPECT_EQ(bar->maximum(), 1000);
}

// Keeps a backup waiting at its dialog and checks the buttons, the recap export and the quit
// meanwhile, then lets it finish and tries them again.
TEST_F(SettingsPageTest, WhileABackupRunsBothButtonsRestAndQuittingShowsSettings) {
    click("back-up-database");  // the dialog stays open
    ASSERT_EQ(dialogs->saves.size(), 1u);
    // The job counts as busy from the moment its dialog opens, before there is a path.
    EXPECT_TRUE(state().data.busy);
    EXPECT_FALSE(button("back-up-database")->isEnabled());
    EXPECT_FALSE(button("export-all-data")->isEnabled());
    // Called directly with both values, past the disabled buttons, so the save itself must refuse
    // a second start.
    state().hooks.saveData(true);
    state().hooks.saveData(false);
    EXPECT_EQ(dialogs->saves.size(), 1u) << "a second press does nothing";

    // The recap export shares the guard: a finished draft cannot be exported meanwhile.
    state().recap.report.Markdown = "# Today";
    // A finished draft set by hand, with no account involved. Only its export writes a file and
    // has to wait; copying stays possible.
    state().recap.complete = true;
    shell->showMain("recaps");
    settle();
    EXPECT_FALSE(button("export-recap")->isEnabled());
    EXPECT_TRUE(button("copy-recap")->isEnabled());

    // Leaves Settings first, so that the refused quit can be seen to bring it back.
    shell->showMain("journal");
    settle();
    EXPECT_FALSE(shell->requestQuit());
    EXPECT_EQ(state().page, "settings") << "a running backup refuses the quit and shows Settings";
    EXPECT_EQ(exits, 0);

    const std::string path = dir.file("late.db");
    // Answers the dialog left open at the start, and the backup goes on from there.
    ASSERT_TRUE(dialogs->answerSave(QString::fromStdString(path)));
    ASSERT_TRUE(idle());
    EXPECT_EQ(text("file-saved").toStdString(), "File saved: " + path);
    EXPECT_TRUE(button("back-up-database")->isEnabled());
    shell->showMain("recaps");
    // The Recaps page may have an account action running, and the button is checked once that is
    // over too.
    ASSERT_TRUE(waitFor([this] { return !state().ai.busy; }));
    settle();
    EXPECT_TRUE(button("export-recap")->isEnabled());
    // With nothing running the same request is accepted, and the loop is asked to exit exactly
    // once.
    EXPECT_TRUE(shell->requestQuit());
    EXPECT_EQ(exits, 1);
}

// The save dialogs start in the folder last used for that kind of file while it exists, else in the
// documents folder, else at home; never in the program's working folder.
TEST_F(SettingsPageTest, SaveDialogsStartWhereThatKindOfFileWentLast) {
    test::TempDir home, a, b;
    // Home is a temporary folder, so neither the user's own folders nor earlier saves affect where
    // the dialogs start.
    test::ScopedEnv env("HOME", home.path().c_str());
    const QString documents = QString::fromStdString(home.file("Documents"));
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    // startsIn is where this step's dialog must open. The answer takes effect only on later
    // dialogs of the same kind.
    struct step {
        const char* button;
        std::string answer;  // "" cancels
        QString startsIn;
    };
    // The two kinds are remembered apart. The backup at step 2 goes to b, so step 3 starts there,
    // while step 4, an export, still starts in a from step 1. Only after step 6 has exported into
    // b does the export at step 8 start in b.
    const std::vector<step> steps = {
        {"back-up-database", "", q(home.path())},  // no documents folder yet
        {"export-all-data", a.file("first.json"), q(home.path())},
        {"back-up-database", b.file("first.db"), documents},  // made meanwhile, below
        {"back-up-database", "", q(b.path())},
        {"export-all-data", "", q(a.path())},
        {"back-up-database", b.file("second.db"), q(b.path())},
        {"export-all-data", b.file("second.json"), q(a.path())},
        {"back-up-database", "", q(b.path())},  // a cancel forgets nothing
        {"export-all-data", "", q(b.path())},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        // Made after two dialogs have already fallen back to home, so the documents folder is
        // looked for anew each time and not just once at start-up.
        if (i == 2) std::filesystem::create_directory(home.file("Documents"));
        dialogs->savePaths = {q(steps[i].answer)};
        click(steps[i].button);
        ASSERT_TRUE(idle());
        // Exactly one dialog per click, so the last one recorded belongs to this step.
        ASSERT_EQ(dialogs->saves.size(), i + 1);
        EXPECT_EQ(dialogs->saves.back().folder, steps[i].startsIn);
    }
    // A folder that is gone: back to the documents folder.
    std::filesystem::remove_all(b.path());
    // b was the last folder for backups, and the remembered path must not be offered once it is
    // gone.
    dialogs->savePaths = {""};
    click("back-up-database");
    EXPECT_EQ(dialogs->saves.back().folder, documents);
}

TEST_F(SettingsPageTest, SuggestedNamesUseTheLocalTimeOfTheClock) {
    // 09:30:05 on 14 March 2025 in New York (daylight time since 9 March) is 13:30:05 UTC.
    const char* oldTZ = std::getenv("TZ");
    // Copied into a string, because setenv may invalidate the pointer. Later the pointer only
    // tells whether the variable was set at all.
    const std::string savedTZ = oldTZ ? oldTZ : "";
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    // The 900 milliseconds are dropped, not rounded: 5.9 seconds must give 05 in the name, not 06.
    const core::TimePoint at = std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} +
                               std::chrono::hours(13) + std::chrono::minutes(30) + std::chrono::seconds(5) +
                               std::chrono::milliseconds(900);
    {
        // The names are made when the dialogs open, so both clicks have to happen while the clock
        // is fixed.
        core::ScopedClock clock(at);
        dialogs->savePaths = {"", ""};
        click("back-up-database");
        click("export-all-data");
    }
    // The zone is restored before the assertions, so a failing one cannot leave New York time to
    // the tests that follow.
    if (oldTZ)
        ::setenv("TZ", savedTZ.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    ASSERT_EQ(dialogs->saves.size(), 2u);
    const auto& db = dialogs->saves[0];
    EXPECT_EQ(db.title, "Back up database");
    EXPECT_EQ(db.suggestedName, "tavrick-20250314-093005.db");
    // The filter name and the extension are the bare ending, without a dot.
    EXPECT_EQ(db.filterName, "db");
    EXPECT_EQ(db.extension, "db");
    const auto& json = dialogs->saves[1];
    EXPECT_EQ(json.title, "Export all data");
    EXPECT_EQ(json.suggestedName, "tavrick-20250314-093005.json");
    EXPECT_EQ(json.filterName, "json");
    EXPECT_EQ(json.extension, "json");
    // Two-digit fields around midnight and the end of the year.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Called directly with a time, so no clock has to be fixed. 59 seconds past midnight must give
    // 000059 with its leading zeros, still on 31 December.
    EXPECT_EQ(suggestedName(
                  "db", std::chrono::sys_days{std::chrono::year{2024} / 12 / 31} + std::chrono::seconds(59)),
              "tavrick-20241231-000059.db");
    if (oldTZ)
        ::setenv("TZ", savedTZ.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
}  // namespace tavrick::gui
