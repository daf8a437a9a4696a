/*
 * Builds the page's fixed widgets once in the constructor and from then on brings them in line
 * with the app state in render(). Handlers change that state or run an app action, and what they
 * did reaches the screen with the next render. A report that has an ID is shown with a summary
 * line, one without an ID with the source form, whose flags decide which buttons are enabled. Long
 * content is built over several turns: source rows and preview pieces are made in small batches,
 * and an unfinished batch asks for another render that goes on from what exists.
 */
#include "gui/pages/recaps/recaps_page.h"

#include <unordered_set>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "build_config.h"
#include "chatgpt/client.h"
#include "chatgpt/report.h"
#include "gui/pages/recaps/recap_draft.h"
#include "gui/pages/recaps/recap_history.h"
#include "gui/widgets/language.h"
#include "gui/widgets/markdown_view.h"
#include "locales/locale.h"
#include "locales/messages.h"

namespace tavrick::gui {

namespace {

// The codes stored in recapState::language; the select turns them into readable names through
// locales::autonym.
const std::vector<std::string> kLanguages = {"en", "zh-Hans", "zh-Hant"};

// Makes a button without a label: key is its object name, not text to show. The label comes from
// setButton() in render(), so a change of the UI language reaches it without rebuilding the page.
QPushButton* button(QWidget* parent, const char* key) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(key));
    return b;
}

// Compares before it sets, since render() calls this for the same buttons on every pass. Leaving
// out enabled turns the button on, so a button with a condition must have it passed each time, not
// only when the condition changes.
void setButton(QPushButton* b, const QString& text, bool enabled = true) {
    if (b->text() != text) b->setText(text);
    setAccessibleNameIfChanged(b, text);
    if (b->isEnabled() != enabled) b->setEnabled(enabled);
}

// The comparison of the text matters most: QLineEdit::setText() moves the cursor to the end and
// drops the selection and the undo history. While somebody types, the handler has already stored
// the same text in the state, so nothing is set and the cursor stays. setText() does not emit
// textEdited either, so a value written here does not count as an edit.
void setInput(QLineEdit* e, const std::string& value, const QString& placeholder, const QString& name, bool enabled) {
    const QString v = qs(value);
    if (e->text() != v) e->setText(v);
    if (e->placeholderText() != placeholder) e->setPlaceholderText(placeholder);
    setAccessibleNameIfChanged(e, name);
    if (e->isEnabled() != enabled) e->setEnabled(enabled);
}

// Primary buttons carry the accent; the shared style sheet has no such role.
void stylePrimary(QPushButton* b, const Theme& t) {
    // Placeholders are matched by number, not by where they stand: %6, the text colour of the
    // focus border, is the last argument although it appears before %4 and %5. darker(110) divides
    // the brightness by 1.1, so a value of 220 becomes 200 under the mouse.
    b->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %1;font-weight:bold;}"
                       "QPushButton:hover{background:%3;}"
                       "QPushButton:focus{border:2px solid %6;padding:5px 13px;}"
                       "QPushButton:disabled{background:%4;color:%5;border-color:%4;font-weight:normal;}")
            .arg(css(t.accent), css(t.background), css(t.accent.darker(110)), css(t.surface), css(t.muted),
                 css(t.text)));
}

}  // namespace

// Creates and connects the widgets but sets no visible text; render() supplies it. ctx is moved
// into the base class, so the body must use ctx_ or state(). The two value selects keep pointers
// to fields of state.recap, so the state has to stay at its address for as long as the page lives.
RecapsPage::RecapsPage(QWidget* parent, viewContext ctx) : Page(parent, std::move(ctx)) {
    setObjectName(QStringLiteral("page-recaps"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    title_ = new Text(this, 28, true, Role::Text);
    subtitle_ = new Text(this, 12, false, Role::Muted);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    newRecap_ = button(this, "new-recap");
    connect(newRecap_, &QPushButton::clicked, this, [this] { act([](app& a) { a.newRecap(); }); });
    header->addWidget(newRecap_, 0, Qt::AlignVCenter);
    col->addLayout(header);

    aiError_ = new MessageLine(this, 13, Role::Danger);
    aiError_->setObjectName(QStringLiteral("recap-ai-error"));
    error_ = new MessageLine(this, 13, Role::Danger);
    error_->setObjectName(QStringLiteral("recap-error"));
    col->addWidget(aiError_);
    col->addWidget(error_);
    // The line keeps its place while empty, so the form under it stays put when an error appears
    // (a date typed wrong and Return pressed).
    QSizePolicy keepPlace = error_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    error_->setSizePolicy(keepPlace);

    // Shown while recapState::confirm holds an action. It is a row of the page and not a dialog,
    // so nothing blocks waiting for the answer: that arrives as an ordinary click on one of the
    // two buttons.
    confirm_ = new QWidget(this);
    confirm_->setObjectName(QStringLiteral("recap-confirm"));
    auto* confirmRow = new QHBoxLayout(confirm_);
    confirmRow->setContentsMargins(0, 0, 0, 0);
    confirmRow->setSpacing(10);
    confirmText_ = selectable(new Text(confirm_, 13, false, Role::Text));
    keepEditing_ = button(confirm_, "recap-keep-editing");
    discard_ = button(confirm_, "recap-discard");
    connect(keepEditing_, &QPushButton::clicked, this, [this] { act([](app& a) { a.keepEditingRecap(); }); });
    connect(discard_, &QPushButton::clicked, this, [this] { act([](app& a) { a.discardRecapDraft(); }); });
    confirmRow->addWidget(confirmText_, 1);
    confirmRow->addWidget(keepEditing_);
    confirmRow->addWidget(discard_);
    col->addWidget(confirm_);

    // Body: history beside the main column.
    auto* body = new QHBoxLayout;
    body->setSpacing(18);
    history_ = new RecapHistory(this);
    history_->setObjectName(QStringLiteral("recap-history"));
    // The history passes an id, which is looked up when the click happens; an id that is no longer
    // listed opens nothing. The inner lambda takes id by reference, so it relies on act() running
    // it before returning.
    history_->onOpen = [this](const std::string& id) {
        act([&id](app& a) {
            for (const journal::Recap& r : a.recap.history)
                if (r.ID == id) return a.openRecap(r);
        });
    };
    body->addWidget(history_);
    auto* mainBox = new QWidget(this);
    // With an Ignored horizontal policy the layout disregards the column's size hint: it gets the
    // width the history leaves, and wide content inside does not push the window wider.
    mainBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(mainBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    body->addWidget(mainBox, 1);
    col->addLayout(body, 1);

    summary_ = new Text(mainBox, 12, false, Role::Muted);
    summary_->setObjectName(QStringLiteral("recap-summary"));
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(summary_);

    // The source form.
    form_ = new QWidget(mainBox);
    form_->setObjectName(QStringLiteral("recap-form"));
    auto* formCol = new QVBoxLayout(form_);
    formCol->setContentsMargins(0, 0, 0, 0);
    formCol->setSpacing(12);
    // The span (Day, Week or Range, one segmented row, and the days a week resolved to) above the
    // fields: side by side they clipped the last field in Range mode.
    auto* spanRow = new QHBoxLayout;
    spanRow->setSpacing(8);
    auto* inputs = new QHBoxLayout;
    inputs->setSpacing(8);
    // render() has its own arrays of keys and labels in this same order and addresses spans_ by
    // index, so a change of order has to be made in both places.
    const char* spanKeys[3] = {kSpanDay, kSpanWeek, kSpanRange};
    for (int i = 0; i < 3; ++i) {
        spans_[i] = new SelectButton(form_);
        spans_[i]->setObjectName(QStringLiteral("recap-span-") + QString::fromLatin1(spanKeys[i]));
        const std::string span = spanKeys[i];
        // The span is stored before the load, so the sources are looked up for the new days. A
        // click on the current span returns early and does not load the same sources again.
        connect(spans_[i], &QPushButton::clicked, this, [this, span] {
            recapState& r = state().recap;
            if (r.span == span) return;
            r.span = span;
            act([](app& a) { a.loadRecapSources(); });
        });
        spanRow->addWidget(spans_[i]);
    }
    // Each field takes up to its width and gives some of it up in a narrow window.
    auto lineInput = [this](const char* key, int width) {
        // The minimum is two thirds of the width in whole pixels: 130 gives 86, 160 gives 106 and
        // 120 gives 80.
        auto* e = new QLineEdit(form_);
        e->setObjectName(QString::fromLatin1(key));
        e->setMinimumWidth(width * 2 / 3);
        e->setMaximumWidth(width);
        e->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        return e;
    };
    // The fields are created in the order they are read, because Qt's default Tab order follows
    // creation. The first date stands before the date, so a range reads from start to end;
    // render() hides it for the other spans.
    firstDate_ = lineInput("recap-first-date", 130);
    inputs->addWidget(firstDate_);
    date_ = lineInput("recap-date", 130);
    zone_ = lineInput("recap-timezone", 160);
    tag_ = lineInput("recap-tag", 120);
    // Ties a field to a string member of recapState. textEdited fires for typing but not for
    // setText(), so only a real edit clears loaded. That turns Generate and the outline off until
    // the sources are loaded again, by Return or by the button, and keeps a report from being made
    // of sources that belong to other dates.
    auto bind = [this](QLineEdit* e, std::string recapState::*field) {
        connect(e, &QLineEdit::textEdited, this, [this, field](const QString& text) {
            recapState& r = state().recap;
            r.*field = ss(text);
            r.loaded = false;
            invalidate();
        });
        connect(e, &QLineEdit::returnPressed, this, [this] { act([](app& a) { a.loadRecapSources(); }); });
    };
    bind(date_, &recapState::date);
    bind(firstDate_, &recapState::firstDate);
    bind(zone_, &recapState::timezone);
    bind(tag_, &recapState::tag);
    inputs->addWidget(date_);
    days_ = new Text(form_, 11, false, Role::Muted);
    days_->setObjectName(QStringLiteral("recap-days"));
    spanRow->addWidget(days_);
    spanRow->addStretch(1);
    inputs->addWidget(zone_);
    inputs->addWidget(tag_);
    inputs->addStretch(1);
    formCol->addLayout(spanRow);
    formCol->addLayout(inputs);

    auto* options = new QHBoxLayout;
    options->setSpacing(8);
    includeOpen_ = new QCheckBox(form_);
    includeOpen_->setObjectName(QStringLiteral("include-open-todos"));
    // toggled, unlike textEdited above, also fires when code changes the box, so render() has to
    // block the signal while it copies the state into it.
    connect(includeOpen_, &QCheckBox::toggled, this, [this](bool on) {
        recapState& r = state().recap;
        r.includeOpen = on;
        r.loaded = false;
        invalidate();
    });
    loadSources_ = button(form_, "load-sources");
    connect(loadSources_, &QPushButton::clicked, this, [this] { act([](app& a) { a.loadRecapSources(); }); });
    // Its callback does not clear loaded, as the fields above do: the language concerns the text
    // to be written and not which sources were found, so a finished load stays usable.
    language_ = new ValueSelect(form_, &ctx_.state.recap.language, kLanguages, locales::autonym, [this] { invalidate(); });
    language_->setObjectName(QStringLiteral("recap-language"));
    language_->setFixedWidth(145);
    options->addWidget(includeOpen_);
    options->addWidget(loadSources_);
    options->addWidget(language_);
    options->addStretch(1);
    formCol->addLayout(options);

    count_ = new Text(form_, 11, false, Role::Muted);
    count_->setObjectName(QStringLiteral("recap-source-count"));
    formCol->addWidget(count_);
    payload_ = new MessageLine(form_, 11, Role::Danger);
    payload_->setObjectName(QStringLiteral("recap-payload-warning"));
    formCol->addWidget(payload_);

    // Bulk choices: a busy week has thousands of sources, too many to untick one by one.
    auto* bulk = new QHBoxLayout;
    bulk->setSpacing(8);
    selectAll_ = button(form_, "recap-select-all");
    selectNone_ = button(form_, "recap-select-none");
    selectKind_ = button(form_, "recap-select-kind");
    // Both buttons change the choices in the state, not the rows, so sources whose row has not
    // been made yet are ticked or unticked as well.
    connect(selectAll_, &QPushButton::clicked, this, [this] { act([](app& a) { selectChoices(a.recap.choices, "", true); }); });
    connect(selectNone_, &QPushButton::clicked, this, [this] { act([](app& a) { selectChoices(a.recap.choices, "", false); }); });
    // The menu is filled each time it is about to open, so its counts and check marks are those of
    // that moment and render() need not keep them up to date.
    auto* kinds = new QMenu(selectKind_);
    kinds->setObjectName(QStringLiteral("recap-select-kinds"));
    selectKind_->setMenu(kinds);
    connect(kinds, &QMenu::aboutToShow, this, [this] { renderSelectKinds(); });
    bulk->addWidget(selectAll_);
    bulk->addWidget(selectNone_);
    bulk->addWidget(selectKind_);
    bulk->addStretch(1);
    formCol->addLayout(bulk);

    sources_ = new QScrollArea(form_);
    sources_->setObjectName(QStringLiteral("recap-sources"));
    sources_->setWidgetResizable(true);
    sources_->setFrameShape(QFrame::NoFrame);
    sources_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sources_->setFixedHeight(125);
    sources_->setFocusPolicy(Qt::NoFocus);  // Tab goes to its rows
    // Created without a parent because setWidget() below takes ownership. The layout has to be
    // installed before that call, or the scroll area would not show the content.
    sourcesContent_ = new QWidget;
    sourcesColumn_ = new QVBoxLayout(sourcesContent_);
    sourcesColumn_->setContentsMargins(0, 0, 0, 0);
    sourcesColumn_->setSpacing(8);
    noSources_ = new Text(sourcesContent_, 13, false, Role::Muted);
    noSources_->setObjectName(QStringLiteral("no-recap-sources"));
    noSources_->setWordWrap(true);
    // The text is item 0 of the column and the stretch is the last item. renderSources() relies on
    // this when it places the rows from index 1 on, between the two.
    sourcesColumn_->addWidget(noSources_);
    sourcesColumn_->addStretch(1);
    sources_->setWidget(sourcesContent_);
    formCol->addWidget(sources_);

    privacy_ = new Text(form_, 11, false, Role::Muted);
    privacy_->setWordWrap(true);
    formCol->addWidget(privacy_);

    auto* run = new QHBoxLayout;
    run->setSpacing(8);
    // Starts with the automatic model alone; renderModels() adds the others once the state has
    // them. A slug missing from the list is shown as it is, so a choice made earlier still has a
    // label while the list is empty.
    model_ = new ValueSelect(
        form_, &ctx_.state.recap.model, {""},
        [this](const std::string& slug) {
            if (slug.empty()) return locales::AutomaticModel();
            for (const auto& m : state().recap.models)
                if (m.Slug == slug) return m.Name;
            return slug;
        },
        [this] { invalidate(); });
    model_->setObjectName(QStringLiteral("recap-model"));
    model_->setFixedWidth(170);
    generate_ = button(form_, "generate-recap");
    connect(generate_, &QPushButton::clicked, this, [this] { act([](app& a) { a.generateRecap(); }); });
    outline_ = button(form_, "draft-outline");
    connect(outline_, &QPushButton::clicked, this, [this] { act([](app& a) { a.draftOutline(); }); });
    cancel_ = button(form_, "cancel-recap");
    // Only asks the running request to stop. The button does not hide itself: it stays visible
    // until ai.busy is cleared and a render follows. Without a cancel function the click does
    // nothing.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (state().ai.cancel) state().ai.cancel();
    });
    run->addWidget(model_);
    run->addWidget(generate_);
    run->addWidget(outline_);
    run->addWidget(cancel_);
    run->addStretch(1);
    formCol->addLayout(run);
    column->addWidget(form_);

    // Actions on the report.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    edit_ = new SelectButton(mainBox);
    edit_->setObjectName(QStringLiteral("edit-recap"));
    preview_ = new SelectButton(mainBox);
    preview_->setObjectName(QStringLiteral("preview-recap"));
    connect(edit_, &QPushButton::clicked, this, [this] { act([](app& a) { a.recap.preview = false; }); });
    connect(preview_, &QPushButton::clicked, this, [this] { act([](app& a) { a.recap.preview = true; }); });
    copy_ = button(mainBox, "copy-recap");
    connect(copy_, &QPushButton::clicked, this, [this] { act([](app& a) { a.copyRecap(); }); });
    export_ = button(mainBox, "export-recap");
    // The hook is optional; without one the click only asks for a render. It gets the report from
    // the state, which includes edits, since the text area writes each one there.
    connect(export_, &QPushButton::clicked, this, [this] {
        app& a = state();
        if (a.hooks.exportRecap) a.hooks.exportRecap(a.recap.report);
        invalidate();
    });
    save_ = button(mainBox, "save-recap");
    connect(save_, &QPushButton::clicked, this, [this] { act([](app& a) { a.saveRecap(); }); });
    actions->addWidget(edit_);
    actions->addWidget(preview_);
    actions->addStretch(1);
    actions->addWidget(copy_);
    actions->addWidget(export_);
    actions->addWidget(save_);
    column->addLayout(actions);

    working_ = new Text(mainBox, 12, false, Role::Accent);
    working_->setObjectName(QStringLiteral("recap-working"));
    column->addWidget(working_);

    previewArea_ = new QScrollArea(mainBox);
    previewArea_->setObjectName(QStringLiteral("recap-preview"));
    previewArea_->setWidgetResizable(true);
    previewArea_->setFrameShape(QFrame::NoFrame);
    previewArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    previewArea_->setFocusPolicy(Qt::NoFocus);  // Tab goes to the rendered report
    auto* previewBox = new QWidget;
    previewColumn_ = new QVBoxLayout(previewBox);
    previewColumn_->setContentsMargins(0, 0, 8, 0);
    previewColumn_->setSpacing(0);
    previewView_ = new MarkdownView(previewBox);
    previewView_->setObjectName(QStringLiteral("recap-preview-text"));
    previewView_->onLink = [this](const QUrl& url) {
        if (state().hooks.openURL) (void)state().hooks.openURL(ss(url.toString()));
    };
    // previewPieces_ and previewShown_ run in parallel: entry i of the second is the text that
    // view i displays, empty for this first one. They must grow together, and the stretch has to
    // stay last in the column so that a piece's number is also its layout index.
    previewPieces_.push_back(previewView_);
    previewShown_.emplace_back();
    previewColumn_->addWidget(previewView_);
    previewColumn_->addStretch(1);
    previewArea_->setWidget(previewBox);
    column->addWidget(previewArea_, 1);

    markdown_ = new RecapDraft(mainBox);
    markdown_->setObjectName(QStringLiteral("recap-markdown"));
    // Text equal to the state's is ignored, so bringing the text area in line with the state does
    // not mark the report as unsaved. A real change sets dirty, which locks the source inputs of a
    // new draft and, for a complete report, enables Save.
    markdown_->onEdited = [this](const std::string& text) {
        recapState& r = state().recap;
        if (r.report.Markdown == text) return;
        r.report.Markdown = text;
        r.dirty = true;
        invalidate();
    };
    column->addWidget(markdown_, 1);

    message_ = new MessageLine(mainBox, 12, Role::Accent);
    message_->setObjectName(QStringLiteral("recap-message"));
    column->addWidget(message_);

    auto* plan = new QHBoxLayout;
    plan->setSpacing(8);
    usingPlan_ = new Text(mainBox, 11, false, Role::Muted);
    usingPlan_->setObjectName(QStringLiteral("using-chatgpt-plan"));
    connect_ = button(mainBox, "connect-chatgpt");
    connect(connect_, &QPushButton::clicked, this, [this] {
        act([](app& a) {
            a.switchPage("settings");
            a.refresh();
        });
    });
    manageUsage_ = button(mainBox, "recap-manage-usage");
    connect(manageUsage_, &QPushButton::clicked, this, [this] {
        app& a = state();
        // An existing client's configured address takes precedence; the build's constant serves
        // while there is no client.
        const std::string url = a.ai.client ? a.ai.client->config().usage : std::string(build::kUsageURL);
        if (a.hooks.openURL) (void)a.hooks.openURL(url);  // a failure to open is not worth a message
    });
    plan->addWidget(usingPlan_);
    plan->addWidget(connect_);
    plan->addWidget(manageUsage_);
    plan->addStretch(1);
    column->addLayout(plan);
}

// Brings the rows in line with the choices: rows are found again by source ID, missing ones are
// made up to the limit per turn, those of vanished sources are removed, and the column is arranged
// anew if the sequence changed. IDs must be unique among the choices, because two equal ones would
// share a row.
void RecapsPage::renderSources(const Theme& t, bool formEnabled) {
    const auto& choices = state().recap.choices;
    std::vector<std::string> order;
    order.reserve(choices.size());
    std::unordered_set<std::string> keep;
    keep.reserve(choices.size());
    const QString detailsText = qs(locales::SourceDetails());
    // A screenful of new rows per turn (each is four widgets, styled when first shown); the rest follow
    // on the next turns, from the top, so a busy week's thousands never hold the window at once.
    constexpr int kRowsPerTurn = 30;
    // made counts new rows only; rows that exist are updated without using up the limit. With 70
    // new sources the first turn makes 30 and stops at the 31st, the second makes 30 more, and the
    // third makes the last 10 and leaves cut false.
    int made = 0;
    bool cut = false;
    for (size_t i = 0; i < choices.size(); ++i) {
        const std::string& id = choices[i].source.ID;
        // Recorded before the test of cut, so the loop still runs to the end after the limit is
        // reached. Otherwise existing rows further down would be missing from keep and be removed
        // below, only to be made again on a later turn.
        keep.insert(id);
        if (cut) continue;
        auto found = rows_.find(id);
        SourceRow* row = found != rows_.end() ? found->second : nullptr;
        if (!row) {
            if (made == kRowsPerTurn) {
                cut = true;
                continue;
            }
            ++made;
            row = rows_[id] = new SourceRow(sourcesContent_);
            row->setObjectName(qs(id));
            // Handlers find the choice by id: the list may have been reloaded since.
            row->onSelect = [this, id](bool on) {
                for (auto& c : state().recap.choices)
                    if (c.source.ID == id) c.selected = on;
                invalidate();
            };
            row->onToggle = [this, id] {
                for (auto& c : state().recap.choices)
                    if (c.source.ID == id) c.expanded = !c.expanded;
                invalidate();
            };
        }
        row->render(choices[i], formEnabled, t, detailsText);
        order.push_back(id);
    }
    // Removes the rows whose source is no longer among the choices. The iterator has to continue
    // from what erase() returns, since the erased one is no longer valid.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (keep.count(it->first)) {
            ++it;
            continue;
        }
        sourcesColumn_->removeWidget(it->second);
        dropLater(it->second);
        it = rows_.erase(it);
    }
    // Arranging the column is skipped when the sequence is the same, as it is after a tick. While
    // cut is set, order holds just the leading part of the choices, so the column grows from turn
    // to turn.
    if (order != rowOrder_) {
        rowOrder_ = order;
        std::vector<QWidget*> rows;
        rows.reserve(order.size());
        for (const std::string& id : rowOrder_) rows.push_back(rows_[id]);
        placeInColumn(sourcesColumn_, 1, rows);  // after the empty-list text
    }
    // The Tab order once every row is there: set at each turn it walked the whole list again.
    if (!cut && focusedOrder_ != rowOrder_) {
        // Needs a memory of its own: rowOrder_ has been updated by now, on this turn or an earlier
        // one, and can no longer tell that the Tab order is out of date.
        focusedOrder_ = rowOrder_;
        std::vector<QWidget*> focus;
        for (const std::string& id : rowOrder_)
            for (QWidget* w : rows_[id]->findChildren<QWidget*>()) focus.push_back(w);
        chainFocus(sources_, focus);
    }
    // Closes this turn: cut says whether rows are still missing, and the callback asks for the
    // render that makes the next ones.
    sourceTurns_.end(this, cut, [this] { invalidate(); });
    setVisibleIfChanged(noSources_, choices.empty());
    setTextIfChanged(noSources_, qs(locales::NoRecapSources()));
    noSources_->restyle(t);
    setAccessibleNameIfChanged(sources_, qs(locales::RecapSources()));
}

// Rebuilds the menu from the current choices. clear() deletes the previous actions, which the menu
// owns, and their connections go with them.
void RecapsPage::renderSelectKinds() {
    QMenu* menu = selectKind_->menu();
    menu->clear();
    for (const recapKind& k : choiceKinds(state().recap.choices)) {
        const std::string label = k.kind == "todo"    ? locales::RecapKindTodos()
                                  : k.kind == "recap" ? locales::RecapKindRecaps()
                                                      : kindLabel(k.kind);
        QAction* action = menu->addAction(qs(locales::RecapKindCount(label, k.count)));
        action->setObjectName(qs("recap-kind-" + k.kind));
        action->setCheckable(true);
        // Checked while every source of the kind is ticked; choosing it ticks them all, or unticks them.
        const bool all = k.selected == k.count;
        action->setChecked(all);
        connect(action, &QAction::triggered, this,
                [this, kind = k.kind, all] { act([&](app& a) { selectChoices(a.recap.choices, kind, !all); }); });
    }
}

// Shows the Markdown as a column of views, one for each piece. previewWanted_ is what should be
// shown and previewShown_ what is shown; each turn works on the difference from the top until the
// time is used up, so an interrupted layout goes on where it stopped.
void RecapsPage::renderPreview() {
    const std::string& md = state().recap.report.Markdown;
    // The text is cut into pieces only when it has changed, as this runs on every render while the
    // preview is open, including the turns that merely continue the layout.
    if (md != previewSource_) {
        previewSource_ = md;
        previewWanted_ = markdownPieces(md, 150);
    }
    QElapsedTimer took;
    took.start();
    bool more = false;
    for (std::size_t i = 0; i < previewWanted_.size(); ++i) {
        // A piece that already shows its text costs one comparison. An edit near the end therefore
        // leaves the earlier pieces alone as long as they are cut at the same places.
        if (i < previewShown_.size() && previewShown_[i] == previewWanted_[i]) continue;
        // Some pieces a turn, at least one: a few milliseconds of layout, then the window goes on.
        if (took.elapsed() > 8) {
            more = true;
            break;
        }
        // Pieces are visited in order and the loop breaks rather than skips, so i is never beyond
        // the next free index. Inserting at i puts the new view after the existing ones and before
        // the stretch. It gets a copy of the first view's link handler, which must be set by then.
        if (i == previewPieces_.size()) {
            auto* piece = new MarkdownView(previewView_->parentWidget());
            piece->setObjectName(QStringLiteral("recap-preview-text-%1").arg(i));
            piece->onLink = previewView_->onLink;
            previewColumn_->insertWidget(static_cast<int>(i), piece);
            previewPieces_.push_back(piece);
            previewShown_.emplace_back();
        }
        previewPieces_[i]->setMarkdownText(qs(previewWanted_[i]));
        previewShown_[i] = previewWanted_[i];
        setVisibleIfChanged(previewPieces_[i], true);
    }
    // The second bound is needed when the time ran out: with 6 pieces wanted and 4 views made so
    // far, only those 4 can be named.
    const QString name = qs(locales::RecapPreview());
    for (std::size_t i = 0; i < previewWanted_.size() && i < previewPieces_.size(); ++i)
        setAccessibleNameIfChanged(previewPieces_[i], name);
    for (std::size_t i = previewWanted_.size(); i < previewPieces_.size(); ++i) {
        if (i == 0) continue;  // the first piece stays, empty for an empty report
        setVisibleIfChanged(previewPieces_[i], false);
        // Clearing the remembered text is what lets a hidden piece come back. If it stayed, a
        // longer report with the same text at this place would match in the loop above, be skipped
        // and never be made visible again.
        if (!previewShown_[i].empty()) {
            previewPieces_[i]->setMarkdownText(QString());
            previewShown_[i].clear();
        }
    }
    previewTurns_.end(this, more, [this] { invalidate(); });
}

// Gives the select its values, the empty slug of the automatic model first. They are replaced only
// when the slugs differ from last time, but the select is rendered on each call, because the
// chosen slug and the names can change while the list stays the same.
void RecapsPage::renderModels() {
    const auto& models = state().recap.models;
    std::vector<std::string> slugs{""};
    for (const auto& m : models) slugs.push_back(m.Slug);
    if (slugs != modelSlugs_) {
        modelSlugs_ = slugs;
        model_->setValues(slugs);
    }
    model_->render();
}

// Copies the state into the widgets. It runs after edits, during a request and for each unfinished
// batch, so nearly every setter compares first, and it has to work from the state alone, not from
// which handler led here. Parts that are hidden are mostly left as they are and catch up when they
// are shown.
void RecapsPage::render() {
    app& a = state();
    const recapState& r = a.recap;
    const Theme& t = theme();
    for (Text* x : std::initializer_list<Text*>{title_, subtitle_, aiError_, error_, confirmText_, summary_, days_,
                                                count_, payload_, privacy_, working_, message_, usingPlan_})
        x->restyle(t);
    history_->restyle(t);
    // Setting a style sheet makes Qt polish the button again, so the accent used last is
    // remembered and both buttons are styled only when it changes.
    if (styledAccent_ != t.accent.rgba()) {
        styledAccent_ = t.accent.rgba();
        stylePrimary(generate_, t);
        stylePrimary(save_, t);
    }

    const bool busy = a.ai.busy;
    setTextIfChanged(title_, qs(locales::Recaps()));
    setTextIfChanged(subtitle_, qs(locales::RecapSubtitle()));
    setButton(newRecap_, qs(locales::NewRecap()), !busy);

    aiError_->setMessage(a.ai.err.empty() ? QString() : qs(locales::OperationFailed() + a.ai.err));
    error_->setMessage(qs(a.err));
    // Its place is one line of it whether it shows or not (see the constructor): measured on a line like
    // it, once per font.
    if (const QString font = error_->font().key(); font != reservedFont_) {
        reservedFont_ = font;
        MessageLine probe(nullptr, 13, Role::Danger);
        probe.setFont(error_->font());
        probe.setMessage(QStringLiteral("X"));
        // The probe has no parent and is never shown, so Qt would not have polished it yet; the
        // style has to be applied before its size hint is read.
        probe.ensurePolished();
        error_->setMinimumHeight(probe.sizeHint().height());
    }

    setVisibleIfChanged(confirm_, static_cast<bool>(r.confirm));
    if (r.confirm) {
        setTextIfChanged(confirmText_, qs(locales::ReplaceRecapDraft()));
        setButton(keepEditing_, qs(locales::KeepEditing()));
        setButton(discard_, qs(locales::Discard()), !busy);
    }

    history_->render(r.history, r.report.ID, !busy, qs(locales::RecapHistory()));

    const bool saved = !r.report.ID.empty();
    setVisibleIfChanged(summary_, saved);
    setVisibleIfChanged(form_, !saved);
    if (saved) {
        // renderSources() is not reached on this path, so a build still under way has to be ended
        // here. The rows made so far stay in rows_, and the next time the form shows, the missing
        // ones are added to them.
        if (sourceTurns_.building()) sourceTurns_.end(this, false, nullptr);  // the form is not shown
        setTextIfChanged(summary_, qs(recapDaysText(r.report) + " · " + r.report.Timezone + " · " +
                                      locales::autonym(r.report.Language)));
    } else {
        // Unsaved text locks the inputs that decide the sources, so they cannot move away from the
        // text they led to. The model, Generate and the outline further down do not depend on
        // dirty, only on busy and their own conditions.
        const bool formEnabled = !busy && !r.dirty;
        const std::string spanTexts[3] = {locales::RecapSpanDay(), locales::RecapSpanWeek(), locales::RecapSpanRange()};
        const char* spanKeys[3] = {kSpanDay, kSpanWeek, kSpanRange};
        for (int i = 0; i < 3; ++i) {
            setButton(spans_[i], qs(spanTexts[i]), formEnabled);
            if (spans_[i]->accessibleDescription() != qs(locales::RecapSpan()))
                spans_[i]->setAccessibleDescription(qs(locales::RecapSpan()));
            spans_[i]->setSelectedState(r.span == spanKeys[i]);
        }
        const bool range = r.span == kSpanRange;
        setVisibleIfChanged(firstDate_, range);
        if (range) setInput(firstDate_, r.firstDate, QStringLiteral("YYYY-MM-DD"), qs(locales::RecapFirstDate()), formEnabled);
        setInput(date_, r.date, QStringLiteral("YYYY-MM-DD"),
                 qs(range ? locales::RecapLastDate() : locales::RecapDate()), formEnabled);
        // A week names the days it resolved to.
        auto days = recapDays(r);
        // A date that cannot be read, such as one half typed, gives no days; the label then
        // disappears instead of showing an error during typing.
        const bool week = r.span == kSpanWeek && days;
        setVisibleIfChanged(days_, week);
        if (week) {
            // A temporary recap that carries just the two days, so that the label is worded by the
            // same function as the history and the summary.
            journal::Recap shown;
            shown.FirstDate = days->first;
            shown.Date = days->second;
            setTextIfChanged(days_, qs(recapDaysText(shown)));
        }
        setInput(zone_, r.timezone, QString(), qs(locales::RecapTimezone()), formEnabled);
        setInput(tag_, r.tag, qs(locales::RecapTag()), qs(locales::RecapTag()), formEnabled);
        const QString openText = qs(locales::IncludeOpenTodos());
        if (includeOpen_->text() != openText) includeOpen_->setText(openText);
        setAccessibleNameIfChanged(includeOpen_, openText);
        if (includeOpen_->isChecked() != r.includeOpen) {
            // setChecked() emits toggled, and that handler clears loaded. Without the blocker,
            // merely showing a value set by code would discard the load and switch Generate off.
            QSignalBlocker quiet(includeOpen_);
            includeOpen_->setChecked(r.includeOpen);
        }
        setEnabledIfChanged(includeOpen_, formEnabled);
        setButton(loadSources_, qs(locales::LoadRecapSources()), formEnabled);
        language_->render();
        setAccessibleNameIfChanged(language_, qs(locales::OutputLanguage()));
        setEnabledIfChanged(language_, formEnabled);
        // Counted from the choices and not from the rows, so the numbers are complete while rows
        // are still being made.
        const recapCounts counts = countChoices(r.choices);
        setTextIfChanged(count_, qs(r.span == kSpanDay
                                        ? locales::RecapSourceCount(counts.journals, counts.todos, counts.selected)
                                        : locales::RecapSourceCountRange(counts.journals, counts.todos, counts.recaps,
                                                                         counts.selected)));
        // Warned before Generate: the request would be refused with the bound's message. Worked out
        // again only when the load, the ticks or the span changed.
        std::size_t ticks = 0;
        // Folds the positions of the ticked choices into one number. With the first and third
        // ticked it is 1 after the first and 1 * 1000003 + 3 = 1000006 after the third; with none
        // it stays 0. A long list wraps around, which is well defined for an unsigned type.
        for (std::size_t i = 0; i < r.choices.size(); ++i)
            if (r.choices[i].selected) ticks = ticks * 1000003u + i + 1;
        const std::string frame = r.span + "|" + r.firstDate + "|" + r.date + "|" + r.timezone + "|" +
                                  std::to_string(r.choices.size());
        // Measuring means building a draft from the ticked sources, too much work for every
        // render. loads tells two loads apart that have the same number of sources and the same
        // ticks but different contents. With nothing ticked no draft is built and the result is 0,
        // which means no warning.
        if (payloadMemo_.loads != r.loads || payloadMemo_.ticks != ticks || payloadMemo_.frame != frame) {
            payloadMemo_ = {r.loads, ticks, frame,
                            counts.selected > 0 ? chatgpt::sourcesOverBound(recapDraftOf(r)) : 0};
        }
        const std::size_t over = payloadMemo_.over;
        payload_->setMessage(over ? qs(locales::RecapPayloadOver(static_cast<int64_t>(over))) : QString());
        // Enabled while at least one source is unticked. An empty list needs no case of its own: 0
        // < 0 is false, so the button is off.
        setButton(selectAll_, qs(locales::RecapSelectAll()), formEnabled && counts.selected < static_cast<int64_t>(r.choices.size()));
        setButton(selectNone_, qs(locales::RecapSelectNone()), formEnabled && counts.selected > 0);
        setButton(selectKind_, qs(locales::RecapSelectKind()), formEnabled && !r.choices.empty());
        if (selectKind_->toolTip() != qs(locales::RecapSelectKindHint())) {
            selectKind_->setToolTip(qs(locales::RecapSelectKindHint()));
            selectKind_->setAccessibleDescription(qs(locales::RecapSelectKindHint()));
        }
        renderSources(t, formEnabled);
        setTextIfChanged(privacy_, qs(locales::RecapPrivacy()));
        renderModels();
        setAccessibleNameIfChanged(model_, qs(locales::RecapModel()));
        setEnabledIfChanged(model_, !busy);
        // loaded guards against choices that belong to earlier form values. Generate also needs a
        // client, while the outline does not, so a draft can be started without a connection.
        setButton(generate_, qs(locales::GenerateRecap()),
                  !busy && r.loaded && counts.selected > 0 && a.ai.client != nullptr);
        setButton(outline_, qs(locales::DraftOutline()), !busy && r.loaded && counts.selected > 0);
        if (outline_->toolTip() != qs(locales::DraftOutlineHint())) outline_->setToolTip(qs(locales::DraftOutlineHint()));
        if (outline_->accessibleDescription() != qs(locales::DraftOutlineHint()))
            outline_->setAccessibleDescription(qs(locales::DraftOutlineHint()));
        setVisibleIfChanged(cancel_, busy);
        if (busy) setButton(cancel_, qs(locales::Cancel()));
    }

    setButton(edit_, qs(locales::EditRecap()));
    setButton(preview_, qs(locales::PreviewRecap()));
    // Both buttons show the same flag from opposite sides. Their checked state is set from
    // r.preview on each pass, whatever a click did to the button itself.
    if (edit_->isChecked() != !r.preview) edit_->setChecked(!r.preview);
    if (preview_->isChecked() != r.preview) preview_->setChecked(r.preview);
    // Copy accepts any text, even an unfinished report. Export needs a complete one and no data
    // operation under way, and Save additionally needs unsaved changes.
    setButton(copy_, qs(locales::CopyRecap()), !busy && !r.report.Markdown.empty());
    setButton(export_, qs(locales::ExportRecap()), !busy && !a.data.busy && r.complete);
    setButton(save_, qs(locales::SaveRecap()), !busy && r.complete && r.dirty);

    setVisibleIfChanged(working_, busy);
    if (busy) setTextIfChanged(working_, qs(locales::Working()));

    setVisibleIfChanged(previewArea_, r.preview);
    setVisibleIfChanged(markdown_, !r.preview);
    if (r.preview) {
        renderPreview();
    } else if (previewTurns_.building()) {
        previewTurns_.end(this, false, nullptr);  // the rest is made when the preview shows again
    }
    // The text area stays in step even while hidden, so switching to it costs nothing.
    markdown_->sync(r.report.Markdown);
    // Read-only rather than disabled: during a request the text cannot be changed, but it can
    // still be scrolled and selected.
    if (markdown_->isReadOnly() != busy) markdown_->setReadOnly(busy);
    setAccessibleNameIfChanged(markdown_, qs(locales::RecapMarkdown()));
    const QString placeholder = qs(locales::RecapDraftPlaceholder());
    if (markdown_->placeholderText() != placeholder) markdown_->setPlaceholderText(placeholder);

    message_->setMessage(qs(r.message));

    // One of the two is shown: the note about the plan while an account is active, otherwise the
    // button that leads to the settings page.
    const bool active = !a.ai.active.empty();
    setVisibleIfChanged(usingPlan_, active);
    setVisibleIfChanged(connect_, !active);
    if (active) {
        setTextIfChanged(usingPlan_, qs(locales::UsingChatGPTPlan()));
    } else {
        setButton(connect_, qs(locales::ConnectChatGPT()));
    }
    setButton(manageUsage_, qs(locales::ManageUsage()));
}

}  // namespace tavrick::gui
