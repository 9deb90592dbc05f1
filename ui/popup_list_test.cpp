// The pop-up chooser: layout, hit rules and drawing of an open list, then
// the modal loop driven by host input scripted tick by tick (keys, letters,
// clicks, wheel, arrows, hover, the sub-list and clicking elsewhere).
#include "ui/popup_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ui_calls.h"
#include "platform/screen/screen.h"
#include "ui/test_popup_screen.h"

namespace {

using screen::RAWKEY_CRSRDOWN;
using screen::RAWKEY_CRSRLEFT;
using screen::RAWKEY_CRSRRIGHT;
using screen::RAWKEY_CRSRUP;
using screen::RAWKEY_ESC;
using screen::RAWKEY_RETURN;

// A list that fits below has its top at y 110, so the resting pointer lies outside it and hover
// doesn't disturb the keyboard tests.
constexpr int kMouseX = 100;  // the pointer when a chooser opens
constexpr int kMouseY = 100;

std::vector<std::string> numbered(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("Item " + std::to_string(i));
  return v;
}

// Drives the real popup_list_run: at() ties an action to a tick, and the chooser's own waits make
// the ticks pass. A test that runs a second script resets `ticks` and `steps` by hand.
class Popup : public uitest::ScriptedScreenTest {
 protected:
  void SetUp() override {
    ScriptedScreenTest::SetUp();
    screen::script_mouse_move(scr, kMouseX, kMouseY);
    screen::pump();
    // The row height the layout should reach. Positions in the tests are built from it and not
    // from fixed pixels.
    rh = graphics::font_height(graphics::default_font()) + kPopupRowExtra;
  }

  // The list keeps the pointers and not the texts, so the strings live in the fixture. New texts
  // invalidate the old pointers, so a list still open has to be closed first.
  void set_items(const std::vector<std::string>& v) {
    texts = v;
    ptrs.clear();
    // By reference: the c_str() of a loop copy would dangle after its turn.
    for (const std::string& s : texts) ptrs.push_back(s.c_str());
  }
  int32_t run(int32_t initial, PopupSubListProvider provider = nullptr, void* user = nullptr) {
    // A marker that no choice in these lists gives, so a test can tell that popup_list_run wrote
    // -1.
    sub = 12345;
    return popup_list_run("Title", ptrs.data(), static_cast<int32_t>(ptrs.size()), initial, provider, user, &sub);
  }

  // The frontmost window: the list opened last.
  screen::Window* top() { return screen::window_at_depth(scr, screen::window_count(scr) - 1); }
  // Screen point in the middle of body row `row` (arrow rows count) of a
  // list window.
  int row_y(screen::Window* w, int row) { return w->top + rh + 3 + row * rh + rh / 2; }
  // Press and release together, as a real key sends them; the release must have no effect.
  void key(uint16_t raw) {
    screen::script_raw_key(scr, raw, 0);
    screen::script_raw_key(scr, raw | screen::IECODE_UP_PREFIX, 0);
  }

  int32_t rh = 0;
  int32_t sub = 0;
  std::vector<std::string> texts;
  std::vector<const char*> ptrs;
};

// ---- an open list ----

TEST_F(Popup, ShortListHasNoArrowsAndALongOneScrolls) {
  set_items(numbered(3));
  PopupList l;
  ASSERT_EQ(popup_list_open(&l, "T", ptrs.data(), 3, 1, 0, 10, 10, 0), 1);
  EXPECT_EQ(l.rows, 3);
  EXPECT_EQ(l.arrows, 0);
  // The title row and three body rows, plus 6.
  EXPECT_EQ(l.height, 4 * rh + 6);
  EXPECT_EQ(l.width, kPopupMinWidth);
  EXPECT_EQ(l.highlighted, 1);
  EXPECT_EQ(l.window->width, l.width);
  EXPECT_EQ(l.window->height, l.height);
  popup_list_close(&l);
  EXPECT_EQ(l.window, nullptr);

  set_items(numbered(40));
  const int32_t fit = (kHeight - 8) / rh - 2;
  ASSERT_GT(fit, kPopupMaxRows);  // the screen holds more rows than a list may have
  struct Case {
    int32_t initial, first, marked;
  } cases[] = {{20, 8, 20}, {39, 16, 39}, {0, 0, 0}, {-1, 0, -1}, {40, 0, -1}};
  // 26 rows less two arrows show 24. Item 20 gives 20 - 12 = 8; item 39 gives 27, held at 40 - 24
  // = 16; item 0 stops at 0. Index 40 is outside the list and counts as no current item.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initial);
    ASSERT_EQ(popup_list_open(&l, "T", ptrs.data(), 40, c.initial, 0, 10, 10, 0), 1);
    EXPECT_EQ(l.rows, kPopupMaxRows);
    EXPECT_EQ(l.arrows, 1);
    EXPECT_EQ(popup_list_shown(&l), kPopupMaxRows - 2);
    EXPECT_EQ(l.first, c.first);  // the current item lies in the middle
    EXPECT_EQ(l.initial, c.marked);
    popup_list_close(&l);
  }
}

TEST_F(Popup, WidthFollowsTheWidestTextWithinItsLimits) {
  graphics::RastPort rp;
  graphics::init_rastport(&rp, nullptr);
  const char* mid = "A fairly long item text for the width";
  const int32_t w = graphics::text_length(&rp, mid, static_cast<int32_t>(std::strlen(mid)));
  // Makes sure the text and not the minimum width decides the list with sub-list marks below.
  ASSERT_GT(w + 44, kPopupMinWidth);
  set_items({"a", mid});
  PopupList l;
  ASSERT_EQ(popup_list_open(&l, "T", ptrs.data(), 2, -1, 0, 0, 0, 0), 1);
  EXPECT_EQ(l.width, w + 32);
  popup_list_close(&l);
  // The sub-list mark costs 12 pixels more.
  ASSERT_EQ(popup_list_open(&l, "T", ptrs.data(), 2, -1, 1, 0, 0, 0), 1);
  EXPECT_EQ(l.width, w + 44);
  popup_list_close(&l);
  set_items({std::string(200, 'W')});
  ASSERT_EQ(popup_list_open(&l, "T", ptrs.data(), 1, -1, 0, 0, 0, 0), 1);
  EXPECT_EQ(l.width, kPopupMaxWidth);
  popup_list_close(&l);
}

TEST_F(Popup, HitRules) {
  set_items(numbered(40));
  PopupList l;
  ASSERT_EQ(popup_list_open(&l, "T", ptrs.data(), 40, 20, 0, 0, 0, 0), 1);
  // Item 20 centred in 24 rows; the expected hits count from here.
  ASSERT_EQ(l.first, 8);
  const int32_t body = rh + 3;
  struct Case {
    int32_t x, y, hit;
  } cases[] = {
      {-1, body + rh, kPopupHitNone},
      {l.width, body + rh, kPopupHitNone},
      {l.width - 1, body + rh, 8},
      {5, rh + 2, kPopupHitNone},         // the title row and the rule
      {5, body, kPopupHitUp},
      {5, body + rh - 1, kPopupHitUp},
      {5, body + rh, 8},
      {5, body + 2 * rh, 9},
      {5, body + 24 * rh, 31},             // the last item row
      {5, body + 25 * rh, kPopupHitDown},
      {5, l.height - 2, kPopupHitNone},
  };
  // Row 0 is the up arrow, row 1 item 8, row 24 item 8 + 23 = 31 and row 25 the down arrow. Points
  // on both sides of an edge pin the limits: x runs to width - 1, and the body starts at row
  // height + 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(popup_list_hit(&l, c.x, c.y), c.hit);
  }
  popup_list_close(&l);

  set_items(numbered(3));
  ASSERT_EQ(popup_list_open(&l, "T", ptrs.data(), 3, -1, 0, 0, 0, 0), 1);
  // Without arrows row 0 is the first item.
  EXPECT_EQ(popup_list_hit(&l, 5, body), 0);
  EXPECT_EQ(popup_list_hit(&l, 5, body + 2 * rh), 2);
  // This y equals height - 3, which the frame test lets through; the row limit refuses it.
  EXPECT_EQ(popup_list_hit(&l, 5, body + 3 * rh), kPopupHitNone);  // the margin below
  popup_list_close(&l);
}

TEST_F(Popup, ScrollToKeepsTheIndexShownAndTheListFull) {
  set_items(numbered(40));
  PopupList l;
  ASSERT_EQ(popup_list_open(&l, "T", ptrs.data(), 40, -1, 0, 0, 0, 0), 1);
  // 30 - 24 + 1 = 7. Moving down brings the item in at the bottom, moving up at the top.
  popup_list_scroll_to(&l, 30);
  EXPECT_EQ(l.first, 7);  // 30 on the last shown row
  popup_list_scroll_to(&l, 2);
  EXPECT_EQ(l.first, 2);
  // 39 - 24 + 1 = 16, which is also the largest first for 40 items.
  popup_list_scroll_to(&l, 39);
  EXPECT_EQ(l.first, 16);
  popup_list_scroll_to(&l, -1);  // ignored
  EXPECT_EQ(l.first, 16);
  popup_list_close(&l);
}

TEST_F(Popup, PositionStaysOnTheScreen) {
  set_items(numbered(10));
  PopupList l;
  // Too far right and above the top: both coordinates are pulled back.
  ASSERT_EQ(popup_list_open(&l, "T", ptrs.data(), 10, -1, 0, kWidth - 10, -50, 0), 1);
  EXPECT_EQ(l.window->left, kWidth - l.width);
  EXPECT_EQ(l.window->top, 0);
  popup_list_close(&l);
  // No room below: above the alternative y, or at the bottom when that
  // would go off the top.
  ASSERT_EQ(popup_list_open(&l, "T", ptrs.data(), 10, -1, 0, 0, kHeight - 20, kHeight - 30), 1);
  EXPECT_EQ(l.window->top, kHeight - 30 - l.height);
  popup_list_close(&l);
  // 20 less the list's height is negative, so the list stands on the screen's bottom edge.
  ASSERT_EQ(popup_list_open(&l, "T", ptrs.data(), 10, -1, 0, 0, kHeight - 20, 20), 1);
  EXPECT_EQ(l.window->top, kHeight - l.height);
  popup_list_close(&l);
}

TEST_F(Popup, DrawsBarMarkArrowsAndBorder) {
  set_items(numbered(40));
  PopupList l;
  ASSERT_EQ(popup_list_open(&l, "T", ptrs.data(), 40, 20, 1, 0, 0, 0), 1);
  // Bar and mark lie on different rows, so each can be read by itself.
  l.highlighted = 21;
  popup_list_draw(&l);
  graphics::RastPort* rp = l.window->rport;
  // Drops the top byte, leaving a value that compares with the colour constants.
  auto rgb = [&](int x, int y) { return graphics::rp_read_pixel(rp, x, y) & 0xFFFFFFu; };
  const int32_t body = rh + 3;
  EXPECT_EQ(rgb(0, 0), kPopupBorder);
  EXPECT_EQ(rgb(l.width - 1, l.height - 1), kPopupBorder);
  EXPECT_EQ(rgb(1, rh + 1), kPopupRule);
  EXPECT_EQ(rgb(l.width - 3, l.height - 3), kPopupBackground);
  // 20 - 8 + 1 = 13 rows below the top of the body.
  const int32_t row20 = body + (20 - l.first + 1) * rh;  // item rows follow the up arrow
  const int32_t row21 = row20 + rh;
  // The mark covers x 3 to 5: x 4 lies in it, x 6 past it and still left of the text at 12.
  EXPECT_EQ(rgb(4, row20 + 2), kPopupCurrentMark);
  EXPECT_EQ(rgb(6, row20 + 2), kPopupBackground);
  // The bar's right edge, then its lowest line, which ends one pixel short of the next row.
  EXPECT_EQ(rgb(l.width - 4, row21), kPopupHighlight);
  EXPECT_EQ(rgb(3, row21 + rh - 2), kPopupHighlight);
  // Both arrows lit (items above and below), tips at the centre.
  const int32_t tip_up = body + (rh - 4) / 2;
  // The tip is one pixel wide, so its neighbour shows the background.
  EXPECT_EQ(rgb(l.width / 2, tip_up), kPopupArrowLit);
  EXPECT_EQ(rgb(l.width / 2 + 1, tip_up), kPopupBackground);
  // Three lines below the arrow's top, because the down arrow ends in its tip.
  const int32_t tip_down = body + 25 * rh + (rh - 4) / 2 + 3;
  EXPECT_EQ(rgb(l.width / 2, tip_down), kPopupArrowLit);
  // Sub-list marks in every item row.
  bool mark = false;
  // x width - 12 is the mark's tallest column. Searching the whole row keeps the test free of its
  // exact vertical place.
  for (int y = row20; y < row20 + rh; ++y) mark = mark || rgb(l.width - 12, y) == kPopupSubMark;
  EXPECT_TRUE(mark);

  popup_list_scroll_to(&l, 0);
  l.first = 0;
  popup_list_draw(&l);
  // With item 0 on top there is nothing above, so the up arrow is dim.
  EXPECT_EQ(rgb(l.width / 2, tip_up), kPopupArrowDim);
  popup_list_close(&l);
}

// ---- the modal loop ----

TEST_F(Popup, EmptyListOrNoScreenGivesMinusOneAtOnce) {
  set_items({});
  EXPECT_EQ(popup_list_run("T", nullptr, 0, 0, nullptr, nullptr, &sub), -1);
  EXPECT_EQ(sub, -1);
  // popup_list_run returned before its first wait.
  EXPECT_EQ(ticks, 0);
  set_items(numbered(3));
  // Takes away the window popup_list_screen asks first; the canvas must have none either for the
  // run to give -1.
  g_arrange.window = nullptr;
  EXPECT_EQ(run(0), -1);
  EXPECT_EQ(screen::window_count(scr), 1);
}

TEST_F(Popup, CursorKeysWrapAndReturnChooses) {
  set_items(numbered(5));
  // Both keys are read in one pass: the highlight wraps from 0 to 4 before Return takes it.
  at(1, [&] {
    key(RAWKEY_CRSRUP);  // from the first item to the last
    key(RAWKEY_RETURN);
  });
  EXPECT_EQ(run(0), 4);
  // No longer 12345: the value is written even without a provider.
  EXPECT_EQ(sub, -1);
  EXPECT_EQ(screen::window_count(scr), 1);  // no list left open

  // Ticks count from zero again and the first script is dropped, so that it doesn't run a second
  // time.
  ticks = 0;
  steps.clear();
  at(1, [&] {
    key(RAWKEY_CRSRDOWN);  // nothing highlighted: the first item
    key(RAWKEY_CRSRDOWN);
    key(RAWKEY_RETURN);
  });
  EXPECT_EQ(run(-1), 1);
}

TEST_F(Popup, ReturnWithNothingHighlightedIsIgnoredEscCancels) {
  set_items(numbered(5));
  at(1, [&] { key(RAWKEY_RETURN); });
  // Two windows show that the Return of tick 1 left the list open.
  at(2, [&] { EXPECT_EQ(screen::window_count(scr), 2); key(RAWKEY_ESC); });
  EXPECT_EQ(run(-1), -1);
  // Esc ended the run in the pass that read it.
  EXPECT_EQ(ticks, 2);
}

TEST_F(Popup, RightChoosesLeftCancelsWithoutAProvider) {
  set_items(numbered(5));
  at(1, [&] { key(RAWKEY_CRSRRIGHT); });
  EXPECT_EQ(run(3), 3);
  ticks = 0;
  steps.clear();
  at(1, [&] { key(RAWKEY_CRSRLEFT); });
  EXPECT_EQ(run(3), -1);
}

TEST_F(Popup, TypingALetterCyclesThroughItsItems) {
  set_items({"Bass", "beat", "Cello", "Bongo", "drums"});
  at(1, [&] {
    screen::script_type(scr, "b");  // after Cello: Bongo
    screen::script_type(scr, "B");  // wraps to Bass
    screen::script_type(scr, "b");  // beat
    key(RAWKEY_RETURN);
  });
  // The highlight goes from 2 to 3, 0 and 1, each search starting after the last hit.
  EXPECT_EQ(run(2), 1);
  ticks = 0;
  steps.clear();
  at(1, [&] {
    screen::script_type(scr, "x");  // no item: the highlight stays
    key(RAWKEY_RETURN);
  });
  EXPECT_EQ(run(4), 4);
}

TEST_F(Popup, ClickOnAnItemChoosesIt) {
  set_items(numbered(5));
  // No highlight is needed: a press answers by position.
  at(1, [&] { screen::script_click(scr, top()->left + 20, row_y(top(), 3)); });
  EXPECT_EQ(run(-1), 3);
}

TEST_F(Popup, WheelScrollsTheListUnderThePointer) {
  set_items(numbered(40));
  at(1, [&] {
    // Row 10 is an item row, so hover doesn't scroll and the wheel alone moves the list.
    screen::script_mouse_move(scr, top()->left + 20, row_y(top(), 10));
    screen::script_wheel(scr, 0, -3);  // towards the user: down the list
  });
  // Row 1 is the first item row under the arrow, so its item equals `first`.
  at(2, [&] { screen::script_click(scr, top()->left + 20, row_y(top(), 1)); });
  EXPECT_EQ(run(-1), 3);
}

TEST_F(Popup, ArrowClickPagesAndHoverScrollsEveryThirdTick) {
  set_items(numbered(60));
  // Row 25 is the down arrow, and a page is 24 - 1 = 23 items.
  at(1, [&] { screen::script_click(scr, top()->left + 20, row_y(top(), 25)); });
  at(2, [&] { screen::script_click(scr, top()->left + 20, row_y(top(), 1)); });
  EXPECT_EQ(run(-1), 23);  // by the shown rows less one

  ticks = 0;
  steps.clear();
  at(1, [&] { screen::script_click(scr, top()->left + 20, row_y(top(), 25)); });
  // 23 + 23 = 46 is held at 60 - 24 = 36. The pointer rests on the arrow for two passes here, one
  // short of a hover scroll.
  at(2, [&] { screen::script_click(scr, top()->left + 20, row_y(top(), 25)); });
  at(3, [&] { screen::script_click(scr, top()->left + 20, row_y(top(), 1)); });
  EXPECT_EQ(run(-1), 36);  // the second page stops at the end of the list

  ticks = 0;
  steps.clear();
  // Passes 1 to 9 count one each, so the list scrolls at 3, 6 and 9. The click of tick 10 takes
  // the pointer off the arrow before that pass counts.
  at(1, [&] { screen::script_mouse_move(scr, top()->left + 20, row_y(top(), 25)); });
  at(10, [&] { screen::script_click(scr, top()->left + 20, row_y(top(), 1)); });
  EXPECT_EQ(run(-1), 3);  // nine ticks over the arrow

  ticks = 0;
  steps.clear();
  // A page up from 0 gives -23, clamped back to 0.
  at(1, [&] { screen::script_click(scr, top()->left + 20, row_y(top(), 0)); });  // the top: nothing
  at(2, [&] { screen::script_click(scr, top()->left + 20, row_y(top(), 1)); });
  EXPECT_EQ(run(-1), 0);
}

TEST_F(Popup, ClickElsewhereCancels) {
  set_items(numbered(5));
  // The click takes activation from the list, and popup_list_run then finds none of its windows
  // active.
  at(2, [&] { screen::script_click(scr, kWidth - 20, kHeight - 20); });
  EXPECT_EQ(run(1), -1);
  EXPECT_EQ(sub, -1);
  EXPECT_EQ(screen::window_count(scr), 1);
}

// ---- sub-lists ----

const char* const kSubItems[] = {"x", "y", "z"};
// Counts the provider's calls; its address also serves as the user pointer, which shows that the
// chooser passes it on.
int g_asked = 0;
int32_t provider(int32_t main_index, const char* const** items, int32_t* initial, void* user) {
  ++g_asked;
  EXPECT_EQ(user, &g_asked);
  // Beta, item 1, alone has a sub-list; 0 tells the chooser to open nothing.
  if (main_index != 1) return 0;
  *items = kSubItems;
  *initial = -1;
  return 3;
}

class PopupSub : public Popup {
 protected:
  void SetUp() override {
    Popup::SetUp();
    // The counter is global and outlives a test, so it starts from zero here.
    g_asked = 0;
    set_items({"Alpha", "Beta", "Gamma"});
  }
  // No current item: the first cursor down lands on Alpha and the second on Beta.
  int32_t run_sub() { return run(-1, provider, &g_asked); }
};

TEST_F(PopupSub, KeysOpenTheSubListMoveIntoItAndChoose) {
  // All read in one pass: the keys leave Beta pending with open_now set, and sub_list_step opens
  // its list before the pass ends.
  at(1, [&] {
    key(RAWKEY_CRSRDOWN);
    key(RAWKEY_CRSRDOWN);
    key(RAWKEY_CRSRRIGHT);  // opens Beta's list at once
  });
  at(2, [&] {
    // The main window, the main list and the sub-list.
    EXPECT_EQ(screen::window_count(scr), 3);
    EXPECT_TRUE(screen::window_is_active(screen::window_at_depth(scr, 1)));  // the main list keeps the keys
    // The same key again, but now the list is open for the highlighted item: the focus moves and
    // the bar lands on x.
    key(RAWKEY_CRSRRIGHT);  // into the sub-list
  });
  at(3, [&] {
    key(RAWKEY_CRSRDOWN);
    key(RAWKEY_RETURN);
  });
  // Beta comes from open_for, and y, one down from x, through `sub`.
  EXPECT_EQ(run_sub(), 1);
  EXPECT_EQ(sub, 1);
  // Moving into the open list doesn't ask the provider again.
  EXPECT_EQ(g_asked, 1);
  EXPECT_EQ(screen::window_count(scr), 1);
}

TEST_F(PopupSub, SubListOpensAtTheItemAndCursorLeftClosesIt) {
  screen::Window* main_list = nullptr;
  at(1, [&] {
    // Kept, since top() gives the sub-list once that is open.
    main_list = top();
    key(RAWKEY_CRSRDOWN);
    key(RAWKEY_CRSRDOWN);
    key(RAWKEY_RETURN);  // Return with a provider opens the list too
  });
  at(2, [&] {
    ASSERT_EQ(screen::window_count(scr), 3);
    screen::Window* s = top();
    EXPECT_EQ(s->left, main_list->left + main_list->width - 2);
    // Beta is body row 1 in a list without arrows; one row height down puts the sub-list's first
    // item level with it.
    EXPECT_EQ(s->top, main_list->top + 1 * rh);
    key(RAWKEY_CRSRRIGHT);
  });
  at(3, [&] { key(RAWKEY_CRSRLEFT); });
  // Not tick 4: closing a sub-list that has the keyboard waits one tick of its own inside
  // popup_list_close_sub.
  at(5, [&] {
    EXPECT_EQ(screen::window_count(scr), 2);
    // Activation came back with the close, so the run goes on until Esc.
    EXPECT_TRUE(screen::window_is_active(main_list));
    key(RAWKEY_ESC);
  });
  EXPECT_EQ(run_sub(), -1);
  EXPECT_EQ(sub, -1);
}

TEST_F(PopupSub, HoverOpensTheSubListAfterSixTicks) {
  // The pass of tick 1 sets the pending item and already counts 1, so the count reaches 6 in the
  // pass of tick 6.
  at(1, [&] { screen::script_mouse_move(scr, top()->left + 20, row_y(top(), 1)); });
  // A script step runs during the wait, before that pass opens the list; tick 7 is the first to
  // see it.
  at(6, [&] { EXPECT_EQ(screen::window_count(scr), 2); });
  at(7, [&] { EXPECT_EQ(screen::window_count(scr), 3); });
  at(8, [&] {
    screen::Window* s = top();
    // A click in the sub-list chooses at once: z, index 2.
    screen::script_click(scr, s->left + 20, row_y(s, 2));
  });
  EXPECT_EQ(run_sub(), 1);
  EXPECT_EQ(sub, 2);
}

TEST_F(PopupSub, ClickOnAMainItemOpensAtOnceAndAnEmptySubListOpensNothing) {
  at(1, [&] { screen::script_click(scr, top()->left + 20, row_y(top(), 0)); });
  at(2, [&] {
    // Asked once: open_for remembers Alpha, so a pointer resting on it doesn't ask on every pass.
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(screen::window_count(scr), 2);  // Alpha has no sub-list
    screen::script_click(scr, top()->left + 20, row_y(top(), 1));
  });
  at(3, [&] {
    EXPECT_EQ(screen::window_count(scr), 3);
    // Neither list keeps activation, so the run cancels with a sub-list open and both windows must
    // go.
    screen::script_click(scr, kWidth - 20, kHeight - 20);  // elsewhere
  });
  EXPECT_EQ(run_sub(), -1);
  EXPECT_EQ(sub, -1);
  EXPECT_EQ(screen::window_count(scr), 1);
}

TEST(PopupInstall, PointsTheInterfaceCallHere) {
  // Starts from a reset table, so the pointer found below is the one installed here. The reset at
  // the end keeps it from other tests.
  ui_calls_reset();
  popup_list_install();
  EXPECT_EQ(g_ui.popup_list_run, &popup_list_run);
  ui_calls_reset();
}

}  // namespace
