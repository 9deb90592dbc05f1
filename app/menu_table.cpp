// The menu table; item texts are exact, with their runs of blanks.
#include "app/menu_table.h"

namespace {
using screen::NM_BARLABEL;
using screen::NM_END;
using screen::NM_ITEM;
using screen::NM_TITLE;
using screen::NewMenu;

// Titles and items go through these two helpers, so a row in the table states just what differs;
// the fields set to 0 here are 0 in the whole table.
constexpr NewMenu title(const char* label) { return NewMenu{NM_TITLE, label, nullptr, 0, 0, 0}; }
// A null key gives the row no shortcut of its own. Separator bars are built here too, with
// NM_BARLABEL as the label and command 0.
constexpr NewMenu item(const char* label, const char* key, intptr_t command) {
  return NewMenu{NM_ITEM, label, key, 0, 0, command};
}
}  // namespace

// The size is fixed by kMenuTableRows: a row too many fails to compile, while a row too few leaves
// a zeroed entry after NM_END, so change the constant together with the rows. Undo, Redo and
// Delete clips spell their keys inside the label, padded with blanks, and pass a null key.
// Commands 18 and 19 stand under both Project and MIDI, so a changed number has to be changed in
// both places.
const NewMenu kMenuTable[kMenuTableRows + 1] = {
    title("Project"),
    item("New", "N", 3),
    item("Open...", "O", 4),
    item("Recent projects...", nullptr, 28),
    item("Save", "S", 5),
    item("Save as...", nullptr, 27),
    item(NM_BARLABEL, nullptr, 0),
    item("Import audio file...", "I", 1),
    item("Import MIDI file (SMF)...", nullptr, 18),
    item("Export mix as WAV...", "E", 9),
    item("Mastering Assistant...", nullptr, 31),
    item("Export as MIDI file (SMF)...", nullptr, 19),
    item(NM_BARLABEL, nullptr, 0),
    item("Settings...", "P", 10),
    item("About Quorvane Studio...", nullptr, 29),
    item(NM_BARLABEL, nullptr, 0),
    item("Quit", "Q", kCommandQuit),
    title("Edit"),
    item("Undo               Amiga+Z", nullptr, 6),
    item("Redo       Amiga+Shift+Z", nullptr, 7),
    item("Delete clips            Del", nullptr, 8),
    item("Duplicate clips / track", "D", 26),
    title("Tracks"),
    item("New audio track", "T", 11),
    item("New MIDI track", "J", 12),
    item("New virtual instrument track", "Y", 13),
    item("Rename track...", nullptr, 17),
    item("Move track up", nullptr, 15),
    item("Move track down", nullptr, 16),
    item(NM_BARLABEL, nullptr, 0),
    item("Delete track...", nullptr, 14),
    title("MIDI"),
    item("Piano roll of selected clip", "R", 21),
    item("Quantize selected clips...", "U", 20),
    item("Metronome (click)", "K", 25),
    item(NM_BARLABEL, nullptr, 0),
    item("Import MIDI file...", nullptr, 18),
    item("Export as MIDI file...", nullptr, 19),
    item(NM_BARLABEL, nullptr, 0),
    item("MIDI input...", nullptr, 23),
    item("Replace an output port...", nullptr, 22),
    item("All notes off (panic)", nullptr, 24),
    NewMenu{NM_END, nullptr, nullptr, 0, 0, 0},
};
