// The Recaps page's commands on the application state: history and sources, the discard question,
// generation through aiAction with the draft streamed in on the UI thread, saving and copying.
#include <string>
#include <utility>

#include "chatgpt/client.h"
#include "core/text.h"
#include "gui/app.h"
#include "journal/recap_outline.h"
#include "journal/recap_span.h"
#include "locales/locale.h"
#include "locales/messages.h"

namespace tavrick::gui {

namespace {

// The form's date, range and zone errors in the UI language (the store's are English); anything else,
// a database's failure, as it is.
std::string formError(const core::Error& e, const recapState& r) {
    const std::string& m = e.message();
    if (m == "date must be YYYY-MM-DD") return locales::RecapDateFormat();
    if (m == "the first day must not be after the last") return locales::RecapDaysOrder();
    if (m == "a report covers at most 366 days") return locales::RecapSpanTooLong(journal::kMaxSpanDays);
    if (m == "recap timezone is required") return locales::RecapTimezoneRequired();
    if (m.starts_with("invalid timezone")) return locales::RecapTimezoneInvalid(core::trimSpace(r.timezone));
    return m;
}

}  // namespace

void app::refreshRecaps() {
    if (!recap.initialized) {
        recap.language = locales::current();
        recap.initialized = true;
        // The plan line and Generate should know about a connected account without a detour
        // through Settings: a quiet read, since opening a page is no ChatGPT action to wait for.
        readProfiles(*this);
    }
    if (!recap.loaded && recap.choices.empty() && !recap.dirty) loadRecapSources();
    // The history holds every recap with its snapshot of sources, which are parsed: read on the list
    // worker when there is one, like a search; the page keeps the history it shows meanwhile.
    reads.request<core::Result<std::vector<journal::Recap>>>(
        readKind::list, "recaps", true, [](journal::Store& s) { return s.Recaps(); },
        [this](core::Result<std::vector<journal::Recap>>& list) { showHistory(std::move(list)); });
}

void app::showHistory(core::Result<std::vector<journal::Recap>> list) {
    if (!list) {
        err = list.error().message();
        return;
    }
    recap.history = std::move(*list);
}

void app::loadRecapSources() {
    auto days = recapDays(recap);
    auto list = !days ? core::Result<std::vector<journal::RecapSource>>(days.error())
                : recap.span == kSpanDay
                    ? store->RecapSources(recap.date, recap.timezone, recap.tag, recap.includeOpen)
                    : store->RangeSources(days->first, days->second, recap.timezone, recap.tag, recap.includeOpen);
    if (!list) {
        err = formError(list.error(), recap);
        recap.loaded = false;
        return;
    }
    recap.choices.clear();
    recap.choices.reserve(list->size());
    for (auto& s : *list) recap.choices.push_back({std::move(s), true, false});
    ++recap.loads;
    recap.loaded = true;
    err.clear();
}

void app::changeRecap(std::function<void()> action) {
    if (ai.busy) return;
    if (recap.dirty) {
        recap.confirm = std::move(action);
        return;
    }
    action();
}

void app::discardRecapDraft() {
    // A parked action never runs under a running ChatGPT action: it would replace what that one reads.
    if (!recap.confirm || ai.busy) return;
    auto action = std::move(recap.confirm);
    recap.confirm = nullptr;
    recap.dirty = false;
    action();
}

void app::keepEditingRecap() { recap.confirm = nullptr; }

void app::newRecap() {
    changeRecap([this] {
        auto history = std::move(recap.history);
        recap = newRecapState();
        recap.history = std::move(history);
        loadRecapSources();
    });
}

void app::openRecap(const journal::Recap& r) {
    changeRecap([this, r] {
        recap.report = r;
        recap.dirty = false;
        recap.complete = true;
        recap.preview = true;
        recap.message.clear();
    });
}

void app::generateRecap() {
    if (!ai.client || ai.busy || !recap.loaded) return;
    journal::Recap draft = recapDraftOf(recap);
    if (draft.Sources.empty()) {
        err = locales::SelectRecapSources();
        return;
    }
    changeRecap([this, draft = std::move(draft)] {
        recap.report = draft;
        recap.complete = false;
        recap.preview = false;
        recap.message.clear();
        app* self = this;
        // The task keeps its own handle on the client and its own copy of the draft; everything it
        // learns reaches the state through post, in the order it happened.
        aiAction(*this, [self, client = ai.client, draft](const core::Context& ctx) -> aiOutcome {
            auto onModels = [self](const std::vector<chatgpt::Model>& models) {
                self->hooks.post([self, models] { self->recap.models = models; });
            };
            auto onText = [self](std::string_view delta) {
                self->hooks.post([self, piece = std::string(delta)] {
                    self->recap.report.Markdown += piece;
                    self->recap.dirty = true;
                });
            };
            chatgpt::Generation gen = client->Generate(ctx, onModels, onText, draft);
            auto profiles = client->Profiles(ctx);
            std::optional<core::Error> failure;
            if (!gen.status) failure = gen.status.error();
            const bool ok = gen.status.ok();
            return {[self, ok, model = gen.model, profiles = std::move(profiles)]() mutable {
                        if (profiles) {
                            self->ai.profiles = std::move(profiles->profiles);
                            self->ai.active = std::move(profiles->active);
                            self->ai.loaded = true;
                        }
                        recapState& r = self->recap;
                        r.report.Model = model;
                        if (ok && !core::trimSpace(r.report.Markdown).empty()) {
                            r.complete = true;
                            r.dirty = true;
                        }
                    },
                    failure};
        });
    });
}

void app::draftOutline() {
    if (ai.busy || !recap.loaded) return;
    journal::Recap draft = recapDraftOf(recap);
    if (draft.Sources.empty()) {
        err = locales::SelectRecapSources();
        return;
    }
    draft.Markdown = journal::outline(draft);
    draft.Model = journal::kOutlineModel;
    changeRecap([this, draft = std::move(draft)] {
        recap.report = draft;
        recap.complete = true;
        recap.dirty = true;
        recap.preview = false;
        recap.message.clear();
        err.clear();
    });
}

void app::saveRecap() {
    if (ai.busy || !recap.complete) return;
    auto saved = store->SaveRecap(recap.report);
    if (!saved) {
        err = saved.error().message();
        return;
    }
    recap.report = std::move(*saved);
    recap.dirty = false;
    recap.message = locales::Saved();
    err.clear();
    refreshRecaps();
}

void app::copyRecap() {
    if (hooks.copyText) hooks.copyText(recap.report.Markdown);
    recap.message = locales::Copied();
}

}  // namespace tavrick::gui
