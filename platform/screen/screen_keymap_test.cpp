// The host-to-Amiga mapping table and its rules, checked on the table itself
// and end to end with host events fed straight into the event queue.

#include <SDL2/SDL.h>

#include <cstdio>
#include <map>
#include <set>

#include "platform/screen/screen_internal.h"
#include "platform/screen/screen_test_util.h"

namespace {

using namespace screen;
using screen_test::drain;
using screen_test::Msg;
using screen_test::of_class;

TEST(KeyTable, EveryKeyOnceAndEveryRawCodeOnceButCtrl) {
  // Scancodes go into a set, whose insert reports a second row for the same key. Raw codes are
  // counted instead, because one of them has to occur twice.
  int32_t n = 0;
  const KeyMapping* t = key_table(&n);
  std::set<int32_t> scancodes;
  std::map<int, int> raws;
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_TRUE(scancodes.insert(t[i].scancode).second) << t[i].name;
    ++raws[t[i].raw];
    // A release is sent as the raw code with IECODE_UP_PREFIX or'ed in, so 0x10 goes up as 0x90. A
    // table code of 0x80 or more would read as the release of another key.
    EXPECT_LT(t[i].raw, 0x80) << t[i].name;  // the up bit stays free
  }
  for (const auto& [raw, count] : raws) EXPECT_EQ(count, raw == 0x63 ? 2 : 1) << "raw " << raw;
}

TEST(KeyTable, TheCodesTheSystemActsOn) {
  struct Case {
    SDL_Scancode sc;
    uint8_t raw;
    uint8_t ch;
    bool pad;
  };
  // A and Q carry character 0 although they type letters: their character depends on layout and
  // modifiers, so it comes from the host's text or from fallback_char. Return and keypad Enter
  // share character 13 and differ only in raw code and pad flag.
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x45, 27, false},  {SDL_SCANCODE_DELETE, 0x46, 127, false},
      {SDL_SCANCODE_BACKSPACE, 0x41, 8, false}, {SDL_SCANCODE_RETURN, 0x44, 13, false},
      {SDL_SCANCODE_KP_ENTER, 0x43, 13, true},  {SDL_SCANCODE_UP, 0x4C, 0, false},
      {SDL_SCANCODE_DOWN, 0x4D, 0, false},      {SDL_SCANCODE_RIGHT, 0x4E, 0, false},
      {SDL_SCANCODE_LEFT, 0x4F, 0, false},      {SDL_SCANCODE_KP_0, 0x0F, '0', true},
      {SDL_SCANCODE_KP_1, 0x1D, '1', true},     {SDL_SCANCODE_KP_4, 0x2D, '4', true},
      {SDL_SCANCODE_KP_6, 0x2F, '6', true},     {SDL_SCANCODE_KP_PLUS, 0x5E, '+', true},
      {SDL_SCANCODE_KP_MINUS, 0x4A, '-', true}, {SDL_SCANCODE_KP_MULTIPLY, 0x5D, '*', true},
      {SDL_SCANCODE_KP_DIVIDE, 0x5C, '/', true}, {SDL_SCANCODE_LGUI, 0x66, 0, false},
      {SDL_SCANCODE_RGUI, 0x67, 0, false},      {SDL_SCANCODE_A, 0x20, 0, false},
      {SDL_SCANCODE_Q, 0x10, 0, false},         {SDL_SCANCODE_SPACE, 0x40, ' ', false},
  };
  for (const Case& c : cases) {
    const KeyMapping* k = key_for_scancode(c.sc);
    // Has to stop the test, since the lines below dereference k.
    ASSERT_NE(k, nullptr) << SDL_GetScancodeName(c.sc);
    EXPECT_EQ(k->raw, c.raw) << k->name;
    EXPECT_EQ(k->vanilla, c.ch) << k->name;
    EXPECT_EQ(k->numeric_pad, c.pad) << k->name;
    // The way back works only for a raw code that a single row uses. Code 0x63 stands in two rows,
    // so a lookup by it could return just one of them; it is not among the cases.
    EXPECT_EQ(key_for_raw(c.raw)->scancode, c.sc);
  }
}

TEST(KeyTable, QualifierBitsFromHostModifiers) {
  struct Case {
    uint16_t mods;
    uint16_t qual;
  };
  // Both host Ctrl keys fold into the one control bit, while Shift, Alt and Amiga keep left and
  // right apart. The combined row checks that bits add up instead of the first match winning.
  const Case cases[] = {
      {KMOD_NONE, 0},
      {KMOD_LSHIFT, IEQUALIFIER_LSHIFT},
      {KMOD_RSHIFT, IEQUALIFIER_RSHIFT},
      {KMOD_CAPS, IEQUALIFIER_CAPSLOCK},
      {KMOD_LCTRL, IEQUALIFIER_CONTROL},
      {KMOD_RCTRL, IEQUALIFIER_CONTROL},
      {KMOD_LALT, IEQUALIFIER_LALT},
      {KMOD_RALT, IEQUALIFIER_RALT},
      {KMOD_MODE, IEQUALIFIER_RALT},  // AltGr
      {KMOD_LGUI, IEQUALIFIER_LCOMMAND},
      {KMOD_RGUI, IEQUALIFIER_RCOMMAND},
      {static_cast<uint16_t>(KMOD_LSHIFT | KMOD_LCTRL | KMOD_RGUI),
       IEQUALIFIER_LSHIFT | IEQUALIFIER_CONTROL | IEQUALIFIER_RCOMMAND},
      {KMOD_NUM, 0},  // num lock is no qualifier
  };
  for (const Case& c : cases) EXPECT_EQ(qualifier_from_host_mods(c.mods), c.qual) << std::hex << c.mods;
  // And back, as the scripted input needs it.
  for (uint16_t q : {IEQUALIFIER_LSHIFT, IEQUALIFIER_RSHIFT, IEQUALIFIER_CONTROL, IEQUALIFIER_LALT,
                     IEQUALIFIER_RALT, IEQUALIFIER_LCOMMAND, IEQUALIFIER_RCOMMAND, IEQUALIFIER_CAPSLOCK})
    EXPECT_EQ(qualifier_from_host_mods(host_mods_from_qualifier(q)), q);
}

TEST(KeyTable, CharactersOfKeysWithoutHostText) {
  struct Case {
    int32_t keycode;
    uint16_t qual;
    uint8_t ch;
  };
  // Shift and Caps Lock cancel each other on letters. Control keeps the low five bits: 'd' is
  // 0x64, which gives 4. The Amiga qualifiers leave the character as it is, so a shortcut can
  // still be matched by its letter. A result of 0 means the key has no character.
  const Case cases[] = {
      {'a', 0, 'a'},
      {'a', IEQUALIFIER_LSHIFT, 'A'},
      {'a', IEQUALIFIER_CAPSLOCK, 'A'},
      {'a', IEQUALIFIER_CAPSLOCK | IEQUALIFIER_RSHIFT, 'a'},
      {'d', IEQUALIFIER_CONTROL, 4},
      {'z', IEQUALIFIER_LCOMMAND, 'z'},
      {'z', IEQUALIFIER_LCOMMAND | IEQUALIFIER_LSHIFT, 'Z'},
      {'1', IEQUALIFIER_LSHIFT, '!'},
      {'/', IEQUALIFIER_RSHIFT, '?'},
      {'=', 0, '='},
      {0xE4, IEQUALIFIER_LSHIFT, 0xC4},  // a umlaut on a German layout
      {SDLK_UP, 0, 0},
      {SDLK_F1, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(fallback_char(c.keycode, c.qual), c.ch) << c.keycode;
  EXPECT_EQ(latin1_of_utf8("a"), 'a');
  // The two bytes carry 3 and 0x29 as payload; 3 * 64 + 0x29 is 0xE9. The euro sign is U+20AC,
  // above the 0xFF that fits one byte, and text longer than one character also gives 0.
  EXPECT_EQ(latin1_of_utf8("\xC3\xA9"), 0xE9);  // e acute
  EXPECT_EQ(latin1_of_utf8("\xE2\x82\xAC"), 0);  // the euro sign is no Latin-1
  EXPECT_EQ(latin1_of_utf8("ab"), 0);
}

TEST(Wheel, AwayFromTheUserIsNegative) {
  int16_t x, y;
  wheel_from_host(0, 1, false, &x, &y);
  EXPECT_EQ(y, -1);
  wheel_from_host(0, -3, false, &x, &y);
  EXPECT_EQ(y, 3);
  // The flip negates both axes first, (2, 1) to (-2, -1). Then y alone changes sign for the Amiga
  // direction, which gives x -2 and y 1.
  wheel_from_host(2, 1, true, &x, &y);  // a flipped device turned back
  EXPECT_EQ(y, 1);
  EXPECT_EQ(x, -2);
}

TEST(DoubleClick, WithinTheIntervalOnly) {
  // Times are pairs of seconds and microseconds, and the limit of 500000 microseconds still
  // counts. From 10 s 900000 to 11 s 400000 is 1000000 + 400000 - 900000, exactly the limit.
  EXPECT_TRUE(double_click(10, 0, 10, 500000));
  EXPECT_FALSE(double_click(10, 0, 10, 500001));
  EXPECT_TRUE(double_click(10, 900000, 11, 400000));   // across a second
  EXPECT_FALSE(double_click(10, 900000, 11, 400001));
  // The second click is one microsecond earlier here. A difference of -1 would pass a bare "not
  // more than the limit" comparison, so negative spans need their own refusal.
  EXPECT_FALSE(double_click(11, 0, 10, 999999));        // the second before the first
  EXPECT_TRUE(double_click(7, 123, 7, 123));
}

class KeyRouting : public screen_test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // Without a screen there is nothing to open a window on, and w stays null.
    if (!scr) return;
    w = open(10, 10, 300, 200, WFLG_DRAGBAR | WFLG_ACTIVATE,
             IDCMP_RAWKEY | IDCMP_VANILLAKEY | IDCMP_EXTENDEDMOUSE | IDCMP_MOUSEMOVE);
    ASSERT_NE(w, nullptr);
    // Throws away what opening and activating the window sent, so the tests can count messages
    // from zero.
    drain(w);
  }
  // Only queues host events; the tests read the outcome with drain. Text, if given, follows its
  // key press as a separate event, the order in which SDL delivers them.
  void key(SDL_Scancode sc, SDL_Keycode kc, uint16_t mods, bool down, const char* text = nullptr) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = kc;
    e.key.keysym.mod = mods;
    e.key.windowID = 0;  // no host window named: the layer takes its first screen
    SDL_PushEvent(&e);
    if (text) {
      SDL_Event t;
      SDL_zero(t);
      t.type = SDL_TEXTINPUT;
      std::snprintf(t.text.text, sizeof t.text.text, "%s", text);
      SDL_PushEvent(&t);
    }
  }
  Window* w = nullptr;
};

TEST_F(KeyRouting, CharactersAsVanillaKeysOthersAsRawKeys) {
  key(SDL_SCANCODE_Q, 'q', KMOD_LSHIFT, true);
  key(SDL_SCANCODE_Q, 'q', KMOD_LSHIFT, false);
  key(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, true);
  key(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, false);
  key(SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NONE, true, "4");  // the host's text is dropped for it
  key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, true);
  key(SDL_SCANCODE_D, 'd', KMOD_RGUI, true);
  key(SDL_SCANCODE_SEMICOLON, ';', KMOD_NONE, true, "\xC3\xB6");  // a German o umlaut key
  const std::vector<Msg> m = drain(w);
  // Ten host events make eight messages: the two text events add none of their own. The size is
  // asserted because the lines below index up to m[7].
  ASSERT_EQ(m.size(), 8u);
  EXPECT_EQ(m[0].cls, IDCMP_VANILLAKEY);
  // No host text was given for this key, so the capital comes from keycode 'q' and the Shift
  // modifier.
  EXPECT_EQ(m[0].code, 'Q');
  EXPECT_EQ(m[0].qual, IEQUALIFIER_LSHIFT);
  // Only the press of a character key becomes a vanilla key; its release arrives as a raw key with
  // the up bit, here 0x90.
  EXPECT_EQ(m[1].cls, IDCMP_RAWKEY);
  EXPECT_EQ(m[1].code, 0x10 | IECODE_UP_PREFIX);
  EXPECT_EQ(m[2].cls, IDCMP_RAWKEY);
  EXPECT_EQ(m[2].code, RAWKEY_CRSRLEFT);
  EXPECT_EQ(m[3].code, RAWKEY_CRSRLEFT | IECODE_UP_PREFIX);
  EXPECT_EQ(m[4].cls, IDCMP_VANILLAKEY);
  EXPECT_EQ(m[4].code, '4');
  EXPECT_EQ(m[4].qual, IEQUALIFIER_NUMERICPAD);
  EXPECT_EQ(m[5].code, 13);
  EXPECT_EQ(m[5].qual, IEQUALIFIER_NUMERICPAD);
  // This window has no menu strip, so an Amiga key with a letter is no shortcut and reaches it as
  // a plain key with the qualifier.
  EXPECT_EQ(m[6].cls, IDCMP_VANILLAKEY);
  EXPECT_EQ(m[6].code, 'd');
  EXPECT_EQ(m[6].qual, IEQUALIFIER_RCOMMAND);
  EXPECT_EQ(m[7].cls, IDCMP_VANILLAKEY);
  // The host's text wins over the keycode: ';' would be 0x3B, but the bytes C3 B6 decode to 0xF6.
  EXPECT_EQ(m[7].code, 0xF6);
}

TEST_F(KeyRouting, WheelAndRepeatAndRawOnlyWindows) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = 1;  // away from the user
  SDL_PushEvent(&e);
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_DOWN;
  e.key.keysym.sym = SDLK_DOWN;
  e.key.repeat = 1;
  SDL_PushEvent(&e);
  std::vector<Msg> m = drain(w);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].cls, IDCMP_EXTENDEDMOUSE);
  EXPECT_EQ(m[0].code, IMSGCODE_INTUIWHEELDATA);
  EXPECT_EQ(m[0].wheel_y, -1);
  EXPECT_EQ(m[1].code, RAWKEY_CRSRDOWN);
  EXPECT_EQ(m[1].qual, IEQUALIFIER_REPEAT);
  // A window without VANILLAKEY gets characters as raw keys.
  modify_idcmp(w, IDCMP_RAWKEY);
  // One typed letter is a press and a release, hence two messages: 0x20 and 0xA0.
  script_type(scr, "a");
  m = drain(w);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].cls, IDCMP_RAWKEY);
  EXPECT_EQ(m[0].code, 0x20);
  EXPECT_EQ(m[1].code, 0x20 | IECODE_UP_PREFIX);
}

TEST_F(KeyRouting, ScriptedKeysTakeTheSameRoad) {
  script_raw_key(scr, RAWKEY_ESC, 0);
  script_raw_key(scr, RAWKEY_CRSRUP, IEQUALIFIER_LSHIFT);
  script_type(scr, "Hi!");
  ASSERT_TRUE(script_host_key(scr, "Keypad 6", true, 0));
  EXPECT_FALSE(script_host_key(scr, "No such key", true, 0));
  // Cursor up has no character and comes as a raw key, as do releases, so the filter leaves five:
  // Esc, three typed characters and the keypad 6.
  std::vector<Msg> m = of_class(drain(w), IDCMP_VANILLAKEY);
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].code, 27);
  EXPECT_EQ(m[1].code, 'H');
  EXPECT_EQ(m[2].code, 'i');
  EXPECT_EQ(m[3].code, '!');
  EXPECT_EQ(m[4].code, '6');
  EXPECT_EQ(m[4].qual, IEQUALIFIER_NUMERICPAD);
}

}  // namespace
