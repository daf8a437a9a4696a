// The Recaps page's history column: one painted, clickable entry per saved recap (its date and the
// start of its Markdown), keyed by the recap's id and reused across renders; the shown one is checked.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QScrollArea>

#include "gui/widgets/widgets.h"
#include "journal/recap.h"

class QVBoxLayout;

namespace tavrick::gui {

// Takes a keyed widget out of its list at once and deletes it later (it may be running a handler).
void dropLater(QWidget* w);

class HistoryEntry : public Clickable {
    Q_OBJECT

public:
    explicit HistoryEntry(QWidget* parent);
    void set(const QString& date, const QString& markdown, const QString& accessible, bool shown);
    bool shown() const { return shown_; }
    const QString& dateText() const { return date_; }
    // The Markdown lines as drawn: at most three, the last one elided.
    const std::vector<QString>& lines() const { return lines_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutLines(int width) const;

    QString date_, markdown_;
    bool shown_ = false;
    mutable int laidWidth_ = -1;
    mutable int fontGen_ = -1;
    mutable std::vector<QString> lines_;
};

class RecapHistory : public QScrollArea {
    Q_OBJECT

public:
    explicit RecapHistory(QWidget* parent);
    std::function<void(const std::string& id)> onOpen;
    void render(const std::vector<journal::Recap>& history, const std::string& shownID, bool enabled,
                const QString& heading);
    void restyle(const Theme& t);
    HistoryEntry* entry(const std::string& id) const;

private:
    QWidget* content_;
    QVBoxLayout* column_;
    Text* heading_;
    std::unordered_map<std::string, HistoryEntry*> entries_;
    std::vector<std::string> order_;
};

}  // namespace tavrick::gui
