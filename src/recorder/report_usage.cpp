// The help texts of the report and data commands.
#include "recorder/commands.h"

namespace tavrick::recorder {

// Holds the help of recap, backup and export as constants, with no logic or shared state. Each is
// a raw string, so quotes, $ and line breaks print as typed; the text starts right after the
// opening parenthesis, which avoids a blank first line, and ends with its own line break. The
// include must stay above them: a const pointer at namespace scope is private to its file unless
// an extern declaration came first. Descriptions start after 21 characters; "--since DAY --until
// DAY" with its indent takes 25, so its description drops to the next line.
const char* const kRecapUsage = R"(Usage: tavrick recap [options]

Writes a work report from the journal, as the app's Recaps page does: the entries and todos of a
day, a week or a range of days (a range also takes the daily recaps saved for its days). The report
streams to standard output as it arrives, written by ChatGPT through the account connected in the
app (Settings > ChatGPT), or drafted on this machine with --outline.

Span (one of them; default: today):
  --date DAY         one day, YYYY-MM-DD
  --week [DAY]       the week holding DAY (default: today), starting on the first day of the
                     week of your locale (LC_ALL, else LC_TIME, else LANG; Monday for C), as
                     the app's Week does
  --week-start DAY   with --week: start the week on DAY instead (monday ... sunday)
  --since DAY --until DAY
                     the days from the first to the last, both included (at most 366)
                     Days are read in --timezone, else $TAVRICK_TIMEZONE, else the system zone.

Options:
  --timezone ZONE    an IANA name or +HH:MM/-HH:MM
  --tag TAG          only items carrying this tag (a range then leaves saved dailies out)
  --open-todos       also todos still open at the end of the span, as follow-ups
  --language LANG    report language: en (default), zh-Hans or zh-Hant
  --model ID         the model to write with (default: the first the account lists)
  --exclude ID       leave this source out; repeat for more (ids from --list-sources)
  --outline          draft the report here, with no request and no account: Markdown sections
                     Completed, Decisions, Blockers, Notes and Follow-ups
  --save             save the report with its sources, to the app's recap history
  --list-sources     print the sources that would be sent (id, kind, title, project, tags) and
                     stop; with --json, the exact payload the request would carry
  -db PATH           SQLite database path (see "tavrick --help")
  -h, --help         show this help

Ctrl-C stops a report being written: what arrived stays printed, nothing is saved, and the exit
status is 130. With --save, a report whose reader stops early (| head) is still saved. Under cron,
the account needs your desktop session's bus: see the example in "man tavrick". Exit status:
0 success, 1 failure (database, ChatGPT, no account connected, output not written), 2 bad input.
)";

// The rules on a new file, a name taken only once complete and status 130 are worded nearly the
// same in kExportUsage, and kMainUsage lists 130 for backup too, so a change in that behaviour
// touches all three texts.
const char* const kBackupUsage = R"(Usage: tavrick backup [options] PATH

Writes a complete copy of the journal database to PATH, a new file (an existing one is refused
and left as it is), readable by you only. Prints the path written. The copy takes its name only
once complete: Ctrl-C (or SIGTERM) leaves no file, with exit status 130.

Options:
  -db PATH           SQLite database path (see "tavrick --help")
  -h, --help         show this help
)";

// "PATH|-" is one argument with two forms. The refusal of an existing file and the owner-only
// access concern PATH; with "-" the document goes to standard output, so there is no file to name
// or keep private.
const char* const kExportUsage = R"(Usage: tavrick export [options] PATH|-

Writes every entry, todo and recap as one JSON document to PATH, a new file (an existing one is
refused and left as it is), readable by you only, or with "-" to standard output; on a terminal
it shows its progress. Prints the path written. The file takes its name only once complete:
Ctrl-C (or SIGTERM) leaves no file, with exit status 130.

Options:
  -db PATH           SQLite database path (see "tavrick --help")
  -h, --help         show this help
)";

}  // namespace tavrick::recorder
