#include "gui/quiet_reads.h"

#include <mutex>
#include <thread>
#include <utility>

#include <QMetaObject>
#include <QObject>

namespace tavrick::gui {

// Shared with the reads' threads, which may outlive the owner: they hand their answer over only
// while the receiver is there, under the lock that the owner takes to close the gate.
struct QuietReads::gate {
    std::mutex m;
    QObject* receiver = nullptr;
    core::Context ctx = core::Context::background();
    core::Context::CancelFunc cancel;
};

QuietReads::QuietReads() : gate_(std::make_shared<gate>()) {
    gate_->receiver = new QObject;
    auto [ctx, cancel] = core::Context::withCancel(core::Context::background());
    gate_->ctx = ctx;
    gate_->cancel = cancel;
}

QuietReads::~QuietReads() {
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(gate_->m);
        receiver = std::exchange(gate_->receiver, nullptr);
    }
    gate_->cancel();
    delete receiver;  // with it go the answers queued to it and not yet run
}

void QuietReads::start(Read read) {
    std::thread([g = gate_, read = std::move(read)] {
        Apply apply = read(g->ctx);
        std::lock_guard lock(g->m);
        if (g->receiver && apply) QMetaObject::invokeMethod(g->receiver, std::move(apply), Qt::QueuedConnection);
    }).detach();
}

}  // namespace tavrick::gui
