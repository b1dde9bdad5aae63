#pragma once

// The shop overlay's test seam: its badge rendered from a given file, so that a test can tell the
// badge on the screen and check the loader's failures, without an overlay of its own.

#include <QImage>
#include <QString>

#include "velkor/ui/shop/shop_indicator_overlay.h"

namespace velkor {

class ShopIndicatorOverlayTestPeer {
public:
    static QImage load_badge(const QString &path) { return ShopIndicatorOverlay::_load_badge(path); }
};

}  // namespace velkor
