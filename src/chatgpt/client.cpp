/*
 * Runs each credential operation as one load, change and save of the whole document, and keeps a
 * token-free copy for readers. locked takes the file lock, loads and decodes the document, passes
 * it to the operation and refills the cache before the lock is released. Nothing is written unless
 * the operation calls save. Profiles answers from the cache and goes to the store only while the
 * cache has not yet been filled.
 */
#include "chatgpt/client.h"

#include <cstdlib>
#include <mutex>

#include "core/files.h"
#include "core/user_dirs.h"

namespace tavrick::chatgpt {

void profileCache::update(const state& doc) {
    std::unique_lock g(m_);
    profiles_.clear();
    active_ = doc.Active;
    welcome_ = false;
    for (const auto& c : doc.Accounts) {
        // The cast drops the tokens, so they do not reach the cache. An account without a subject
        // is not listed, and Select refuses it too.
        if (!c.Subject.empty()) profiles_.push_back(static_cast<const Profile&>(c));
        if (c.ID == doc.Active) welcome_ = c.PlanEnabled && !c.Welcomed;
    }
    loaded_ = true;
}

bool profileCache::loaded() const {
    std::shared_lock g(m_);
    return loaded_;
}

ProfileList profileCache::snapshot() const {
    std::shared_lock g(m_);
    return ProfileList{profiles_, active_, welcome_};
}

// The initialisers read the members dir_ and cfg_, since the parameters are already moved from;
// this relies on those members being declared first.
Client::Client(std::string dir, Config cfg)
    : dir_(std::move(dir)),
      service_(serviceName(dir_)),
      cfg_(std::move(cfg)),
      vault_(cfg_.vault ? cfg_.vault : std::shared_ptr<Vault>(platformVault(service_))),
      lock_(dir_ + "/oauth.lock"),
      http_(cfg_.httpTimeout, cfg_.proxy) {}

core::Result<std::unique_ptr<Client>> Client::New(std::string dir, Config cfg) {
    if (dir.empty()) {
        if (const char* env = std::getenv("TAVRICK_CONFIG_DIR"); env && *env) {
            dir = env;
        } else {
            auto base = core::userConfigDir();
            if (!base) return base.error();
            dir = *base + "/Tavrick";
        }
    }
    // Made absolute first, as the service name and lock path derive from it and must not shift
    // with the working directory.
    auto abs = core::absolutePath(dir);
    if (!abs) return abs.error();
    if (auto s = core::makeDirs(*abs, 0700); !s) return s.error();
    return std::unique_ptr<Client>(new Client(*abs, std::move(cfg)));
}

core::Status Client::locked(const core::Context& ctx, const Operation& op) {
    for (;;) {
        auto got = lock_.tryLock();
        if (!got) return got.error();
        if (*got) break;
        if (auto s = ctx.sleep(cfg_.lockPoll); !s) return s;
    }
    struct Unlock {
        FileLock& l;
        ~Unlock() { l.unlock(); }
    } unlock{lock_};

    auto text = vault_->Load();
    // The store's own reason stays in the message: "no session bus" and "locked" need different fixes.
    if (!text) return core::Error::wrap("credential storage unavailable", text.error());
    auto doc = decodeState(*text);
    if (!doc) return core::Error("invalid credential storage");
    core::Status result = op(*doc);
    // Refilled even when op failed, since it may have changed the document first, as SignOut does
    // before reporting an unconfirmed revocation.
    cache_.update(*doc);
    return result;
}

core::Status Client::save(const state& doc) {
    if (auto s = vault_->Save(encodeState(doc)); !s) return core::Error("could not save credentials");
    return core::ok();
}

core::Result<ProfileList> Client::Profiles(const core::Context& ctx) {
    if (!cache_.loaded()) {
        if (auto s = locked(ctx, [](state&) { return core::ok(); }); !s) return s.error();
    }
    return cache_.snapshot();
}

core::Status Client::Select(const core::Context& ctx, const std::string& id) {
    return locked(ctx, [&](state& doc) -> core::Status {
        credential* c = account(doc, id);
        if (!c || c->Subject.empty()) return core::Error("account not found");
        doc.Active = id;
        return save(doc);
    });
}

core::Status Client::Acknowledge(const core::Context& ctx) {
    return locked(ctx, [&](state& doc) {
        if (credential* c = account(doc, doc.Active)) c->Welcomed = true;
        return save(doc);
    });
}

}  // namespace tavrick::chatgpt
