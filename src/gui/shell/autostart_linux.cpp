// Linux: the XDG autostart entry.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/files.h"
#include "gui/shell/autostart.h"

namespace tavrick::gui {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string home() { return env("HOME"); }

std::string configHome() {
    const std::string v = env("XDG_CONFIG_HOME");
    return v.empty() || v[0] != '/' ? home() + "/.config" : v;
}

// The installed desktop entry, in the order XDG_DATA_HOME, XDG_DATA_DIRS; empty when none.
std::string installedEntry(const std::string& appId) {
    std::vector<std::string> dirs;
    const std::string dataHome = env("XDG_DATA_HOME");
    dirs.push_back(dataHome.empty() || dataHome[0] != '/' ? home() + "/.local/share" : dataHome);
    std::string list = env("XDG_DATA_DIRS");
    if (list.empty()) list = "/usr/local/share:/usr/share";
    std::stringstream in(list);
    for (std::string d; std::getline(in, d, ':');)
        if (!d.empty() && d[0] == '/') dirs.push_back(d);
    for (const auto& d : dirs) {
        std::ifstream f(d + "/applications/" + appId + ".desktop", std::ios::binary);
        if (!f) continue;
        std::stringstream text;
        text << f.rdbuf();
        return text.str();
    }
    return {};
}

// One argument of an Exec line: quoted when it holds a reserved character. The string value's own
// escaping comes first, so each backslash of the quoting is doubled; a percent sign is always doubled.
std::string execArg(const std::string& a) {
    const bool plain = !a.empty() && a.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos;
    std::string q = plain ? "" : "\"";
    for (char c : a) {
        if (c == '%') q += '%';
        if (!plain && (c == '"' || c == '`' || c == '$')) q += "\\\\";
        if (!plain && c == '\\') q += "\\\\\\";
        q += c;
    }
    return plain ? q : q + "\"";
}

bool isFieldCode(const std::string& t) { return t.size() == 2 && t[0] == '%' && t[1] != '%'; }

// The Exec value with --background (and args) after the program and without field codes: a
// login start opens no files.
std::string backgroundExec(const std::string& exec, const std::vector<std::string>& args) {
    size_t end = 0;
    if (!exec.empty() && exec[0] == '"') {
        end = 1;
        while (end < exec.size() && exec[end] != '"') end += exec[end] == '\\' ? 2 : 1;
        end = std::min(end + 1, exec.size());
    } else {
        end = exec.find(' ');
        if (end == std::string::npos) end = exec.size();
    }
    std::string out = exec.substr(0, end) + " --background";
    for (const auto& a : args) out += " " + execArg(a);
    std::stringstream rest(exec.substr(end));
    for (std::string t; rest >> t;)
        if (!isFieldCode(t) && t != "--background") out += " " + t;
    return out;
}

// Key of a "Key=value" line, locale suffix and blanks included as written; empty for other lines.
std::string keyOf(const std::string& line) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || line.empty() || line[0] == '#' || line[0] == '[') return {};
    std::string k = line.substr(0, eq);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    return k;
}

std::string valueOf(const std::string& line) {
    std::string v = line.substr(line.find('=') + 1);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\r')) v.pop_back();
    return v;
}

}  // namespace

std::string autostartFile(const std::string& appId) { return configHome() + "/autostart/" + appId + ".desktop"; }

std::string autostartEntry(const std::string& installed, const std::string& program,
                           const std::vector<std::string>& args) {
    const std::string header = "# Start at login (Tavrick's Settings, Desktop); switching it off there removes this file.\n";
    if (installed.empty()) {
        return header +
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Tavrick\n"
               "Comment=Work journal in the tray\n"
               "Exec=" + backgroundExec(execArg(program), args) + "\n"
               "Terminal=false\n"
               "StartupNotify=false\n";
    }
    std::string out = header;
    std::stringstream in(installed);
    bool main = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') main = line.rfind("[Desktop Entry]", 0) == 0;
        const std::string key = main ? keyOf(line) : "";
        // The copy is enabled, started from its command and not through D-Bus activation.
        if (key == "Hidden" || key == "X-GNOME-Autostart-enabled" || key == "DBusActivatable") continue;
        if (key == "Exec") line = "Exec=" + backgroundExec(valueOf(line), args);
        out += line + "\n";
    }
    return out;
}

bool autostartEnabled(const std::string& appId) {
    std::ifstream f(autostartFile(appId), std::ios::binary);
    if (!f) return false;
    bool main = false, hasExec = false;
    for (std::string line; std::getline(f, line);) {
        if (!line.empty() && line[0] == '[') main = line.rfind("[Desktop Entry]", 0) == 0;
        if (!main) continue;
        const std::string key = keyOf(line);
        if (key == "Hidden" && valueOf(line) == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && valueOf(line) == "false") return false;
        if (key == "Exec") hasExec = true;
    }
    return hasExec;
}

core::Status setAutostart(const std::string& appId, bool on, const std::string& program,
                          const std::vector<std::string>& args) {
    const std::string path = autostartFile(appId);
    if (!on) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return core::pathError("remove", path, errno);
        return core::ok();
    }
    const std::string dir = path.substr(0, path.rfind('/'));
    if (auto s = core::makeDirs(dir); !s) return s;
    const std::string text = autostartEntry(installedEntry(appId), program, args);
    // Written beside it and renamed over it: the session never reads half a file.
    const std::string tmp = path + ".new";
    ::unlink(tmp.c_str());
    if (auto s = core::createExclusive(tmp, 0644, [&](int fd) { return core::writeAll(fd, text, tmp); }); !s) return s;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return core::pathError("rename", path, err);
    }
    return core::ok();
}

}  // namespace tavrick::gui
