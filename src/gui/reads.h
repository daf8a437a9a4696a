// The window's background reads: one piece for every read of the journal whose answer the state shows
// later (a page's list with search text and the recap history, the sidebar's tag counts, the activity
// strip's day counts, the todo editor's known tags), each kind on a worker of its own (Reader).
//
// The rule, one for all of them:
// - A request names its kind and whom it is for (the page it was made on, or the editor); its filters
//   travel inside the read.
// - The newest request of a kind wins: a new one stops the one under way, whomever that was for, and
//   leave() stops the requests of a page that is no longer shown. A stopped request's answer is dropped.
// - An answer is applied on the UI thread (through post) only while its request is still the newest of
//   its kind and not stopped. An error is an answer like any other: the page shows it and keeps what it
//   showed.
// - working() holds from a request until its answer is applied or it is stopped; meanwhile the page
//   says "Searching…" and keeps what it showed.
// - Without a worker (no background reading, or a connection that would not open), and for a read that
//   scans nothing (a first page from the indexes), the read runs at once on the calling thread: it
//   stops the one under way like any newer request, and its answer is applied before request returns.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "gui/reader.h"
#include "journal/store.h"

namespace tavrick::gui {

enum class readKind { list, tags, days, tagList };

// Whom a read is for besides the four pages.
inline constexpr const char* kForEditor = "editor";

class Reads {
  public:
    using Post = std::function<void(std::function<void()>)>;

    Reads() = default;
    Reads(const Reads&) = delete;
    Reads& operator=(const Reads&) = delete;

    // Reads from store; with background, the list, tag count and day count kinds get their workers
    // now, the editor's tag list on its first request. post is where answers are applied (it may be
    // replaced later; it is read at each answer) and must outlive this.
    void open(journal::Store& store, bool background, const Post& post);

    // Reads through read (on the kind's worker when scan and there is one), then applies the answer by
    // the rule above.
    template <class T>
    void request(readKind kind, std::string forWhom, bool scan, std::function<T(journal::Store&)> read,
                 std::function<void(T&)> apply) {
        const uint64_t n = begin(kind, std::move(forWhom));
        Reader* w = scan ? worker(kind) : nullptr;
        if (!w) {
            if (Reader* other = worker(kind)) other->cancel();
            T answer = read(*store_);
            finish(kind);
            apply(answer);
            return;
        }
        slot(kind).working = true;
        w->submit([this, kind, n, read = std::move(read), apply = std::move(apply)](journal::Store& s) -> Reader::Apply {
            auto answer = std::make_shared<T>(read(s));
            return [this, kind, n, answer, apply] {
                (*post_)([this, kind, n, answer, apply] {
                    if (!current(kind, n)) return;
                    finish(kind);
                    apply(*answer);
                });
            };
        });
    }

    // The page was left: its requests stop and their answers never land.
    void leave(const std::string& forWhom);

    bool working(readKind kind) const { return slot(kind).working; }
    bool working(readKind kind, const std::string& forWhom) const {
        return slot(kind).working && slot(kind).forWhom == forWhom;
    }
    bool working() const;

    // The kind's worker; none when reads run on the calling thread. The editor's is opened here on
    // first use when reading in the background.
    Reader* worker(readKind kind);
    bool background() const { return background_; }

  private:
    struct kindSlot {
        std::unique_ptr<Reader> worker;
        uint64_t latest = 0;  // the newest request's number
        std::string forWhom;  // whom the newest request is for
        bool working = false;
    };
    kindSlot& slot(readKind kind) { return slots_[static_cast<size_t>(kind)]; }
    const kindSlot& slot(readKind kind) const { return slots_[static_cast<size_t>(kind)]; }
    uint64_t begin(readKind kind, std::string forWhom);
    bool current(readKind kind, uint64_t n) const { return slot(kind).latest == n; }
    void finish(readKind kind) { slot(kind).working = false; }

    journal::Store* store_ = nullptr;
    const Post* post_ = nullptr;
    bool background_ = false;
    std::array<kindSlot, 4> slots_;
};

}  // namespace tavrick::gui
