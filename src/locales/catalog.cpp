/*
 * Compiles checked catalog texts into per-locale message tables and formats messages from them.
 * build parses each file, checks every pattern and formats those without arguments once, so that
 * later lookups only copy a string. format looks the key up in the wanted locale and then in the
 * source locale, and formatPattern runs ICU where arguments exist. The tables sit behind a shared
 * pointer to const data, so copies of a Catalog share them and readers need no lock.
 */
#include "locales/catalog.h"

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "locales/catalog_source.h"
#include "locales/embedded.h"

namespace tavrick::locales {

namespace {

// One compiled message. hasArgs picks the path in formatPattern: plain is returned when it is
// false, and pattern goes to ICU when it is true.
struct Message {
    icu::UnicodeString pattern;
    bool hasArgs = false;
    std::string plain;  // the formatted text of a pattern without arguments
};

// The messages of one locale. std::less<> lets the map be searched with a string_view without
// building a std::string.
struct LocaleMessages {
    std::string tag;
    icu::Locale locale;
    std::map<std::string, Message, std::less<>> messages;
};

}  // namespace

// tags and locales are filled in step, so the index source is valid for both. The separate list of
// tags lets Catalog::locales return a reference.
struct Catalog::Data {
    std::vector<std::string> tags;
    std::vector<LocaleMessages> locales;
    std::size_t source = 0;

    // Tags are compared exactly: "en-US" does not find "en". Returns null when there is no match.
    const LocaleMessages* find(std::string_view tag) const {
        for (const auto& l : locales) {
            if (l.tag == tag) return &l;
        }
        return nullptr;
    }
};

namespace {

// MessageFormat objects keep mutable caches, so one is made per call instead of being shared
// between threads; only patterns with arguments get here.
bool formatPattern(const LocaleMessages& in, const Message& message, std::initializer_list<Arg> args,
                   std::string& out) {
    if (!message.hasArgs) {
        out = message.plain;
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat format(message.pattern, in.locale, status);
    // out is written only on success, so after a failure Catalog::format can try the source locale
    // with the same string.
    if (U_FAILURE(status)) return false;
    std::vector<icu::UnicodeString> names;
    std::vector<icu::Formattable> values;
    names.reserve(args.size());
    values.reserve(args.size());
    for (const Arg& arg : args) {
        names.push_back(icu::UnicodeString::fromUTF8(icu::StringPiece(arg.name().data(),
                                                                       static_cast<int32_t>(arg.name().size()))));
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                // ICU works on UTF-16, so text is converted from UTF-8 here; the two number types
                // go in as they are.
                if constexpr (std::is_same_v<V, std::string_view>) {
                    values.emplace_back(icu::UnicodeString::fromUTF8(
                        icu::StringPiece(v.data(), static_cast<int32_t>(v.size()))));
                } else {
                    values.emplace_back(v);
                }
            },
            arg.value());
    }
    icu::UnicodeString result;
    // ICU pairs names and values by index, so the loop above must add one of each per argument.
    format.format(names.data(), values.data(), static_cast<int32_t>(names.size()), result, status);
    if (U_FAILURE(status)) return false;
    // toUTF8String appends, so earlier content has to be removed first.
    out.clear();
    result.toUTF8String(out);
    return true;
}

}  // namespace

// Returns the first error and no partial catalog. A locale joins data only after all its messages
// are ready, and data becomes const when it is handed to the Catalog.
core::Result<Catalog> Catalog::build(const std::vector<std::pair<std::string, std::string>>& files,
                                     std::string_view sourceLocale) {
    auto data = std::make_shared<Data>();
    for (const auto& [tag, json] : files) {
        // Sees the files of earlier rounds only, because each locale is added at the end of its
        // round.
        if (data->find(tag)) return core::Error("catalog " + tag + " given twice");
        auto source = parseCatalog(tag, json);
        if (!source.ok()) return source.error();
        UErrorCode status = U_ZERO_ERROR;
        LocaleMessages lm{tag, icu::Locale::forLanguageTag(tag, status), {}};
        if (U_FAILURE(status)) return core::Error("catalog " + tag + ": invalid locale tag");
        for (const auto& [key, pattern] : source->members) {
            if (isMetadataKey(key)) continue;
            if (auto st = checkPattern(pattern, tag); !st.ok()) {
                return core::Error::wrap("catalog " + tag + ": \"" + key + "\"", st.error());
            }
            Message m;
            m.pattern = icu::UnicodeString::fromUTF8(pattern);
            // The result can be dereferenced unchecked: checkPattern has already run
            // patternArguments on this pattern and would have returned its error.
            m.hasArgs = !patternArguments(pattern)->empty();
            if (!m.hasArgs) {
                // Still formatted once: quoting with apostrophes applies to plain texts too.
                icu::MessageFormat format(m.pattern, lm.locale, status);
                icu::UnicodeString text;
                format.format(nullptr, nullptr, 0, text, status);
                if (U_FAILURE(status)) return core::Error("catalog " + tag + ": \"" + key + "\" does not format");
                // The pattern "It''s done", for example, is stored as "It's done".
                text.toUTF8String(m.plain);
            }
            lm.messages.emplace(key, std::move(m));
        }
        data->tags.push_back(tag);
        data->locales.push_back(std::move(lm));
    }
    // The source locale may stand anywhere in files. It must exist, since format reads its table
    // on every call.
    auto it = std::find(data->tags.begin(), data->tags.end(), sourceLocale);
    if (it == data->tags.end()) return core::Error("no catalog for the source locale " + std::string(sourceLocale));
    data->source = static_cast<std::size_t>(it - data->tags.begin());
    return Catalog(std::move(data));
}

const std::vector<std::string>& Catalog::locales() const { return data_->tags; }

const std::string& Catalog::sourceLocale() const { return data_->tags[data_->source]; }

bool Catalog::hasLocale(std::string_view tag) const { return data_->find(tag) != nullptr; }

bool Catalog::has(std::string_view tag, std::string_view key) const {
    const LocaleMessages* l = data_->find(tag);
    return l && l->messages.find(key) != l->messages.end();
}

std::string Catalog::format(std::string_view key, std::string_view locale, std::initializer_list<Arg> args) const {
    std::string out;
    const LocaleMessages* wanted = data_->find(locale);
    const LocaleMessages& source = data_->locales[data_->source];
    // The order is the fallback order. An unknown locale gives a null pointer and is skipped; when
    // the wanted locale is the source, a failed lookup is simply repeated.
    for (const LocaleMessages* l : {wanted, &source}) {
        if (!l) continue;
        auto it = l->messages.find(key);
        if (it != l->messages.end() && formatPattern(*l, it->second, args, out)) return out;
    }
    return std::string(key);
}

const Catalog& catalog() {
    // A function-local static is initialized once, even when several threads make the first call
    // together; the others wait for it.
    static const Catalog built = [] {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& c : embeddedCatalogs()) files.emplace_back(std::string(c.tag), std::string(c.json));
        // The first embedded catalog is taken as the source locale, so the order of the embedded
        // list matters.
        auto result = Catalog::build(files, embeddedCatalogs().front().tag);
        if (!result.ok()) {
            std::fprintf(stderr, "locales: %s\n", result.error().message().c_str());
            std::abort();
        }
        return std::move(*result);
    }();
    return built;
}

}  // namespace tavrick::locales
