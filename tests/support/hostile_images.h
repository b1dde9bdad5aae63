#pragma once

#include <QByteArray>
#include <QColor>

namespace velkor::test {

// A complete, valid PNG of `width` x `height` one-bit grey pixels, all black: a decompression
// bomb (30000 x 30000 is about 110 KB on disk and 900 million pixels once decoded). Built row by
// row, so making it never holds the decoded size.
QByteArray png_bomb(int width = 30000, int height = 30000);

// A complete, valid PNG of `width` x `height` pixels of `bit_depth` and `colour_type` (as in the
// PNG header: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA), all zero, optionally in the
// seven interlaced passes. Built row by row like png_bomb.
QByteArray png_blank(int width, int height, int bit_depth, int colour_type, bool interlaced = false);

// A PNG whose header claims `width` x `height` RGBA pixels but whose data stops after a few bytes.
QByteArray png_claiming(int width, int height);

// A PNG of the given size and colour, and the same bytes cut to `keep` bytes.
QByteArray png_of(int width, int height, QColor colour = QColor(40, 120, 200));
QByteArray truncated(const QByteArray &bytes, int keep);

}  // namespace velkor::test
