// tavrick-gui: opens the journal database and runs the desktop application until the user quits.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "build_config.h"
#include "core/files.h"
#include "gui/shell/capture_shortcut.h"
#include "gui/shell/desktop.h"
#include "gui/shell/single_instance.h"
#include "journal/store.h"

namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s%s\n", tavrick::app::logPrefix().c_str(), message.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavrick;
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto cl = app::parseCommandLine(args);
    if (cl.help) {
        std::fputs(app::usage("tavrick-gui").c_str(), stderr);
        return 0;
    }
    if (!cl.error.empty()) {
        std::fprintf(stderr, "%s\n%s", cl.error.c_str(), app::usage("tavrick-gui").c_str());
        return 2;
    }
    std::string path = cl.db;
    if (path.empty()) {
        auto def = journal::DefaultPath();
        if (!def) fatal(def.error().message());
        path = *def;
    }
    // A running instance on the same database comes forward (or opens its panel) instead of a second one.
    const auto ask = cl.capture ? gui::Ask::Capture : gui::Ask::Show;
    if (auto abs = core::absolutePath(path); abs && gui::forwardToRunning(core::cleanPath(*abs), 2000, ask)) return 0;
    auto store = journal::Store::Open(path);
    if (!store) fatal(store.error().message());
    // Qt sees only the program name: -db and its value are ours.
    int qtArgc = 1;
    gui::runOptions options;
    options.reopenKey = (*store)->Path();
    options.start = cl.capture      ? gui::runOptions::Start::Capture
                    : cl.background ? gui::runOptions::Start::Background
                                    : gui::runOptions::Start::Window;
    options.shortcut = [](gui::shortcutHooks hooks) {
        gui::shortcutOptions o;
        o.appId = build::kAppID;
        return gui::startCaptureShortcut(o, std::move(hooks));
    };
    options.startArgs = app::startArgs((*store)->Path());
    auto status = gui::Run(**store, qtArgc, argv, std::move(options));
    if (!status) fatal(status.error().message());
    (void)(*store)->Close();
    return 0;
}
