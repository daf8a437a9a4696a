#include "gui/reads.h"

namespace tavrick::gui {

void Reads::open(journal::Store& store, bool background, const Post& post) {
    store_ = &store;
    post_ = &post;
    background_ = background;
    if (!background) return;
    // Without the workers every read runs here, as it did before they existed: slower, still right.
    auto lists = Reader::Open(store.Path());
    // The tag counts' worker also keeps the counts and the search index up (Reader::Open).
    auto tags = Reader::Open(store.Path(), true);
    // The day counts are asked for with the tag counts: on one worker each would stop the other.
    auto days = Reader::Open(store.Path());
    if (lists && tags && days) {
        slot(readKind::list).worker = std::move(*lists);
        slot(readKind::tags).worker = std::move(*tags);
        slot(readKind::days).worker = std::move(*days);
    } else {
        background_ = false;
    }
}

uint64_t Reads::begin(readKind kind, std::string forWhom) {
    kindSlot& s = slot(kind);
    s.forWhom = std::move(forWhom);
    return ++s.latest;
}

void Reads::leave(const std::string& forWhom) {
    for (kindSlot& s : slots_) {
        if (s.forWhom != forWhom || !s.working) continue;
        ++s.latest;
        s.working = false;
        if (s.worker) s.worker->cancel();
    }
}

bool Reads::working() const {
    for (const kindSlot& s : slots_)
        if (s.working) return true;
    return false;
}

Reader* Reads::worker(readKind kind) {
    kindSlot& s = slot(kind);
    if (!s.worker && kind == readKind::tagList && background_) {
        if (auto r = Reader::Open(store_->Path())) s.worker = std::move(*r);
    }
    return s.worker.get();
}

}  // namespace tavrick::gui
