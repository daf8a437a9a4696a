// The help texts of the command and its subcommands.
#include "recorder/commands.h"

namespace tavrick::recorder {

const char* const kMainUsage = R"(Usage: tavrick [-db PATH] COMMAND [options]

Records events of your work into the Tavrick journal, the database the desktop app reads.

Commands:
  add     record an event
  list    list recorded events, newest first
  help    show the help of a command ("tavrick help add")

Options:
  -db PATH     SQLite database path; default $TAVRICK_DB, else quorvane/log.db in the
               user configuration folder (the app's own database)
  -h, --help   show this help
  --version    print the version

Options take their value as the next word or after "=" (-db=PATH), and may be written with
one dash or two (-db, --db). Exit status: 0 success, 1 database error, 2 bad input.
)";

const char* const kAddUsage = R"(Usage: tavrick add [options] SUMMARY...

Records one journal event and prints its id. The summary words are joined with blanks;
the summary is required and must be one line. Put "--" before a summary that starts with "-".

Options:
  --kind KIND        event kind (default "note"): lower-case letters a-z, digits, "-" and "_";
                     the app names milestone, release, deployment, migration, decision and blocker
  --tag TAG          a tag; repeat for more. Trimmed and lower-cased; commas and line breaks
                     are refused
  --project DIR      project folder (resolved to an absolute path without symbolic links);
                     default: the top folder of the git work tree around the current folder,
                     else none; --project "" records no project
  --details TEXT     longer text; "--details -" reads it from standard input
                     (trailing line breaks dropped)
  --source REF       where the event came from (a commit, a URL, a ticket)
  --key KEY          idempotency key: when the project already holds an event with this key,
                     nothing is recorded and that event's id is printed (exit status 0)
  --at TIME          when it happened, RFC 3339 (2025-03-04T10:15:00+01:00 or ...Z); default now
  --timezone ZONE    the zone it was recorded in: an IANA name or +HH:MM/-HH:MM; default
                     $TAVRICK_TIMEZONE, else the system zone's name, else its current offset
  -db PATH           SQLite database path (see "tavrick --help")
  -h, --help         show this help
)";

const char* const kListUsage = R"(Usage: tavrick list [options]

Lists recorded events, newest first: time in the event's own zone, kind, summary and tags,
or with --json a JSON array of entries (tags, id, occurred_at, timezone, project, kind,
summary, and details, source_ref and event_key when not empty).

Options:
  --since DAY        first day to include, YYYY-MM-DD
  --until DAY        last day to include, YYYY-MM-DD
                     (days are read in $TAVRICK_TIMEZONE, else the system zone)
  --kind KIND        only events of this kind
  --tag TAG          only events carrying this tag
  --query TEXT       only events whose summary or details contain this text (ASCII letters
                     match either case)
  --limit N          at most N events (default 100)
  --json             print JSON
  -db PATH           SQLite database path (see "tavrick --help")
  -h, --help         show this help
)";

}  // namespace tavrick::recorder
