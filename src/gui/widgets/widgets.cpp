#include "gui/widgets/widgets.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace tavrick::gui {

QColor roleColor(const Theme& t, Role r) {
    switch (r) {
        case Role::Muted: return t.muted;
        case Role::Accent: return t.accent;
        case Role::Danger: return t.danger;
        case Role::Text: break;
    }
    return t.text;
}

QFont sizedFont(int px, bool bold, qreal letterSpacing) {
    QFont f = QApplication::font();
    f.setPixelSize(px);
    f.setBold(bold);
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

namespace {
int generation = 0;
std::optional<QFont> baseFont;
}  // namespace

int fontGeneration() { return generation; }

void applyLocaleFont(const std::string& locale) {
    if (!baseFont) baseFont = QApplication::font();
    QFont f = *baseFont;
    QStringList families{baseFont->family()};
    if (locale == "zh-Hans") families << QStringLiteral("Noto Sans CJK SC");
    if (locale == "zh-Hant") families << QStringLiteral("Noto Sans CJK TC");
    f.setFamilies(families);
    if (QApplication::font().families() == families) return;
    QApplication::setFont(f);
    ++generation;
}

const QFont& cachedFont(int px, bool bold, qreal letterSpacing) {
    static std::map<std::tuple<int, bool, qreal>, QFont> cache;
    static int cachedGen = -1;
    if (cachedGen != generation) {
        cache.clear();
        cachedGen = generation;
    }
    auto key = std::make_tuple(px, bold, letterSpacing);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, sizedFont(px, bold, letterSpacing)).first;
    return it->second;
}

void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

void setObjectNameIfChanged(QObject* o, const QString& name) {
    if (o->objectName() != name) o->setObjectName(name);
}

void setAccessibleNameIfChanged(QWidget* w, const QString& name) {
    if (w->accessibleName() != name) w->setAccessibleName(name);
    // Over AT-SPI Qt names a drop-down by its current choice; its label goes along as the description.
    if (qobject_cast<QComboBox*>(w) && w->accessibleDescription() != name)
        w->setAccessibleDescription(name);
}

void setVisibleIfChanged(QWidget* w, bool visible) {
    if (w->isVisibleTo(w->parentWidget()) != visible || (visible && w->isHidden())) w->setVisible(visible);
}

void setEnabledIfChanged(QWidget* w, bool enabled) {
    if (w->isEnabled() != enabled) w->setEnabled(enabled);
}

Text* selectable(Text* t) {
    t->setWordWrap(true);
    t->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    t->setFocusPolicy(Qt::StrongFocus);  // Tab reaches it, to be read or copied
    return t;
}

Text::Text(QWidget* parent, int px, bool bold, Role role, qreal letterSpacing)
    : QLabel(parent), role_(role), px_(px), bold_(bold), spacing_(letterSpacing), fontGen_(generation) {
    setFont(sizedFont(px, bold, letterSpacing));
    setTextFormat(Qt::PlainText);
}

void Text::restyle(const Theme& t) {
    if (fontGen_ != generation) {
        fontGen_ = generation;
        setFont(sizedFont(px_, bold_, spacing_));
    }
    const QColor c = roleColor(t, role_);
    if (c.rgba() == applied_) return;
    applied_ = c.rgba();
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    setPalette(p);
}

namespace {

// Qt's own interface for a checkable button calls it a check box with a Toggle action; a clickable
// container is a button that is pressed, and its selected state rides along as checked.
class ClickableAccessible : public QAccessibleWidget {
public:
    explicit ClickableAccessible(QAbstractButton* w) : QAccessibleWidget(w, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        const auto* b = static_cast<const QAbstractButton*>(widget());
        st.pressed = b->isDown();
        if (auto* s = qobject_cast<const SelectButton*>(b); s && s->disclosure) {
            st.expandable = true;
            st.expanded = b->isChecked();
            return st;
        }
        st.checkable = b->isCheckable();
        st.checked = b->isChecked();
        return st;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QAbstractButton*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        auto* b = static_cast<QAbstractButton*>(widget());
        if (name == pressAction()) {
            if (b->isEnabled()) b->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction()) return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

// An error or message line is an alert whose name is its text, so that a screen reader speaks it when
// it shows (AT-SPI has no event of its own for an alert).
class MessageAccessible : public QAccessibleWidget {
public:
    explicit MessageAccessible(MessageLine* w) : QAccessibleWidget(w, QAccessible::AlertMessage) {}

    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        st.readOnly = true;
        return st;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const MessageLine*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* widgetFactory(const QString&, QObject* o) {
    if (auto* c = qobject_cast<Clickable*>(o)) return new ClickableAccessible(c);
    if (auto* s = qobject_cast<SelectButton*>(o)) return new ClickableAccessible(s);
    if (auto* m = qobject_cast<MessageLine*>(o)) return new MessageAccessible(m);
    return nullptr;
}

void installAccessibility() {
    static const bool installed = (QAccessible::installFactory(widgetFactory), true);
    (void)installed;
}

}  // namespace

MessageLine::MessageLine(QWidget* parent, int px, Role role) : Text(parent, px, false, role) {
    installAccessibility();
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

void MessageLine::setMessage(const QString& message) {
    const bool news = !message.isEmpty() && (message != text() || isHidden());
    setVisibleIfChanged(this, !message.isEmpty());
    setTextIfChanged(this, message);
    if (news && isVisible()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

QString tagLine(const std::vector<std::string>& tags) {
    // Joined first and converted once: every card of a long list asks for its line.
    std::string out;
    for (size_t i = 0; i < tags.size(); ++i) {
        out += i == 0 ? "#" : "  #";
        out += tags[i];
    }
    return qs(out);
}

void nameClearButton(QLineEdit* e, const QString& name) {
    // Qt's clear action shows as a small tool button whose name comes from the action's text.
    const QString key = QStringLiteral("_q_qlineeditclearaction");
    if (auto* a = e->findChild<QAction*>(key, Qt::FindDirectChildrenOnly)) {
        if (a->text() != name) a->setText(name);
        if (a->toolTip() != name) a->setToolTip(name);
    }
    for (QWidget* b : e->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (b->inherits("QToolButton")) setAccessibleNameIfChanged(b, name);
}

QWidget* chainFocus(QWidget* container, const std::vector<QWidget*>& order, QWidget* before) {
    auto precedesRows = [&](QWidget* w) {
        if (!w || w->focusPolicy() == Qt::NoFocus || container->isAncestorOf(w)) return false;
        QWidget* next = w->nextInFocusChain();
        while (next != w && next->focusPolicy() == Qt::NoFocus && !container->isAncestorOf(next))
            next = next->nextInFocusChain();
        return next != w && container->isAncestorOf(next);
    };
    QWidget* prev = before;
    if (!precedesRows(prev)) {
        prev = container->previousInFocusChain();
        while (prev != container && (container->isAncestorOf(prev) || prev->focusPolicy() == Qt::NoFocus))
            prev = prev->previousInFocusChain();
        if (prev == container) return nullptr;
    }
    QWidget* const anchor = prev;
    // Widgets that take no focus (a day's heading) are put in their place too, which Qt does only for
    // widgets that take it. Left where they were made (at the end of the chain, where every new
    // widget joins it) they would pile up there, and Qt walks back over all of them before each new
    // row it moves.
    auto move = [](QWidget* first, QWidget* second) {
        const bool firstNone = first->focusPolicy() == Qt::NoFocus, secondNone = second->focusPolicy() == Qt::NoFocus;
        if (firstNone) first->setFocusPolicy(Qt::TabFocus);
        if (secondNone) second->setFocusPolicy(Qt::TabFocus);
        QWidget::setTabOrder(first, second);
        if (firstNone) first->setFocusPolicy(Qt::NoFocus);
        if (secondNone) second->setFocusPolicy(Qt::NoFocus);
    };
    for (QWidget* w : order) {
        if (!w) continue;
        if (prev->nextInFocusChain() != w) move(prev, w);
        prev = w;
    }
    return anchor;
}

void stackInOrder(const std::vector<QWidget*>& order) {
    if (order.empty()) return;
    const QObjectList& siblings = order.front()->parentWidget()->children();
    std::unordered_map<const QObject*, int> rank;  // the place each widget should take
    rank.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) rank.emplace(order[i], static_cast<int>(i));
    std::vector<int> seq;  // the ranks in the present stacking order
    seq.reserve(order.size());
    for (const QObject* o : siblings)
        if (auto r = rank.find(o); r != rank.end()) seq.push_back(r->second);
    // The longest run of ranks that already rises (patience sorting) stays where it is.
    std::vector<int> tails, tailAt, before(seq.size(), -1);
    for (size_t i = 0; i < seq.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), seq[i]) - tails.begin();
        if (at > 0) before[i] = tailAt[at - 1];
        if (at == static_cast<long>(tails.size())) {
            tails.push_back(seq[i]);
            tailAt.push_back(static_cast<int>(i));
        } else {
            tails[at] = seq[i];
            tailAt[at] = static_cast<int>(i);
        }
    }
    std::vector<char> stays(order.size(), 0);
    for (int i = tailAt.empty() ? -1 : tailAt.back(); i >= 0; i = before[i]) stays[seq[i]] = 1;
    // From the bottom up, so that each row's successor is already in its place.
    for (size_t i = order.size(); i-- > 0;) {
        if (stays[i]) continue;
        if (i + 1 == order.size()) order[i]->raise(); else order[i]->stackUnder(order[i + 1]);
    }
}

bool Turns::end(QObject* context, bool more, std::function<void()> next) {
    const bool was = building_;
    building_ = more;
    next_ = more ? std::move(next) : nullptr;
    if (more && !asked_) {
        asked_ = true;
        QTimer::singleShot(0, context, [this] {
            asked_ = false;
            if (auto f = std::exchange(next_, nullptr)) f();
        });
    }
    return was && !building_;
}

void placeInColumn(QBoxLayout* column, int at, const std::vector<QWidget*>& rows) {
    column->setEnabled(false);
    // Only the rows from the first one out of place are taken out and put back.
    size_t first = 0;
    for (QLayoutItem* item; first < rows.size() && (item = column->itemAt(at + static_cast<int>(first))) &&
                            item->widget() == rows[first];)
        ++first;
    for (size_t i = first; i < rows.size(); ++i) column->removeWidget(rows[i]);
    for (size_t i = first; i < rows.size(); ++i) column->insertWidget(at + static_cast<int>(i), rows[i]);
    stackInOrder(rows);  // its parent's children in the order shown, which assistive technology lists
    for (QWidget* r : rows) r->show();
    column->setEnabled(true);
    column->activate();
}

SelectButton::SelectButton(QWidget* parent) : QPushButton(parent) {
    installAccessibility();
    setCheckable(true);
}

void SelectButton::setSelectedState(bool on) {
    if (isChecked() != on) setChecked(on);
}

Clickable::Clickable(QWidget* parent) : QAbstractButton(parent) {
    installAccessibility();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick) onClick();
    });
}

void Clickable::setSelectedState(bool on) {
    if (!isCheckable()) setCheckable(true);
    if (isChecked() != on) setChecked(on);
}

void Clickable::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void Clickable::leaveEvent(QEvent* e) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

// Space is the button's own key; Return and Enter press it too, as on the other controls of a page.
void Clickable::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void Clickable::focusInEvent(QFocusEvent* e) {
    keyboardFocus_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
                     e->reason() == Qt::ShortcutFocusReason;
    update();
    QAbstractButton::focusInEvent(e);
}

void Clickable::focusOutEvent(QFocusEvent* e) {
    update();
    QAbstractButton::focusOutEvent(e);
}

void Clickable::paintFocus(QPainter& p, const QRectF& r, qreal radius) {
    if (!hasFocus() || !keyboardFocus_) return;  // the ring shows for keyboard navigation only
    QPen pen(theme().accent, 1.5);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
}

}  // namespace tavrick::gui
