#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/files.h"
#include "journal/scan.h"
#include "journal/store.h"

namespace tavrick::journal {

using core::Error;
using core::Result;
using core::Status;

namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether name still names the file open as fd.
bool names(const std::string& name, int fd) {
    struct stat byName{}, byFd{};
    return ::lstat(name.c_str(), &byName) == 0 && ::fstat(fd, &byFd) == 0 && sameFile(byName, byFd);
}

// Gives the file open as fd the name dest, never replacing what has that name. Through the descriptor
// where the system offers it, so the file linked is ours whatever has become of its temporary name.
int linkInPlace(int fd, const std::string& temp, const std::string& dest) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, dest.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return errno;
    return ::link(temp.c_str(), dest.c_str()) == 0 ? 0 : errno;
}

// The hidden name a copy is written under beside its destination: ".NAME.tavrick-XXXXXX".
constexpr std::string_view kTempMark = ".tavrick-";
constexpr std::size_t kTempRandom = 6;  // mkostemp's X's

bool isTempName(std::string_view name) {
    if (name.size() < 1 + kTempMark.size() + kTempRandom || name[0] != '.') return false;
    const std::size_t mark = name.size() - kTempRandom - kTempMark.size();
    if (name.substr(mark, kTempMark.size()) != kTempMark) return false;
    for (char c : name.substr(name.size() - kTempRandom)) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// SQLite's rollback journal beside a copy it fills (VACUUM INTO): "NAME-journal".
constexpr std::string_view kJournalSuffix = "-journal";

// Whether name is ours to remove: a regular private file of this account, still the one open as fd.
bool removable(int dfd, const char* name, int fd) {
    struct stat st{}, again{};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0600 &&
           ::fstatat(dfd, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, again);
}

// Removes the temporary copies that a backup or an export ended midway (killed, a crash, a power cut)
// left in folder, with the journal SQLite kept beside a backup's. Each writer holds a lock on its own
// copy until it ends, so a copy that can be locked belongs to no one, and a journal whose copy is gone
// is left over too; only our own private files of those names are considered.
void removeLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dfd = ::dirfd(dir);
    std::vector<std::string> copies, journals;
    while (const dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (isTempName(name)) copies.emplace_back(name);
        if (name.ends_with(kJournalSuffix) && isTempName(name.substr(0, name.size() - kJournalSuffix.size()))) {
            journals.emplace_back(name);
        }
    }
    auto removeIf = [dfd](const std::string& name, const std::function<bool(int fd)>& check) {
        const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        if (removable(dfd, name.c_str(), fd) && check(fd)) ::unlinkat(dfd, name.c_str(), 0);
        ::close(fd);
    };
    for (const auto& name : copies) removeIf(name, [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; });
    for (const auto& name : journals) {
        const std::string copy = name.substr(0, name.size() - kJournalSuffix.size());
        struct stat st{};
        removeIf(name, [&](int) { return ::fstatat(dfd, copy.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT; });
    }
    ::closedir(dir);
}

// A new file for a backup or an export, claimed exclusively and owner-only under a private temporary
// name beside its destination and locked while it is written. place() gives it the destination's name
// once complete; whatever happens, the temporary name goes when the claim does (when it still holds
// our file: in a folder another account can write to, the name may have been swapped meanwhile).
class Claim {
public:
    static Result<std::unique_ptr<Claim>> make(const std::string& dest) {
        struct stat st{};
        if (::lstat(dest.c_str(), &st) == 0) return core::pathError("open", dest, EEXIST);
        if (errno != ENOENT) return core::pathError("open", dest, errno);
        const std::filesystem::path path(dest);
        removeLeftovers(path.has_parent_path() ? path.parent_path().string() : ".");
        std::string temp = (path.parent_path() / ("." + path.filename().string() + std::string(kTempMark) + "XXXXXX")).string();
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return core::pathError("open", dest, errno);
        std::unique_ptr<Claim> c(new Claim(fd, std::move(temp)));
        // The lock tells a later run's clean-up that this copy is being written.
        (void)::flock(fd, LOCK_EX | LOCK_NB);
        return c;
    }
    ~Claim() {
        if (names(temp_, fd_)) ::unlink(temp_.c_str());
        ::close(fd_);
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

    int fd() const { return fd_; }
    const std::string& temp() const { return temp_; }

    // what: "backup" or "export", for the messages.
    Status place(const std::string& dest, const char* what) {
        const std::string replaced = std::string(what) + " file was replaced while it was written";
        struct stat filled{};
        if (!names(temp_, fd_) || ::fstat(fd_, &filled) != 0 || filled.st_uid != ::geteuid() ||
            (filled.st_mode & 07777) != 0600) {
            return Error(replaced);
        }
        if (::fsync(fd_) != 0) return core::pathError("sync", temp_, errno);
        if (int err = linkInPlace(fd_, temp_, dest); err != 0) {
            if (err == EEXIST) return std::string_view(what) == "backup" ? Error("backup destination must not exist")
                                                                          : core::pathError("open", dest, EEXIST);
            return core::pathError("link", dest, err);
        }
        // A link made by name is checked after the fact; one that is not our file stays where it is.
        if (!names(dest, fd_)) return Error(replaced);
        return core::ok();
    }

private:
    Claim(int fd, std::string temp) : fd_(fd), temp_(std::move(temp)) {}
    int fd_;
    std::string temp_;
};

}  // namespace

Status Store::Backup(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return Error("backup destination must not exist");
    // The copy holds the whole journal. SQLite fills a file of ours, made empty, exclusively and
    // owner-only under a private temporary name beside the destination, and the descriptor kept from that
    // claim tells whether the name still held our file when SQLite was done. Only then is the file linked
    // into place, without replacing anything, and only names that still hold our file are ever removed.
    auto claim = Claim::make(path);
    if (!claim) return claim.error();
    Status done = [&]() -> Status {
        std::lock_guard lock(mu_);
        auto stmt = db_.prepare("VACUUM INTO ?");
        if (!stmt) return stmt.error();
        stmt->bind((*claim)->temp());
        return stmt->run();
    }();
    if (!done) return done;
    return (*claim)->place(path, "backup");
}

Result<DataExport> Store::ExportData() {
    std::lock_guard lock(mu_);
    sqlite::Transaction tx(db_);
    if (auto st = tx.begin(); !st) return st.error();
    DataExport d;
    {
        auto stmt = db_.prepare(std::string(kEntrySelect) + " ORDER BY occurred_at DESC,id DESC");
        if (!stmt) return stmt.error();
        auto rows = readAll<Entry>(*stmt, scan);
        if (!rows) return rows.error();
        d.Entries = std::move(*rows);
    }
    {
        auto stmt = db_.prepare(std::string(kTodoSelect) + " ORDER BY created_at DESC,id DESC");
        if (!stmt) return stmt.error();
        auto rows = readAll<Todo>(*stmt, scanTodo);
        if (!rows) return rows.error();
        d.Todos = std::move(*rows);
    }
    {
        auto stmt = db_.prepare(std::string(kRecapSelect) + " ORDER BY date DESC,updated_at DESC,id DESC");
        if (!stmt) return stmt.error();
        auto rows = readAll<Recap>(*stmt, scanRecap);
        if (!rows) return rows.error();
        d.Recaps = std::move(*rows);
    }
    if (auto st = tx.commit(); !st) return st.error();
    return d;
}

std::string exportDocument(const DataExport& d) {
    nlohmann::ordered_json doc;
    auto list = [](const auto& items) {
        nlohmann::ordered_json a = nlohmann::ordered_json::array();
        for (const auto& i : items) a.push_back(toJSON(i));
        return a;
    };
    doc["entries"] = list(d.Entries);
    doc["todos"] = list(d.Todos);
    doc["recaps"] = list(d.Recaps);
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

constexpr auto kReplace = nlohmann::ordered_json::error_handler_t::replace;

// Writes the export document in pieces as it is built: the buffer goes to the file each time it
// passes a mebibyte, so memory holds one piece of the document, never the whole.
class DocumentWriter {
public:
    DocumentWriter(int fd, const std::string& path)
        : fd_(fd),
          path_(path),
          json_(nlohmann::detail::output_adapter<char, std::string>(buf_), ' ', kReplace) {
        buf_.reserve(kFlushAt + 65536);
    }

    // One record of a list, laid out as exportDocument lays out an element at depth two: the
    // library's own serializer, started at that depth, writes it straight into the buffer.
    Status record(const nlohmann::ordered_json& j) {
        buf_ += first_ ? "\n    " : ",\n    ";
        first_ = false;
        json_.dump(j, true, false, 2, 4);
        return buf_.size() >= kFlushAt ? flush() : core::ok();
    }
    // An entry, exactly as record(toJSON(e)) lays it out, written without building the JSON tree:
    // entries are nearly all of a large journal, and the tree was most of the export's time.
    Status entry(const Entry& e) {
        buf_ += first_ ? "\n    {\n      \"tags\": " : ",\n    {\n      \"tags\": ";
        first_ = false;
        if (e.Tags.empty()) {
            buf_ += "[]";
        } else {
            buf_ += "[\n";
            for (size_t i = 0; i < e.Tags.size(); ++i) {
                buf_ += i ? ",\n        " : "        ";
                string(e.Tags[i]);
            }
            buf_ += "\n      ]";
        }
        field("id", e.ID);
        field("occurred_at", e.OccurredAt);
        field("timezone", e.Timezone);
        field("project", e.Project);
        field("kind", e.Kind);
        field("summary", e.Summary);
        if (!e.Details.empty()) field("details", e.Details);
        if (!e.SourceRef.empty()) field("source_ref", e.SourceRef);
        if (!e.EventKey.empty()) field("event_key", e.EventKey);
        buf_ += "\n    }";
        return buf_.size() >= kFlushAt ? flush() : core::ok();
    }
    // A list after its key: "[]" when empty, else the records one below the other; the last list
    // closes the document.
    void open(const char* key) {
        buf_ += key;
        buf_ += '[';
        first_ = true;
    }
    void close(bool last) {
        buf_ += first_ ? "]" : "\n  ]";
        buf_ += last ? "\n}\n" : ",\n";
    }
    Status flush() {
        auto st = core::writeAll(fd_, buf_, path_);
        buf_.clear();
        return st;
    }

private:
    void field(const char* key, const std::string& value) {
        buf_ += ",\n      \"";
        buf_ += key;
        buf_ += "\": ";
        string(value);
    }
    // A quoted text as the library writes it. Plain ASCII is escaped here the library's way (the two
    // letter escapes, other controls as \u00xx, everything else as is); any other text, which may hold
    // invalid UTF-8 to replace, goes through the library itself.
    void string(const std::string& s) {
        for (unsigned char c : s) {
            if (c >= 0x80) {
                json_.dump(nlohmann::ordered_json(s), true, false, 2, 0);
                return;
            }
        }
        buf_ += '"';
        for (unsigned char c : s) {
            switch (c) {
                case '"': buf_ += "\\\""; break;
                case '\\': buf_ += "\\\\"; break;
                case '\b': buf_ += "\\b"; break;
                case '\f': buf_ += "\\f"; break;
                case '\n': buf_ += "\\n"; break;
                case '\r': buf_ += "\\r"; break;
                case '\t': buf_ += "\\t"; break;
                default:
                    if (c < 0x20) {
                        static const char hex[] = "0123456789abcdef";
                        buf_ += "\\u00";
                        buf_ += hex[c >> 4];
                        buf_ += hex[c & 15];
                    } else {
                        buf_ += static_cast<char>(c);
                    }
            }
        }
        buf_ += '"';
    }

    static constexpr std::size_t kFlushAt = 1 << 20;
    int fd_;
    const std::string& path_;
    std::string buf_;
    nlohmann::detail::serializer<nlohmann::ordered_json> json_;
    bool first_ = true;
};

// Steps through every row of stmt, reading it into one reused record and writing it.
template <class T, class Read>
Status writeRows(sqlite::Stmt& stmt, Read read, DocumentWriter& out, const std::function<void()>& wrote) {
    for (;;) {
        T row;
        auto more = stmt.step();
        if (!more) return more.error();
        if (!*more) return core::ok();
        if (auto st = read(stmt, row); !st) return st;
        if (auto st = out.record(toJSON(row)); !st) return st;
        wrote();
    }
}

Status writeEntries(sqlite::Stmt& stmt, DocumentWriter& out, const std::function<void()>& wrote) {
    Entry row;
    for (;;) {
        auto more = stmt.step();
        if (!more) return more.error();
        if (!*more) return core::ok();
        row.Tags.clear();
        if (auto st = scan(stmt, row); !st) return st;
        if (auto st = out.entry(row); !st) return st;
        wrote();
    }
}

}  // namespace

Status Store::ExportJSON(const std::string& path,
                         const std::function<void(int64_t done, int64_t total)>& progress) {
    // Written beside its destination and linked into place once complete, as a backup is: an export
    // that fails or is stopped midway never leaves part of a document under the name asked for.
    auto claim = Claim::make(path);
    if (!claim) return claim.error();
    if (auto st = exportTo((*claim)->fd(), path, progress); !st) return st;
    return (*claim)->place(path, "export");
}

Status Store::ExportJSONTo(int fd, const std::string& name,
                           const std::function<void(int64_t done, int64_t total)>& progress) {
    return exportTo(fd, name, progress);
}

Status Store::exportTo(int fd, const std::string& name,
                       const std::function<void(int64_t done, int64_t total)>& progress) {
    std::lock_guard lock(mu_);
    // One read transaction: the counts and every row come from the same state of the database.
    sqlite::Transaction tx(db_);
    if (auto st = tx.begin(); !st) return st;
    int64_t total = 0;
    {
        auto stmt = db_.prepare(
            "SELECT (SELECT COUNT(*) FROM entries)+(SELECT COUNT(*) FROM todos)+(SELECT COUNT(*) FROM recaps)");
        if (!stmt) return stmt.error();
        auto row = stmt->step();
        if (!row) return row.error();
        total = stmt->integer(0);
    }
    int64_t done = 0, told = -1;
    // Told at each hundredth of the rows and at the end: a caller may redraw on each call.
    auto wrote = [&] {
        ++done;
        if (progress && (done == total || (done * 100 / std::max<int64_t>(total, 1)) != told)) {
            told = done * 100 / std::max<int64_t>(total, 1);
            progress(done, total);
        }
    };
    if (progress) progress(0, total);
    struct Part {
        const char* key;
        std::string sql;
        int kind;
    };
    const Part parts[] = {
        {"{\n  \"entries\": ", std::string(kEntrySelect) + " ORDER BY occurred_at DESC,id DESC", 0},
        {"  \"todos\": ", std::string(kTodoSelect) + " ORDER BY created_at DESC,id DESC", 1},
        {"  \"recaps\": ", std::string(kRecapSelect) + " ORDER BY date DESC,updated_at DESC,id DESC", 2},
    };
    DocumentWriter out(fd, name);
    for (const Part& part : parts) {
        out.open(part.key);
        auto stmt = db_.prepare(part.sql);
        if (!stmt) return stmt.error();
        Status rows = part.kind == 0   ? writeEntries(*stmt, out, wrote)
                      : part.kind == 1 ? writeRows<Todo>(*stmt, scanTodo, out, wrote)
                                       : writeRows<Recap>(*stmt, scanRecap, out, wrote);
        if (!rows) return rows;
        out.close(part.kind == 2);
    }
    if (auto st = out.flush(); !st) return st;
    return tx.commit();
}

}  // namespace tavrick::journal
