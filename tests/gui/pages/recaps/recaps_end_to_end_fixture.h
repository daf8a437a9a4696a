// The Recaps page end to end, shared by its tests: the real shell and state, a ChatGPT client signed in
// against the loopback authorization and OpenAI servers with its credentials in the real Secret Service,
// today's sources written by a second connection, and report streams whose deltas the test releases
// one by one.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "chatgpt/client.h"
#include "gui/fixture.h"
#include "gui/qt_env.h"
#include "gui/shell/desktop.h"
#include "journal/location.h"
#include "locales/locale.h"
#include "recap_fixture.h"
#include "support/fake_openai.h"

namespace tavrick::gui {

// Lets a handler of the fake server go on one step at a time.
class Gate {
public:
    // Waits until step i may go; false when the gate was torn down or nobody opened it in time.
    bool wait(int i) {
        std::unique_lock l(m_);
        ++waiting_;
        const bool went = cv_.wait_for(l, std::chrono::seconds(20), [&] { return open_ > i || stop_; }) && !stop_;
        --waiting_;
        return went;
    }
    // A handler waits here for the test.
    bool holding() {
        std::lock_guard l(m_);
        return waiting_ > 0;
    }
    void release(int steps = 1) {
        std::lock_guard l(m_);
        open_ += steps;
        cv_.notify_all();
    }
    void reset() {
        std::lock_guard l(m_);
        open_ = 0;
    }
    void stop() {
        std::lock_guard l(m_);
        stop_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int open_ = 0;
    int waiting_ = 0;
    bool stop_ = false;
};

class RecapsEndToEndTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        test::qtApp();
        (void)locales::facility().setLocale("en");
        ::setenv("TAVRICK_TIMEZONE", "UTC", 1);
        today = core::formatDate(journal::Zone::utc().local(core::now()).date);
        test::seedDay(*recorder, today);

        // Each report stream sends its chunks as the gate lets it.
        server.on("POST", "/v1/responses", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_header("x-request-id", "req_e2e");
            std::vector<std::string> plan;
            {
                std::lock_guard l(m);
                plan = chunks;
                lastRequest = req.body;
            }
            res.set_chunked_content_provider("text/event-stream", [this, plan](size_t, httplib::DataSink& sink) {
                for (size_t i = 0; i < plan.size(); ++i) {
                    if (!gate.wait(static_cast<int>(i))) return false;
                    if (!sink.write(plan[i].data(), plan[i].size())) return false;
                }
                sink.done();
                return true;
            });
        });

        chatgpt::Config cfg;
        cfg.issuer = server.issuer();
        cfg.api = server.api();
        auto c = chatgpt::Client::New(dir.file("chatgpt"), cfg);
        ASSERT_TRUE(c.ok()) << c.error().message();
        client = std::move(*c);
        // Sign in; the hook plays the browser.
        auto signedIn = client->SignIn(core::Context::background(), "", [this](const std::string& url) {
            server.visit(url);
            return core::ok();
        });
        ASSERT_TRUE(signedIn.ok()) << signedIn.error().message();
        // The one-time welcome (Settings' notice over the window) is not this page's business.
        auto welcomed = client->Acknowledge(core::Context::background());
        ASSERT_TRUE(welcomed.ok()) << welcomed.error().message();

        runOptions o;
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        o.dialogs = std::move(d);
        o.tray = false;
        o.exitLoop = [] {};
        shell = std::make_unique<Shell>(*store, std::move(o));
        shell->state().ai.client = client;
        shell->state().ai.err.clear();
        shell->ready();
        shell->showMain("recaps");
        // The first visit also reads the account list, quietly.
        ASSERT_TRUE(test::waitUntil([&] { return a().ai.loaded && !a().ai.reading; }));
        render();
    }
    void TearDown() override {
        gate.stop();
        catalog.stop();
        if (shell && a().ai.busy && a().ai.cancel) a().ai.cancel();
        test::waitUntil([&] { return !shell || !a().ai.busy; });
        shell.reset();
        ::unsetenv("TAVRICK_TIMEZONE");
        (void)locales::facility().setLocale("en");
    }

    app& a() { return shell->state(); }
    void render() {
        shell->mainWindow()->render();
        test::settle();
    }
    template <class T = QWidget>
    T* find(const char* key) const {
        return shell->mainWindow()->findChild<T*>(QString::fromLatin1(key));
    }
    bool shown(const char* key) const {
        auto* w = find(key);
        return w && w->isVisibleTo(shell->mainWindow());
    }
    bool enabled(const char* key) const {
        auto* w = find(key);
        return w && w->isEnabled();
    }
    QString label(const char* key) const { return find<QLabel>(key)->text(); }
    void click(const char* key) {
        auto* w = find(key);
        ASSERT_NE(w, nullptr) << key;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        test::settle();
    }
    QString draft() const { return find<QPlainTextEdit>("recap-markdown")->toPlainText(); }
    // Replaces the text of a form field as a user would.
    void retype(const char* key, const char* text) {
        auto* e = find<QLineEdit>(key);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        test::settle();
    }
    void stream(std::vector<std::string> next) {
        std::lock_guard l(m);
        chunks = std::move(next);
        gate.reset();
    }
    // Waits until the text area shows text (rendering as the shell would between posts).
    bool waitForDraft(const QString& text) {
        return test::waitUntil([&] { return draft() == text; });
    }
    // Generates a short report and returns which of the day's source titles the request carried.
    std::set<std::string> generateAndSend() {
        stream({test::FakeOpenAI::delta("Report"), test::FakeOpenAI::completed()});
        gate.release(10);
        click("generate-recap");
        EXPECT_TRUE(test::waitUntil([&] { return !a().ai.busy; }));
        render();
        EXPECT_FALSE(shown("recap-ai-error")) << label("recap-ai-error").toStdString();
        std::set<std::string> sent;
        std::lock_guard l(m);
        for (const char* title : {"Shipped the importer", "Chose SQLite for the cache", "Paired on the parser",
                                  "Write the migration notes", "Review the release", "Rotate the keys",
                                  "Planned the quarter"})
            if (lastRequest.find(title) != std::string::npos) sent.insert(title);
        lastRequest.clear();
        return sent;
    }

    // The gate and the chunks outlive the server, whose handler threads use them.
    Gate gate;
    Gate catalog;  // holds the model catalog request where a test needs it to hang
    std::mutex m;
    std::vector<std::string> chunks;
    std::string lastRequest;  // the body of the last report request
    test::FakeOpenAI server;
    std::shared_ptr<chatgpt::Client> client;
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<Shell> shell;
    std::string today;
    bool holding = false;  // the test holds the state's jobs some other way (the credential lock)
    // Whichever shell the test holds; its jobs wait for the test while a handler waits at a gate.
    test::Watch watching{[this] { return shell ? &shell->state() : nullptr; },
                         [this] { return shell ? shell->mainWindow() : nullptr; },
                         [this] { return holding || gate.holding() || catalog.holding() || test::dialogOpen(dialogs); }};
};

}  // namespace tavrick::gui
