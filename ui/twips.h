// Turning the layout's twips into the pixels Qt places widgets by (15 twips to a device-independent pixel).
#pragma once

#include <QRect>
#include <cmath>

#include "game/layout.h"

namespace vormika {

inline int TwipsToPixels(int twips) { return static_cast<int>(std::lround(twips / double(kTwipsPerPixel))); }

inline QRect Pixels(int left, int top, int width, int height) {
  return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

inline QRect Pixels(const TwipRect& r) { return Pixels(r.left, r.top, r.width, r.height); }

}  // namespace vormika
