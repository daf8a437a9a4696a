// The message catalog: patterns of several locales, formatted through ICU MessageFormat with the
// source locale as fallback.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"

namespace tavrick::locales {

// A named message argument: an integer, a floating-point number or a text.
class Arg {
public:
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Arg(std::string_view name, T value) : name_(name), value_(static_cast<int64_t>(value)) {}
    Arg(std::string_view name, double value) : name_(name), value_(value) {}
    Arg(std::string_view name, std::string_view value) : name_(name), value_(value) {}
    Arg(std::string_view name, const char* value) : name_(name), value_(std::string_view(value)) {}
    Arg(std::string_view name, const std::string& value) : name_(name), value_(std::string_view(value)) {}

    std::string_view name() const { return name_; }
    const std::variant<int64_t, double, std::string_view>& value() const { return value_; }

private:
    std::string_view name_;
    std::variant<int64_t, double, std::string_view> value_;
};

class Catalog {
public:
    // Builds a catalog from (tag, JSON text) pairs, the source locale among them. Each file must be a
    // valid catalog whose "@@locale" is its tag and whose patterns all compile; the files need not
    // hold the same keys (a missing key falls back to the source locale).
    static core::Result<Catalog> build(const std::vector<std::pair<std::string, std::string>>& files,
                                       std::string_view sourceLocale);

    // The catalog's locales in the order they were given.
    const std::vector<std::string>& locales() const;
    const std::string& sourceLocale() const;
    bool hasLocale(std::string_view tag) const;
    bool has(std::string_view tag, std::string_view key) const;

    // The message of key formatted for the locale with the named arguments. A key missing in the
    // locale (or a locale the catalog does not have, or a formatting failure there) falls back to
    // the source locale; a key missing there too gives the key itself. Thread-safe.
    std::string format(std::string_view key, std::string_view locale, std::initializer_list<Arg> args = {}) const;

    struct Data;

private:
    explicit Catalog(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
    std::shared_ptr<const Data> data_;
};

// The catalog built from the embedded files, built on first use. A set of embedded files that does
// not build is a broken program: it is reported on standard error and the process aborts.
const Catalog& catalog();

}  // namespace tavrick::locales
