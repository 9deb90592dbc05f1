// Menu strips from a NewMenu table: picking with the right button held,
// Amiga-key shortcuts, the menu-null code, trapped windows and bad tables.

#include "platform/screen/menus.h"

#include "platform/screen/screen_test_util.h"

namespace {

using namespace screen;
using screen_test::drain;
using screen_test::Msg;
using screen_test::of_class;
using screen_test::ScreenTest;

// The form of the system's table: titles, items with shortcuts and command
// numbers, separator bars.
const NewMenu kTable[] = {
    {NM_TITLE, "Project", nullptr, 0, 0, 0},
    {NM_ITEM, "New", "N", 0, 0, 3},
    {NM_ITEM, "Open...", "O", 0, 0, 4},
    {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, 0},
    {NM_ITEM, "Quit", "Q", 0, 0, 2},
    {NM_TITLE, "Edit", nullptr, 0, 0, 0},
    {NM_ITEM, "Undo               Amiga+Z", nullptr, 0, 0, 6},
    {NM_ITEM, "Duplicate clips / track", "D", 0, 0, 26},
    {NM_END, nullptr, nullptr, 0, 0, 0},
};

class MenuTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (!scr) return;
    w = open(0, 0, 700, 500, WFLG_ACTIVATE | WFLG_BORDERLESS, IDCMP_MENUPICK | IDCMP_VANILLAKEY | IDCMP_MOUSEBUTTONS);
    ASSERT_NE(w, nullptr);
    menu = create_menus(kTable);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(layout_menus(menu, scr));
    ASSERT_TRUE(set_menu_strip(w, menu));
    drain(w);
  }
  void TearDown() override {
    if (w) clear_menu_strip(w);
    free_menus(menu);
    ScreenTest::TearDown();
  }
  // The bar's row and the rows of the open menu, from the screen font.
  int bar_y() const { return (graphics::font_height(scr->font) + 4) / 2; }
  int item_y(int item_row_pixels) const { return graphics::font_height(scr->font) + 4 + 1 + item_row_pixels; }
  int item_h() const { return graphics::font_height(scr->font) + 4; }
  Window* w = nullptr;
  Menu* menu = nullptr;
};

TEST_F(MenuTest, TheTableBecomesTheStrip) {
  EXPECT_EQ(menu_count(menu), 2);
  EXPECT_EQ(menu_item_count(menu, 0), 4);
  EXPECT_STREQ(menu_title(menu, 1), "Edit");
  MenuItem* quit = item_address(menu, FULLMENUNUM(0, 3, NOSUB));
  ASSERT_NE(quit, nullptr);
  EXPECT_STREQ(quit->label, "Quit");
  EXPECT_EQ(quit->comm_key, 'Q');
  EXPECT_EQ(quit->user_data, 2);
  EXPECT_EQ(quit->next_select, MENUNULL);
  EXPECT_TRUE(item_address(menu, FULLMENUNUM(0, 2, NOSUB))->bar);
  EXPECT_EQ(item_address(menu, MENUNULL), nullptr);
  EXPECT_EQ(item_address(menu, FULLMENUNUM(1, 5, NOSUB)), nullptr);
  EXPECT_EQ(MENUNUM(FULLMENUNUM(1, 2, NOSUB)), 1);
  EXPECT_EQ(ITEMNUM(FULLMENUNUM(1, 2, NOSUB)), 2);
}

TEST_F(MenuTest, RightButtonHeldOpensTheStripAndTheReleasePicks) {
  script_mouse_move(scr, 300, 300);
  script_mouse_button(scr, 3, true);
  script_mouse_move(scr, 10, bar_y());  // over "Project"
  pump();
  // The bar is shown over the window; the window's own pixels are kept.
  const uint32_t shown = screen_pixel(scr, 400, bar_y());
  EXPECT_NE(shown, screen_pixel(scr, 400, 300));
  script_mouse_move(scr, 20, item_y(item_h() + item_h() / 2));  // the second item, "Open..."
  script_mouse_button(scr, 3, false);
  std::vector<Msg> m = drain(w);
  EXPECT_TRUE(of_class(m, IDCMP_MOUSEBUTTONS).empty());
  m = of_class(m, IDCMP_MENUPICK);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].code, FULLMENUNUM(0, 1, NOSUB));
  EXPECT_EQ(item_address(menu, m[0].code)->user_data, 4);
  // The menus are gone from the screen again.
  EXPECT_EQ(screen_pixel(scr, 400, bar_y()), screen_pixel(scr, 400, 300));
}

TEST_F(MenuTest, ReleasedOverNothingOrABarGivesMenuNull) {
  const int bar_row = item_y(2 * item_h() + 3);  // the separator after two items
  for (int y : {400, bar_row}) {
    script_mouse_move(scr, 10, bar_y());
    script_mouse_button(scr, 3, true);
    script_mouse_move(scr, 20, y);
    script_mouse_button(scr, 3, false);
    std::vector<Msg> m = of_class(drain(w), IDCMP_MENUPICK);
    ASSERT_EQ(m.size(), 1u) << y;
    EXPECT_EQ(m[0].code, MENUNULL) << y;
  }
}

TEST_F(MenuTest, AmigaKeyShortcutsPickWithoutShowingAnything) {
  script_type(scr, "q", IEQUALIFIER_RCOMMAND);
  script_type(scr, "D", IEQUALIFIER_LCOMMAND);
  script_type(scr, "z", IEQUALIFIER_LCOMMAND);  // no item has Z: a plain key
  script_type(scr, "q");                       // no Amiga key: a plain key
  std::vector<Msg> m = drain(w);
  const auto picks = of_class(m, IDCMP_MENUPICK), keys = of_class(m, IDCMP_VANILLAKEY);
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(item_address(menu, picks[0].code)->user_data, 2);
  EXPECT_EQ(item_address(menu, picks[1].code)->user_data, 26);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].code, 'z');
  EXPECT_EQ(keys[0].qual, IEQUALIFIER_LCOMMAND);
  EXPECT_EQ(keys[1].code, 'q');
}

TEST_F(MenuTest, ATrappingWindowGetsTheButtonInstead) {
  set_rmb_trap(w, true);
  script_mouse_move(scr, 10, bar_y());
  script_mouse_button(scr, 3, true);
  script_mouse_button(scr, 3, false);
  std::vector<Msg> m = drain(w);
  EXPECT_TRUE(of_class(m, IDCMP_MENUPICK).empty());
  EXPECT_EQ(of_class(m, IDCMP_MOUSEBUTTONS).size(), 2u);
  // The shortcuts still work.
  script_type(scr, "n", IEQUALIFIER_LCOMMAND);
  EXPECT_EQ(of_class(drain(w), IDCMP_MENUPICK).size(), 1u);
}

TEST(MenuTable, MalformedTablesAreRefused) {
  const NewMenu item_first[] = {{NM_ITEM, "x", nullptr, 0, 0, 1}, {NM_END, nullptr, nullptr, 0, 0, 0}};
  EXPECT_EQ(create_menus(item_first), nullptr);
  const NewMenu unknown[] = {{NM_TITLE, "t", nullptr, 0, 0, 0}, {7, "x", nullptr, 0, 0, 1},
                             {NM_END, nullptr, nullptr, 0, 0, 0}};
  EXPECT_EQ(create_menus(unknown), nullptr);
  EXPECT_EQ(create_menus(nullptr), nullptr);
  std::vector<NewMenu> many;
  many.push_back({NM_TITLE, "t", nullptr, 0, 0, 0});
  for (int i = 0; i < 64; ++i) many.push_back({NM_ITEM, "x", nullptr, 0, 0, i});
  many.push_back({NM_END, nullptr, nullptr, 0, 0, 0});
  EXPECT_EQ(create_menus(many.data()), nullptr);  // 63 items at most
}

}  // namespace
