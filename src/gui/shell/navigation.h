// The main window's sidebar: brand, page navigation, tag navigation, Settings button and footer.
#pragma once

#include <map>
#include <string>

#include <QWidget>

#include "gui/widgets/images.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widgets.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tavrick::gui {

// One page's item: icon and label, accent-tinted when active.
class NavItem : public Clickable {
    Q_OBJECT

public:
    NavItem(QWidget* parent, Icon icon);
    void set(const QString& label, bool active);
    bool active() const { return active_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Icon icon_;
    QString label_;
    bool active_ = false;
};

// One tag filter row: label (elided, full text as tooltip) and count.
class TagRow : public Clickable {
    Q_OBJECT

public:
    explicit TagRow(QWidget* parent);
    void set(const QString& label, int64_t count, bool selected);
    bool selected() const { return selected_; }
    const QString& label() const { return label_; }
    const QString& countText() const { return count_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString label_;
    QString count_;
    bool selected_ = false;
};

class Sidebar : public QWidget {
    Q_OBJECT

public:
    Sidebar(QWidget* parent, viewContext ctx);
    void render();
    // Tag rows are still being made for the last render.
    bool building() const { return turns_.building(); }

signals:
    // The tag list shows all of a render that it built over several turns.
    void built();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void renderTags();
    TagRow* row(const QString& key);

    viewContext ctx_;
    QLabel* logo_;
    Text* tagline_;
    NavItem* nav_[3];
    QWidget* tagsBlock_;
    Text* tagsHeading_;
    TagRow* allItems_;
    QScrollArea* tagScroll_;
    QWidget* tagList_;
    QVBoxLayout* tagLayout_;
    std::map<QString, TagRow*> rows_;
    QWidget* gap_;
    QPushButton* settings_;
    Text* footer_;
    bool logoDark_ = false;
    bool logoSet_ = false;
    Turns turns_;
};

}  // namespace tavrick::gui
