// The macOS menu bar tints template images itself.
#include "gui/widgets/images.h"

namespace tavrick::gui {

QIcon trayIcon() {
    QIcon icon(QPixmap::fromImage(trayTemplateImage()));
    icon.setIsMask(true);
    return icon;
}

}  // namespace tavrick::gui
