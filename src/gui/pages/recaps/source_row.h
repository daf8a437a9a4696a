// One candidate source of the Recaps page's form.
#pragma once

#include <functional>

#include "gui/pages/recaps/recap_state.h"
#include "gui/widgets/widgets.h"

class QCheckBox;
class QPushButton;

namespace tavrick::gui {

// One candidate source: its checkbox, the Details toggle and, expanded, its kind, project and tags
// and its details.
class SourceRow : public QWidget {
    Q_OBJECT

public:
    explicit SourceRow(QWidget* parent);
    // detailsText: the Details button's text, formatted once for all rows.
    void render(const recapChoice& c, bool enabled, const Theme& t, const QString& detailsText);
    QCheckBox* check() const { return check_; }
    QPushButton* details() const { return details_; }
    std::function<void(bool)> onSelect;
    std::function<void()> onToggle;

private:
    QCheckBox* check_;
    QPushButton* details_;
    Text* meta_;
    Text* text_;
};
}  // namespace tavrick::gui
