#pragma once

// The OCR engine's test seam: the thumbnails its slot cache compares and the thread-count variables
// its recogniser is built with.

#include "velkor/core/shop/ocr_engine.h"

namespace velkor {

class OCREngineTestPeer {
public:
    static SlotThumb make_thumb(const PixelImage &image) { return OCREngine::_make_thumb(image); }
    static double thumb_diff(const SlotThumb &previous, const SlotThumb &current) {
        return OCREngine::_thumb_diff(previous, current);
    }
    static int env_int(const char *name, int fallback) { return OCREngine::_env_int(name, fallback); }
};

}  // namespace velkor
