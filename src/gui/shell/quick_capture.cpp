#include "gui/shell/quick_capture.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/text.h"
#include "locales/messages.h"

namespace tavrick::gui {

namespace {

// Decodes one character at i; an invalid sequence yields a negative value and advances past it.
UChar32 next(std::string_view s, size_t& i) {
    UChar32 c;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
    i = static_cast<size_t>(pos);
    return c;
}

bool isSpace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

bool tagChar(UChar32 c) {
    if (c < 0) return false;
    if (c == '_' || c == '-') return true;
    const auto mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isTag(std::string_view word) {
    if (word.size() < 2 || word[0] != '#') return false;
    for (size_t i = 1; i < word.size();)
        if (!tagChar(next(word, i))) return false;
    return true;
}

}  // namespace

// Words are split at runs of Unicode white space. "\#word" is a title word "#word"; "#" followed by
// letters, marks, numbers, "_" or "-" only is a tag; every other word belongs to the title.
captured captureInput(std::string_view text) {
    captured out;
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        size_t j = i;
        if (isSpace(next(text, j))) {
            i = j;
            continue;
        }
        size_t end = start;
        while (end < text.size()) {
            size_t k = end;
            if (isSpace(next(text, k))) break;
            end = k;
        }
        i = end;
        std::string_view word = text.substr(start, end - start);
        if (word.size() >= 2 && word[0] == '\\' && word[1] == '#') {
            word.remove_prefix(1);
        } else if (isTag(word)) {
            out.tags.emplace_back(word.substr(1));
            continue;
        }
        if (!out.title.empty()) out.title += ' ';
        out.title += word;
    }
    return out;
}

bool quickCapture::submit(const std::string& input) {
    text = input;
    auto c = captureInput(text);
    if (c.title.empty()) {
        err = locales::ATitleIsRequired();
        return false;
    }
    auto todo = store->AddTodo(c.title, c.details, c.project, c.tags);
    if (!todo) {
        err = locales::OperationFailed() + todo.error().message();
        return false;
    }
    text.clear();
    err.clear();
    if (saved) saved(*todo);
    if (hide) hide();
    return true;
}

void quickCapture::cancel() {
    text.clear();
    err.clear();
    if (hide) hide();
}

bool quickCapture::hasDraft() const { return !core::trimSpace(text).empty(); }

}  // namespace tavrick::gui
