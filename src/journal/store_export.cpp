#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"
#include "journal/scan.h"
#include "journal/store.h"

namespace tavrick::journal {

using core::Error;
using core::Result;
using core::Status;

Status Store::Backup(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return Error("backup destination must not exist");
    // The copy holds the whole journal: claim the name empty and owner-only (as the export is) before
    // SQLite fills it, instead of letting it be created with the umask's mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return core::pathError("open", path, errno);
    ::close(fd);
    Status done = [&]() -> Status {
        std::lock_guard lock(mu_);
        auto stmt = db_.prepare("VACUUM INTO ?");
        if (!stmt) return stmt.error();
        stmt->bind(path);
        return stmt->run();
    }();
    if (!done) ::unlink(path.c_str());
    return done;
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

Status Store::ExportJSON(const std::string& path) {
    auto d = ExportData();
    if (!d) return d.error();
    std::string doc = exportDocument(*d);
    return core::createExclusive(path, 0600, [&](int fd) { return core::writeAll(fd, doc, path); });
}

}  // namespace tavrick::journal
