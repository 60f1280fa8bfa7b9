// The side panels giving way to the view when the window's width changes: the rule for the
// widths, and the widths kept between frames as the window shrinks, grows and is dragged.
#include "app/widgets/layout.h"

#include <gtest/gtest.h>

namespace palvex {
namespace {

struct WidthCase {
  const char* name;
  SidePanelWidths wanted;
  float window;
  SidePanelWidths given;
};

TEST(SidePanelsGivingWay, ThePropertiesPanelNarrowsFirstThenBothInProportion) {
  const WidthCase CASES[] = {
      // The window as it opens: 240 + 528 is the share the panels may take of 1280.
      {"within the share", {240, 528}, 1280, {240, 528}},
      {"narrower than they may be", {100, 200}, 500, {100, 200}},
      // 1024: 614.4 for the panels. The properties panel stops at 380, which still leaves 5.6
      // too many, so both go on in proportion to 240 and 380.
      {"the properties panel to its default, then both", {240, 528}, 1024, {237, 376}},
      {"the properties panel alone", {240, 528}, 1100, {240, 420}},
      {"the properties panel just to its default", {240, 528}, 1033.4f, {240, 380}},
      // 800: 480 for 240 and 380, each by 480 / 620.
      {"both in proportion", {240, 528}, 800, {185, 294}},
      {"a properties panel narrower than its default narrows only in proportion", {300, 200}, 600, {216, 144}},
      {"the tree at its minimum leaves the rest to the properties", {100, 900}, 400, {96, 144}},
      {"the properties at their minimum leave the rest to the tree", {900, 100}, 400, {144, 96}},
      // 200: 120 for the panels; the minimum widths take 192, the view what is left.
      {"both at their minimum", {240, 528}, 200, {96, 96}},
  };
  for (const WidthCase& c : CASES) {
    SCOPED_TRACE(c.name);
    const SidePanelWidths given = side_panels_giving_way(c.wanted, c.window);
    EXPECT_FLOAT_EQ(given.tree, c.given.tree);
    EXPECT_FLOAT_EQ(given.properties, c.given.properties);
    const float view = c.window - given.tree - given.properties;
    if (c.given.tree > SIDE_PANEL_MIN_WIDTH && c.given.properties > SIDE_PANEL_MIN_WIDTH) {
      EXPECT_GE(view, VIEW_SHARE_KEPT * c.window - 0.5f) << "the view keeps its share";
    }
  }
}

// The window shrinks in steps, then grows again past where it started: the panels come back to
// the widths they had before they gave way and stop there; a drag stays until the next change.
TEST(SidePanelsGivingWay, ShrinkThenGrowBackReturnsToTheFirstWidths) {
  SidePanelFit fit;
  const SidePanelWidths first{240, 528};
  SidePanelWidths shown = first;
  // One frame at `window` with the widths as the panels show them; the panels take what is given.
  const auto frame = [&](float window) { return shown = fit_side_panels(fit, window, shown); };
  EXPECT_EQ(frame(1280), first) << "nothing changes as the window opens";
  EXPECT_EQ(frame(1280), first);
  EXPECT_EQ(frame(1024), (SidePanelWidths{237, 376}));
  EXPECT_EQ(frame(800), (SidePanelWidths{185, 294}));
  EXPECT_EQ(frame(800), (SidePanelWidths{185, 294})) << "a frame at the same width changes nothing";
  EXPECT_EQ(frame(1100), (SidePanelWidths{240, 420})) << "back towards the first widths";
  EXPECT_EQ(frame(1280), first);
  EXPECT_EQ(frame(1700), first) << "never past them";

  // A drag at 800 stays as dragged, wider than the share allows, for as long as the width stays.
  frame(800);
  shown.properties = 400;
  EXPECT_EQ(frame(800), (SidePanelWidths{185, 400}));
  EXPECT_EQ(frame(800), (SidePanelWidths{185, 400}));
  // The next change fits the dragged width: the panels come back to it, not to the first one.
  EXPECT_EQ(frame(801), (SidePanelWidths{186, 294}));
  EXPECT_EQ(frame(1280), (SidePanelWidths{240, 400}));
}

// The first frame fits what the panels show to the window they open in.
TEST(SidePanelsGivingWay, AWindowOpenedSmallGivesTheViewItsShareAtOnce) {
  SidePanelFit fit;
  EXPECT_EQ(fit_side_panels(fit, 800, {240, 528}), (SidePanelWidths{185, 294}));
  EXPECT_EQ(fit_side_panels(fit, 1280, {185, 294}), (SidePanelWidths{240, 528}));
}

}  // namespace
}  // namespace palvex
