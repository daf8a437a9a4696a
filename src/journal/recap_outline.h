// A report drafted on the machine from the ticked sources, with no request: the starting point when
// no ChatGPT account is connected or the service cannot be reached. The recorder and the Recaps page
// share it.
#pragma once

#include <string>

#include "journal/recap.h"

namespace tavrick::journal {

// The model name an outline is saved under.
inline constexpr const char* kOutlineModel = "outline";

// Markdown in the recap's language (English for any other): a title naming the day or the days, then
// the sections Completed (done todos; entries of the kinds that mark finished work, commits included),
// Decisions, Blockers, Notes (every other entry; the saved dailies of a range) and Follow-ups (open
// todos), each item one bullet with its project folder name and tags, in source order. Sections
// without items are left out.
std::string outline(const Recap& recap);

// Text shown as it is in Markdown, on one line: a backslash before each character that would make
// structure of it (emphasis, code, links, HTML, entities anywhere; a heading, quote, list item, rule or
// numbered list when lineStart).
std::string markdownLiteral(const std::string& text, bool lineStart);

// True for the entry kinds that mark finished work.
bool finishedKind(const std::string& kind);

}  // namespace tavrick::journal
