/*
 * Creates the widgets of one source row once, then updates them in place from a recapChoice at
 * each render. The row keeps no copy of the choice: a tick or a press on Details is only reported
 * through onSelect or onToggle. Whoever holds the choice has to change it before the next render,
 * or render() puts the old state back. The widgets are children of the row, so Qt deletes them
 * with it.
 */
#include "gui/pages/recaps/source_row.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/widgets/language.h"
#include "gui/widgets/page_header.h"
#include "locales/messages.h"

namespace tavrick::gui {

SourceRow::SourceRow(QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    check_ = new QCheckBox(this);
    check_->setObjectName(QStringLiteral("source-check"));
    // Toggled, not clicked: an assistive technology's Toggle action changes the state without a click.
    connect(check_, &QCheckBox::toggled, this, [this](bool on) {
        // Callbacks may stay unset; calling an empty std::function would throw.
        if (onSelect) onSelect(on);
    });
    // Pressed like any button, also through assistive technology, which reads it as expanded or not.
    auto* details = new SelectButton(this);
    details->disclosure = true;
    details->setObjectName(QStringLiteral("source-details"));
    details_ = details;
    connect(details_, &QPushButton::clicked, this, [this] {
        if (onToggle) onToggle();
    });
    row->addWidget(check_, 1);
    row->addWidget(details_);
    col->addLayout(row);
    meta_ = selectable(new Text(this, 11, false, Role::Muted));
    meta_->setObjectName(QStringLiteral("source-meta"));
    text_ = selectable(new Text(this, 12, false, Role::Text));
    text_->setObjectName(QStringLiteral("source-text"));
    col->addWidget(meta_);
    col->addWidget(text_);
    meta_->hide();
    text_->hide();
}

void SourceRow::render(const recapChoice& c, bool enabled, const Theme& t, const QString& detailsText) {
    meta_->restyle(t);
    text_->restyle(t);
    const journal::RecapSource& s = c.source;
    std::string label = s.Title;
    if (!s.Status.empty()) label = statusLabel(s.Status) + " · " + label;
    if (check_->text() != qs(label)) check_->setText(qs(label));
    setAccessibleNameIfChanged(check_, qs(label));
    if (check_->isChecked() != c.selected) {
        // setChecked emits toggled, which would reach onSelect as if the user had ticked the box;
        // the signals are blocked until the end of this block.
        QSignalBlocker quiet(check_);
        check_->setChecked(c.selected);
    }
    setEnabledIfChanged(check_, enabled);
    setButton(details_, detailsText);
    if (details_->accessibleDescription() != qs(s.Title)) details_->setAccessibleDescription(qs(s.Title));
    // Needs no blocker: setChecked does not emit clicked, the signal onToggle hangs on.
    if (details_->isChecked() != c.expanded) details_->setChecked(c.expanded);
    setVisibleIfChanged(meta_, c.expanded);
    setVisibleIfChanged(text_, c.expanded && !s.Details.empty());
    if (c.expanded) {
        std::string tags;
        // Joins with " #" between tags only, as the line's format supplies the first "#": tags a
        // and b give "a #b" here and "#a #b" in the row.
        for (size_t i = 0; i < s.Tags.size(); ++i) tags += (i ? " #" : "") + s.Tags[i];
        setTextIfChanged(meta_, qs(s.Kind + " · " + s.Project + " · #" + tags));
        setTextIfChanged(text_, qs(s.Details));
    }
}
}  // namespace tavrick::gui
