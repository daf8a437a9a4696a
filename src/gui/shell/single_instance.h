// Starting the program again while it runs on the same database brings the running one forward.
// The second start asks before it opens the store, so the two never race on it; two starts at the
// same instant both run, which SQLite's locking handles.
//
// The socket lives in a folder only its user can enter, and each side believes the other only when
// the kernel says it runs as the same user. A running instance is never displaced because it is
// slow to answer: its socket is replaced only when connecting to it is refused.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace tavrick::gui {

// The user's private folder for the instance sockets: $XDG_RUNTIME_DIR/tavrick, else
// <temp>/tavrick-<uid>; created with mode 0700. Empty when it cannot be made private (it exists as
// something other than a folder of this user, for example), in which case no socket is used.
std::string instanceFolder();

// The local socket of the instance running on the database at this absolute path, or empty.
std::string instanceSocket(const std::string& dbPath);

// True when the other end of a connected local socket runs as this process's user.
bool peerIsUs(int fd);

// What a later start asks of the running instance: its main window, or the quick-capture panel
// (tavrick-gui --capture).
enum class Ask { Show, Capture };

// True when an instance of this user holds the socket and was asked to come forward: it answered,
// or it took the request but is busy (its answer did not come within answerWaitMs), in which case
// it comes forward when it is free. Needs no QApplication.
bool forwardToRunning(const std::string& dbPath, int answerWaitMs = 2000, Ask ask = Ask::Show);

// Listens for later starts; onReopen (or onCapture, for a capture request) runs on the UI thread for
// each. Null when listening failed, also when another instance holds the socket.
std::unique_ptr<QLocalServer> listenForReopen(const std::string& dbPath, std::function<void()> onReopen,
                                              std::function<void()> onCapture = {});

}  // namespace tavrick::gui
