// Small building blocks of the views: texts set only when they change, themed labels, and the
// painted clickable rows the sidebar and the lists are made of.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "gui/widgets/theme.h"

class QBoxLayout;
class QLineEdit;

namespace tavrick::gui {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline std::string ss(const QString& s) { return s.toStdString(); }

enum class Role { Text, Muted, Accent, Danger };

QColor roleColor(const Theme& t, Role r);

// A font of the application family at a pixel size.
QFont sizedFont(int px, bool bold = false, qreal letterSpacing = 0);
// The same, kept until the application font changes.
const QFont& cachedFont(int px, bool bold = false, qreal letterSpacing = 0);
// Counts changes of the application font, so views with their own fonts follow.
int fontGeneration();
// Chinese texts need the matching CJK face: left to fallback, Qt picks the Japanese one.
void applyLocaleFont(const std::string& locale);

void setTextIfChanged(QLabel* label, const QString& text);
void setObjectNameIfChanged(QObject* o, const QString& name);
void setAccessibleNameIfChanged(QWidget* w, const QString& name);
void setVisibleIfChanged(QWidget* w, bool visible);
void setEnabledIfChanged(QWidget* w, bool enabled);

// A label with a text size and a colour role, recoloured by restyle().
class Text : public QLabel {
    Q_OBJECT

public:
    Text(QWidget* parent, int px, bool bold, Role role, qreal letterSpacing = 0);
    void restyle(const Theme& t);
    void setRole(Role r) { role_ = r; }

private:
    Role role_;
    int px_;
    bool bold_;
    qreal spacing_;
    int fontGen_;
    QRgb applied_ = 0;
};

// A line that reports an error or a message. Tab reaches it and its text can be selected, so a screen
// reader can read it again; it is exposed as an alert and announced when it appears or changes.
class MessageLine : public Text {
    Q_OBJECT

public:
    MessageLine(QWidget* parent, int px, Role role);
    // Shows the message, or hides the line when it is empty.
    void setMessage(const QString& message);
};

// "#api  #docs": the tags as the cards, rows and detail panes show them.
QString tagLine(const std::vector<std::string>& tags);

// Wrapped text a user can select and copy, reached by Tab; returns t.
Text* selectable(Text* t);

// Gives the icon-only clear button of a line input (setClearButtonEnabled) its name.
void nameClearButton(QLineEdit* e, const QString& name);

// Puts widgets created after their container (list rows, suggestions) into the keyboard focus chain
// in the order given, right after the last focusable widget before the container: Tab would
// otherwise reach them last, wherever they are shown. Returns that widget; given back as before,
// it spares the walk back over the rows to find it while it still directly precedes them.
QWidget* chainFocus(QWidget* container, const std::vector<QWidget*>& order, QWidget* before = nullptr);

// Makes the widgets, all children of one parent, its children in the order given (assistive technology
// lists a widget's children in their stacking order), moving as few as it can: the rows that already
// keep their order stay, and each other row goes right under its successor. One new row at the top of
// thousands is one move; raising every row would scan the parent's children once per row.
void stackInOrder(const std::vector<QWidget*>& order);

// A view built over several turns of the event loop, so that no turn holds the window long.
class Turns {
public:
    bool building() const { return building_; }
    // Ends a turn. With more left, next runs on the next turn (only the newest next, once, however
    // many turns end before it). Returns true when this turn completed a build that took several.
    bool end(QObject* context, bool more, std::function<void()> next);

private:
    bool building_ = false;
    bool asked_ = false;
    std::function<void()> next_;
};

// Puts rows into a column from index at on, in the order given (also as the parent's last children,
// the order assistive technology lists them in), shows them, and lays the column out once: showing a
// row lays out its visible ancestors again, which row by row made a long column quadratic.
void placeInColumn(QBoxLayout* column, int at, const std::vector<QWidget*>& rows);

// A button without button decoration that paints its own content: a plain clickable container to
// the eye, a button to the keyboard (Space, Return, focus ring) and to assistive technology (role,
// name, Press action). Its selected or active state is reported as checked, and only render sets it.
class Clickable : public QAbstractButton {
    Q_OBJECT

public:
    explicit Clickable(QWidget* parent);
    std::function<void()> onClick;
    // Marks the item as the selected or active one of its group.
    void setSelectedState(bool on);

protected:
    bool hovered() const { return hovered_; }
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    // A click reports itself through onClick; the checked state follows the state records only.
    void nextCheckState() override {}
    void paintFocus(class QPainter& p, const QRectF& r, qreal radius);

private:
    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

// A push button that marks the selected or active one of its group (an account, the shown mode): to
// assistive technology a button with a Press action whose state is reported as checked, like
// Clickable. A click does not toggle it; only render sets the state.
class SelectButton : public QPushButton {
    Q_OBJECT

public:
    explicit SelectButton(QWidget* parent);
    void setSelectedState(bool on);
    // A button that shows or hides more content reports its state as expanded instead.
    bool disclosure = false;

protected:
    void nextCheckState() override {}
};

}  // namespace tavrick::gui
