// Starting the program again while it runs on the same database brings the running one forward.
// The second start asks before it opens the store, so the two never race on it; two starts at the
// same instant both run, which SQLite's locking handles.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace tavrick::gui {

// The local socket of the instance running on the database at this absolute path.
std::string instanceSocket(const std::string& dbPath);

// True when an instance answered and was asked to come forward (needs no QApplication).
bool forwardToRunning(const std::string& dbPath);

// Listens for later starts; onReopen runs on the UI thread for each. Null when listening failed.
std::unique_ptr<QLocalServer> listenForReopen(const std::string& dbPath, std::function<void()> onReopen);

}  // namespace tavrick::gui
