// Scrollers and string fields driven by scripted input.

#include "platform/screen/gadgets.h"

#include "platform/screen/screen_test_util.h"

namespace {

using namespace screen;
using screen_test::drain;
using screen_test::Msg;
using screen_test::of_class;
using screen_test::ScreenTest;

constexpr uint32_t kIdcmp = IDCMP_MOUSEBUTTONS | IDCMP_GADGETUP | IDCMP_IDCMPUPDATE | IDCMP_VANILLAKEY | IDCMP_RAWKEY;

class GadgetTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (!scr) return;
    w = open(100, 100, 400, 300, WFLG_ACTIVATE | WFLG_BORDERLESS, kIdcmp);
    ASSERT_NE(w, nullptr);
  }
  void TearDown() override {
    for (Gadget* g : gadgets) dispose_gadget(g);
    ScreenTest::TearDown();
  }
  Gadget* keep(Gadget* g) {
    gadgets.push_back(g);
    return g;
  }
  Window* w = nullptr;
  std::vector<Gadget*> gadgets;
};

TEST_F(GadgetTest, ScrollerKnobDragReportsEveryNewTop) {
  PropSpec ps;
  ps.id = 3;
  ps.left = 10;
  ps.top = 20;
  ps.width = 12;
  ps.height = 202;  // a track of 200 pixels inside the frame
  ps.vertical = true;
  ps.total = 100;
  ps.visible = 20;
  Gadget* g = keep(new_prop_gadget(ps));
  ASSERT_NE(g, nullptr);
  add_gadget(w, g);
  drain(w);
  // The knob is 40 pixels (20 of 100) at the top; grab it in its middle and
  // drag it down by 80 pixels: 80 of the 160 free pixels, top 40 of 80.
  const int x = w->left + 15, y0 = w->top + 21 + 20;
  script_mouse_move(scr, x, y0);
  script_mouse_button(scr, 1, true);
  script_mouse_move(scr, x, y0 + 40);
  script_mouse_move(scr, x, y0 + 80);
  script_mouse_button(scr, 1, false);
  std::vector<Msg> m = drain(w);
  EXPECT_EQ(of_class(m, IDCMP_MOUSEBUTTONS).size(), 0u);  // the gadget took the press
  const std::vector<Msg> up = of_class(m, IDCMP_IDCMPUPDATE);
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0].gadget_id, 3);
  EXPECT_EQ(up[0].top, 20);
  EXPECT_EQ(up[1].top, 40);
  EXPECT_EQ(up[1].iaddress, g);
  EXPECT_EQ(prop_top(g), 40);
  // Beyond the end it stops at total - visible.
  script_mouse_move(scr, x, w->top + 21 + 100);
  script_mouse_button(scr, 1, true);
  script_mouse_move(scr, x, w->top + 21 + 400);
  script_mouse_button(scr, 1, false);
  m = of_class(drain(w), IDCMP_IDCMPUPDATE);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back().top, 80);
  // A press above the knob pages back by `visible`.
  script_click(scr, x, w->top + 25);
  m = of_class(drain(w), IDCMP_IDCMPUPDATE);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].top, 60);
}

TEST_F(GadgetTest, SettingAScrollerClampsAndSendsNothing) {
  PropSpec ps;
  ps.width = 100;
  ps.height = 10;
  ps.left = 0;
  ps.top = -16;
  ps.rel = GREL_BOTTOM;
  Gadget* g = keep(new_prop_gadget(ps));
  add_gadget(w, g);
  set_prop(g, 50, 80, 30);  // visible beyond total
  EXPECT_EQ(prop_visible(g), 50);
  EXPECT_EQ(prop_top(g), 0);
  set_prop(g, 1000, 100, 2000);
  EXPECT_EQ(prop_top(g), 900);
  set_prop(g, 0, 0, -5);
  EXPECT_EQ(prop_total(g), 1);
  EXPECT_EQ(prop_top(g), 0);
  EXPECT_TRUE(drain(w).empty());
  EXPECT_EQ(new_prop_gadget(PropSpec{}), nullptr);  // no size
}

TEST_F(GadgetTest, StringFieldTypesEditsAndEndsWithReturn) {
  StringSpec sp;
  sp.id = 7;
  sp.left = 12;
  sp.top = 30;
  sp.width = 260;
  sp.height = 20;
  sp.max_chars = 31;  // 30 characters and the NUL, as the original counts
  sp.text = "Track";
  Gadget* g = keep(new_string_gadget(sp));
  add_gadget(w, g);
  ASSERT_TRUE(activate_gadget(g));
  drain(w);
  script_type(scr, " 1");
  script_raw_key(scr, RAWKEY_CRSRLEFT, IEQUALIFIER_LSHIFT);  // to the start
  script_raw_key(scr, RAWKEY_DEL, 0);
  script_type(scr, "t");
  script_raw_key(scr, 0x71, 0);  // End
  script_raw_key(scr, RAWKEY_BACKSPACE, 0);
  script_type(scr, "2");
  std::vector<Msg> m = drain(w);
  EXPECT_TRUE(of_class(m, IDCMP_VANILLAKEY).empty());  // the field took the keys
  EXPECT_STREQ(string_text(g), "track 2");
  script_raw_key(scr, RAWKEY_RETURN, 0);
  m = of_class(drain(w), IDCMP_GADGETUP);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].gadget_id, 7);
  EXPECT_EQ(m[0].code, 13);
  EXPECT_EQ(m[0].iaddress, g);
  EXPECT_FALSE(gadget_active(g));
  // Keys go to the window again.
  script_type(scr, "x");
  EXPECT_EQ(of_class(drain(w), IDCMP_VANILLAKEY).size(), 1u);
}

TEST_F(GadgetTest, StringFieldHoldsMaxCharsLessOne) {
  StringSpec sp;
  sp.width = 100;
  sp.height = 20;
  sp.max_chars = 4;  // the tempo field: three digits
  sp.text = "12345";
  Gadget* g = keep(new_string_gadget(sp));
  EXPECT_STREQ(string_text(g), "123");
  add_gadget(w, g);
  activate_gadget(g);
  script_type(scr, "9");
  drain(w);
  EXPECT_STREQ(string_text(g), "123");
  sp.max_chars = 1;
  EXPECT_EQ(new_string_gadget(sp), nullptr);
}

TEST_F(GadgetTest, StringFieldEditsWholeUtf8Characters) {
  StringSpec sp;
  sp.width = 200;
  sp.height = 20;
  sp.max_chars = 32;
  sp.text = "a\xE2\x82\xAC\xC3\xA9" "b";  // a, euro sign, e acute, b
  Gadget* g = keep(new_string_gadget(sp));
  add_gadget(w, g);
  ASSERT_TRUE(activate_gadget(g));
  script_raw_key(scr, RAWKEY_CRSRLEFT, 0);  // before b
  script_raw_key(scr, RAWKEY_CRSRLEFT, 0);  // before the e acute
  script_raw_key(scr, RAWKEY_BACKSPACE, 0);  // the euro sign, all three bytes
  drain(w);
  EXPECT_STREQ(string_text(g), "a\xC3\xA9" "b");
  script_raw_key(scr, RAWKEY_DEL, 0);  // the e acute, both bytes
  script_type(scr, "x");
  drain(w);
  EXPECT_STREQ(string_text(g), "axb");
  // A text too long is cut before the character that does not fit whole.
  sp.max_chars = 5;  // four bytes
  sp.text = "ab\xE2\x82\xAC";
  Gadget* cut = keep(new_string_gadget(sp));
  EXPECT_STREQ(string_text(cut), "ab");
  set_string_text(cut, "a\xE2\x82\xAC" "c");
  EXPECT_STREQ(string_text(cut), "a\xE2\x82\xAC");
  // A typed Latin-1 character goes in as UTF-8, and only when both bytes fit.
  set_string_text(g, "Caf");
  ASSERT_TRUE(activate_gadget(g));
  script_type(scr, "\xE9");
  drain(w);
  EXPECT_STREQ(string_text(g), "Caf\xC3\xA9");
  set_string_text(cut, "abc");
  add_gadget(w, cut);
  ASSERT_TRUE(activate_gadget(cut));
  script_type(scr, "\xE9");
  drain(w);
  EXPECT_STREQ(string_text(cut), "abc");
}

TEST_F(GadgetTest, IntegerFieldTakesDigitsAndAMinus) {
  StringSpec sp;
  sp.id = 9;
  sp.left = 10;
  sp.top = 10;
  sp.width = 120;
  sp.height = 20;
  sp.max_chars = 12;
  sp.integer = true;
  sp.value = 250;
  Gadget* g = keep(new_string_gadget(sp));
  add_gadget(w, g);
  EXPECT_STREQ(string_text(g), "250");
  // A press in the field activates it; Amiga+X clears it.
  script_click(scr, w->left + 60, w->top + 15);
  script_type(scr, "x", IEQUALIFIER_RCOMMAND);
  script_type(scr, "-4a0-");
  script_raw_key(scr, RAWKEY_TAB, 0);
  std::vector<Msg> m = of_class(drain(w), IDCMP_GADGETUP);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].code, 9);
  EXPECT_EQ(integer_value(g), -40);
  set_integer_value(g, -600000);
  EXPECT_EQ(integer_value(g), -600000);
  set_string_text(g, "99999999999");
  EXPECT_EQ(integer_value(g), INT32_MAX);
}

TEST_F(GadgetTest, APressElsewhereOrEscEndsEditingSilently) {
  StringSpec sp;
  sp.left = 10;
  sp.top = 10;
  sp.width = 120;
  sp.height = 20;
  sp.max_chars = 20;
  Gadget* g = keep(new_string_gadget(sp));
  add_gadget(w, g);
  activate_gadget(g);
  script_type(scr, "ab");
  script_click(scr, w->left + 300, w->top + 200);
  std::vector<Msg> m = drain(w);
  EXPECT_TRUE(of_class(m, IDCMP_GADGETUP).empty());
  EXPECT_EQ(of_class(m, IDCMP_MOUSEBUTTONS).size(), 2u);
  EXPECT_FALSE(gadget_active(g));
  EXPECT_STREQ(string_text(g), "ab");
  activate_gadget(g);
  script_raw_key(scr, RAWKEY_ESC, 0);
  m = drain(w);
  EXPECT_TRUE(m.empty());
  EXPECT_FALSE(gadget_active(g));
  // A removed gadget is on no window and takes no keyboard.
  remove_gadget(w, g);
  EXPECT_EQ(gadget_window(g), nullptr);
  EXPECT_FALSE(activate_gadget(g));
}

TEST_F(GadgetTest, GadgetsRelativeToTheWindowFollowItsSize) {
  PropSpec ps;
  ps.id = 11;
  ps.left = 4;
  ps.top = -16;
  ps.width = -30;
  ps.height = 10;
  ps.rel = GREL_BOTTOM | GREL_WIDTH;
  Gadget* g = keep(new_prop_gadget(ps));
  add_gadget(w, g);
  set_prop(g, 10, 5, 0);
  // The knob's colour shows where the gadget lies.
  auto knob_at = [&](int wx, int wy) { return screen_pixel(scr, w->left + wx, w->top + wy); };
  const uint32_t knob = knob_at(6, w->height - 11);
  EXPECT_EQ(knob, knob_at(100, w->height - 11));
  change_window_box(w, w->left, w->top, 300, 200);
  EXPECT_EQ(knob_at(6, 200 - 11), knob);
}

}  // namespace
