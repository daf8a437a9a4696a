// macOS: the app registers itself as a login item (SMAppService, macOS 13 and later); the system's
// Login Items settings show and remove it, and status() reads what they say. --background does not
// apply: a login item starts as the app the Dock would, and the menu-bar icon is always there.
#import <ServiceManagement/ServiceManagement.h>

#include "gui/shell/autostart.h"

namespace tavrick::gui {

std::string autostartFile(const std::string&) { return {}; }

bool autostartEnabled(const std::string&) {
    return SMAppService.mainAppService.status == SMAppServiceStatusEnabled;
}

core::Status setAutostart(const std::string&, bool on, const std::string&, const std::vector<std::string>&) {
    NSError* error = nil;
    const BOOL done = on ? [SMAppService.mainAppService registerAndReturnError:&error]
                         : [SMAppService.mainAppService unregisterAndReturnError:&error];
    if (!done) return core::Error(error ? std::string(error.localizedDescription.UTF8String) : "login item refused");
    return core::ok();
}

std::string autostartEntry(const std::string&, const std::string&, const std::vector<std::string>&) { return {}; }

}  // namespace tavrick::gui
