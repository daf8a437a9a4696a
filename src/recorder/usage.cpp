// The help texts of the command and its subcommands.
#include "recorder/commands.h"

namespace tavrick::recorder {

const char* const kMainUsage = R"(Usage: tavrick [-db PATH] COMMAND [options]

Records events of your work into the Tavrick journal, the database the desktop app reads, and
writes reports from it.

Commands:
  add     record an event
  list    list recorded events, newest first
  git     record your git commits: install, uninstall, status, import ("tavrick git --help")
  recap   write a work report of a day, a week or a range, with ChatGPT or as an outline
  backup  copy the database to a new file
  export  write every entry, todo and recap to a new JSON file
  sync    keep this journal in step with your other machines through a synced folder
  help    show the help of a command ("tavrick help add")

Options:
  -db PATH     SQLite database path; default $TAVRICK_DB, else quorvane/log.db in the
               user configuration folder (the app's own database). Only add and git
               create it; the other commands refuse a path that names no file
  -h, --help   show this help
  --version    print the version

Options take their value as the next word or after "=" (-db=PATH), and may be written with
one dash or two (-db, --db). Exit status: 0 success, 1 database error (recap: or ChatGPT error),
2 bad input, 130 interrupted (recap, backup, export).
)";

// Summary words and options share one command line, which is why "--" is offered: a summary such
// as "-5 degrees in the lab" would otherwise begin like an option. By the rule for --key, two runs
// with one key in the same project print the same id and leave one event, while the same key in
// another project is no match. An empty --project also differs from a missing one: the first
// records no project, the second looks for a git work tree.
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

// Two zones are at work here: days are read in the reader's zone, times are shown in the event's
// own. By these rules an event at 2025-03-04T00:30+09:00, which is 15:30 on 3 March in UTC, is
// found by --since and --until 2025-03-03 when $TAVRICK_TIMEZONE is UTC, yet prints with the date
// of 4 March.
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
  --query TEXT       only events whose summary or details contain this text (letters of
                     every script match either case)
  --limit N          at most N events (default 100)
  --json             print JSON
  -db PATH           SQLite database path (see "tavrick --help")
  -h, --help         show this help
)";

// A closing parenthesis directly followed by a double quote ends a raw string of this form. The
// quoted example "feat(api): ..." is fine because a colon comes between; quoting feat(api) alone
// would cut the text short and break the build. Under the scope rule that example gives the tag
// "api". Option descriptions start after 20 characters here, not 21 as in the add and list texts,
// and command descriptions after 14, so lines copied between the texts need realigning.
const char* const kGitUsage = R"(Usage: tavrick [-db PATH] git COMMAND [options]

Records your git commits in the journal: one entry of kind "commit" per commit you authored
(subject as summary, body as details, the repository's top folder as project, "git:HASH" as
source, the author time), a Conventional Commits scope ("feat(api): ...") as a tag. Commits of
other authors and merge commits are never recorded. Amend, rebase (squash and fixup included) and
cherry-pick keep one entry per piece of work: it follows the rewritten commit.

Commands:
  install     add the recorder's hooks (post-commit, post-rewrite) to the repository's hooks
              folder; a hook already there keeps running. When core.hooksPath points into the
              work tree (a hook manager's versioned folder) nothing is written: it prints the
              line to add to your hook manager instead and exits with status 2
  uninstall   remove exactly what install added
  status      whether capture is on, where the hooks live, how many commits the journal holds
  import      record your commits already in history; running it again records nothing new
  hook NAME   what the hooks run (post-commit, or post-rewrite with its argument and input)

Options:
  --repo DIR        the repository (default: the one around the current folder); import takes
                    several
  --since DAY       import: first day, YYYY-MM-DD (default: 90 days ago)
  --until DAY       import: last day, YYYY-MM-DD (default: none); days are read in
                    $TAVRICK_TIMEZONE, else the system zone
  --all-branches    import: every local branch, not only the current one
  -db PATH          SQLite database path (see "tavrick --help"); install writes it into the hooks
  -h, --help        show this help

Your commits are those whose author address is the repository's user.email or one listed in
the tavrick.email key ("git config --global --add tavrick.email me@work.example").
The hooks record in the background and never fail or delay git; a failure (database missing,
locked, disk full) is appended to $XDG_STATE_HOME/tavrick/git-hook.log (else
~/.local/state/tavrick/git-hook.log) and the commit is recorded by the next import; a missed
rewrite waits beside it (git-rewrites.pending) and the next import applies it first.
)";

}  // namespace tavrick::recorder
