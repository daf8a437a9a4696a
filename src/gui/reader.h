// A worker thread with its own read-only connection to the journal, for the reads that scan every row
// (a search, the tag counts), so the window never waits on them. Only the newest request matters: a
// new one replaces the one waiting and stops the one running (sqlite3_interrupt), whose answer is
// dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/error.h"
#include "journal/store.h"

class QObject;

namespace tavrick::gui {

class Reader {
  public:
    // What a read hands back, to run on the thread that created the reader.
    using Apply = std::function<void()>;
    using Job = std::function<Apply(journal::Store&)>;

    // Opens the connection and starts the worker. Answers are queued to the creating thread's event
    // loop. A tending reader keeps the store's kept tables up between its reads (Store::FoldStep, one
    // short step at a time, a new read waiting at most one step): the count of an older database's rows
    // when first opened, and the log of changes its reads found.
    static core::Result<std::unique_ptr<Reader>> Open(const std::string& path, bool tend = false);
    // Stops the running read, joins the worker and drops answers not yet applied.
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Runs job on the worker once the reads before it are stopped or done; its answer is delivered
    // only if no newer job or cancel() came meanwhile.
    void submit(Job job);
    // Drops the waiting read and stops the running one.
    void cancel();

    // Hands an answer to the creating thread (called on the worker). Tests may replace it before the
    // first submit.
    std::function<void(Apply)> deliver;
    // Test seam: while on, the reads that start wait inside their first statement until superseded or
    // stopped, like scans that take forever. waitHeld() returns once a read waits that had not when
    // it last returned.
    void holdScans(bool on);
    void waitHeld();

  private:
    Reader() = default;
    void run();
    static int progress(void* self);

    std::unique_ptr<journal::Store> store_;
    std::unique_ptr<QObject> receiver_;
    std::thread worker_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<Job> waiting_;
    // Requests are numbered; the running one is stale once a newer number exists.
    std::atomic<uint64_t> latest_{0};
    std::atomic<uint64_t> running_{0};
    std::atomic<bool> stop_{false};
    bool hold_ = false;
    bool tend_ = false;
    bool tending_ = false;  // upkeep remains, as far as the last step knew
    int holds_ = 0;
    int seen_ = 0;
};

}  // namespace tavrick::gui
