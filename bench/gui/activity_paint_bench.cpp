// The activity strip's paint: 53 weeks of shaded days, month names and the legend, painted into an
// image the size of the strip (offscreen platform), with counts of every bucket. Target ≤ 2 ms. Then
// what an answer costs the UI thread before the paint: the strip's render with new counts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <random>

#include "gui/widgets/activity_strip.h"
#include "gui/widgets/theme.h"
#include "locales/locale.h"

namespace {

using namespace tavrick;

void BM_PaintStrip(benchmark::State& state) {
    const char* locale = state.range(0) ? "zh-Hans" : "en";
    gui::activityStrip s;
    s.place({2026, 12, 16}, 1);
    std::mt19937 rng(7);
    for (int i = 0; i < s.days; ++i) s.counts.push_back(static_cast<int64_t>(rng() % 16));
    gui::ActivityGrid grid(nullptr);
    grid.present(s, 100, locale);
    grid.resize(grid.sizeHint());
    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        grid.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(locale);
}
BENCHMARK(BM_PaintStrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RenderNewCounts(benchmark::State& state) {
    const char* locale = state.range(0) ? "zh-Hans" : "en";
    (void)locales::facility().setLocale(locale);
    gui::activityStrip s;
    s.place({2026, 12, 16}, 1);
    std::mt19937 rng(7);
    std::vector<int64_t> counts[2];
    for (auto& c : counts)
        for (int i = 0; i < s.days; ++i) c.push_back(static_cast<int64_t>(rng() % 16));
    gui::ActivityStrip strip(nullptr);
    int n = 0;
    for (auto _ : state) {
        s.counts = counts[n++ % 2];
        strip.render(s, std::nullopt, locale);
    }
    state.SetLabel(locale);
}
BENCHMARK(BM_RenderNewCounts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gui::applyTheme(app, false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
