// The small dialogs of the arrange window: the one-field windows (track
// name, tempo) with their own loops, and the choosers for the time
// signature, the program change and the replacement of a MIDI port.
//
// Sections: one-field windows; track name; tempo; time signature; program
// change; port replacement.
#include "ui/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/shared_word.h"
#include "core/status.h"
#include "core/ui_calls.h"
#include "midi/midi_process.h"
#include "midi/track_engine_ops.h"
#include "platform/graphics/graphics.h"
#include "platform/screen/gadgets.h"
#include "platform/screen/screen.h"
#include "project/project.h"
#include "project/title.h"
#include "project/track_ops.h"
#include "ui/arrange.h"
#include "ui/draw.h"

namespace {

// ---- one-field windows ----

constexpr int32_t kFieldId = 1;
constexpr int32_t kFieldLeft = 12;
constexpr int32_t kFieldTop = 30;        // below the title bar
constexpr int32_t kFieldExtraHeight = 6;  // field = font height + 6
constexpr int32_t kDialogExtraHeight = 25;  // window = (font height + 25) x 2

// The arrange's own font height wins once it is set; 0 or less means it is not, and the canvas
// font is measured instead.
int32_t dialog_font_height() {
  if (g_arrange.font_height > 0) return g_arrange.font_height;
  return graphics::font_height(g_arrange_canvas.rp.font);
}

// Falls back to the canvas's window, so the result is null only when neither is set;
// field_dialog_run checks for that.
screen::Window* main_window() { return g_arrange.window ? g_arrange.window : g_arrange_canvas.window; }

// What differs between the one-field windows. `text` is only pointed to, so the caller's buffer
// has to outlive field_dialog_run; tempo_window_open keeps its own on the stack for that long.
struct FieldDialog {
  const char* title;
  int32_t width;
  int32_t dx;  // the window opens this far left of and above the pointer
  int32_t dy;
  int32_t field_width;
  int32_t max_chars;  // counts the terminating NUL, as the field does
  const char* text;
};

// Opens the window and serves it until a gadget-up that `accept` takes or
// the close gadget. A refused text keeps the window open with the field
// active again. False when the window could not open.
bool field_dialog_run(const FieldDialog& d, bool (*accept)(const char* text, void* user), void* user) {
  screen::Window* parent = main_window();
  // The parent serves only to find the screen; the dialog opens as a window of its own.
  screen::Screen* scr = parent ? parent->screen : nullptr;
  if (!scr) return false;
  const int32_t fh = dialog_font_height();
  screen::StringSpec field_box;
  field_box.id = kFieldId;
  field_box.left = kFieldLeft;
  field_box.top = kFieldTop;
  field_box.width = d.field_width;
  field_box.height = fh + kFieldExtraHeight;
  field_box.max_chars = d.max_chars;
  field_box.text = d.text;
  screen::Gadget* field = screen::new_string_gadget(field_box);
  if (!field) return false;
  screen::NewWindow nw;
  nw.screen = scr;
  // Held at 0 so that a pointer near the left or top edge does not push the window off the screen:
  // x 300 with dx 20 opens at 280, x 10 opens at 0.
  nw.left = std::max(scr->mouse_x - d.dx, 0);
  nw.top = std::max(scr->mouse_y - d.dy, 0);
  nw.width = d.width;
  // With a font height of 8 this is (8 + 25) * 2 = 66, and the field takes the 14 rows from 30 to
  // 43.
  nw.height = (fh + kDialogExtraHeight) * 2;
  nw.title = d.title;
  nw.flags = screen::WFLG_DRAGBAR | screen::WFLG_DEPTHGADGET | screen::WFLG_CLOSEGADGET | screen::WFLG_ACTIVATE;
  nw.idcmp = screen::IDCMP_GADGETUP | screen::IDCMP_CLOSEWINDOW;
  nw.font = g_arrange_canvas.rp.font;
  screen::Gadget* const gadgets[] = {field};
  nw.gadgets = gadgets;
  nw.gadget_count = 1;
  screen::Window* w = screen::open_window(nw);
  if (!w) {
    // The gadget was made before the window, so this path has to release it itself.
    screen::dispose_gadget(field);
    return false;
  }
  // Lets the user type at once, without first clicking into the field.
  screen::activate_gadget(field);
  bool done = false;
  while (!done) {
    screen::wait_port(w->user_port);
    // One wake-up can stand for several queued messages, so the port is emptied before the next
    // wait. The test of `done` leaves the rest of the queue alone once the dialog is finished.
    while (!done) {
      screen::IntuiMessage* m = screen::get_imsg(w->user_port);
      if (!m) break;
      // The class is copied out first, because after the reply the message belongs to its sender
      // again.
      const uint32_t cls = m->cls;
      screen::reply_imsg(m);
      if (cls == screen::IDCMP_CLOSEWINDOW) {
        done = true;
      } else if (cls == screen::IDCMP_GADGETUP) {
        // Runs while the window is still open, so `accept` can refuse and the text stays there to
        // be corrected.
        if (accept(screen::string_text(field), user))
          done = true;
        else
          screen::activate_gadget(field);
      }
    }
  }
  // The window goes first: it refers to the gadget until it is closed.
  screen::close_window(w);
  screen::dispose_gadget(field);
  return true;
}

// ---- track name ----

constexpr int32_t kRenameWidth = 290;
constexpr int32_t kRenameFieldWidth = 260;
// The field counts the NUL in this number, so 30 characters can be typed.
constexpr int32_t kRenameMaxChars = 31;
constexpr int32_t kRenameOffset = 20;

// `user` holds the track index itself, cast to a pointer, not an address. The result is true in
// each case, so Return closes the window even on an empty text, which leaves the old name in
// place.
bool accept_name(const char* text, void* user) {
  const int32_t t = static_cast<int32_t>(reinterpret_cast<intptr_t>(user));
  // The index is tested here again because the name is written only on confirmation, after the
  // window's loop has run.
  if (text && text[0] && t >= 0 && t < g_project.track_count) {
    Track& track = g_project.tracks[t];
    std::snprintf(track.name, sizeof track.name, "%.*s", static_cast<int>(kRenameMaxChars), text);
    project_set_modified();
  }
  return true;
}

// ---- tempo ----

constexpr int32_t kTempoWidth = 190;
constexpr int32_t kTempoFieldWidth = 160;
constexpr int32_t kTempoMaxChars = 4;  // three digits
constexpr int32_t kTempoDx = 90;
constexpr int32_t kTempoDy = 70;
// The longest case is "-2147483648": 11 characters and the NUL.
constexpr int32_t kNumberText = 12;  // "%ld" of any 32-bit value and its NUL
// A digit is added only while the sum is below this, so it ends at 99999 * 10 + 9 = 999999 at
// most.
constexpr int32_t kTempoParseLimit = 100000;  // far above any tempo; keeps the sum in range

// An empty text counts as a cancel: the window closes and the tempo stays. Only a text that does
// not parse returns false, which keeps the window open.
bool accept_tempo(const char* text, void*) {
  if (!text || !text[0]) return true;
  int32_t bpm = 0;
  if (!tempo_text_parse(text, &bpm)) {
    status_set_message("Tempo: type a number from 20 to 300");
    return false;
  }
  project_set_tempo(bpm);
  char msg[lim::kStatusMessage];
  // Reports the stored word, not the typed number: after "999" the message says 300.
  std::snprintf(msg, sizeof msg, "Tempo: %ld BPM", static_cast<long>(word_load(g_project.tempo_bpm)));
  status_set_message(msg);
  return true;
}

}  // namespace

void track_rename_dialog(int32_t track) {
  // Has to come before the track's name is taken as the field's first text.
  if (track < 0 || track >= g_project.track_count) return;
  FieldDialog d{"Track name", kRenameWidth, kRenameOffset, kRenameOffset, kRenameFieldWidth, kRenameMaxChars,
                g_project.tracks[track].name};
  // The result is not needed: the redraw below follows a confirmed name, a cancel and a window
  // that did not open alike.
  field_dialog_run(d, accept_name, reinterpret_cast<void*>(static_cast<intptr_t>(track)));
  g_ui.arrange_redraw_all();
}

// Writes *bpm only on success, so a caller's value survives a refused text. No range is applied
// here: "-5" gives -5 and "0" gives 0.
int32_t tempo_text_parse(const char* text, int32_t* bpm) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  // Steps over the sign and notes whether it was a minus; "+7" goes on as 7.
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  // At least one digit is required, which refuses "", " " and a lone "-".
  if (*p < '0' || *p > '9') return 0;
  int32_t v = 0;
  while (*p >= '0' && *p <= '9') {
    // Further digits are still stepped over once the limit is reached, so "99999999999999" parses
    // as 999999 instead of overflowing.
    if (v < kTempoParseLimit) v = v * 10 + (*p - '0');  // decimal digits
    ++p;
  }
  while (*p == ' ') ++p;
  // Whatever is left after the digits and blanks refuses the text: "12a", "1 2" and "9.5" end
  // here.
  if (*p) return 0;
  *bpm = negative ? -v : v;
  return 1;
}

void tempo_window_open() {
  char text[kNumberText];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(word_load(g_project.tempo_bpm)));
  FieldDialog d{"Tempo (BPM)", kTempoWidth, kTempoDx, kTempoDy, kTempoFieldWidth, kTempoMaxChars, text};
  field_dialog_run(d, accept_tempo, nullptr);
  g_ui.arrange_redraw_all();
}

// ---- time signature ----

const char* const kTimeSignatureTexts[kTimeSignatureChoices] = {"4/4", "3/4", "2/4",  "5/4",
                                                                "6/8", "7/8", "9/8", "12/8"};

namespace {
// Beats and units run parallel to kTimeSignatureTexts: index 4 is "6/8" there, 6 here and 8 below.
// A new signature needs an entry at the same place in all three.
constexpr int32_t kSignatureBeats[kTimeSignatureChoices] = {4, 3, 2, 5, 6, 7, 9, 12};
constexpr int32_t kSignatureUnits[kTimeSignatureChoices] = {4, 4, 4, 4, 8, 8, 8, 8};
}  // namespace

void time_signature_chooser() {
  // Stays -1, nothing preselected, when the project's signature is not in the list, such as 7/4.
  int32_t initial = -1;
  for (int32_t i = 0; i < kTimeSignatureChoices; ++i) {
    // The pairs are all different, so at most one index matches and the loop needs no early exit.
    if (g_project.beats_per_bar == kSignatureBeats[i] && g_project.beat_unit == kSignatureUnits[i]) initial = i;
  }
  const int32_t c = g_ui.popup_list_run("Time signature", kTimeSignatureTexts, kTimeSignatureChoices, initial,
                                        nullptr, nullptr, nullptr);
  // A cancelled list leaves here, before the project is marked as modified or redrawn.
  if (c < 0 || c >= kTimeSignatureChoices) return;
  {
    // Both words together: readers under the lock never see a mixed pair.
    exec::ExclusiveLock hold(g_project.semaphore);
    word_store(g_project.beats_per_bar, kSignatureBeats[c]);
    word_store(g_project.beat_unit, kSignatureUnits[c]);
  }
  // Outside the block above, so the lock is held for the two stores only.
  project_set_modified();
  g_ui.arrange_redraw_all();
}

// ---- program change ----

namespace {

constexpr int32_t kProgramRows = 3;
// The order has to agree with program_word, which turns the row number into the track's field.
const char* const kProgramRowTexts[kProgramRows] = {"Program", "Bank MSB (CC 0)", "Bank LSB (CC 32)"};
constexpr int32_t kValueTextSize = 4;  // "128" and its NUL
constexpr int32_t kControllerBankMsb = 0;
constexpr int32_t kControllerBankLsb = 32;
// The high half of a status byte is the command and the low half the channel: 0xB0 with channel 3
// is 0xB3.
constexpr int32_t kStatusController = 0xB0;
constexpr int32_t kStatusProgram = 0xC0;
constexpr int32_t kChannelMask = 0x0F;

// Program rows count from 1, bank rows from 0; item 0 is "none" in both.
struct ValueTexts {
  char program[kProgramChangeItems][kValueTextSize];
  char bank[kProgramChangeItems][kValueTextSize];
  // These pointers lead into the arrays above in the same object, so a copy would still point at
  // the first object's texts. value_texts therefore hands out one instance by reference.
  const char* program_items[kProgramChangeItems];
  const char* bank_items[kProgramChangeItems];
  // Item i reads i for a program and i - 1 for a bank: item 128 is "128" and "127". Element 0 of
  // the two text arrays stays unwritten, because item 0 points at a literal.
  ValueTexts() {
    program_items[0] = bank_items[0] = "- (none)";
    for (int32_t i = 1; i < kProgramChangeItems; ++i) {
      std::snprintf(program[i], sizeof program[i], "%ld", static_cast<long>(i));
      std::snprintf(bank[i], sizeof bank[i], "%ld", static_cast<long>(i - 1));
      program_items[i] = program[i];
      bank_items[i] = bank[i];
    }
  }
};

// Built on the first call and kept until the program ends, so item pointers given to a list stay
// valid.
const ValueTexts& value_texts() {
  static const ValueTexts texts;
  return texts;
}

// Any row other than 0 and 1 gives the bank LSB, so callers check the row first. The pointer
// serves both for reading and for storing.
int32_t* program_word(Track& t, int32_t row) {
  return row == 0 ? &t.program : row == 1 ? &t.bank_msb : &t.bank_lsb;
}

}  // namespace

int32_t program_change_list_items(int32_t row, const char* const** items, int32_t* initial, void* user) {
  const int32_t t = static_cast<int32_t>(reinterpret_cast<intptr_t>(user));
  // Returns 0 without touching *items or *initial.
  if (row < 0 || row >= kProgramRows || t < 0 || t >= g_project.track_count) return 0;
  const ValueTexts& v = value_texts();
  *items = row == 0 ? v.program_items : v.bank_items;
  // The stored word is the item index as it stands, 0 being "none". A value outside the list is
  // shown as item 0 but not changed in the track.
  const int32_t stored = *program_word(g_project.tracks[t], row);
  *initial = stored >= 0 && stored < kProgramChangeItems ? stored : 0;
  return kProgramChangeItems;
}

void program_change_chooser(int32_t track) {
  if (track < 0 || track >= g_project.track_count) return;
  int32_t sub = -1;
  const int32_t row = g_ui.popup_list_run("Program Change", kProgramRowTexts, kProgramRows, -1,
                                          program_change_list_items,
                                          reinterpret_cast<void*>(static_cast<intptr_t>(track)), &sub);
  // Both a row and an item of its sub-list are needed; with either missing nothing is stored.
  if (row < 0 || row >= kProgramRows || sub < 0 || sub >= kProgramChangeItems) return;
  Track& t = g_project.tracks[track];
  // Only the chosen row's word changes, so program and banks are set in separate visits to the
  // chooser.
  word_store(*program_word(t, row), sub);
  project_set_modified();
  // Tested after the store, so choosing "- (none)" is kept as well. Without a program the bank
  // words are not sent, whatever they hold.
  if (t.kind != kTrackMidi || t.program <= 0) {
    status_set_message("No Program Change on this track");
    return;
  }
  // Keeps the channel in the low four bits, so that it cannot alter the command it is combined
  // with.
  const int32_t ch = t.midi_channel & kChannelMask;
  if (t.midi_port[0]) {
    // The bank goes out before the program, because a receiver applies a bank selection at the
    // next Program Change. Words are sent less one: a stored 5 goes out as 4, and a stored 0 sends
    // nothing.
    if (t.bank_msb > 0) midi_send_now(t.midi_port, kStatusController | ch, kControllerBankMsb, t.bank_msb - 1);
    if (t.bank_lsb > 0) midi_send_now(t.midi_port, kStatusController | ch, kControllerBankLsb, t.bank_lsb - 1);
    midi_send_now(t.midi_port, kStatusProgram | ch, t.program - 1, 0);
  }
  char msg[lim::kStatusMessage];
  // n is the length so far, which is where the next piece is appended.
  int n = std::snprintf(msg, sizeof msg, "Program %ld", static_cast<long>(t.program));
  if (t.bank_msb > 0 || t.bank_lsb > 0) {
    // A bank half that is not set is shown as 0: MSB word 3 with LSB word 0 reads "bank 2/0".
    n += std::snprintf(msg + n, sizeof msg - n, ", bank %ld/%ld", static_cast<long>(t.bank_msb > 0 ? t.bank_msb - 1 : 0),
                       static_cast<long>(t.bank_lsb > 0 ? t.bank_lsb - 1 : 0));
  }
  std::snprintf(msg + n, sizeof msg - n, " (sent now and at every start)");
  status_set_message(msg);
}

// ---- port replacement ----

void track_replace_midi_port() {
  // Copies of the names, so the list does not point into the tracks while the chooser runs.
  char names[kMidiPortNames][lim::kPortName];
  const char* items[kMidiPortNames];
  int32_t count = 0;
  // Stops at kMidiPortNames different names, the size of both arrays; ports first met after that
  // are not offered.
  for (int32_t i = 0; i < g_project.track_count && count < kMidiPortNames; ++i) {
    const Track& t = g_project.tracks[i];
    if (t.kind != kTrackMidi) continue;
    bool seen = false;
    // Compares with the names gathered so far and stops at the first match, so a port shared by
    // several tracks is listed once.
    for (int32_t k = 0; k < count && !seen; ++k) seen = std::strncmp(names[k], t.midi_port, lim::kPortName) == 0;
    if (seen) continue;
    std::snprintf(names[count], sizeof names[count], "%.*s", static_cast<int>(lim::kPortName - 1), t.midi_port);
    items[count] = names[count];
    ++count;
  }
  if (count == 0) {
    status_set_message("No MIDI track");
    return;
  }
  const int32_t from = g_ui.popup_list_run("Port to replace", items, count, -1, nullptr, nullptr, nullptr);
  if (from < 0 || from >= count) return;
  // The port count and the port names are read after this call, not before it.
  midi_default_out_port_pick();
  if (midi_port_count <= 0) {
    status_set_message("No MIDI port available");
    return;
  }
  const char* ports[kMidiPortNames];
  // Limited to the size of `ports`.
  const int32_t port_count = std::min(midi_port_count, static_cast<int32_t>(kMidiPortNames));
  for (int32_t i = 0; i < port_count; ++i) ports[i] = midi_port_names[i];
  const int32_t to = g_ui.popup_list_run("Replace with", ports, port_count, -1, nullptr, nullptr, nullptr);
  if (to < 0 || to >= port_count) return;
  char old_name[lim::kPortName];
  char new_name[lim::kPortName];
  std::snprintf(old_name, sizeof old_name, "%s", names[from]);
  // Taken out of the global port list before the lock, so that the loop and the message below use
  // the same text.
  std::snprintf(new_name, sizeof new_name, "%.*s", static_cast<int>(lim::kPortName - 1), midi_port_names[to]);
  int32_t changed = 0;
  {
    // Held over the whole loop, so that readers under the lock find either no track switched or
    // all of them.
    exec::ExclusiveLock hold(g_project.semaphore);
    for (int32_t i = 0; i < g_project.track_count; ++i) {
      Track& t = g_project.tracks[i];
      // Matches by name, so a port that is no longer in the system's list can be replaced too.
      if (t.kind != kTrackMidi || std::strncmp(t.midi_port, old_name, lim::kPortName) != 0) continue;
      std::snprintf(t.midi_port, sizeof t.midi_port, "%s", new_name);
      ++changed;
    }
  }
  char msg[lim::kStatusMessage];
  std::snprintf(msg, sizeof msg, "%ld track(s): %s -> %s", static_cast<long>(changed), old_name, new_name);
  status_set_message(msg);
  project_set_modified();
  g_ui.arrange_redraw_all();
}
