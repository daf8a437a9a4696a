// The login start's entry: a copy of the installed desktop entry that starts in the background,
// valid for desktop-file-validate, and its state read from the file as the user left it.
#include "gui/shell/autostart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace tavrick::gui {
namespace {

namespace fs = std::filesystem;
const std::string kId = "com.tavrick.test";

class Autostart : public ::testing::Test {
protected:
    // desktop-file-validate's verdict on a file: empty when valid, else its complaints.
    std::string invalid(const std::string& path) {
        const std::string out = dir.file("validate.out");
        const int rc = test::runToEnd({"sh", "-c", "desktop-file-validate \"$0\" >\"$1\" 2>&1", path, out});
        return rc == 0 ? "" : test::readFile(out) + " (status " + std::to_string(rc) + ")";
    }
    std::string entryLine(const std::string& text, const std::string& key) {
        const auto at = text.find("\n" + key + "=");
        if (at == std::string::npos) return "";
        return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    }

    test::TempDir dir;
    test::ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config").c_str()};
    test::ScopedEnv data{"XDG_DATA_HOME", dir.file("data").c_str()};
    test::ScopedEnv dataDirs{"XDG_DATA_DIRS", (dir.file("usr/share") + ":" + dir.file("opt")).c_str()};
};

TEST_F(Autostart, CopiesTheInstalledEntryWithBackground) {
    fs::create_directories(dir.file("usr/share/applications"));
    fs::copy_file(TAVRICK_DESKTOP_ENTRY, dir.file("usr/share/applications/" + kId + ".desktop"));
    const std::string file = autostartFile(kId);
    EXPECT_FALSE(autostartEnabled(kId));

    ASSERT_TRUE(setAutostart(kId, true, "/build/tavrick-gui").ok());
    EXPECT_TRUE(autostartEnabled(kId));
    const std::string text = test::readFile(file);
    EXPECT_EQ(entryLine(text, "Exec"), "Exec=tavrick-gui --background") << "the installed command, not this program";
    EXPECT_NE(text.find("GenericName[zh_CN]=工作日志"), std::string::npos) << "the rest is the installed entry's";
    EXPECT_EQ(invalid(file), "");
    struct stat st {};
    ASSERT_EQ(stat(dir.file("config/autostart").c_str(), &st), 0);

    ASSERT_TRUE(setAutostart(kId, false, "/build/tavrick-gui").ok());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(autostartEnabled(kId));
    EXPECT_TRUE(setAutostart(kId, false, "/build/tavrick-gui").ok()) << "off twice is fine";
}

TEST_F(Autostart, WithoutAnInstalledEntryItNamesThisProgram) {
    const std::vector<std::string> db{"-db", "/home/me/My \"work\" $log\\100%.db"};
    ASSERT_TRUE(setAutostart(kId, true, "/opt/tavrick build/tavrick-gui", db).ok());
    const std::string file = autostartFile(kId);
    const std::string text = test::readFile(file);
    EXPECT_EQ(entryLine(text, "Exec"),
              R"(Exec="/opt/tavrick build/tavrick-gui" --background -db "/home/me/My \\"work\\" \\$log\\\\100%%.db")");
    EXPECT_EQ(invalid(file), "");
    EXPECT_TRUE(autostartEnabled(kId));
}

TEST_F(Autostart, EntryRewrites) {
    struct tc {
        const char* installed;
        const char* want;  // the copy's [Desktop Entry] lines after the comment
    };
    const tc cases[] = {
        // Field codes go (a login start opens no files), other arguments stay after --background.
        {"[Desktop Entry]\nType=Application\nName=T\nExec=tavrick-gui %U --verbose\n",
         "[Desktop Entry]\nType=Application\nName=T\nExec=tavrick-gui --background --verbose\n"},
        // A quoted program stays whole; an entry disabled or D-Bus activated is enabled and run by command.
        {"[Desktop Entry]\nName=T\nExec=\"/opt/my app/t\" %f\nHidden=true\nX-GNOME-Autostart-enabled=false\n"
         "DBusActivatable=true\n",
         "[Desktop Entry]\nName=T\nExec=\"/opt/my app/t\" --background\n"},
        // Actions keep their own commands.
        {"[Desktop Entry]\nName=T\nExec=t\nActions=new;\n\n[Desktop Action new]\nName=New\nExec=t --capture\n",
         "[Desktop Entry]\nName=T\nExec=t --background\nActions=new;\n\n[Desktop Action new]\nName=New\nExec=t --capture\n"},
    };
    for (const auto& c : cases) {
        std::string got = autostartEntry(c.installed, "unused");
        got = got.substr(got.find('\n') + 1);
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(Autostart, TheFileSaysWhetherItIsOn) {
    ASSERT_TRUE(setAutostart(kId, true, "/usr/bin/tavrick-gui").ok());
    const std::string file = autostartFile(kId);
    const std::string text = test::readFile(file);
    struct tc {
        std::string content;
        bool on;
    };
    const tc cases[] = {
        {text, true},
        {text + "Hidden=true\n", false},                     // hidden through the desktop's settings
        {text + "X-GNOME-Autostart-enabled=false\n", false},  // GNOME's switch
        {text + "Hidden=false\n", true},
        {"[Desktop Entry]\nName=T\n", false},  // nothing to start
        {"[Other]\nExec=x\n", false},
    };
    for (const auto& c : cases) {
        test::writeFile(file, c.content);
        EXPECT_EQ(autostartEnabled(kId), c.on) << c.content;
    }
    fs::remove(file);
    EXPECT_FALSE(autostartEnabled(kId)) << "removed by hand";
    ASSERT_TRUE(setAutostart(kId, true, "/usr/bin/tavrick-gui").ok());
    EXPECT_TRUE(autostartEnabled(kId)) << "switched on again";
}

}  // namespace
}  // namespace tavrick::gui
