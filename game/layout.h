// Where the main window's elements sit, in twips (15 twips are one pixel at 96 dots per inch).
#pragma once

namespace vormika {

constexpr int kTwipsPerPixel = 15;
constexpr int kPointCount = 10;  // sweeping points and sheet segments

struct TwipRect {
  int left, top, width, height;
};

namespace layout {
constexpr int kClientWidth = 9420;
constexpr int kClientHeight = 2655;
constexpr TwipRect bGO{120, 120, 1455, 375};
constexpr TwipRect bRETRY{120, 120, 1455, 375};
constexpr TwipRect G0{120, 600, 255, 975};
constexpr TwipRect Stone{960, 1080, 960, 480};
constexpr TwipRect Mato{6960, 1560, 960, 480};
constexpr TwipRect Ice{120, 1560, 9255, 855};
constexpr TwipRect ClickPoint(int i) { return {2040 + 480 * i, 600, 480, 960}; }
constexpr TwipRect G1(int i) { return {2160 + 480 * i, 1560, 255, 855}; }
constexpr int kG0Max = 501;
constexpr int kG1Max = 100;
// A bar gauge's bar is drawn inside its rectangle less these margins, in pixels of the window; the margins show
// the window's colour.
struct PixelInset {
  int left, top, right, bottom;
};
constexpr PixelInset kGaugeInset{2, 1, 5, 1};
}  // namespace layout

// The sheet's back line: the ice's right edge.
constexpr int BackLine() { return layout::Ice.left + layout::Ice.width; }
// The aim point of scoring: the target's centre.
constexpr double TargetCentre() { return layout::Mato.left + layout::Mato.width / 2.0; }

}  // namespace vormika
