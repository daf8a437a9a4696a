/*
 * Walks UTF-8 text one code point at a time through a single decoder and builds trimming, quoting,
 * lower-casing and validation on it. The decoder reports malformed input as a negative value and
 * each caller decides what follows: trimming stops there, validation fails. No state is kept
 * between calls.
 */
#include "core/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace tavrick::core {
namespace {

// Decodes the code point at i; invalid sequences give -1 and advance one byte.
UChar32 next(std::string_view s, std::size_t& i) {
    UChar32 c = 0;
    // The ICU macro works on signed 32-bit offsets, so i is copied in and written back once pos
    // has moved past the sequence.
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(pos);
    return c;
}

void append(std::string& out, UChar32 c) {
    uint8_t buf[4];
    int32_t n = 0;
    UBool err = false;
    U8_APPEND(buf, n, 4, c, err);
    // U8_APPEND sets err for a value with no UTF-8 form, such as a surrogate; out then stays
    // unchanged.
    if (err) return;
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool isSpace(UChar32 c) {
    switch (c) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
            return true;
        default:
            // The switch holds the white space up to U+00FF, so ICU's lookup is needed only above
            // that, for example for U+3000.
            return c > 0xff && u_isUWhiteSpace(c);
    }
}

}  // namespace

// The result is a view into s, so it lives only as long as the caller's text.
std::string_view trimSpace(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t i = start;
        UChar32 c = next(s, i);
        if (c < 0 || !isSpace(c)) break;
        start = i;
    }
    std::size_t end = s.size();
    while (end > start) {
        // Step back to the start of the last code point.
        std::size_t b = end - 1;
        while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && end - b < 4) --b;
        std::size_t i = b;
        UChar32 c = next(s, i);
        // The decoded code point must end exactly at end. In "a \x80" the step back lands on the
        // space, which ends one byte early, so the stray byte and the space before it are kept.
        if (c < 0 || i != end || !isSpace(c)) break;
        end = b;
    }
    return s.substr(start, end - start);
}

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        UChar32 c = next(s, i);
        char buf[16];
        if (c < 0) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[start]));
            out += buf;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\a': out += "\\a"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\v': out += "\\v"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
            out += buf;
        } else if (!u_isprint(c) && c > 0x7f) {
            std::snprintf(buf, sizeof buf, c > 0xffff ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out.append(s.substr(start, i - start));
        }
    }
    return out + "\"";
}

std::string toLower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        UChar32 c = next(s, i);
        if (c < 0) {
            append(out, 0xFFFD);
        } else if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        } else {
            // The lower-case form may have another byte length (U+212A takes three bytes, its "k"
            // one), so the result is encoded afresh.
            append(out, u_tolower(c));
        }
    }
    return out;
}

bool validUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (next(s, i) < 0) return false;
    }
    return true;
}

}  // namespace tavrick::core
