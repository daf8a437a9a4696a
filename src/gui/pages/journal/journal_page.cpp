/*
 * Builds the Journal page once and then redraws it from the shared application state. Signal
 * handlers write what the user did into state().journal, call reset() or refresh() when the
 * filters or the page size change, and end in invalidate(); render() copies the state back into
 * the widgets. Between renders the finished cards are kept in items_ with their origins in
 * madeFrom_, two parallel vectors that must keep the same length and order. A card is reused when
 * its entry's ID and field hash still match.
 */
#include "gui/pages/journal/journal_page.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/pages/journal/detail_pane.h"
#include "gui/pages/journal/entry_list.h"
#include "gui/widgets/activity_strip.h"
#include "gui/widgets/language.h"
#include "gui/widgets/page_header.h"
#include "locales/locale.h"
#include "locales/messages.h"

namespace tavrick::gui {

namespace {

// The first choice is the same constant that journalState starts with and that Clear writes back,
// so the unfiltered state is one of the selectable values.
const std::vector<std::string> kKinds = {kAllEvents, "milestone", "release", "deployment",
                                         "migration", "decision", "blocker"};

// The fields of an entry that its card shows (the heading and selection are decided per render).
std::size_t fieldsHash(const journal::Entry& e) {
    const std::hash<std::string_view> hash;
    std::size_t h = 0;
    // Multiplying after each XOR makes the result depend on the order of the texts, and adding the
    // length makes an empty text count as a step too.
    auto mix = [&](std::string_view text) { h = (h ^ hash(text)) * 0x100000001b3ULL + text.size(); };
    // A field newly shown on the card has to be added here, or a reused card would go on showing
    // its old text.
    for (const std::string* f : {&e.ID, &e.OccurredAt, &e.Timezone, &e.Kind, &e.Summary}) mix(*f);
    // An empty step marks where the fixed fields end and the variable number of tags begins.
    mix({});
    for (const std::string& tag : e.Tags) mix(tag);
    return h;
}

}  // namespace

// Creates and wires the widgets but gives them no wording: labels and accessible names are set in
// render(), so a language change needs no rebuilding. The widgets are children of the page, which
// deletes them.
JournalPage::JournalPage(QWidget* parent, viewContext ctx) : Page(parent, std::move(ctx)) {
    setObjectName(QStringLiteral("page-journal"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(18);

    const pageHeader header = newPageHeader(this);
    title_ = header.title;
    subtitle_ = header.subtitle;
    refresh_ = new QPushButton(this);
    refresh_->setObjectName(QStringLiteral("refresh"));
    connect(refresh_, &QPushButton::clicked, this, [this] {
        state().refresh();
        invalidate();
    });
    header.row->addWidget(refresh_, 0, Qt::AlignVCenter);
    col->addLayout(header.row);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(10);
    search_ = newSearchField(this, QStringLiteral("search"));
    // textChanged also fires when code sets the text. The comparison with the state stops a render
    // that fills this field from resetting the page and asking for yet another render.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const std::string q = ss(text);
        if (q == state().journal.query) return;  // set by render
        state().journal.query = q;
        state().reset();
        invalidate();
    });
    // The selector works on the state's kind through this pointer, so the callback only has to
    // reload; the state must outlive the page.
    kind_ = new ValueSelect(this, &ctx_.state.journal.kind, kKinds, kindLabel, [this] {
        state().reset();
        invalidate();
    });
    kind_->setObjectName(QStringLiteral("kind"));
    kind_->setFixedWidth(155);
    filters->addWidget(search_, 1);
    filters->addWidget(kind_);
    col->addLayout(filters);

    auto* dates = new QHBoxLayout;
    dates->setSpacing(10);
    dates_ = new Text(this, 12, false, Role::Muted);
    since_ = new QLineEdit(this);
    since_->setObjectName(QStringLiteral("since"));
    since_->setFixedWidth(170);
    until_ = new QLineEdit(this);
    until_->setObjectName(QStringLiteral("until"));
    until_->setFixedWidth(170);
    // Typing a date only stores it. The reload waits for Return or Apply, so a half-typed date
    // such as "2024-0" does not start one.
    connect(since_, &QLineEdit::textChanged, this, [this](const QString& t) { state().journal.since = ss(t); });
    connect(until_, &QLineEdit::textChanged, this, [this](const QString& t) { state().journal.until = ss(t); });
    auto reload = [this] {
        state().reset();
        invalidate();
    };
    connect(since_, &QLineEdit::returnPressed, this, reload);
    connect(until_, &QLineEdit::returnPressed, this, reload);
    apply_ = new QPushButton(this);
    apply_->setObjectName(QStringLiteral("apply"));
    connect(apply_, &QPushButton::clicked, this, reload);
    clear_ = new QPushButton(this);
    clear_->setObjectName(QStringLiteral("clear"));
    // State is emptied first and the fields follow in render(); by then the search handler finds
    // equal text and does nothing. The selected entry is left as it is.
    connect(clear_, &QPushButton::clicked, this, [this] {
        app& a = state();
        a.journal.query.clear();
        a.journal.since.clear();
        a.journal.until.clear();
        a.journal.kind = kAllEvents;
        a.journal.limit = kPageSize;
        a.todos.limit = kPageSize;
        a.refresh();
        invalidate();
    });
    dates->addWidget(dates_, 0, Qt::AlignVCenter);
    dates->addWidget(since_);
    dates->addWidget(until_);
    dates->addWidget(apply_);
    dates->addWidget(clear_);
    dates->addStretch(1);
    col->addLayout(dates);

    error_ = new MessageLine(this, 13, Role::Danger);
    error_->setObjectName(QStringLiteral("error"));
    col->addWidget(error_);

    strip_ = new ActivityStrip(this);
    // chooseDay() calls reset() itself, so only the redraw is left to do here. Choosing the day
    // that already is the whole range clears both dates again.
    strip_->onChoose = [this](const core::CivilDate& day) {
        state().chooseDay(day);
        invalidate();
    };
    // A failed setFolded() leaves its message in the strip's own err, apart from the page's error
    // line, and the redraw follows either way.
    strip_->onFold = [this](bool folded) {
        activityStrip& s = state().journal.strip;
        if (auto st = s.setFolded(folded); !st) s.err = st.error().message();
        invalidate();
    };
    col->addWidget(strip_);

    auto* body = new QHBoxLayout;
    body->setSpacing(22);
    auto* listCol = new QVBoxLayout;
    listCol->setSpacing(10);
    count_ = new Text(this, 12, false, Role::Muted);
    count_->setObjectName(QStringLiteral("count"));
    list_ = new EntryList(this);
    list_->setObjectName(QStringLiteral("entry-list"));
    list_->onSelect = [this](const std::string& id) {
        state().journal.selected = id;
        invalidate();
    };
    // Each press adds a page to the limit: 100 becomes 200, then 300.
    list_->onLoadMore = [this] {
        state().journal.limit += kPageSize;
        state().refresh();
        invalidate();
    };
    listCol->addWidget(count_);
    listCol->addWidget(list_, 1);
    detail_ = new DetailPane(this, ctx_);
    detail_->setObjectName(QStringLiteral("detail"));
    auto* listBox = new QWidget(this);
    listBox->setLayout(listCol);
    listCol->setContentsMargins(0, 0, 0, 0);
    // With the width hint ignored and equal stretch below, the list and the detail pane share the
    // width evenly, however wide their contents would like to be.
    listBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    body->addWidget(listBox, 1);
    body->addWidget(detail_, 1);
    col->addLayout(body, 1);
}

void JournalPage::render() {
    const app& a = state();
    const Theme& t = theme();
    for (Text* x : std::initializer_list<Text*>{title_, subtitle_, dates_, error_, count_}) x->restyle(t);
    list_->restyle(t);

    setTextIfChanged(title_, qs(locales::Journal()));
    setTextIfChanged(subtitle_, qs(locales::JournalSubtitle()));
    setButton(refresh_, qs(locales::Refresh()));
    setField(search_, a.journal.query, qs(locales::SearchSummariesAndDetails()), qs(locales::SearchEntries()));
    nameClearButton(search_, qs(locales::ClearSearch()));
    kind_->render();
    setAccessibleNameIfChanged(kind_, qs(locales::EventType()));
    setTextIfChanged(dates_, qs(locales::Dates()));
    setField(since_, a.journal.since, qs(locales::FromYyyyMmDd()), qs(locales::FromDate()));
    setField(until_, a.journal.until, qs(locales::ToYyyyMmDd()), qs(locales::ToDate()));
    setButton(apply_, qs(locales::Apply()));
    setButton(clear_, qs(locales::Clear()));

    error_->setMessage(qs(a.err));
    strip_->render(a.journal.strip, a.journal.chosenDay(), locales::current());
    // While a search runs the previous list stays; the count line says so quietly.
    setTextIfChanged(count_, qs(a.reads.working(readKind::list, "journal") ? locales::Searching()
                                            : locales::EntryCount(static_cast<int64_t>(a.journal.entries.size()))));

    // Cards hold translated kind labels and day texts, which the field hash does not cover, so a
    // new language drops them all. Both vectors are cleared together to stay parallel.
    if (madeIn_ != locales::current()) {
        madeIn_ = locales::current();
        items_.clear();
        madeFrom_.clear();
    }
    std::vector<cardItem> items;
    std::vector<madeFrom> from;
    items.reserve(a.journal.entries.size());
    // Room for every entry is needed for correctness here: lastDay points into an element of from
    // across iterations, and a reallocation would leave it dangling.
    from.reserve(a.journal.entries.size());
    TimeFormatter times;
    std::vector<std::pair<std::string, QString>> kinds;  // a long list repeats a few kinds
    std::size_t at = 0;  // the walk through the last render's cards
    const std::string* lastDay = nullptr;
    for (const journal::Entry& e : a.journal.entries) {
        const std::size_t fields = fieldsHash(e);
        // The entry's card of the last render, when it stands next (or a few further: entries went).
        std::size_t k = at;
        while (k < items_.size() && k < at + 8 && !(madeFrom_[k].fields == fields && items_[k].id == e.ID)) ++k;
        // On a miss, at stays put, so new entries do not use up old cards. With old cards A B C D
        // and entries X A C D, X is built, A matches at 0, C at 2 and D at 3. If eight or more old
        // cards in a row are gone, the window misses and the later cards are built afresh, which
        // costs time but not correctness.
        if (k < items_.size() && k < at + 8) {
            // The moved-from slot is not visited again, because the next search starts behind it.
            items.push_back(std::move(items_[k]));
            from.push_back(std::move(madeFrom_[k]));
            at = k + 1;
        } else {
            const auto shown = times(e);
            madeFrom m;
            m.fields = fields;
            // The day is copied because madeFrom_ outlives this render's formatter.
            m.day = *shown.day;
            m.dayText = qs(m.day);
            cardItem it;
            it.id = e.ID;
            auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto& p) { return p.first == e.Kind; });
            if (kind == kinds.end()) kind = kinds.emplace(kinds.end(), e.Kind, qs(kindLabel(e.Kind)));
            it.kind = kind->second;
            // An entry without a time of day shows its day in that place.
            it.time = shown.hm.empty() ? m.dayText : qs(shown.hm);
            it.summary = qs(e.Summary);
            it.tags = tagLine(e.Tags);
            items.push_back(std::move(it));
            from.push_back(std::move(m));
        }
        cardItem& it = items.back();
        const std::string& day = from.back().day;
        // Set on reused cards as well, since a neighbour may have come or gone: entries on days 5,
        // 5, 4 get a heading, none, a heading.
        it.heading = !lastDay || day != *lastDay ? from.back().dayText : QString();
        lastDay = &day;
        it.selected = e.ID == a.journal.selected;
    }
    // While a read runs the list it answers is not known yet: Load more stays as it was (a press
    // raises the limit at once, and hiding the button would take the keyboard focus out of the list).
    const bool more = a.reads.working(readKind::list, "journal") ? list_->loadMoreShown()
                                  : static_cast<int>(a.journal.entries.size()) >= a.journal.limit && !a.journal.entries.empty();
    // A full page is taken as a sign of more: at limit 100, 100 entries show the button and 99
    // hide it. This call has to come before the moves below, which empty items.
    list_->render(items, more,
                  qs(locales::LoadMore()), qs(locales::RoomForYourNextMilestone()),
                  qs(locales::JournalEmptyDescription()));
    items_ = std::move(items);
    madeFrom_ = std::move(from);
    detail_->render();
}

}  // namespace tavrick::gui
