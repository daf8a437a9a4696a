// Streaming a report into the Recaps page's draft: one delta from its post to the completed render with
// 200 KiB already in the draft, and a whole 2 MiB generation of 5,000 deltas in UI-thread CPU time,
// with the deltas posted from a background task as a generation does (each post waits for the UI
// thread; the window renders such posts at most once per frame).
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QThread>

#include "gui/app.h"
#include "gui/pages/recaps/recap_draft.h"
#include "gui/shell/main_window.h"
#include "gui/widgets/theme.h"
#include "journal/store.h"

namespace {

using namespace tavrick;

std::unique_ptr<journal::Store> store;
std::unique_ptr<gui::app> state;
std::unique_ptr<gui::MainWindow> window;
int renders = 0;

double threadCPU() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Report-like Markdown: headings every 40 lines, bullets of varied length, some CJK.
std::string markdown(size_t bytes) {
    static const char* words[] = {"migrated", "the", "orders", "database", "to", "Postgres", "16", "with",
                                  "no", "downtime;", "reviewed", "API", "changes", "and", "合并", "重复",
                                  "工作", "release", "notes", "for", "1.4"};
    std::string out;
    unsigned n = 0;
    while (out.size() < bytes) {
        if (n % 40 == 0) out += "\n## Section " + std::to_string(n / 40) + "\n\n";
        out += "- ";
        for (unsigned w = 0; w < 6 + (n * 7) % 12; ++w) {
            out += words[(n * 13 + w * 5) % (sizeof words / sizeof *words)];
            out += ' ';
        }
        out += '\n';
        ++n;
    }
    out.resize(bytes);
    // Do not end inside a multi-byte character.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    return out;
}

// A window on the Recaps page whose post runs on the UI thread and renders, as the shell's does.
void openPage() {
    window.reset();
    state = gui::newApp(*store);
    state->hooks.post = [](std::function<void()> fn) {
        if (QThread::currentThread() == qApp->thread()) {
            fn();
            return window->invalidate();
        }
        QMetaObject::invokeMethod(
            qApp,
            [fn = std::move(fn)] {
                fn();
                window->invalidatePaced();
            },
            Qt::BlockingQueuedConnection);
    };
    state->switchPage("recaps");
    state->refresh();
    state->ai.busy = true;  // as during a generation: read-only text area, Working..., Cancel
    window = std::make_unique<gui::MainWindow>(*state);
    window->onRendered = [] { ++renders; };
    window->show();
    window->render();
    QCoreApplication::processEvents();
}

// The text callback's work, as generateRecap posts it.
void appendDelta(const std::string& piece) {
    state->hooks.post([piece] {
        state->recap.report.Markdown += piece;
        state->recap.dirty = true;
    });
}

void waitForRender(int after) {
    while (renders <= after) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// One delta of ~420 bytes (2 MiB / 5,000) into a 200 KiB draft: post, then the scheduled render.
void BM_DeltaInto200KiBDraft(benchmark::State& st) {
    openPage();
    state->recap.report.Markdown = markdown(200 * 1024);
    window->render();
    const std::string piece = markdown(420);
    for (auto _ : st) {
        const int before = renders;
        appendDelta(piece);
        waitForRender(before);
        st.PauseTiming();
        if (state->recap.report.Markdown.size() > 260 * 1024) {  // stay near 200 KiB
            state->recap.report.Markdown = markdown(200 * 1024);
            window->render();
        }
        st.ResumeTiming();
    }
}
BENCHMARK(BM_DeltaInto200KiBDraft)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The parts of a delta: the render alone (no painting), and the text area's append alone.
void BM_DeltaRenderOnly(benchmark::State& st) {
    openPage();
    state->recap.report.Markdown = markdown(200 * 1024);
    window->render();
    const std::string piece = markdown(420);
    for (auto _ : st) {
        state->recap.report.Markdown += piece;
        window->render();
        st.PauseTiming();
        if (state->recap.report.Markdown.size() > 260 * 1024) {
            state->recap.report.Markdown = markdown(200 * 1024);
            window->render();
        }
        st.ResumeTiming();
    }
}
BENCHMARK(BM_DeltaRenderOnly)->Unit(benchmark::kMicrosecond);

// 2 MiB in 5,000 deltas from a background task, each post waiting for the UI thread as the shell's
// does; the figure is the UI thread's CPU time for the whole generation.
void BM_Generation2MiBPosted(benchmark::State& st) {
    const std::string all = markdown(2 * 1024 * 1024);
    const size_t step = all.size() / 5000;
    for (auto _ : st) {
        st.PauseTiming();
        openPage();
        st.ResumeTiming();
        const double cpu0 = threadCPU();
        const int first = renders;
        std::atomic<bool> done{false};
        std::thread task([&] {
            for (size_t i = 0; i < 5000; ++i) {
                const size_t from = i * step;
                appendDelta(all.substr(from, i == 4999 ? std::string::npos : step));
            }
            done = true;
        });
        // Wait for work without spinning, so the figure is the UI thread's own work.
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        task.join();
        const int before = renders;
        window->invalidate();
        waitForRender(before);
        st.SetIterationTime(threadCPU() - cpu0);
        st.counters["renders"] = renders - first;
        if (state->recap.report.Markdown != all) st.SkipWithError("draft differs");
    }
}
BENCHMARK(BM_Generation2MiBPosted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    const auto dir = std::filesystem::temp_directory_path() / "tavrick-bench";
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "recap-stream.db").string();
    std::filesystem::remove(db);
    auto s = journal::Store::Open(db);
    if (!s) return 1;
    store = std::move(*s);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    QApplication qapp(qargc, argv);
    gui::applyTheme(qapp, false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    window.reset();
    state.reset();
    return 0;
}
