/*
 * Builds a shell command: captureCommand chooses the program's bare name or its path, and
 * shellWord quotes that and each argument where needed.
 */
#include "gui/shell/desktop_state.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace tavrick::gui {

namespace {

// An empty string fails the first test and becomes '', so it still counts as an argument; it's
// becomes 'it'\''s'.
std::string shellWord(const std::string& s) {
    if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=+:,@%") ==
                          std::string::npos)
        return s;
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

std::string captureCommand(const std::string& program, const std::vector<std::string>& args) {
    const QFileInfo self(QString::fromStdString(program));
    const QString found = QStandardPaths::findExecutable(self.fileName());
    // Canonical paths resolve symlinks, so a link on PATH to this same program counts.
    const bool onPath = !found.isEmpty() && QFileInfo(found).canonicalFilePath() == self.canonicalFilePath();
    std::string out = shellWord(onPath ? self.fileName().toStdString() : program) + " --capture";
    for (const auto& a : args) out += " " + shellWord(a);
    return out;
}

}  // namespace tavrick::gui
