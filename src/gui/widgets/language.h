// Labels of entry times, kinds and todo statuses, and the select that shows labels while storing values.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>

#include "journal/entry.h"
#include "journal/location.h"
#include "locales/locale.h"

namespace tavrick::gui {

// "Mar 14, 2025 · 09:30": the day by the locale's "yMMMd" skeleton and the time, in the entry's
// own zone (falling back to the offset stored with the instant); an unreadable instant unchanged.
std::string displayTime(const journal::Entry& e);
// displayTime in two parts for a long list: the day and "HH:MM", empty when the instant is unreadable
// (the day is then its text unchanged). The day is the formatter's own, or the entry's, until the next
// call. It keeps the zones and the day it has looked up, which a list repeats from entry to entry.
class TimeFormatter {
public:
    struct shown {
        const std::string* day;
        std::string hm;
    };
    shown operator()(const journal::Entry& e);

private:
    std::string locale_ = locales::current();
    std::vector<std::pair<std::string, std::optional<journal::Zone>>> zones_;
    bool known_ = false;
    core::CivilDate date_{};
    std::string day_;
};
// The "HH:MM" part of displayTime, or all of it when there is no " · ".
std::string timeOnly(const journal::Entry& e);
std::string kindLabel(const std::string& kind);
// The localised name of a todo status ("all", "done", "open"); any other text unchanged.
std::string statusLabel(const std::string& status);

// Loads the fonts that the languages' own names need ("简体中文" in an English locale). Qt loads a
// fallback font when a text first needs it, which made the first visit of a page that shows the
// names (Recaps, Settings) wait for it; the shell calls this once the window has rendered.
void preloadLanguageFonts();

// A drop-down that offers labels and stores values: choosing a label stores the first value with
// that label into the field (nothing when none matches), then calls the change handler.
class ValueSelect : public QComboBox {
    Q_OBJECT

public:
    using LabelFn = std::function<std::string(const std::string&)>;
    ValueSelect(QWidget* parent, std::string* field, std::vector<std::string> values, LabelFn label,
                std::function<void()> changed);
    // Shows the labels of the current locale and the field's value.
    void render();
    // Replaces the offered values (a list that changes, such as a model catalog); render() shows them.
    void setValues(std::vector<std::string> values) { values_ = std::move(values); }
    const std::vector<std::string>& values() const { return values_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::string* field_;
    std::vector<std::string> values_;
    LabelFn label_;
    std::function<void()> changed_;
};

}  // namespace tavrick::gui
