#include "gui/pages/todos/editor_view.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QVBoxLayout>

#include "gui/pages/todos/source_text.h"
#include "gui/pages/todos/todo_editor.h"
#include "locales/messages.h"

namespace tavrick::gui {

// The formatted editor: like the Markdown views, it never loads a resource named by the text.
class RichDetails : public QTextEdit {
  public:
    using QTextEdit::QTextEdit;
    // An invalid QVariant gives the document no data for an image or other resource, whatever its
    // address.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

namespace {

void setButton(QPushButton* b, const QString& text) {
    if (b->text() != text) b->setText(text);
    setAccessibleNameIfChanged(b, text);
}

// The comparison matters beyond speed: setText() moves the cursor to the end, so writing an
// unchanged value at each redraw would disturb someone typing in the middle.
void setInput(QLineEdit* e, const std::string& value, const QString& placeholder, const QString& name) {
    const QString v = qs(value);
    if (e->text() != v) e->setText(v);
    if (e->placeholderText() != placeholder) e->setPlaceholderText(placeholder);
    setAccessibleNameIfChanged(e, name);
}

// setPlainText() resets the cursor and the undo history, so it must not run when the text already
// agrees.
void setPlain(QPlainTextEdit* e, const std::string& value) {
    const QString v = qs(value);
    if (e->toPlainText() != v) e->setPlainText(v);
}

// The key becomes the object name, which the style sheet in restyle() uses to pick out the save
// button.
QPushButton* button(QWidget* parent, const char* key) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(key));
    return b;
}

// Tests that the property is present, not what it holds, because toggleCode() marks a block with
// an empty language.
bool isCodeBlock(const QTextBlock& b) {
    return b.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage);
}

// The blocks the cursor's selection touches (the cursor's own block without a selection).
std::vector<QTextBlock> selectedBlocks(const QTextCursor& c) {
    QTextDocument* doc = c.document();
    QTextBlock first = doc->findBlock(c.selectionStart());
    // Both ends count: a selection from the middle of one line to the very start of the next
    // touches two blocks, even though no character of the second is selected.
    const QTextBlock last = doc->findBlock(c.selectionEnd());
    std::vector<QTextBlock> out;
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        out.push_back(b);
        if (b == last) break;
    }
    return out;
}

// Code blocks as the Markdown import makes them: every line a block carrying the code properties,
// in the fixed-pitch font; taking them away leaves plain paragraphs.
void toggleCode(QTextCursor c) {
    const std::vector<QTextBlock> blocks = selectedBlocks(c);
    // The first block decides for the whole selection, so a mixed selection becomes uniform
    // instead of having each line flipped.
    const bool off = !blocks.empty() && isCodeBlock(blocks.front());
    // Groups the changes to all the blocks into a single undo step.
    c.beginEditBlock();
    for (const QTextBlock& b : blocks) {
        QTextCursor bc(b);
        // A block leaves its list before it changes kind, so no bullet stays beside a code line or
        // a plain paragraph.
        if (QTextList* list = b.textList()) list->remove(b);
        QTextBlockFormat f = b.blockFormat();
        if (off) {
            f.clearProperty(QTextFormat::BlockCodeLanguage);
            f.clearProperty(QTextFormat::BlockCodeFence);
            f.setNonBreakableLines(false);
        } else {
            // An empty string is still a value, so the property is set and isCodeBlock() finds it.
            f.setProperty(QTextFormat::BlockCodeLanguage, QString());
            f.setProperty(QTextFormat::BlockCodeFence, QStringLiteral("`"));
            f.setNonBreakableLines(true);
            f.setIndent(0);
        }
        bc.setBlockFormat(f);
        // The cursor starts at the beginning of the block, so this selects the whole line.
        // setCharFormat() below replaces the format instead of merging it, so bold and italic in
        // the line are lost in both directions.
        bc.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat cf;
        if (!off) cf.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        bc.setCharFormat(cf);
        // The block's own character format covers a line with no characters, which setCharFormat()
        // cannot reach, so text typed there later starts in the right font.
        bc.setBlockCharFormat(cf);
    }
    c.endEditBlock();
}

// As in toggleCode(), the first block decides the direction, and the outer edit block joins the
// nested ones into one undo step.
void toggleList(QTextCursor c) {
    const std::vector<QTextBlock> blocks = selectedBlocks(c);
    const bool off = !blocks.empty() && blocks.front().textList();
    c.beginEditBlock();
    if (off) {
        for (const QTextBlock& b : blocks) {
            if (QTextList* list = b.textList()) list->remove(b);
            QTextCursor bc(b);
            QTextBlockFormat f = b.blockFormat();
            // Removing a block from its list can leave it indented, so the indent is reset to make
            // it a plain paragraph.
            f.setIndent(0);
            bc.setBlockFormat(f);
        }
    } else {
        for (const QTextBlock& b : blocks) {
            if (!isCodeBlock(b)) continue;
            QTextCursor bc(b);
            // A code line first becomes a plain paragraph. The new cursor has no selection, so
            // toggleCode() sees this one block, finds it is code and takes the code format off.
            toggleCode(bc);
        }
        c.createList(QTextListFormat::ListDisc);
    }
    c.endEditBlock();
}

}  // namespace

EditorView::EditorView(QWidget* parent, viewContext ctx) : QWidget(parent), ctx_(std::move(ctx)) {
    setObjectName(QStringLiteral("inline-editor"));
    doc_ = state().todos.editor->doc;
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    auto* headings = new QVBoxLayout;
    headings->setSpacing(4);
    heading_ = new Text(this, 24, true, Role::Text);
    heading_->setObjectName(QStringLiteral("editor-heading"));
    subtitle_ = new Text(this, 12, false, Role::Muted);
    subtitle_->setWordWrap(true);
    headings->addWidget(heading_);
    headings->addWidget(subtitle_);
    col->addLayout(headings);

    title_ = new QPlainTextEdit(this);
    title_->setObjectName(QStringLiteral("todo-title"));
    // Tab moves on to the next field instead of entering a tab character into the title.
    title_->setTabChangesFocus(true);
    {
        const QFontMetrics fm(title_->font());
        // Room for three lines plus the document's margins and 14 pixels for the frame and
        // padding: with a line spacing of 17 and a margin of 4 that is 51 + 8 + 14 = 73.
        title_->setFixedHeight(3 * fm.lineSpacing() +
                               2 * static_cast<int>(title_->document()->documentMargin()) + 14);
    }
    connect(title_, &QPlainTextEdit::textChanged, this, [this] {
        todoEditor* e = editor();
        const std::string t = ss(title_->toPlainText());
        if (!e || e->title == t) return;  // set by render
        e->title = t;
        e->dirty = true;
        ctx_.invalidate();
    });
    col->addWidget(title_);

    auto* inputs = new QVBoxLayout;
    inputs->setSpacing(10);
    project_ = new QLineEdit(this);
    project_->setObjectName(QStringLiteral("todo-project"));
    tags_ = new QLineEdit(this);
    tags_->setObjectName(QStringLiteral("todo-tags"));
    connect(project_, &QLineEdit::textChanged, this, [this](const QString& text) {
        todoEditor* e = editor();
        // When render() fills the field, the text already equals the draft and the handler stops,
        // so loading a draft does not mark it dirty. The tags field works in the same way.
        if (!e || e->project == ss(text)) return;
        e->project = ss(text);
        e->dirty = true;
        ctx_.invalidate();
    });
    connect(tags_, &QLineEdit::textChanged, this, [this](const QString& text) {
        todoEditor* e = editor();
        if (!e || e->tags == ss(text)) return;
        e->tags = ss(text);
        e->dirty = true;
        ctx_.invalidate();
    });
    inputs->addWidget(project_);
    inputs->addWidget(tags_);
    col->addLayout(inputs);

    suggestions_ = new FlowRow(this, 5);
    suggestions_->setObjectName(QStringLiteral("tag-suggestions"));
    col->addWidget(suggestions_);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(8);
    detailsLabel_ = new Text(this, 12, false, Role::Muted);
    formatted_ = button(this, "mode-formatted");
    source_ = button(this, "mode-source");
    // Copied into both click handlers below, so it may outlive this local variable. If the draft
    // is gone it just asks for a redraw.
    auto switchTo = [this](const char* mode) {
        if (todoEditor* e = editor()) e->switchMode(mode);
        ctx_.invalidate();
    };
    connect(formatted_, &QPushButton::clicked, this, [switchTo] { switchTo(kFormatted); });
    connect(source_, &QPushButton::clicked, this, [switchTo] { switchTo(kSource); });
    modes->addWidget(detailsLabel_, 1);
    modes->addWidget(formatted_);
    modes->addWidget(source_);
    col->addLayout(modes);
    sourceNotice_ = new MessageLine(this, 12, Role::Muted);
    sourceNotice_->setObjectName(QStringLiteral("source-notice"));
    sourceNotice_->setWordWrap(true);
    col->addWidget(sourceNotice_);

    toolbar_ = new QWidget(this);
    toolbar_->setObjectName(QStringLiteral("format-toolbar"));
    auto* tools = new QHBoxLayout(toolbar_);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(6);
    bold_ = button(toolbar_, "format-bold");
    italic_ = button(toolbar_, "format-italic");
    list_ = button(toolbar_, "format-list");
    code_ = button(toolbar_, "format-code");
    const std::pair<QPushButton*, const char*> formats[] = {
        {bold_, "bold"}, {italic_, "italic"}, {list_, "list"}, {code_, "code"}};
    for (auto [b, which] : formats) {
        b->setFocusPolicy(Qt::NoFocus);  // the focus, and so the selection, stays in the editor
        // The init capture makes a copy of the pointer, as a lambda could not capture a structured
        // binding before C++20.
        connect(b, &QPushButton::clicked, this, [this, which = which] { applyFormat(which); });
        tools->addWidget(b);
    }
    tools->addStretch(1);
    col->addWidget(toolbar_);

    rich_ = new RichDetails(this);
    rich_->setObjectName(QStringLiteral("rich-details"));
    rich_->setDocument(doc_.get());
    connect(rich_, &QTextEdit::textChanged, this, [this] {
        todoEditor* e = editor();
        // While the draft is importing, the document changes because a program fills it, and that
        // must not count as the user's edit.
        if (!e || e->importing || e->doc != doc_) return;
        e->richChanged = true;
        e->dirty = true;
        ctx_.invalidate();
    });
    col->addWidget(rich_, 1);

    sourceEdit_ = new QPlainTextEdit(this);
    sourceEdit_->setObjectName(QStringLiteral("source-details"));
    connect(sourceEdit_, &QPlainTextEdit::textChanged, this, [this] {
        todoEditor* e = editor();
        // showingSource_ is set while render() replaces the text, so that this handler does not
        // take the replacement for typing.
        if (!e || e->mode != kSource || showingSource_) return;
        // Compared with what the editor was given, not with toPlainText(): looking is not editing.
        const QString held = sourceHeld(*sourceEdit_->document());
        if (held == sourceHeld_) return;
        // Carries the edit over to the source that was loaded, using the widget's text before and
        // after it, instead of taking the widget's text as the new source.
        const std::string t = ss(spliceSourceEdit(qs(sourceFor_), sourceHeld_, held));
        sourceHeld_ = held;
        // Recording the new source as already shown keeps render() from calling setPlainText()
        // after each key press, which would lose the cursor position and the undo history.
        sourceFor_ = t;
        if (e->raw == t) return;
        e->raw = t;
        e->dirty = true;
        ctx_.invalidate();
    });
    col->addWidget(sourceEdit_, 1);

    error_ = new MessageLine(this, 13, Role::Danger);
    error_->setObjectName(QStringLiteral("editor-error"));
    col->addWidget(error_);

    confirm_ = new QWidget(this);
    confirm_->setObjectName(QStringLiteral("discard-question"));
    auto* confirmRow = new QHBoxLayout(confirm_);
    confirmRow->setContentsMargins(0, 0, 0, 0);
    confirmRow->setSpacing(10);
    confirmText_ = new MessageLine(confirm_, 13, Role::Text);
    keep_ = button(confirm_, "keep-editing");
    discard_ = button(confirm_, "discard");
    connect(keep_, &QPushButton::clicked, this, [this] {
        if (todoEditor* e = editor()) e->confirmDiscard = false;
        ctx_.invalidate();
    });
    connect(discard_, &QPushButton::clicked, this, [this] {
        if (todoEditor* e = editor()) e->discard();
        ctx_.invalidate();
    });
    confirmRow->addWidget(confirmText_, 1);
    confirmRow->addWidget(keep_);
    confirmRow->addWidget(discard_);
    col->addWidget(confirm_);

    actions_ = new QWidget(this);
    actions_->setObjectName(QStringLiteral("editor-actions"));
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(10);
    cancel_ = button(actions_, "cancel");
    save_ = button(actions_, "save-todo");
    save_->setDefault(false);
    actionRow->addStretch(1);
    actionRow->addWidget(cancel_);
    actionRow->addWidget(save_);
    // Shared by the button and the shortcut, so both take the same path. The draft pointer is not
    // used after save(), which may have removed the draft.
    auto save = [this] {
        if (todoEditor* e = editor()) e->save();  // may end the editor
        ctx_.invalidate();
    };
    auto cancel = [this] {
        if (todoEditor* e = editor()) e->cancel();
        ctx_.invalidate();
    };
    connect(save_, &QPushButton::clicked, this, save);
    connect(cancel_, &QPushButton::clicked, this, cancel);
    col->addWidget(actions_);

    // Command+S on macOS (Qt maps Ctrl to Command there), Ctrl+S elsewhere; Escape without modifiers.
    auto* saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    // The shortcut works while the focus is in this view or one of its children, so the same keys
    // stay free elsewhere in the window. Escape gets the same limit.
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, save);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, cancel);
}

EditorView::~EditorView() {
    // The document is shared with the editor state; detach it (unheard) before the text edit goes.
    disconnect(rich_, nullptr, this, nullptr);
    // doc_ is released before QWidget deletes the child widgets. With an empty document of its
    // own, which it also deletes, rich_ no longer points at the shared one by then.
    rich_->setDocument(new QTextDocument(rich_));
}

// Gives null when there is no draft, or when the state now holds a draft with another document.
// The handlers ask again at each event, so a view left over from an earlier draft cannot write
// into its successor.
todoEditor* EditorView::editor() {
    auto& e = state().todos.editor;
    return e && e->doc == doc_ ? &*e : nullptr;
}

void EditorView::applyFormat(const char* which) {
    todoEditor* e = editor();
    if (!e) return;
    const std::string w = which;
    if (w == "bold") {
        QTextCharFormat f;
        // The state at the cursor decides the direction: bold or heavier turns to normal, anything
        // lighter to bold.
        f.setFontWeight(rich_->fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
        // Merging changes the weight alone and leaves the other character properties; with no
        // selection it applies to what is typed next.
        rich_->mergeCurrentCharFormat(f);
    } else if (w == "italic") {
        QTextCharFormat f;
        f.setFontItalic(!rich_->fontItalic());
        rich_->mergeCurrentCharFormat(f);
    } else if (w == "list") {
        toggleList(rich_->textCursor());
    } else {
        toggleCode(rich_->textCursor());
    }
    // Marked here as well as in the textChanged handler, because a format chosen without a
    // selection need not change the document.
    e->richChanged = true;
    e->dirty = true;
    rich_->setFocus();
    ctx_.invalidate();
}

void EditorView::restyle(const Theme& t) {
    for (Text* x :
         std::initializer_list<Text*>{heading_, subtitle_, detailsLabel_, sourceNotice_, error_, confirmText_})
        x->restyle(t);
    // Setting a style sheet makes Qt restyle the view and its children, so it is done when the
    // dark flag changes and skipped otherwise.
    if (styledDark_ == static_cast<int>(t.dark)) return;
    styledDark_ = t.dark;
    const QString r = QString::number(t.radius);
    setStyleSheet(
        QStringLiteral("QPlainTextEdit,QTextEdit{background:%1;border:1px solid %2;border-radius:%3px;"
                       "padding:4px 6px;selection-background-color:%4;}"
                       "QPlainTextEdit:focus,QTextEdit:focus{border-color:%5;}"
                       "QPushButton#save-todo{background:%5;color:%1;border-color:%5;font-weight:bold;}")
            .arg(css(t.background), css(t.border), r, css(t.accentAlpha(0.25)), css(t.accent)));
}

// Does nothing once the draft has gone or been replaced. Otherwise it may run after each key
// press, so fields are written just where they differ from the draft.
void EditorView::render() {
    todoEditor* e = editor();
    if (!e) return;
    restyle(theme());

    setTextIfChanged(heading_, qs(e->id.empty() ? locales::QuickTodo() : locales::EditTodo()));
    setTextIfChanged(subtitle_, qs(locales::EditorSubtitle()));
    setPlain(title_, e->title);
    setAccessibleNameIfChanged(title_, qs(locales::TodoTitle()));
    if (title_->placeholderText() != qs(locales::TodoTitlePlaceholder()))
        title_->setPlaceholderText(qs(locales::TodoTitlePlaceholder()));
    setInput(project_, e->project, qs(locales::ProjectPathOptional()), qs(locales::TodoProject()));
    setInput(tags_, e->tags, qs(locales::TagsSeparatedByCommas()), qs(locales::TodoTags()));
    renderSuggestions(*e);

    setTextIfChanged(detailsLabel_, qs(locales::DetailsOptional()));
    setButton(formatted_, qs(locales::Formatted()));
    setButton(source_, qs(locales::MarkdownSource()));
    const bool rich = e->mode == kFormatted;
    setVisibleIfChanged(toolbar_, rich);
    setVisibleIfChanged(rich_, rich);
    setVisibleIfChanged(sourceEdit_, !rich);
    setButton(bold_, qs(locales::Bold()));
    setButton(italic_, qs(locales::Italic()));
    setButton(list_, qs(locales::List()));
    setButton(code_, qs(locales::Code()));
    setAccessibleNameIfChanged(rich_, qs(locales::TodoDetailsLabel()));
    if (rich_->placeholderText() != qs(locales::DetailsPlaceholder()))
        rich_->setPlaceholderText(qs(locales::DetailsPlaceholder()));
    // A changed count means the document was filled anew, so the cursor goes to the end. Comparing
    // counts does this once for each change and leaves the cursor alone on other redraws.
    if (imports_ != e->imports) {
        imports_ = e->imports;
        QTextCursor end(doc_.get());
        end.movePosition(QTextCursor::End);
        rich_->setTextCursor(end);
    }
    // Loads the source when it differs from what was last shown, for example after a switch of
    // mode. The user's own typing does not get here, as the handler has already updated
    // sourceFor_.
    if (!rich && e->raw != sourceFor_) {
        showingSource_ = true;
        sourceEdit_->setPlainText(qs(e->raw));
        showingSource_ = false;
        sourceFor_ = e->raw;
        // Reads the text back from the widget's document, so that the next edit is compared with
        // what the widget really holds and not with the string it was given.
        sourceHeld_ = sourceHeld(*sourceEdit_->document());
    }
    sourceNotice_->setMessage(e->sourceNotice ? qs(locales::DetailsKeptAsSource()) : QString());
    setAccessibleNameIfChanged(sourceEdit_, qs(locales::MarkdownDetails()));

    error_->setMessage(qs(e->err));

    // The question takes the place of the action row, and the keyboard focus goes with it and back.
    const bool asking = e->confirmDiscard && confirm_->isHidden(),
               answered = !e->confirmDiscard && !confirm_->isHidden();
    // The two focus flags above depend on whether the question was showing before this redraw, so
    // they must be worked out before this line changes it.
    setVisibleIfChanged(confirm_, e->confirmDiscard);
    setVisibleIfChanged(actions_, !e->confirmDiscard);
    confirmText_->setMessage(e->confirmDiscard ? qs(locales::DiscardThisUnsavedDraft()) : QString());
    if (asking && isVisible()) keep_->setFocus(Qt::OtherFocusReason);
    if (answered && isVisible()) title_->setFocus(Qt::OtherFocusReason);
    setButton(keep_, qs(locales::KeepEditing()));
    setButton(discard_, qs(locales::Discard()));
    setButton(cancel_, qs(locales::Cancel()));
    setButton(save_, qs(locales::SaveTodo()));

    // Happens once in the view's life, at the first redraw where it is visible; later redraws
    // leave the focus where the user put it.
    if (!focused_ && isVisible()) {
        focused_ = true;
        title_->setFocus(Qt::OtherFocusReason);
        title_->moveCursor(QTextCursor::End);
    }
}

// Keeps one button for each suggested tag and reuses it between redraws, so that typing in the
// tags field does not rebuild the row. Buttons for tags that no longer match go first, then new
// ones are made and the order is settled.
void EditorView::renderSuggestions(const todoEditor& e) {
    const std::vector<std::string> tags = e.matchingTags();
    bool changed = false;
    for (auto it = suggest_.begin(); it != suggest_.end();) {
        if (std::find(tags.begin(), tags.end(), it->first) == tags.end()) {
            it->second->hide();
            // The button lives on until the event loop deletes it; without a name it is passed
            // over by FlowRow::place(). Deletion is deferred because the redraw may stem from this
            // very button's click.
            it->second->setObjectName(QString());
            it->second->deleteLater();
            it = suggest_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    std::vector<QWidget*> order;
    for (const std::string& tag : tags) {
        // A reference into the map: a tag not seen before gets a null entry, and the button
        // assigned below is stored there directly.
        QPushButton*& b = suggest_[tag];
        if (!b) {
            b = new QPushButton(suggestions_);
            b->setObjectName(qs("suggest-" + tag));
            b->setMaximumWidth(160);
            b->setToolTip(qs(tag));
            // Leaves 30 of the 160 pixels for the button's own frame and padding. The tooltip
            // carries the full tag when the label is cut.
            b->setText(b->fontMetrics().elidedText(qs("#" + tag), Qt::ElideRight, 160 - 30));
            connect(b, &QPushButton::clicked, this, [this, tag] {
                if (todoEditor* ed = editor()) ed->selectTag(tag);
                tags_->setFocus();
                ctx_.invalidate();
            });
            // A child added to a parent that is already visible stays hidden until it is shown,
            // and place() skips hidden widgets.
            b->show();
            changed = true;
        }
        setAccessibleNameIfChanged(b, qs(locales::AddTag() + tag));
        order.push_back(b);
    }
    auto* flow = static_cast<FlowRow*>(suggestions_);
    setVisibleIfChanged(suggestions_, !tags.empty());
    if (changed || order != suggestOrder_) {
        suggestOrder_ = order;
        // raise() moves a widget to the end of its parent's child list, so raising them one after
        // another leaves the list in the wanted order.
        for (QWidget* w : order) w->raise();  // the row lays its children out in stacking order
        flow->relayout();
        chainFocus(suggestions_, order);
    }
}

FlowRow::FlowRow(QWidget* parent, int gap) : QWidget(parent), gap_(gap) {
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

// Walks the children from left to right and returns the height used; with apply false it just
// measures. In a width of 300 with a gap of 5, items 120, 100 and 90 wide and 24 high start at 0
// and 125, and the third would end at 230 + 90 = 320, so it wraps to y = 29 and the result is 53.
int FlowRow::place(int width, bool apply) const {
    int x = 0, y = 0, lineH = 0;
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // isHidden() asks about the widget itself, so the row can be measured before its window is
        // shown, when isVisible() would still be false.
        if (!w || w->isHidden() || w->objectName().isEmpty()) continue;
        const QSize s = w->sizeHint().boundedTo(w->maximumSize());
        // The first item of a line is placed even if it is wider than the row; without the test
        // for x it would wrap and leave an empty line.
        if (x > 0 && x + s.width() > width) {
            x = 0;
            y += lineH + gap_;
            lineH = 0;
        }
        if (apply) w->setGeometry(x, y, s.width(), s.height());
        x += s.width() + gap_;
        lineH = std::max(lineH, s.height());
    }
    return y + lineH;
}

int FlowRow::heightForWidth(int width) const {
    return place(width, false);
}
QSize FlowRow::sizeHint() const {
    // The height depends on the width, so the hint uses the present width, or 300 pixels while
    // that is still zero.
    return {width() > 0 ? width() : 300, place(width() > 0 ? width() : 300, false)};
}
QSize FlowRow::minimumSizeHint() const {
    // A minimum of zero lets the row shrink with the window instead of holding it open.
    return {0, 0};
}

// updateGeometry() tells the parent layout that the height may differ. The children are placed at
// once as well, since no resize event follows if the row keeps its size.
void FlowRow::relayout() {
    updateGeometry();
    place(width(), true);
}

void FlowRow::resizeEvent(QResizeEvent*) {
    place(width(), true);
}

}  // namespace tavrick::gui
