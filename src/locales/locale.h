// The localisation facility: the current locale, the remembered choice, following the system's
// languages, and the locale-aware formatting the pages need (messages, autonyms, dates).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/timefmt.h"
#include "locales/catalog.h"

namespace tavrick::locales {

class Facility {
public:
    // settingsPath: the small file that remembers the choice. An unreadable or corrupt file, or
    // one naming a locale the catalog lacks, means "follow the system"; it never stops the program.
    // An empty path remembers nothing.
    explicit Facility(std::string settingsPath);
    Facility(const Facility&) = delete;
    Facility& operator=(const Facility&) = delete;

    // "en", "zh-Hans" or "zh-Hant": the chosen locale, or the system's best match. Thread-safe.
    std::string current() const;
    // The remembered choice; "" = follow the system.
    std::string setting() const;
    const std::string& settingsPath() const { return path_; }

    // A locale of the catalog, or "" to follow the system. Applies at once and notifies the
    // listeners; then remembers the choice. When writing the settings file fails the new locale
    // still applies for this run and the error tells why it will not survive a restart.
    // An unknown tag changes nothing and fails with `unsupported locale "fr"`.
    core::Status setLocale(const std::string& tagOrEmpty);

    // The system's preferred languages may have changed (the toolkit reports it): while following
    // the system, take its best match again and notify the listeners when the locale changed.
    void systemChanged();

    // Listeners run after each successful setLocale (and a systemChanged that changed the locale),
    // on the thread that made the change, with no lock held. Returns an id for removeListener.
    int addListener(std::function<void()> fn);
    void removeListener(int id);

private:
    void notify();

    std::string path_;
    std::mutex writeMu_;  // serialises setLocale, so the file ends with the choice in effect
    mutable std::mutex mu_;
    std::string setting_;
    std::string current_;
    int nextID_ = 1;
    std::map<int, std::function<void()>> listeners_;
};

// The process-wide facility; its settings file is "locale.json" in the per-user configuration
// folder "Tavrick" ($XDG_CONFIG_HOME or ~/.config on Linux, Application Support on macOS).
Facility& facility();
std::string defaultSettingsPath();

// facility().current()
std::string current();

// Formats the message of key for locale (see Catalog::format): a key missing in the locale falls
// back to English, a key missing there too gives the key.
std::string format(std::string_view key, const std::string& locale, std::initializer_list<Arg> args = {});

// The locale's name in its own language from CLDR: "English", "简体中文", "繁體中文". "" for "".
std::string autonym(const std::string& tag);

// A calendar day in the locale's "yMMMd" form ("Mar 14, 2025", "2025年3月14日"). The fields are
// formatted as given (in GMT, on the proleptic Gregorian calendar): time-zone conversion belongs to
// the caller. Thread-safe.
std::string formatDate(const core::CivilDate& day, const std::string& locale = current());
// The same with any CLDR date skeleton.
std::string formatDateSkeleton(const core::CivilDate& day, const std::string& skeleton, const std::string& locale);

// The days first to last in the locale's "yMMMd" interval form ("Mar 10 – 16, 2026",
// "2026年3月10日至16日"); the fields as given, as formatDate does. Thread-safe.
std::string formatDayRange(const core::CivilDate& first, const core::CivilDate& last,
                           const std::string& locale = current());

// The best match of the user's preferred languages among the catalog's locales; "en" when none
// matches.
std::string systemLocale();
// The best match of the given BCP 47 tags (most preferred first) among the catalog's locales,
// "en" when none matches: zh-CN, zh-SG → zh-Hans; zh-TW, zh-HK, zh-MO → zh-Hant; fr-FR → en.
std::string matchLocale(const std::vector<std::string>& preferred);

}  // namespace tavrick::locales
