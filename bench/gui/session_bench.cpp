// A scripted session on a large database, as a user meets it: process start to the first completed
// render, then typing a word that matches nothing and one that matches many letter by letter, Chinese
// words of one, two and three characters as an input method commits them and a word of Latin with
// accents letter by letter (on a fixture made with --chinese and --accented they match few rows), Load
// more, an event type chosen and cleared (the list and the activity strip read again), visiting every
// page, and a recorder write followed by the focus reload. For each step: the
// longest time the UI thread spent in one event (a stall: the window cannot paint or take input
// meanwhile) from the step's first action until 100 ms after it settled, and the time until the
// window showed the step's settled state.
//
//     session_bench DB [STARTS]      # DB made by make-fixture; STARTS start-ups measured (default 3)
//
// With SLOW=1 in the environment, every event that holds the UI thread over 6 ms is named on stderr
// (receiver class and event type), to tell which part of a step stalls.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "timed_app.h"
#include "core/clock.h"
#include "core/timefmt.h"
#include "gui/pages/journal/entry_list.h"
#include "gui/shell/desktop.h"
#include "gui/shell/navigation.h"
#include "journal/store.h"

namespace {

using namespace tavrick;
using bench::Clock;
using bench::ms;
using bench::TimedApp;

int64_t count(const std::string& db, const char* sql) {
    sqlite3* h = nullptr;
    sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
    int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(h);
    return n;
}

void recorderWrite(const std::string& db, const char* sql) {
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    sqlite3_busy_timeout(h, 5000);
    char* err = nullptr;
    if (sqlite3_exec(h, sql, nullptr, nullptr, &err) != SQLITE_OK) std::fprintf(stderr, "write: %s\n", err);
    sqlite3_free(err);
    sqlite3_close(h);
}

// Child mode: what tavrick-gui does, telling the parent through a pipe once the window has rendered.
int startupChild(const std::string& path, int fd) {
    auto store = journal::Store::Open(path);
    if (!store) return 1;
    gui::runOptions o;
    o.tray = false;
    o.firstRender = [fd] {
        (void)!write(fd, "r", 1);
        QCoreApplication::exit(0);
    };
    int argc = 1;
    char name[] = "tavrick-gui";
    char* argv[] = {name, nullptr};
    auto st = gui::Run(**store, argc, argv, std::move(o));
    (void)(*store)->Close();
    return st ? 0 : 1;
}

double startup(const std::string& self, const std::string& db) {
    int p[2];
    if (pipe(p) != 0) return -1;
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        const std::string fd = std::to_string(p[1]);
        execl(self.c_str(), self.c_str(), "--child", db.c_str(), fd.c_str(), nullptr);
        _exit(127);
    }
    close(p[1]);
    char c = 0;
    const bool ok = read(p[0], &c, 1) == 1;
    const auto end = Clock::now();
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return ok ? ms(end - start) : -1;
}

struct Step {
    Step(std::string n, std::function<void()> a, std::function<bool()> s, int k = 1,
         std::function<void()> p = {})
        : name(std::move(n)), act(std::move(a)), settled(std::move(s)), keys(k), prepare(std::move(p)) {}
    std::string name;
    std::function<void()> act;      // runs on the UI thread, from a timer
    std::function<bool()> settled;  // the window shows the step's final state
    int keys;                       // act runs this many times, 120 ms apart (a typist's pace)
    std::function<void()> prepare;  // before the step, not measured (another process's work)
};

class Session {
  public:
    Session(TimedApp& qapp, gui::Shell& shell, std::vector<Step> steps)
        : qapp_(qapp), shell_(shell), steps_(std::move(steps)) {}

    void start() {
        QTimer::singleShot(200, [this] { next(); });
    }

  private:
    void next() {
        if (at_ == steps_.size()) {
            QCoreApplication::exit(0);
            return;
        }
        key_ = 0;
        if (steps_[at_].prepare) {
            // Another process's work: done in an event of its own, which the step does not count.
            steps_[at_].prepare();
            QTimer::singleShot(100, [this] { begin(); });
            return;
        }
        begin();
    }
    void begin() {
        qapp_.longest = {};
        press();
    }
    void press() {
        Step& s = steps_[at_];
        last_ = Clock::now();
        s.act();
        if (++key_ < s.keys) {
            QTimer::singleShot(120, [this] { press(); });
        } else {
            QTimer::singleShot(0, [this] { poll(); });
        }
    }
    void poll() {
        Step& s = steps_[at_];
        if (!s.settled()) {
            QTimer::singleShot(1, [this] { poll(); });
            return;
        }
        const auto settle = Clock::now() - last_;
        // What the settled state still sets off (a layout, a paint) belongs to the step too.
        QTimer::singleShot(100, [this, settle] {
            std::printf("| %s | %.1f ms | %.1f ms |\n", steps_[at_].name.c_str(), ms(qapp_.longest), ms(settle));
            std::fflush(stdout);
            ++at_;
            QTimer::singleShot(200, [this] { next(); });
        });
    }

    TimedApp& qapp_;
    gui::Shell& shell_;
    std::vector<Step> steps_;
    size_t at_ = 0;
    int key_ = 0;
    Clock::time_point last_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return startupChild(argv[2], std::atoi(argv[3]));
    if (argc < 2) {
        std::fprintf(stderr, "usage: session_bench DB [STARTS]\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string db = std::filesystem::absolute(argv[1]).string();
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const int starts = argc > 2 ? std::atoi(argv[2]) : 3;

    recorderWrite(db, "DELETE FROM entries WHERE id='bench-session-write'");
    const int64_t entries = count(db, "SELECT COUNT(*) FROM entries");
    const int64_t openTodos = count(db, "SELECT COUNT(*) FROM todos WHERE completed_at IS NULL");
    std::printf("%lld entries, %lld open todos\n\n", static_cast<long long>(entries),
                static_cast<long long>(openTodos));

    std::vector<double> times;
    for (int i = 0; i < starts; ++i) times.push_back(startup(self, db));
    std::sort(times.begin(), times.end());
    std::printf("process start -> first completed render: median %.0f ms of %d (", times[times.size() / 2],
                starts);
    for (double t : times) std::printf(" %.0f", t);
    std::printf(" )\n\n| step | longest UI-thread stall | time to settle |\n|---|---|---|\n");

    auto store = journal::Store::Open(db);
    if (!store) return 1;
    int qargc = 1;
    TimedApp qapp(qargc, argv, std::chrono::milliseconds(6));
    gui::runOptions o;
    o.tray = false;
    o.dark = false;
    gui::Shell shell(**store, std::move(o));
    gui::app& a = shell.state();
    auto window = [&] { return shell.mainWindow(); };
    auto search = [&] { return window()->findChild<QLineEdit*>("search"); };
    auto visibleCards = [&] {
        int n = 0;
        for (auto* c : window()->findChildren<gui::EntryCard*>()) n += c->isVisible();
        return n;
    };
    auto tagRows = [&] {
        int n = 0;
        for (auto* r : window()->findChild<QWidget*>("tags")->findChildren<gui::TagRow*>()) n += r->isVisible();
        return n;
    };
    // The activity strip has its counts for the page's filters.
    auto stripIn = [&] { return !a.reads.working(gui::readKind::days) && !a.journal.strip.counts.empty(); };
    const std::string word = "qxzvy", common = "limit";
    auto typing = [&](const std::string& w) {
        return [&, w, i = 0]() mutable { QTest::keyClick(search(), w[i++]); };
    };
    auto clearSearch = [&] {
        return Step{"clear the search (Escape-free: select all, Backspace)",
                    [&] {
                        search()->selectAll();
                        QTest::keyClick(search(), Qt::Key_Backspace);
                    },
                    [&] { return a.journal.query.empty() && !a.reads.working(gui::readKind::list) && visibleCards() == 100; }};
    };

    std::vector<Step> steps;
    steps.push_back({"start-up settles (first page, sidebar counts, strip)", [] {},
                     [&] {
                         return a.sidebar.total == entries && visibleCards() == 100 && !a.reads.working(gui::readKind::tags) &&
                                tagRows() == static_cast<int>(a.sidebar.counts.size()) + 1 && !window()->building() &&
                                stripIn();
                     }});
    steps.push_back({"type \"" + word + "\" (matches nothing), one key every 120 ms", typing(word),
                     [&] { return a.journal.query == word && !a.reads.working(gui::readKind::list) && a.journal.entries.empty() && visibleCards() == 0; },
                     static_cast<int>(word.size())});
    steps.push_back(clearSearch());
    steps.push_back({"type \"" + common + "\" (matches many), one key every 120 ms", typing(common),
                     [&] {
                         return a.journal.query == common && !a.reads.working(gui::readKind::list) && !a.journal.entries.empty() &&
                                visibleCards() == static_cast<int>(a.journal.entries.size()) && !window()->building();
                     },
                     static_cast<int>(common.size())});
    steps.push_back(clearSearch());
    // Searches in other scripts: the list settles with whatever they match.
    auto shows = [&](const QString& w) {
        return [&, w] {
            return a.journal.query == w.toStdString() && !a.reads.working(gui::readKind::list) &&
                   visibleCards() == static_cast<int>(a.journal.entries.size()) && !window()->building();
        };
    };
    // An input method commits a Chinese word at once.
    auto commit = [&](const QString& w) {
        return [&, w] {
            QInputMethodEvent e;
            e.setCommitString(w);
            QApplication::sendEvent(search(), &e);
        };
    };
    const QString cjk2 = QStringLiteral("量子"), cjk1 = QStringLiteral("鲸"), cjk3 = QStringLiteral("计算机"),
                  accented = QStringLiteral("BRÛLÉE");
    steps.push_back({"commit \"量子\" (two CJK characters, rare)", commit(cjk2), shows(cjk2)});
    steps.push_back(clearSearch());
    steps.push_back({"commit \"鲸\" (one CJK character, matches nothing)", commit(cjk1), shows(cjk1)});
    steps.push_back(clearSearch());
    steps.push_back({"commit \"计算机\" (three CJK characters, rare)", commit(cjk3), shows(cjk3)});
    steps.push_back(clearSearch());
    steps.push_back({"type \"BRÛLÉE\" (accented, matches \"brûlée\"; rare), one key every 120 ms",
                     [&, accented, i = 0]() mutable {
                         QTest::sendKeyEvent(QTest::Click, search(), Qt::Key_unknown, QString(accented[i++]),
                                             Qt::NoModifier);
                     },
                     shows(accented), static_cast<int>(accented.size())});
    steps.push_back(clearSearch());
    steps.push_back({"Load more (100 -> 200 cards)",
                     [&] { window()->findChild<QPushButton*>("load-more")->click(); },
                     [&] { return visibleCards() == 200; }});
    // A filter change: the list and the strip's counts read again.
    auto chooseKind = [&](const char* kind) {
        return Step{std::string("event type \"") + kind + "\" (list and strip)",
                    [&, kind] {
                        a.journal.kind = kind;
                        a.reset();
                        window()->invalidate();
                    },
                    [&, kind] {
                        return a.journal.kind == kind && stripIn() && !a.reads.working(gui::readKind::list) &&
                               !window()->building();
                    }};
    };
    steps.push_back(chooseKind("decision"));
    steps.push_back(chooseKind(gui::kAllEvents));
    steps.push_back({"switch to Todos", [&] { shell.showMain("todos"); },
                     [&] {
                         return a.shownPage() == "todos" && a.sidebar.total == openTodos && !a.todos.list.empty() &&
                                !window()->building();
                     }});
    steps.push_back({"switch to Recaps", [&] { shell.showMain("recaps"); },
                     [&] {
                         return a.shownPage() == "recaps" && !a.reads.working(gui::readKind::list) && !a.recap.history.empty() &&
                                !window()->building();
                     }});
    steps.push_back({"switch to Settings", [&] {
                         a.switchPage("settings");
                         window()->invalidate();
                     },
                     [&] { return window()->page("settings")->isVisible(); }});
    steps.push_back({"switch back to the Journal", [&] { shell.showMain("journal"); },
                     [&] { return a.shownPage() == "journal" && a.sidebar.total == entries && visibleCards() > 0 && stripIn(); }});
    // Written now, so that it lands on the strip's last day: the step settles when the list, the
    // sidebar's counts and the strip's count of today all show it.
    int64_t today = -1;
    const std::string writeSQL =
        "INSERT INTO entries (id,occurred_at,timezone,project,tags,kind,summary,details,source_ref,event_key) "
        "VALUES ('bench-session-write','" + core::formatEntryInstant(core::now()) +
        "','UTC','','[\"bench\"]','note','written during the session','','',NULL)";
    steps.push_back({"recorder write, then the focus reload (list, sidebar counts, strip)",
                     [&] { window()->onActivated(); },
                     [&] {
                         return a.sidebar.total == entries + 1 && !a.journal.entries.empty() &&
                                a.journal.entries.front().ID == "bench-session-write" &&
                                window()->findChild<QWidget*>("bench-session-write") != nullptr && stripIn() &&
                                a.journal.strip.counts.back() == today + 1;
                     },
                     1,
                     [&] {
                         today = a.journal.strip.counts.empty() ? -1 : a.journal.strip.counts.back();
                         recorderWrite(db, writeSQL.c_str());
                     }});

    Session session(qapp, shell, std::move(steps));
    QTimer::singleShot(0, [&] {
        shell.ready();
        session.start();
    });
    qapp.exec();
    recorderWrite(db, "DELETE FROM entries WHERE id='bench-session-write'");
    return 0;
}
