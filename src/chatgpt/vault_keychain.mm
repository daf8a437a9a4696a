// The credential vault in the macOS Keychain: one generic-password item per service name.
#include <Security/Security.h>

#include "chatgpt/vault.h"

namespace tavrick::chatgpt {

namespace {

struct CF {
    CFTypeRef ref = nullptr;
    ~CF() {
        if (ref) CFRelease(ref);
    }
};

CFStringRef str(const std::string& s) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(s.data()),
                                   static_cast<CFIndex>(s.size()), kCFStringEncodingUTF8, false);
}

core::Error keychainError(OSStatus status) {
    CF msg{SecCopyErrorMessageString(status, nullptr)};
    char buf[512] = "keychain error";
    if (msg.ref) CFStringGetCString(static_cast<CFStringRef>(msg.ref), buf, sizeof buf, kCFStringEncodingUTF8);
    return core::Error(buf);
}

class KeychainVault final : public Vault {
public:
    explicit KeychainVault(std::string service) : service_(std::move(service)) {}

    core::Result<std::string> Load() override {
        CF service{str(service_)}, account{str(kVaultAccount)};
        CF query{CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks)};
        auto q = (CFMutableDictionaryRef)query.ref;
        CFDictionarySetValue(q, kSecClass, kSecClassGenericPassword);
        CFDictionarySetValue(q, kSecAttrService, service.ref);
        CFDictionarySetValue(q, kSecAttrAccount, account.ref);
        CFDictionarySetValue(q, kSecReturnData, kCFBooleanTrue);
        CFDictionarySetValue(q, kSecMatchLimit, kSecMatchLimitOne);
        CF data;
        OSStatus st = SecItemCopyMatching(q, &data.ref);
        if (st == errSecItemNotFound) return std::string();
        if (st != errSecSuccess) return keychainError(st);
        auto d = (CFDataRef)data.ref;
        return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(d)),
                           static_cast<std::size_t>(CFDataGetLength(d)));
    }

    core::Status Save(const std::string& text) override {
        CF service{str(service_)}, account{str(kVaultAccount)}, label{str(kVaultLabel)};
        CF data{CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                             static_cast<CFIndex>(text.size()))};
        CF query{CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks)};
        auto q = (CFMutableDictionaryRef)query.ref;
        CFDictionarySetValue(q, kSecClass, kSecClassGenericPassword);
        if (!service_.empty()) CFDictionarySetValue(q, kSecAttrService, service.ref);
        CFDictionarySetValue(q, kSecAttrAccount, account.ref);
        CF update{CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks)};
        CFDictionarySetValue((CFMutableDictionaryRef)update.ref, kSecValueData, data.ref);
        OSStatus st = SecItemUpdate(q, (CFDictionaryRef)update.ref);
        if (st == errSecSuccess) return core::ok();
        if (st != errSecItemNotFound) return keychainError(st);
        CFDictionarySetValue(q, kSecAttrService, service.ref);
        CFDictionarySetValue(q, kSecAttrLabel, label.ref);
        CFDictionarySetValue(q, kSecValueData, data.ref);
        st = SecItemAdd(q, nullptr);
        if (st != errSecSuccess) return keychainError(st);
        return core::ok();
    }

private:
    std::string service_;
};

}  // namespace

std::unique_ptr<Vault> platformVault(std::string service) {
    return std::make_unique<KeychainVault>(std::move(service));
}

}  // namespace tavrick::chatgpt
