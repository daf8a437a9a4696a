/*
 * Builds the settings page and keeps it in step with the application state. The constructor
 * creates the widgets once, in a scrolling column below a fixed title, and connects the buttons;
 * render() then copies wording, visibility and enabled state from the app into them. The ChatGPT
 * and desktop parts are widgets of their own that share this page's context and are drawn from its
 * render(). Saving data goes out through hooks.saveData, and its progress and result come back
 * through app.data.
 */
#include "gui/pages/settings/settings_page.h"

#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "gui/pages/settings/chatgpt_section.h"
#include "gui/pages/settings/desktop_section.h"
#include "gui/pages/settings/flow_layout.h"
#include "locales/locale.h"
#include "locales/messages.h"

namespace tavrick::gui {

namespace {

// The order here is the order of the buttons; the constructor adds the system choice after them as
// an empty tag.
const char* const kLanguages[] = {"en", "zh-Hans", "zh-Hant"};

// Writes just what differs, so that a redraw with unchanged state causes no new layout or repaint
// for the button.
void setButton(QPushButton* b, const QString& text, bool enabled = true) {
    if (b->text() != text) b->setText(text);
    setAccessibleNameIfChanged(b, text);
    if (b->isEnabled() != enabled) b->setEnabled(enabled);
}

}  // namespace

SettingsPage::SettingsPage(QWidget* parent, viewContext ctx) : Page(parent, std::move(ctx)) {
    setObjectName(QStringLiteral("page-settings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(18);
    title_ = new Text(this, 28, true, Role::Text);
    outer->addWidget(title_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("settings-scroll"));
    // The scroll area sizes the body to its own width, which lets wrapped text and the row of
    // language buttons reflow when the window is resized; the horizontal scroll bar can therefore
    // stay off.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);  // Tab goes to its controls, which scroll into view
    auto* body = new QWidget(scroll_);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 12, 12);
    col->setSpacing(22);
    scroll_->setWidget(body);
    outer->addWidget(scroll_, 1);

    language_ = new Text(body, 19, true, Role::Text);
    col->addWidget(language_);
    currentLanguage_ = new Text(body, 13, false, Role::Muted);
    currentLanguage_->setObjectName(QStringLiteral("current-language"));
    col->addWidget(currentLanguage_);
    auto* languagesBox = new QWidget(body);
    auto* languages = new FlowLayout(languagesBox, 8);
    std::vector<std::string> tags(std::begin(kLanguages), std::end(kLanguages));
    tags.push_back("");
    for (const std::string& tag : tags) {
        auto* b = new QPushButton(languagesBox);
        b->setObjectName(tag.empty() ? QStringLiteral("locale-system") : QStringLiteral("locale-") + qs(tag));
        // The tag is captured by value, because the vector it comes from ends with the constructor
        // while the button lives on.
        connect(b, &QPushButton::clicked, this, [this, tag] {
            // The facility tells its listeners (the shell rebuilds menus and redraws); this page
            // redraws in any case. A choice that cannot be remembered still applies for this run.
            (void)locales::facility().setLocale(tag);
            invalidate();
        });
        languages->addWidget(b);
        // Keeps the tag beside its button so that render() can label it again after the language
        // changes.
        locales_.emplace_back(tag, b);
    }
    col->addWidget(languagesBox);

    // The sections get ctx_, not the parameter ctx, which was moved into the base class and may be
    // empty by now.
    chatgpt_ = new ChatGPTSection(body, ctx_);
    col->addWidget(chatgpt_);

    desktop_ = new DesktopSection(body, ctx_);
    col->addWidget(desktop_);

    auto* dataCol = new QVBoxLayout;
    dataCol->setSpacing(10);
    data_ = new Text(body, 19, true, Role::Text);
    data_->setContentsMargins(0, 12, 0, 12);
    dataCol->addWidget(data_);
    databaseLocation_ = new Text(body, 13, true, Role::Text);
    dataCol->addWidget(databaseLocation_);
    path_ = selectable(new Text(body, 13, false, Role::Muted));
    path_->setObjectName(QStringLiteral("database-path"));
    dataCol->addWidget(path_);
    backup_ = new QPushButton(body);
    backup_->setObjectName(QStringLiteral("back-up-database"));
    backup_->setMaximumWidth(320);
    connect(backup_, &QPushButton::clicked, this, [this] {
        // The argument selects the kind of save: false for the backup here, true for the JSON
        // export below. The hook may be unset, and then the click just redraws.
        if (state().hooks.saveData) state().hooks.saveData(false);
        invalidate();
    });
    dataCol->addWidget(backup_, 0, Qt::AlignLeft);
    backupDescription_ = new Text(body, 13, false, Role::Muted);
    backupDescription_->setWordWrap(true);
    dataCol->addWidget(backupDescription_);
    export_ = new QPushButton(body);
    export_->setObjectName(QStringLiteral("export-all-data"));
    export_->setMaximumWidth(320);
    connect(export_, &QPushButton::clicked, this, [this] {
        if (state().hooks.saveData) state().hooks.saveData(true);
        invalidate();
    });
    dataCol->addWidget(export_, 0, Qt::AlignLeft);
    exportDescription_ = new Text(body, 13, false, Role::Muted);
    exportDescription_->setWordWrap(true);
    dataCol->addWidget(exportDescription_);
    progress_ = new QProgressBar(body);
    progress_->setObjectName(QStringLiteral("export-progress"));
    progress_->setMaximumWidth(320);
    progress_->setTextVisible(false);
    progress_->hide();
    dataCol->addWidget(progress_, 0, Qt::AlignLeft);
    saved_ = selectable(new Text(body, 13, false, Role::Accent));
    saved_->setObjectName(QStringLiteral("file-saved"));
    saved_->hide();
    dataCol->addWidget(saved_);
    error_ = new MessageLine(body, 13, Role::Danger);
    error_->setObjectName(QStringLiteral("settings-error"));
    dataCol->addWidget(error_);
    col->addLayout(dataCol);
    col->addStretch(1);
}

// Safe to repeat at each change of state: the fields are compared before they are written where
// that is done here, and nothing is created. The two sections are drawn from here too, so they
// need no call of their own.
void SettingsPage::render() {
    const app& a = state();
    const Theme& t = theme();
    for (Text* x :
         std::initializer_list<Text*>{title_, language_, currentLanguage_, data_, databaseLocation_, path_,
                                      backupDescription_, exportDescription_, saved_, error_})
        x->restyle(t);

    setTextIfChanged(title_, qs(locales::Settings()));
    setTextIfChanged(language_, qs(locales::Language()));
    setTextIfChanged(currentLanguage_,
                     qs(locales::CurrentLanguage() + ": " + locales::autonym(locales::current())));
    // A language is named in its own language, so a reader can find it whatever the interface
    // shows; the empty tag gets the translated system wording instead.
    for (auto& [tag, b] : locales_)
        setButton(b, qs(tag.empty() ? locales::UseSystemLanguage() : locales::autonym(tag)));

    chatgpt_->render();
    desktop_->render();

    setTextIfChanged(data_, qs(locales::Data()));
    setTextIfChanged(databaseLocation_, qs(locales::DatabaseLocation()));
    // There may be no open store, in which case the path is shown as empty text.
    setTextIfChanged(path_, qs(a.store ? a.store->Path() : std::string()));
    setAccessibleNameIfChanged(path_, qs(locales::DatabaseLocation()));
    // Both save buttons are disabled while either save runs, matching the busy test in the hook.
    setButton(backup_, qs(locales::BackUpDatabase()), !a.data.busy);
    setTextIfChanged(backupDescription_, qs(locales::BackupDescription()));
    setButton(export_, qs(locales::ExportAllData()), !a.data.busy);
    setTextIfChanged(exportDescription_, qs(locales::ExportDescription()));
    // Rows written of all rows while an export runs; the range is per mille, as counts pass int.
    const bool exporting = a.data.busy && a.data.total > 0;
    // A backup leaves total at 0, so the bar appears for an export alone, and not before its first
    // progress report. The same condition keeps the division below from dividing by zero.
    setVisibleIfChanged(progress_, exporting);
    if (exporting) {
        if (progress_->maximum() != 1000) progress_->setRange(0, 1000);
        // Multiplying before dividing keeps the fraction: 250 rows of 2000 give 250000 / 2000 =
        // 125 per mille, where 250 / 2000 in whole numbers would give 0. The result is rounded
        // down.
        const int value = static_cast<int>(a.data.done * 1000 / a.data.total);
        if (progress_->value() != value) progress_->setValue(value);
    }
    setAccessibleNameIfChanged(progress_, qs(locales::ExportProgress()));
    // The message holds the saved file's path. It is cleared when a later save ends in an error,
    // so the success line and the error line do not show together.
    setVisibleIfChanged(saved_, !a.data.message.empty());
    setTextIfChanged(saved_, qs(locales::FileSaved() + a.data.message));
    error_->setMessage(a.data.error.empty() ? QString()
                                               : qs(locales::OperationFailed() + a.data.error));
}

}  // namespace tavrick::gui
