#include "assets.h"

#include <QtCore/qglobal.h>

void initAssets() {
  Q_INIT_RESOURCE(fonts);
  static const bool icons = [] {
    // The icon resource exists only once icons are added.
#ifdef TORQUELL_HAS_ICONS
    Q_INIT_RESOURCE(icons);
#endif
    return true;
  }();
  (void)icons;
}
