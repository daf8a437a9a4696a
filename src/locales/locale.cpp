/*
 * Keeps the language in effect for the process and formats messages, language names and dates with
 * ICU and the catalog. A Facility starts from the remembered choice, or from the system's best
 * match when there is none. setLocale and systemChanged then alter that state under mu_ and call
 * the listeners once the locks are released. The formatting functions take the locale as an
 * argument and leave the Facility alone; the ICU objects they cache are shared by all threads, so
 * each cache has its own lock.
 */
#include "locales/locale.h"

#include <fcntl.h>
#include <unistd.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/localematcher.h>
#include <unicode/locdspnm.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include <date/date.h>
#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/text.h"
#include "locales/platform.h"

namespace tavrick::locales {

namespace {

constexpr const char* kSettingsFolder = "Tavrick";
constexpr const char* kSettingsFile = "locale.json";
constexpr const char* kLocaleField = "locale";

// The empty tag counts as a choice: follow the system. Both readSetting and setLocale ask here, so
// the file cannot bring in a tag that setLocale would refuse.
bool isChoice(const std::string& tag) { return tag.empty() || catalog().hasLocale(tag); }

// The remembered choice, or "" (follow the system) when the file is missing, unreadable, not the
// expected JSON, or names a locale we do not have.
std::string readSetting(const std::string& path) {
    if (path.empty()) return "";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions off, bad JSON gives a discarded value, which fails the is_object test below
    // instead of throwing out of the Facility constructor.
    auto doc = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return "";
    auto it = doc.find(kLocaleField);
    if (it == doc.end() || !it->is_string()) return "";
    auto tag = it->get<std::string>();
    return isChoice(tag) ? tag : "";
}

// "/a/locale.json" gives "/a", "/locale.json" gives "/", and a bare "locale.json" gives ".".
std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Replaces the settings file as a whole (temporary file + rename), so a crash mid-write leaves the
// old choice or the new one, never a torn file.
core::Status writeSetting(const std::string& path, const std::string& tag) {
    if (path.empty()) return core::Error("no settings folder to remember the language in");
    if (auto st = core::makeDirs(parentOf(path), 0700); !st.ok()) return st;
    // The temporary file sits in the same folder as the target because rename cannot cross file
    // systems. mkstemp replaces the X's in place, so tmp holds the real name from here on.
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return core::pathError("open", tmp, errno);
    nlohmann::json doc = {{kLocaleField, tag}};
    auto st = core::writeAll(fd, doc.dump() + "\n", tmp);
    // The descriptor is closed even after a failed write, but the first error is the one kept.
    // close is checked too, since some file systems report a failed write only then.
    if (::close(fd) != 0 && st.ok()) st = core::pathError("close", tmp, errno);
    if (st.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) st = core::pathError("rename", path, errno);
    if (!st.ok()) ::unlink(tmp.c_str());
    return st;
}

// A tag ICU cannot parse gives the root locale, so callers always have a usable one.
icu::Locale icuLocale(const std::string& tag) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale l = icu::Locale::forLanguageTag(tag, status);
    return U_FAILURE(status) ? icu::Locale::getRoot() : l;
}

std::string toUTF8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

// ---- Facility ----

Facility::Facility(std::string settingsPath) : path_(std::move(settingsPath)) {
    // setting_ must be read before current_, which is derived from it. No lock is needed while the
    // object is still being built.
    setting_ = readSetting(path_);
    current_ = setting_.empty() ? systemLocale() : setting_;
}

std::string Facility::current() const {
    std::lock_guard lock(mu_);
    return current_;
}

std::string Facility::setting() const {
    std::lock_guard lock(mu_);
    return setting_;
}

core::Status Facility::setLocale(const std::string& tagOrEmpty) {
    if (!isChoice(tagOrEmpty)) return core::Error("unsupported locale " + core::quote(tagOrEmpty));
    std::string next = tagOrEmpty.empty() ? systemLocale() : tagOrEmpty;
    core::Status saved;
    {
        // One change at a time, so the file always ends with the choice in effect.
        std::lock_guard writing(writeMu_);
        {
            // mu_ covers only the two fields and is released before the file is written, so
            // current() never waits for the disk. The order is writeMu_ first, then mu_.
            std::lock_guard lock(mu_);
            setting_ = tagOrEmpty;
            current_ = next;
        }
        saved = writeSetting(path_, tagOrEmpty);
    }
    // Runs even when saving failed, because the new locale already applies. Both locks are free by
    // now, so a listener may call back into the Facility.
    notify();
    return saved;
}

void Facility::systemChanged() {
    std::string next = systemLocale();
    {
        std::lock_guard lock(mu_);
        // setting_ is tested under the lock, after the system was asked: a choice made in the
        // meantime wins over the system's languages.
        if (!setting_.empty() || current_ == next) return;
        current_ = next;
    }
    notify();
}

int Facility::addListener(std::function<void()> fn) {
    std::lock_guard lock(mu_);
    int id = nextID_++;
    listeners_.emplace(id, std::move(fn));
    return id;
}

void Facility::removeListener(int id) {
    std::lock_guard lock(mu_);
    listeners_.erase(id);
}

// Copies the listeners under the lock and calls the copies without it, in the order they were
// added. A listener may therefore add or remove listeners, but one removed during a round can
// still be called in that round.
void Facility::notify() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(mu_);
        for (const auto& [id, fn] : listeners_) calls.push_back(fn);
    }
    for (const auto& fn : calls) {
        if (fn) fn();
    }
}

std::string defaultSettingsPath() {
    std::string folder = platform::userConfigFolder();
    if (folder.empty()) return "";
    return folder + "/" + kSettingsFolder + "/" + kSettingsFile;
}

Facility& facility() {
    // Built on first use; C++ makes this initialisation safe when several threads arrive together.
    static Facility instance(defaultSettingsPath());
    return instance;
}

std::string current() { return facility().current(); }

std::string format(std::string_view key, const std::string& locale, std::initializer_list<Arg> args) {
    return catalog().format(key, locale, args);
}

// ---- CLDR data ----

std::string autonym(const std::string& tag) {
    if (tag.empty()) return "";
    static std::mutex mu;
    static std::map<std::string, std::string> cache;
    std::lock_guard lock(mu);
    if (auto it = cache.find(tag); it != cache.end()) return it->second;
    icu::Locale locale = icuLocale(tag);
    // Dialect names give "简体中文" rather than "中文（简体）".
    UDisplayContext contexts[] = {UDISPCTX_DIALECT_NAMES, UDISPCTX_CAPITALIZATION_FOR_STANDALONE};
    // The same locale is both the language to write in and the one to name, which is what yields
    // the locale's own name for itself.
    std::unique_ptr<icu::LocaleDisplayNames> names(icu::LocaleDisplayNames::createInstance(locale, contexts, 2));
    // The tag itself stands in when ICU has no name to give, and is cached like a real name.
    std::string out = tag;
    if (names) {
        icu::UnicodeString text;
        names->localeDisplayName(locale, text);
        if (!text.isEmpty()) out = toUTF8(text);
    }
    cache.emplace(tag, out);
    return out;
}

std::string formatDateSkeleton(const core::CivilDate& day, const std::string& skeleton, const std::string& locale) {
    // Pattern generation is slow and SimpleDateFormat is not safe to share between threads:
    // keep one formatter per locale and skeleton and use it under a lock.
    static std::mutex mu;
    static std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::SimpleDateFormat>> formatters;

    // Days since 1970-01-01, then milliseconds at midnight GMT: 2025-03-14 is day 20161, so when
    // is 1741910400000.
    const auto days = date::sys_days{date::year{day.year} / date::month{day.month} / date::day{day.day}};
    const UDate when = static_cast<UDate>(days.time_since_epoch().count()) * U_MILLIS_PER_DAY;

    std::lock_guard lock(mu);
    // A new key gets a null entry. The failure returns below leave it null, so the next call tries
    // again.
    auto& formatter = formatters[{locale, skeleton}];
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale loc = icuLocale(locale);
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(loc, status));
        if (U_FAILURE(status)) return core::formatDate(day);
        // The skeleton only names the wanted fields; the generator chooses their order and
        // punctuation for the locale.
        icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
        auto made = std::make_unique<icu::SimpleDateFormat>(pattern, loc, status);
        // The fields are already local: format them in GMT on the proleptic Gregorian calendar.
        auto calendar = std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), loc, status);
        if (U_FAILURE(status)) return core::formatDate(day);
        // ICU switches to the Julian calendar before October 1582 by default, while the day count
        // above is Gregorian throughout. Moving the switch to the far past keeps early dates from
        // shifting.
        calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
        made->adoptCalendar(calendar.release());
        if (U_FAILURE(status)) return core::formatDate(day);
        // Stored only after every check has passed, so the cache never holds a half-configured
        // formatter.
        formatter = std::move(made);
    }
    icu::UnicodeString text;
    formatter->format(when, text);
    return toUTF8(text);
}

std::string formatDate(const core::CivilDate& day, const std::string& locale) {
    return formatDateSkeleton(day, "yMMMd", locale);
}

// ---- Following the system ----

std::string matchLocale(const std::vector<std::string>& preferred) {
    const Catalog& cat = catalog();
    static const auto matcher = [&] {
        std::vector<icu::Locale> supported;
        // One entry per catalog locale, in catalog order: the index the matcher returns is later
        // used on cat.locales().
        for (const auto& tag : cat.locales()) supported.push_back(icuLocale(tag));
        UErrorCode status = U_ZERO_ERROR;
        return std::make_unique<icu::LocaleMatcher>(
            icu::LocaleMatcher::Builder().setSupportedLocales(supported.begin(), supported.end()).build(status));
    }();
    std::vector<icu::Locale> desired;
    for (const auto& tag : preferred) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale l = icu::Locale::forLanguageTag(tag, status);
        // Malformed tags are skipped, so one bad preference does not spoil the rest.
        if (U_SUCCESS(status) && !l.isBogus()) desired.push_back(l);
    }
    if (desired.empty()) return cat.sourceLocale();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::RangeIterator<std::vector<icu::Locale>::const_iterator> it(desired.cbegin(), desired.cend());
    auto result = matcher->getBestMatchResult(it, status);
    int32_t index = result.getSupportedIndex();
    // The index is negative when nothing matched; the bounds check protects the lookup below.
    if (U_FAILURE(status) || index < 0 || static_cast<std::size_t>(index) >= cat.locales().size()) {
        return cat.sourceLocale();
    }
    return cat.locales()[static_cast<std::size_t>(index)];
}

std::string systemLocale() { return matchLocale(platform::preferredLanguages()); }

}  // namespace tavrick::locales
