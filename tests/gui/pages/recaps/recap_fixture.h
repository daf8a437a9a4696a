// A day of work for the Recaps tests, written by the second connection as the recorder would, and a
// way to wait for the UI thread to catch up with background work.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "support/recorder_conn.h"

namespace tavrick::test {

// On `day` (UTC): three journal entries, two todos completed that day, and one todo still open since
// the day before. The open one is listed only with "Include current open todos".
inline void seedDay(RecorderConn& rec, const std::string& day) {
    rec.add({{"E1", day + "T08:00:00.000000000Z", "UTC", "milestone", "Shipped the importer", "All formats.", "",
              R"(["api","docs"])", "/home/me/src/shop"},
             {"E2", day + "T09:00:00.000000000Z", "UTC", "decision", "Chose SQLite for the cache"},
             {"E3", day + "T10:00:00.000000000Z", "UTC", "note", "Paired on the parser"}});
    rec.exec("INSERT INTO todos (id,title,details,project,tags,created_at,completed_at) VALUES "
             "('T1','Write the migration notes','Steps for ops.','/srv/ops','[\"ops\"]','" + day +
             "T07:00:00Z','" + day + "T11:00:00Z'),"
             "('T2','Review the release','','','[]','" + day + "T07:30:00Z','" + day + "T12:00:00Z'),"
             "('T3','Rotate the keys','','','[]','2000-01-01T00:00:00Z',NULL)");
}

// Runs the event loop until done() holds or the time is up; the result is done().
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return true;
}

}  // namespace tavrick::test
