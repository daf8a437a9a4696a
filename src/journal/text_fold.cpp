/*
 * Folds letter case for comparing texts and offers this and two other text checks to SQLite as SQL
 * functions. foldText handles ASCII itself and passes other characters to foldChar, which asks
 * ICU. The callbacks unpack SQLite values, call the C++ functions and hand back a result that
 * SQLite copies. registerTextFunctions has to run on each connection whose SQL uses these
 * functions.
 */
#include "journal/text_fold.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "journal/entry_search.h"

namespace tavrick::journal {

namespace {

// The folding of one character, appended as UTF-8. Most characters have none (CJK, kana, digits,
// lower-case letters): one property look-up tells, and only the rest go through ICU's string folding
// (a test checks every code point against it).
void foldChar(UChar32 c, std::string& out) {
    // The property covers characters that change under upper-, lower- or title-casing, so é goes
    // on to ICU as well and comes back unchanged.
    if (!u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEMAPPED)) {
        char buf[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(buf, n, c);
        out.append(buf, static_cast<std::size_t>(n));
        return;
    }
    // Characters above U+FFFF take two UTF-16 units.
    UChar src[2];
    int32_t srcLen = 0;
    U16_APPEND_UNSAFE(src, srcLen, c);
    UChar folded[8];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t len = u_strFoldCase(folded, 8, src, srcLen, U_FOLD_CASE_DEFAULT, &err);
    // If ICU fails, the character is kept as it was, so no text is lost.
    if (U_FAILURE(err) || len > 8) {
        char buf[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(buf, n, c);
        out.append(buf, static_cast<std::size_t>(n));
        return;
    }
    // A folding can be longer than its source: ß comes back as "ss", and this loop appends both
    // letters.
    for (int32_t i = 0; i < len;) {
        UChar32 f;
        U16_NEXT_UNSAFE(folded, i, f);
        char buf[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(buf, n, f);
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// Whether foldText leaves the text as it is (no upper-case ASCII, nothing outside ASCII).
bool plainLower(std::string_view s) {
    for (unsigned char b : s) {
        if (b >= 0x80 || (b >= 'A' && b <= 'Z')) return false;
    }
    return true;
}

void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Returning without setting a result gives SQL NULL, so fold(NULL) is NULL.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    // The text is fetched before its byte count because the conversion to UTF-8 may change the
    // length. A null pointer for a value that is not NULL is treated as out of memory.
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!p) return sqlite3_result_error_nomem(ctx);
    std::string_view s(p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    if (plainLower(s)) return sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    // One buffer per thread: the scan calls this for every row.
    thread_local std::string out;
    foldText(s, out);
    // SQLITE_TRANSIENT makes SQLite take a copy, which is needed because the next call on this
    // thread overwrites the buffer.
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void indexableFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // NULL counts as indexable, since it has no bytes that could be refused.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_int(ctx, 1);
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!p) return sqlite3_result_error_nomem(ctx);
    sqlite3_result_int(ctx, indexableText({p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))}) ? 1 : 0);
}

void shortGramsFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::string_view texts[2];
    for (int i = 0; i < argc && i < 2; ++i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
        // A NULL argument stays an empty text, so the other one still yields its words.
        if (p) texts[i] = {p, static_cast<std::size_t>(sqlite3_value_bytes(argv[i]))};
    }
    const std::string words = shortGramWords(texts[0], texts[1]);
    sqlite3_result_text64(ctx, words.data(), words.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

// out is cleared first, so text must not point into it. Positions are int32_t, as ICU's macros
// expect, which limits a text to 2^31 - 1 bytes.
void foldText(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() + 8);
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const uint8_t b = s[i];
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
            ++i;
            continue;
        }
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // Bytes that are not valid UTF-8 are copied unchanged: a lone 0xff stays 0xff, while É (c3
        // 89) becomes é (c3 a9).
        if (c < 0) {
            out.append(text.data() + start, static_cast<std::size_t>(i - start));
        } else {
            foldChar(c, out);
        }
    }
}

std::string foldText(std::string_view text) {
    std::string out;
    foldText(text, out);
    return out;
}

// False for a zero byte or malformed UTF-8 anywhere in the text; an empty text is indexable.
bool indexableText(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        if (s[i] == 0) return false;
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

int registerTextFunctions(sqlite3* db) {
    // SQLITE_DETERMINISTIC lets SQLite use the functions in indexes, so a change to their results
    // would disagree with index content already stored. SQLITE_INNOCUOUS permits them in triggers
    // and views even when the schema is not trusted.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_function_v2(db, "fold", 1, flags, nullptr, foldFunction, nullptr, nullptr, nullptr);
    // The first failure ends the registration and its code is returned; functions registered
    // before it stay.
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function_v2(db, "indexable_text", 1, flags, nullptr, indexableFunction, nullptr, nullptr,
                                        nullptr);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function_v2(db, "short_grams", 2, flags, nullptr, shortGramsFunction, nullptr, nullptr,
                                        nullptr);
    }
    return rc;
}

}  // namespace tavrick::journal
