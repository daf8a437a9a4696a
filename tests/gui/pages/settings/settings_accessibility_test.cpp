// What a screen reader meets on the Settings page: the accessibility tree signed out, with the welcome
// notice over the window and with two accounts (the client on the loopback fake services and the
// real Secret Service), the account buttons pressed through their accessible action, and their Tab order.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>

#include "chatgpt/fixtures.h"
#include "gui/accessibility.h"
#include "gui/pages/settings/chatgpt_actions.h"
#include "gui/widgets/widgets.h"
#include "settings_fixture.h"

namespace tavrick::gui {
namespace {

using namespace std::chrono_literals;

class SettingsAccessibility : public test::SettingsTest {
  protected:
    void open() {
        start();
        auto c = chatgpt::Client::New(dir.file("chatgpt"), chatgpt::testing::configFor(server));
        ASSERT_TRUE(c.ok()) << c.error().message();
        client = std::shared_ptr<chatgpt::Client>(std::move(*c));
        state().ai.client = client;
        state().hooks.openURL = [this](const std::string& url) -> core::Status {
            server.visit(url);
            return core::ok();
        };
        show();
        ASSERT_TRUE(idle());
    }
    bool idle() {
        return waitFor([this] { return !state().ai.busy; }, 15s);
    }
    void signIn() {
        click("continue-chatgpt");
        ASSERT_TRUE(idle());
        ASSERT_EQ(state().ai.err, "");
    }
    std::string faults(const QStringList& selected = {}) {
        return test::accessibilityFaults(shell->mainWindow(), selected);
    }
    QString account(size_t i) { return QStringLiteral("account-") + qs(state().ai.profiles.at(i).ID); }

    test::FakeOpenAI server;
    std::shared_ptr<chatgpt::Client> client;
};

TEST_F(SettingsAccessibility, SignedOutWelcomeAndTwoAccounts) {
    open();
    EXPECT_EQ(faults(), "") << "signed out";

    signIn();
    ASSERT_TRUE(shown("chatgpt-welcome"));
    EXPECT_EQ(faults({account(0)}), "") << "the welcome notice";
    dismissWelcome(state());
    ASSERT_TRUE(idle());
    signIn();
    dismissWelcome(state());
    ASSERT_TRUE(idle());
    ASSERT_EQ(state().ai.profiles.size(), 2u);
    EXPECT_EQ(faults({account(1)}), "") << "two accounts, the second active";

    // Pressed through its action, the first becomes the active one, as with a click.
    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(find(account(0)));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->role(), QAccessible::Button);
    EXPECT_EQ(first->text(QAccessible::Name), qs(chatgpt::Label(state().ai.profiles[0])));
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitFor([&] { return state().ai.active == state().ai.profiles[0].ID && !state().ai.busy; }));
    EXPECT_EQ(faults({account(0)}), "");

    // Tab reaches the accounts in the order listed, after the section's description.
    const QStringList order = test::tabOrder(shell->mainWindow());
    const int at = order.indexOf(account(0));
    ASSERT_GE(at, 0) << order.join(", ").toStdString();
    EXPECT_EQ(order.value(at + 1), account(1)) << order.join(", ").toStdString();
    EXPECT_LT(order.indexOf("locale-system"), at);
    EXPECT_LT(at, order.indexOf("reconnect-chatgpt"));
}

}  // namespace
}  // namespace tavrick::gui
