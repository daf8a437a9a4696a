/*
 * Turns stored values into the text a reader sees, and a chosen label back into its value. An
 * entry's instant is parsed, moved to the entry's zone and split into day and time by
 * TimeFormatter; displayTime and timeOnly make a fresh one for a single entry. Formatters share
 * one cache of day texts, but each keeps its own zones. ValueSelect has no items until render()
 * fills it, and render() must run again after its values, locale or field change.
 */
#include "gui/widgets/language.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include <QApplication>
#include <QFontMetrics>

#include "core/timefmt.h"
#include "gui/widgets/widgets.h"
#include "journal/location.h"
#include "locales/locale.h"
#include "locales/messages.h"

namespace tavrick::gui {

namespace {

constexpr const char* kDot = " · ";

// The offset an RFC 3339 text was written with: "Z" is UTC, else its trailing ±HH:MM.
std::chrono::seconds writtenOffset(const std::string& text) {
    // Six characters are the length of an offset: "-03:30" gives 3 * 3600 + 30 * 60 = 12600
    // seconds, negated. The tail "00:00Z" does not start with a sign and falls through to zero.
    if (text.size() >= 6) {
        const std::string tail = text.substr(text.size() - 6);
        int h = 0, m = 0;
        char sign = tail[0];
        if ((sign == '+' || sign == '-') && tail[3] == ':' && std::sscanf(tail.c_str() + 1, "%2d:%2d", &h, &m) == 2) {
            const auto off = std::chrono::seconds(h * 3600 + m * 60);
            return sign == '-' ? -off : off;
        }
    }
    return std::chrono::seconds(0);
}

// ICU date formatting is costly next to everything else on a card; one text per day and locale.
const std::string& formattedDay(const core::CivilDate& d, const std::string& locale) {
    static std::map<std::tuple<std::string, int, unsigned, unsigned>, std::string> cache;
    auto key = std::make_tuple(locale, d.year, d.month, d.day);
    auto it = cache.find(key);
    if (it == cache.end()) {
        // Clearing ends the life of the texts returned before, so a caller copies what it keeps,
        // as TimeFormatter does into day_.
        if (cache.size() > 20000) cache.clear();
        it = cache.emplace(key, locales::formatDate(d, locale)).first;
    }
    return it->second;
}

}  // namespace

TimeFormatter::shown TimeFormatter::operator()(const journal::Entry& e) {
    auto t = core::parseInstant(e.OccurredAt);
    if (!t) return {&e.OccurredAt, {}};
    auto z = std::find_if(zones_.begin(), zones_.end(), [&](const auto& p) { return p.first == e.Timezone; });
    if (z == zones_.end()) {
        auto zone = journal::Location(e.Timezone);
        // A zone that was not found is kept too, as nullopt, so a repeated unknown name costs one
        // lookup per formatter.
        zones_.emplace_back(e.Timezone, zone ? std::optional<journal::Zone>(std::move(*zone)) : std::nullopt);
        z = zones_.end() - 1;
    }
    const journal::LocalTime lt =
        z->second ? z->second->local(*t) : journal::Zone::fixed("", writtenOffset(e.OccurredAt)).local(*t);
    // The locale is not compared, because locale_ is fixed when the formatter is made: a new
    // language needs a new formatter.
    if (!known_ || lt.date.year != date_.year || lt.date.month != date_.month || lt.date.day != date_.day) {
        known_ = true;
        date_ = lt.date;
        day_ = formattedDay(lt.date, locale_);
    }
    char hm[8];
    // The remainders bound the text: even "-99:-99" is seven characters and fits with its
    // terminator.
    std::snprintf(hm, sizeof hm, "%02d:%02d", lt.hour % 100, lt.minute % 100);
    return {&day_, hm};
}

std::string displayTime(const journal::Entry& e) {
    TimeFormatter format;  // named: the day it gives lives in it
    const auto t = format(e);
    return t.hm.empty() ? *t.day : *t.day + kDot + t.hm;
}

std::string timeOnly(const journal::Entry& e) {
    TimeFormatter format;
    const auto t = format(e);
    return t.hm.empty() ? *t.day : t.hm;
}

std::string kindLabel(const std::string& kind) {
    if (kind == "milestone") return locales::Milestone();
    if (kind == "release") return locales::Release();
    if (kind == "deployment") return locales::Deployment();
    if (kind == "migration") return locales::Migration();
    if (kind == "decision") return locales::Decision();
    if (kind == "blocker") return locales::Blocker();
    if (kind == "All events") return locales::AllEvents();
    return kind;
}

std::string statusLabel(const std::string& status) {
    if (status == "all") return locales::All();
    if (status == "done") return locales::Done();
    if (status == "open") return locales::Open();
    return status;
}

// The field is held by pointer and written on a choice, so it must outlive the select.
ValueSelect::ValueSelect(QWidget* parent, std::string* field, std::vector<std::string> values, LabelFn label,
                         std::function<void()> changed)
    : QComboBox(parent), field_(field), values_(std::move(values)), label_(std::move(label)), changed_(std::move(changed)) {
    connect(this, &QComboBox::activated, this, [this](int index) {
        // The value is found by its label, not by index: setValues may have replaced values_ since
        // render() last filled the items.
        const std::string chosen = ss(itemText(index));
        for (const auto& v : values_) {
            if (label_(v) == chosen) {
                *field_ = v;
                break;
            }
        }
        if (changed_) changed_();
    });
    // Qt reports the items of a hidden popup list to assistive technology as showing (it only checks
    // that they lie inside the list's rectangle): the list is given no area while it is hidden.
    QWidget* popup = view()->parentWidget();
    popup->installEventFilter(this);
    view()->resize(0, 0);
}

bool ValueSelect::eventFilter(QObject* watched, QEvent* e) {
    if (watched == view()->parentWidget()) {
        if (e->type() == QEvent::Hide) {
            view()->resize(0, 0);
        } else if (e->type() == QEvent::Show) {
            // The list still has the zero size given while hidden; the layout is recomputed at
            // once to give it its area back.
            if (QLayout* l = view()->parentWidget()->layout()) {
                l->invalidate();
                l->activate();
            }
        }
    }
    return QComboBox::eventFilter(watched, e);
}

void preloadLanguageFonts() {
    // Measuring the names makes Qt find glyphs for them, which loads the fonts; the width itself
    // is not needed.
    QString names;
    for (const char* tag : {"en", "zh-Hans", "zh-Hant"}) names += qs(locales::autonym(tag));
    (void)QFontMetrics(QApplication::font()).horizontalAdvance(names);
}

void ValueSelect::render() {
    bool same = count() == static_cast<int>(values_.size());
    for (int i = 0; same && i < count(); ++i) same = itemText(i) == qs(label_(values_[i]));
    if (!same) {
        // Refilling moves the current index; the blocker keeps that from reaching listeners as a
        // change of selection.
        QSignalBlocker block(this);
        clear();
        for (const auto& v : values_) addItem(qs(label_(v)));
    }
    const QString current = qs(label_(*field_));
    // A value that is not offered leaves index at -1: with values "a" and "b" and the field "c",
    // no item is current and the placeholder shows the label of "c".
    int index = -1;
    for (int i = 0; i < count(); ++i)
        if (values_[i] == *field_) {
            index = i;
            break;
        }
    if (index < 0) {
        setPlaceholderText(current);
    }
    if (currentIndex() != index) {
        QSignalBlocker block(this);
        setCurrentIndex(index);
    }
}

}  // namespace tavrick::gui
