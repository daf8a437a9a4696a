// The ChatGPT section and the welcome notice end to end: the client on the loopback fake services and
// the real Secret Service, the test playing the browser through the openURL hook.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLabel>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <thread>

#include "build_config.h"
#include "chatgpt/fixtures.h"
#include "gui/ai_action.h"
#include "gui/pages/settings/chatgpt_actions.h"
#include "gui/widgets/widgets.h"
#include "settings_fixture.h"

namespace tavrick::gui {
namespace {

using namespace std::chrono_literals;
using test::FakeOpenAI;
using test::settle;

// Tests the ChatGPT section by clicking its buttons and reading back the labels, the app state and
// what the client has stored. open() builds the shell, puts the client and the browser hook into
// its state and only then shows the page, which starts the first account load. signIn() clicks the
// button, the hook visits the URL on the fake server, and the action ends on its own. Actions run
// asynchronously, so results are read after idle(), while checks of the moment in between avoid
// click() and its settling render. The pattern below matches a whole account label: the email, a
// dot and six ID characters.
const std::regex kLabel(R"(dev@example\.com · [A-Z2-7]{6})");

// The hook may run on another thread than the test: urls is guarded by m and autoVisit is atomic.
// With autoVisit off, URLs are still recorded but not visited, so a sign-in stays pending, and
// held() then keeps settle() from waiting for it.
class ChatGPTSectionTest : public test::SettingsTest {
  protected:
    // The shell with a client on the fake services; the list is loaded by the first switch to Settings.
    void open(std::shared_ptr<chatgpt::Vault> vault = nullptr) {
        // state() reads through the shell, so the shell has to exist before the client and the
        // hook can be set.
        start();
        chatgpt::Config cfg = chatgpt::testing::configFor(server);
        // Null unless the test passes a vault of its own, as the one that seeds an account and
        // makes saves fail does.
        cfg.vault = std::move(vault);
        auto c = chatgpt::Client::New(dir.file("chatgpt"), cfg);
        ASSERT_TRUE(c.ok()) << c.error().message();
        // Shared with the app state, so the tests can read the stored accounts through the same
        // client the page uses.
        client = std::shared_ptr<chatgpt::Client>(std::move(*c));
        state().ai.client = client;
        state().hooks.openURL = [this](const std::string& url) -> core::Status {
            {
                // The lock covers the push alone. It is released before the visit, so visits()
                // does not have to wait for the server.
                std::lock_guard g(m);
                urls.push_back(url);
            }
            if (autoVisit) server.visit(url);
            return core::ok();
        };
        show();
        ASSERT_TRUE(idle());
    }
    // Follows the account actions only; backup and export have a busy flag of their own. The wait
    // ends with a render, so the widgets are up to date when this returns true.
    bool idle(std::chrono::milliseconds limit = 15s) {
        return waitFor([this] { return !state().ai.busy; }, limit);
    }
    size_t visits() {
        std::lock_guard g(m);
        return urls.size();
    }
    QString text(const QString& key) const { return find<QLabel>(key)->text(); }
    // The account buttons in the order shown.
    std::vector<QPushButton*> accounts() const {
        // A profile without a button gives a null entry, so the size alone does not prove that the
        // buttons exist.
        std::vector<QPushButton*> out;
        for (const chatgpt::Profile& p : shell->state().ai.profiles)
            out.push_back(button(QStringLiteral("account-") + qs(p.ID)));
        return out;
    }
    // Needs autoVisit on, since otherwise nothing answers the sign-in and idle() runs out of time.
    // The welcome notice may be open afterwards and has to be closed before the page takes clicks
    // again.
    void signIn() {
        click("continue-chatgpt");
        ASSERT_TRUE(idle());
        ASSERT_EQ(state().ai.err, "");
    }

    // A sign-in waits for the browser while the test plays it.
    bool held() const override { return SettingsTest::held() || !autoVisit; }

    // Declared before the client and so destroyed after it.
    FakeOpenAI server;
    std::shared_ptr<chatgpt::Client> client;
    std::mutex m;
    std::vector<std::string> urls;
    std::atomic<bool> autoVisit{true};
};

// Follows one account from the empty section through its first sign-in, a reload and a reconnect.
TEST_F(ChatGPTSectionTest, SignInListsTheAccountAndTheWelcomeComesOnce) {
    open();
    EXPECT_TRUE(state().ai.loaded);
    EXPECT_TRUE(accounts().empty());
    EXPECT_FALSE(shown("reconnect-chatgpt"));
    EXPECT_FALSE(shown("sign-out-chatgpt"));
    EXPECT_FALSE(shown("cancel-chatgpt"));
    EXPECT_FALSE(shown("chatgpt-welcome"));

    signIn();
    ASSERT_EQ(visits(), 1u);
    auto list = accounts();
    ASSERT_EQ(list.size(), 1u);
    ASSERT_NE(list[0], nullptr);
    const std::string label = list[0]->accessibleName().toStdString();
    EXPECT_TRUE(std::regex_match(label, kLabel)) << label;
    // The tick is part of the visible text only. The accessible name stays the bare label, and the
    // checked state tells a screen reader which account is active.
    EXPECT_EQ(list[0]->text().toStdString(), "✓ " + label);
    EXPECT_TRUE(list[0]->isCheckable());
    EXPECT_TRUE(list[0]->isChecked());
    EXPECT_TRUE(shown("reconnect-chatgpt"));
    EXPECT_TRUE(shown("sign-out-chatgpt"));
    EXPECT_FALSE(shown("chatgpt-needs-reconnect"));

    ASSERT_TRUE(shown("chatgpt-welcome"));
    EXPECT_FALSE(find("sidebar")->isEnabled()) << "modal over the main window";
    auto* gotIt = button("got-it");
    EXPECT_EQ(gotIt->text(), "Got it");
    EXPECT_EQ(gotIt->accessibleName(), "Got it");
    click("got-it");
    ASSERT_TRUE(idle());
    EXPECT_FALSE(shown("chatgpt-welcome"));
    EXPECT_TRUE(find("sidebar")->isEnabled());
    // Read from the stored document, so the acknowledgement was saved and not merely the notice
    // closed.
    EXPECT_TRUE(chatgpt::testing::stored(*client).Accounts.at(0).Welcomed);

    // Never again for that account: not at a reload, not after a reconnect.
    state().ai.load();
    ASSERT_TRUE(idle());
    click("reconnect-chatgpt");
    ASSERT_TRUE(idle());
    // A reconnect goes through the browser again, which makes two visits, but it renews the same
    // account instead of adding one.
    EXPECT_EQ(visits(), 2u);
    EXPECT_EQ(state().ai.err, "");
    EXPECT_FALSE(shown("chatgpt-welcome"));
    EXPECT_EQ(accounts().size(), 1u);
}

TEST_F(ChatGPTSectionTest, DismissedWelcomeIsAcknowledgedWithoutWaiting) {
    open();
    signIn();
    ASSERT_TRUE(shown("chatgpt-welcome"));
    // Sent without click() or render(), because those settle and could let the acknowledgement
    // finish before the state is checked.
    QTest::keyClick(find("chatgpt-welcome"), Qt::Key_Escape);
    // It closes at once; the acknowledgement runs as an action of its own.
    EXPECT_FALSE(state().ai.welcome);
    render();
    EXPECT_FALSE(shown("chatgpt-welcome"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(state().ai.err, "");
    EXPECT_TRUE(chatgpt::testing::stored(*client).Accounts.at(0).Welcomed);
    // A fresh load would bring the notice back if the acknowledgement had not been stored.
    state().ai.load();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(shown("chatgpt-welcome"));
}

TEST_F(ChatGPTSectionTest, GotItThatCannotBeSavedKeepsTheNoticeWithTheError) {
    auto vault = std::make_shared<chatgpt::testing::MemoryVault>();
    // A stored state with one account that is signed in but not yet welcomed, so the notice is due
    // without any browser visit. Active has to hold the ID of an account in the list.
    chatgpt::state doc;
    doc.HostID = "urn:uuid:00000000-0000-4000-8000-000000000000";
    doc.Accounts = {chatgpt::testing::signedIn("AAAAAAAAAAAAAAAAAAAAAAAAAA", 1h)};
    doc.Active = doc.Accounts[0].ID;
    vault->text = chatgpt::encodeState(doc);
    open(vault);
    ASSERT_TRUE(shown("chatgpt-welcome")) << "due at the first load";

    // Switched on only after the first load, so the failure falls on the acknowledgement.
    vault->failSave = true;
    // A bare mouse click: click() would settle, and the button could be enabled again before it is
    // checked.
    QTest::mouseClick(button("got-it"), Qt::LeftButton);
    shell->mainWindow()->render();  // before the completion is let through
    EXPECT_FALSE(button("got-it")->isEnabled()) << "disabled while the acknowledgement runs";
    ASSERT_TRUE(idle());
    // The notice stays with its button usable, so the user can try again. The error appears in the
    // notice and in the section behind it, both with the prefix that the state's own text lacks.
    EXPECT_TRUE(shown("chatgpt-welcome"));
    EXPECT_TRUE(button("got-it")->isEnabled());
    EXPECT_EQ(state().ai.err, "could not save credentials");
    EXPECT_EQ(text("chatgpt-welcome-error"), "Operation failed: could not save credentials");
    EXPECT_EQ(text("chatgpt-error"), "Operation failed: could not save credentials");

    // Dismissed instead: it closes, and opens again at the next load since nothing was saved.
    QTest::mouseClick(find("chatgpt-welcome"), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    render();
    EXPECT_FALSE(shown("chatgpt-welcome"));
    // The dismissal runs an acknowledgement too. It has to end while saving still fails, or it
    // would be stored and the notice would not return.
    ASSERT_TRUE(idle());
    vault->failSave = false;
    // Selecting the account that is already active serves as the next load.
    selectAccount(state(), doc.Active);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(shown("chatgpt-welcome"));
}

TEST_F(ChatGPTSectionTest, TwoAccountsOfOneEmailAreToldApartAndSwitched) {
    open();
    signIn();
    // The notice is modal: while it is open the page beneath is disabled and the next click on the
    // sign-in button would do nothing.
    dismissWelcome(state());
    ASSERT_TRUE(idle());
    signIn();  // a new sign-in as the same user adds a second account
    dismissWelcome(state());
    ASSERT_TRUE(idle());
    // These pointers are used again after the switch, so the test also relies on the buttons being
    // updated in place, not rebuilt.
    auto list = accounts();
    ASSERT_EQ(list.size(), 2u);
    const QString first = list[0]->accessibleName(), second = list[1]->accessibleName();
    EXPECT_TRUE(std::regex_match(first.toStdString(), kLabel));
    EXPECT_TRUE(std::regex_match(second.toStdString(), kLabel));
    EXPECT_NE(first, second) << "the six ID characters tell them apart";
    EXPECT_EQ(list[0]->text(), first);
    EXPECT_EQ(list[1]->text(), "✓ " + second);
    EXPECT_FALSE(list[0]->isChecked());
    EXPECT_TRUE(list[1]->isChecked());
    // Compares reading order, with the row outweighing the column: a button at x 300, y 0 counts
    // 300, and one at x 0, y 40 counts 400000, so the second comes later.
    EXPECT_LT(list[0]->x() + list[0]->y() * 10000, list[1]->x() + list[1]->y() * 10000) << "list order";

    QTest::mouseClick(list[0], Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(state().ai.active, state().ai.profiles[0].ID);
    EXPECT_EQ(list[0]->text(), "✓ " + first);
    EXPECT_EQ(list[1]->text(), second);
    EXPECT_TRUE(list[0]->isChecked());
    EXPECT_FALSE(list[1]->isChecked()) << "a click does not leave the pressed button checked";
    EXPECT_EQ(chatgpt::testing::stored(*client).Active, state().ai.profiles[0].ID);
}

TEST_F(ChatGPTSectionTest, SignOutWithUnconfirmedRevocationKeepsTheAccountInactive) {
    open();
    signIn();
    dismissWelcome(state());
    ASSERT_TRUE(idle());
    // Three refusals for three attempts: the client tries the revocation three times before it
    // reports it as unconfirmed.
    server.planRevocation({503, 503, 503});
    click("sign-out-chatgpt");
    ASSERT_TRUE(idle());
    EXPECT_EQ(server.revocationTimes().size(), 3u);
    auto list = accounts();
    // The account stays listed but no longer active, and the reconnect and sign-out buttons go
    // away with the active account.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0]->text().startsWith("✓"));
    EXPECT_FALSE(list[0]->isChecked());
    EXPECT_FALSE(shown("reconnect-chatgpt"));
    EXPECT_FALSE(shown("sign-out-chatgpt"));
    EXPECT_TRUE(shown("continue-chatgpt"));
    EXPECT_EQ(
        text("chatgpt-error"),
        "Operation failed: signed out locally; remote revocation was not confirmed; disconnect Tavrick in "
        "ChatGPT settings");
    EXPECT_EQ(find<QLabel>("chatgpt-error")->textInteractionFlags() & Qt::TextSelectableByMouse,
              Qt::TextSelectableByMouse);
}

// Holds a second sign-in open to check what works meanwhile, then cancels it and checks that
// nothing is left listening.
TEST_F(ChatGPTSectionTest, CancellingASignInThatWaitsForTheBrowser) {
    open();
    signIn();
    dismissWelcome(state());
    ASSERT_TRUE(idle());
    const std::string account = state().ai.active;
    int usage = 0;
    // Copied before the hook is replaced, and captured by value, so sign-in URLs still reach the
    // fixture's own hook while the usage page is counted and refused.
    auto browser = state().hooks.openURL;
    state().hooks.openURL = [&, browser](const std::string& url) -> core::Status {
        if (url == client->config().usage) {
            ++usage;
            return core::Error("no browser here");
        }
        return browser(url);
    };

    // Has to be off before the click: the sign-in then stays pending, and the render inside
    // click() does not wait for it.
    autoVisit = false;
    click("continue-chatgpt");
    // The first sign-in made one visit, so two means that this one has opened its page and is
    // waiting.
    ASSERT_TRUE(waitFor([this] { return visits() == 2; }));
    ASSERT_TRUE(state().ai.busy);
    render();
    EXPECT_TRUE(shown("chatgpt-working"));
    EXPECT_EQ(text("chatgpt-working"), "Working...");
    EXPECT_TRUE(shown("cancel-chatgpt"));
    for (const char* key : {"continue-chatgpt", "reconnect-chatgpt", "sign-out-chatgpt"})
        EXPECT_FALSE(button(key)->isEnabled()) << key;
    EXPECT_FALSE(accounts().at(0)->isEnabled());
    EXPECT_TRUE(button("cancel-chatgpt")->isEnabled());
    EXPECT_TRUE(button("manage-usage")->isEnabled());
    click("manage-usage");
    EXPECT_EQ(usage, 1) << "works while busy, its failure ignored";
    EXPECT_EQ(state().ai.err, "");
    // Starting anything else meanwhile does nothing.
    connectChatGPT(state(), "");
    // Called directly, past the disabled buttons, so it is the functions themselves that must
    // refuse while an action runs.
    connectChatGPT(state(), account);
    selectAccount(state(), account);
    signOutChatGPT(state());
    acknowledgeWelcome(state());
    settle();
    EXPECT_EQ(visits(), 2u);
    EXPECT_EQ(chatgpt::testing::stored(*client).Active, account) << "no sign-out ran";

    // The sign-in listens on a loopback port named in its redirect address. The digits after the
    // last colon are the port: a tail of ":49152/x" gives 49152, as stoi stops at the slash.
    const std::string redirect = FakeOpenAI::parseQuery(urls.back()).find("redirect_uri")->second;
    const int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
    const auto pressed = std::chrono::steady_clock::now();
    click("cancel-chatgpt");
    ASSERT_TRUE(idle(60s)) << "ends at once, not at the five-minute limit";
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 60s);
    EXPECT_EQ(text("chatgpt-error"), "Operation failed: Cancelled; draft retained.");
    EXPECT_FALSE(shown("cancel-chatgpt"));
    EXPECT_FALSE(shown("chatgpt-working"));
    EXPECT_TRUE(button("continue-chatgpt")->isEnabled());

    // Once the cancelled sign-in has ended its listener must be gone, so a connection to that port
    // has to fail.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
        << "the loopback port is closed";
    ::close(fd);
}

// Checks how the error of an ended action is turned into the text shown, with and without a
// cancel.
TEST_F(ChatGPTSectionTest, OnlyTheContextsOwnCancellationReadsAsCancelled) {
    open();
    struct tc {
        const char* name;
        bool cancel;
        std::function<core::Error(const core::Context&)> err;
        std::string shown;
    };
    // Only the context's error returned as it is becomes the friendly text. Wrapped, it keeps its
    // prefix and reads "generate: context canceled"; the same words from an action nobody
    // cancelled stay as they are.
    const tc cases[] = {
        {"the context's own error", true, [](const core::Context& c) { return c.err().error(); },
         "Cancelled; draft retained."},
        {"turned into another message", true,
         [](const core::Context&) { return core::Error("stream cut short"); }, "stream cut short"},
        {"wrapped", true,
         [](const core::Context& c) { return core::Error::wrap("generate", c.err().error()); },
         "generate: context canceled"},
        {"the same text from elsewhere", false,
         [](const core::Context&) { return core::Error("context canceled"); }, "context canceled"},
    };
    for (const tc& c : cases) {
        int applied = 0;
        // An action that ends only on cancel would block the render below, since settling waits
        // for running jobs. The flag makes settle() leave it alone.
        holding = c.cancel;  // until the test cancels it
        aiAction(state(), [&](const core::Context& ctx) -> aiOutcome {
            if (c.cancel) {
                while (!ctx.done()) std::this_thread::sleep_for(5ms);
            }
            return {[&] { ++applied; }, c.err(ctx)};
        });
        render();
        // Cleared before the click, so that the render inside click() may wait for the cancelled
        // action again.
        holding = false;
        if (c.cancel) click("cancel-chatgpt");
        ASSERT_TRUE(idle()) << c.name;
        EXPECT_EQ(state().ai.err, c.shown) << c.name;
        EXPECT_EQ(applied, 1) << c.name << ": the apply step runs also when the action failed";
        // The cancel function goes with its action, so a later cancel has nothing stale to call.
        EXPECT_FALSE(state().ai.cancel) << c.name;
    }
}

TEST_F(ChatGPTSectionTest, ActiveAccountWithoutPlanAccessAsksToReconnect) {
    // An identity granted just these four scopes signs in without error but counts as having no
    // plan access.
    FakeOpenAI::Identity id;
    id.scope = "openid profile email offline_access";
    server.setIdentity(id);
    open();
    signIn();
    EXPECT_FALSE(shown("chatgpt-welcome")) << "no plan, no welcome";
    ASSERT_TRUE(shown("chatgpt-needs-reconnect"));
    EXPECT_EQ(text("chatgpt-needs-reconnect"), "Reconnect this account to authorize ChatGPT plan usage.");

    // The default identity does have plan access, so the reconnect repairs the account in place
    // and the list keeps one entry.
    server.setIdentity(FakeOpenAI::Identity{});
    click("reconnect-chatgpt");
    ASSERT_TRUE(idle());
    EXPECT_FALSE(shown("chatgpt-needs-reconnect"));
    EXPECT_EQ(accounts().size(), 1u);
}

TEST_F(ChatGPTSectionTest, WithoutAClientTheStartUpErrorShowsAndUsageStillWorks) {
    // A configuration folder that cannot be created makes the client fail at start-up.
    test::writeFile(dir.file("blocker"), "");
    const char* old = std::getenv("TAVRICK_CONFIG_DIR");
    ::setenv("TAVRICK_CONFIG_DIR", dir.file("blocker/chatgpt").c_str(), 1);
    // The client is created here, while the variable points below a regular file, where no folder
    // can be made. The variable is put back right after, before any check can end the test.
    start();
    if (old)
        ::setenv("TAVRICK_CONFIG_DIR", old, 1);
    else
        ::unsetenv("TAVRICK_CONFIG_DIR");
    ASSERT_EQ(state().ai.client, nullptr);
    std::vector<std::string> opened;
    state().hooks.openURL = [&](const std::string& url) -> core::Status {
        opened.push_back(url);
        return core::ok();
    };
    show();
    EXPECT_FALSE(state().ai.busy) << "nothing to load";
    EXPECT_EQ(text("chatgpt-error").toStdString(), "Operation failed: " + state().ai.err);
    EXPECT_NE(state().ai.err.find("blocker"), std::string::npos) << state().ai.err;
    EXPECT_FALSE(button("continue-chatgpt")->isEnabled());
    EXPECT_TRUE(accounts().empty());
    // The button is disabled, so the click must not reach the hook. The usage button needs no
    // client and opens its page all the same.
    click("continue-chatgpt");
    EXPECT_TRUE(opened.empty());
    click("manage-usage");
    EXPECT_EQ(opened, std::vector<std::string>{build::kUsageURL});
}

}  // namespace
}  // namespace tavrick::gui
