// The help text of tavrick sync.
#include "recorder/commands.h"

namespace tavrick::recorder {

// Supplies the text that runSync writes to standard output when help is asked for, before it opens
// a database. The options listed must match the names runSync gives parseOptions: folder, name and
// db. The usage line shows -db ahead of "sync"; that value reaches runSync as dbOption, and a -db
// after "sync" takes its place. The first form, with --folder, is the one that sets sync up:
// without it runSync refuses a journal that has none. The text ends with a line break, so runSync
// adds none.
const char* const kSyncUsage = R"(Usage: tavrick [-db PATH] sync [status] [options]

Keeps this journal in step with your other machines through a folder that a sync tool keeps
in step (Syncthing, Nextcloud, Dropbox, iCloud Drive, a network share). The database itself
never goes there: each machine writes its own changes (entries, todos, recaps) as files under
FOLDER/DEVICE-ID/, never changed once written, and applies the other machines' files.
Run it on each machine, by hand, from cron or after tavrick add; it is safe to run any time.

  tavrick sync --folder DIR   the first time: choose the synced folder, then sync
  tavrick sync                write this machine's changes, apply the others'
  tavrick sync status         this device, its folder, the other devices seen, the last result

Options:
  --folder DIR     the synced folder (it must exist, and must not hold the database)
  --name NAME      this device's name as the other machines show it (default: the host name)
  -db PATH         SQLite database path (see "tavrick --help")
  -h, --help       show this help

The same todo or recap edited on two machines before they met: the later edit wins (ties go
to the larger device id), the same everywhere, and the other version is kept as a copy whose
details say so. An edit beats a delete. A commit recorded on both machines stays one entry.
Files still being copied, conflicted copies made by the sync tool, and files of a newer
Tavrick are passed by with a note and read by a later run.
Credentials and settings are never synced.

Exit status: 0 synced (notes included), 1 database or folder error, 2 bad input.
)";

}  // namespace tavrick::recorder
