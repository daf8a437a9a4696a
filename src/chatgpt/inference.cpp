// The model catalog and report generation over the Responses event stream.
#include <cstring>

#include "chatgpt/client.h"
#include "chatgpt/json_util.h"
#include "chatgpt/report.h"
#include "core/text.h"

namespace tavrick::chatgpt {

namespace {

// Limits the bytes of all text deltas in one stream together: exactly 2097152 pass, one more
// fails.
constexpr std::size_t kMaxOutput = 2097152;
constexpr std::size_t kMaxLine = 2097152;
constexpr std::size_t kCatalogLimit = 2097152;
constexpr std::size_t kUnexpectedAnswerLimit = 131072;

// The event being collected and the running state of one stream.
struct StreamState {
    // One entry per "data:" line of the current event; dispatch() empties it, while total and
    // completed last for the whole stream.
    std::vector<std::string> data;
    std::size_t total = 0;
    bool completed = false;
};

// Acts on the collected event, at a blank line and again when the stream ends; with nothing
// collected it does nothing. The field types are checked before the event type is looked at, so a
// malformed field fails even an event that would be ignored. Unknown types pass without effect.
core::Status dispatch(StreamState& st, const std::string& requestID, const OnText& onText) {
    if (st.data.empty()) return core::ok();
    std::string payload;
    for (std::size_t i = 0; i < st.data.size(); ++i) {
        if (i) payload += '\n';
        payload += st.data[i];
    }
    st.data.clear();
    // This marker is not JSON, so it must be caught before parsing. It does not count as
    // completion.
    if (payload == "[DONE]") return core::ok();

    const core::Error invalid("invalid Responses event");
    auto ev = parseJSON(payload);
    if (!ev || !(ev->is_object() || ev->is_null())) return invalid;
    std::string type, delta, code, status, failedCode;
    if (!readText(*ev, "type", type) || !readText(*ev, "delta", delta) || !readText(*ev, "code", code)) {
        return invalid;
    }
    // The nested object may be absent or null, which leaves status and failedCode empty.
    if (const json* resp = field(*ev, "response"); resp && !resp->is_null()) {
        if (!resp->is_object() || !readText(*resp, "status", status)) return invalid;
        if (const json* err = field(*resp, "error"); err && !err->is_null()) {
            if (!err->is_object() || !readText(*err, "code", failedCode)) return invalid;
        }
    }

    if (type == "response.output_text.delta") {
        // Counted before the text is handed on, so the delta that crosses the limit never reaches
        // onText: 2097150 bytes so far plus 3 fails.
        st.total += delta.size();
        if (st.total > kMaxOutput) return core::Error("recap output exceeded 2 MiB");
        if (onText) onText(delta);
    } else if (type == "response.completed") {
        // The event's type alone is not enough; the nested status must agree.
        if (status != "completed") return core::Error("generation did not complete");
        st.completed = true;
    } else if (type == "response.incomplete") {
        return core::Error("generation incomplete; draft retained");
    } else if (type == "response.failed") {
        // This event carries its code under response.error, the "error" event below at the top
        // level.
        return serviceError(failedCode, 0, requestID);
    } else if (type == "error") {
        return serviceError(code, 0, requestID);
    }
    return core::ok();
}

}  // namespace

// Cuts the body into lines and passes each finished event to dispatch(). Success needs a completed
// event, after which the rest of the body is left unread. On an error, text already given to
// onText is not taken back.
core::Status consumeStream(http::Response& body, const std::string& requestID, const OnText& onText) {
    StreamState st;
    // Lines are cut from buf[start..); it grows from 4 KiB only as far as the longest line needs.
    std::string buf;
    buf.reserve(4096);
    // start is the first byte of the current line, and the bytes from there up to scanned are
    // known to hold no newline. A long line arriving in pieces is thus searched only once.
    std::size_t start = 0, scanned = 0;
    bool eof = false, readFailed = false;

    // Returns nullopt to carry on, or the status that ends the stream. Fields other than "data:"
    // are skipped.
    auto handle = [&](std::string_view line) -> std::optional<core::Status> {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            if (auto s = dispatch(st, requestID, onText); !s) return s;
            if (st.completed) return core::ok();
        } else if (line.starts_with("data:")) {
            line.remove_prefix(5);
            // Only one space belongs to the field syntax: "data:  x" yields " x".
            if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            st.data.emplace_back(line);
        }
        return std::nullopt;
    };

    for (;;) {
        std::size_t nl = buf.find('\n', scanned);
        if (nl != std::string::npos) {
            std::string_view line(buf.data() + start, nl - start);
            if (line.size() > kMaxLine) {
                readFailed = true;
                break;
            }
            start = scanned = nl + 1;
            // line points into buf, which stays unchanged during the call; handle() copies what it
            // keeps.
            if (auto done = handle(line)) return *done;
            continue;
        }
        scanned = buf.size();
        // An unfinished line is measured too, or a stream without newlines would grow the buffer
        // without end.
        if (buf.size() - start > kMaxLine) {
            readFailed = true;
            break;
        }
        if (eof) break;
        // Handled lines are dropped only when no full line is left, so the remainder moves once
        // per read rather than once per line. With 100 bytes and start at 60, 40 remain and
        // scanned becomes 40.
        if (start > 0) {
            buf.erase(0, start);
            scanned -= start;
            start = 0;
        }
        // Append what one read brings: the buffer only grows by what arrived.
        char chunk[16384];
        // At most kMaxLine bytes are left at this point, so at least 2 are requested. A request
        // for 0 would return 0 and look like the end of the body.
        auto n = body.read(chunk, std::min(sizeof chunk, kMaxLine + 2 - buf.size()));
        if (!n) {
            readFailed = true;
            break;
        }
        buf.append(chunk, *n);
        if (*n == 0) eof = true;
    }
    if (readFailed) return core::Error("generation stream interrupted");
    // The last line may lack its newline and the last event its blank line; both are still
    // processed, so a completed event at the very end counts.
    if (start < buf.size()) {
        if (auto done = handle(std::string_view(buf).substr(start))) return *done;
    }
    if (auto s = dispatch(st, requestID, onText); !s) return s;
    if (st.completed) return core::ok();
    return core::Error("generation stream ended before completion; draft retained");
}

// The text the model receives as its input. The ordered JSON type keeps the keys in the order they
// are set here.
std::string sourcePayload(const journal::Recap& recap) {
    ojson sources = ojson::array();
    for (const auto& s : recap.Sources) {
        ojson o = ojson::object();
        o["Kind"] = s.Kind;
        // Over several days: the day the item belongs to (none for open todos, nor in a daily).
        if (!s.Day.empty()) o["Day"] = s.Day;
        o["Title"] = s.Title;
        o["Details"] = s.Details;
        o["Project"] = s.Project;
        o["Status"] = s.Status;
        // Source items always carry the list read from their stored array, so an empty one is [].
        o["Tags"] = ojson(s.Tags);
        sources.push_back(std::move(o));
    }
    ojson doc = ojson::object();
    if (recap.isRange()) {
        doc["FirstDate"] = recap.FirstDate;
        doc["LastDate"] = recap.Date;
    } else {
        doc["Date"] = recap.Date;
    }
    doc["Timezone"] = recap.Timezone;
    doc["Sources"] = std::move(sources);
    return encodeCompact(doc);
}

// Keeps the catalog's order, since Generate takes the first entry when the recap names no model.
core::Result<std::vector<Model>> Client::Models(const core::Context& ctx, const std::string& token) {
    auto answer = request(ctx, "GET", cfg_.api + "/models", token);
    if (!answer) return answer.error();
    http::Response& r = **answer;
    if (r.status() != 200) return responseError(r);

    const core::Error invalid("invalid model catalog");
    // A catalog longer than the limit is cut off, and the incomplete JSON then fails to parse
    // below.
    auto body = http::readUpTo(r, kCatalogLimit);
    if (!body) return invalid;
    auto doc = parseJSON(*body);
    if (!doc || !(doc->is_object() || doc->is_null())) return invalid;
    std::vector<Model> offered;
    if (const json* list = field(*doc, "models"); list && !list->is_null()) {
        if (!list->is_array()) return invalid;
        for (const auto& item : *list) {
            // A null entry is skipped, but any other entry that is not an object rejects the whole
            // catalog.
            if (item.is_null()) continue;
            if (!item.is_object()) return invalid;
            Model m;
            if (!readText(item, "slug", m.Slug) || !readText(item, "display_name", m.Name) ||
                !readText(item, "visibility", m.Visibility)) {
                return invalid;
            }
            if (m.Visibility != "list" || m.Slug.empty()) continue;
            if (m.Name.empty()) m.Name = m.Slug;
            offered.push_back(std::move(m));
        }
    }
    // A successful result is therefore never empty, and Generate relies on this when it calls
    // front().
    if (offered.empty()) return core::Error("no models are available to this ChatGPT account");
    return offered;
}

// Checks what it can locally before asking for a token or the catalog, then sends the request and
// blocks until the stream ends. Failures carry an empty model until one is chosen, and its slug
// afterwards.
Generation Client::Generate(const core::Context& ctx, const OnModels& onModels, const OnText& onText,
                            const journal::Recap& recap) {
    auto fail = [](core::Error e, std::string model = {}) { return Generation{std::move(model), std::move(e)}; };
    if (recap.Sources.empty()) return fail(core::Error("select at least one source"));
    std::string instructions = instructionsFor(recap);
    if (instructions.empty()) return fail(core::Error("unsupported recap language"));
    std::string payload = sourcePayload(recap);
    // Measured after escaping, so an "&" in a source counts as 6 bytes. The size is that of the
    // inner document, not of the request built around it.
    if (payload.size() > kMaxPayload) {
        return fail(core::Error("selected content exceeds 256 KiB; select fewer sources"));
    }

    auto token = Access(ctx);
    if (!token) return fail(token.error());
    auto models = Models(ctx, *token);
    if (!models) return fail(models.error());
    // Runs before the choice below, so the caller gets the current list even when the recap's
    // model is missing from it.
    if (onModels) onModels(*models);

    std::string slug;
    if (recap.Model.empty()) {
        slug = models->front().Slug;
    } else {
        for (const auto& m : *models) {
            if (m.Slug == recap.Model) slug = m.Slug;
        }
        if (slug.empty()) {
            return fail(core::Error("selected model is no longer available; choose an available model"));
        }
    }

    ojson input = ojson::array();
    ojson message = ojson::object();
    // The sources travel as a string that itself holds JSON, so encoding the body escapes the
    // payload's quotes and backslashes again.
    message["content"] = payload;
    message["role"] = "user";
    input.push_back(std::move(message));
    ojson body = ojson::object();
    body["input"] = std::move(input);
    body["instructions"] = std::move(instructions);
    body["model"] = slug;
    body["store"] = false;
    body["stream"] = true;

    auto answer = request(ctx, "POST", cfg_.api + "/responses", *token, encodeCompact(body));
    if (!answer) return fail(answer.error(), slug);
    http::Response& r = **answer;
    if (r.status() != 200) return fail(responseError(r), slug);

    std::string contentType = r.header("Content-Type");
    // A missing content type is let through to the stream reader, and the prefix test allows
    // parameters such as a charset.
    if (!contentType.empty() && !contentType.starts_with("text/event-stream")) {
        std::string fields;
        if (auto text = http::readUpTo(r, kUnexpectedAnswerLimit); text) {
            if (auto doc = parseJSON(*text); doc && doc->is_object()) {
                for (auto it = doc->begin(); it != doc->end(); ++it) {
                    if (!fields.empty()) fields += ' ';
                    // Only the names of the top-level fields go into the message, not their
                    // values.
                    fields += safeCode(it.key());
                }
            }
        }
        return fail(core::Error("expected a Responses event stream (HTTP " + std::to_string(r.status()) +
                                ", content type " + core::quote(contentType) + ", fields [" + fields + "])"),
                    slug);
    }
    return Generation{slug, consumeStream(r, r.header("x-request-id"), onText)};
}

}  // namespace tavrick::chatgpt
