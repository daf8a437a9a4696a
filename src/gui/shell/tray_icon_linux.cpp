// Linux panels do not tint tray icons: use the coloured variant with its halo.
#include "gui/widgets/images.h"

namespace tavrick::gui {

QIcon trayIcon() { return QIcon(QPixmap::fromImage(trayPanelImage())); }

}  // namespace tavrick::gui
