// The dialog layer: DCL dialogs loaded, shown and answered through the module's own layer, and
// the slides and decorations drawn into their image tiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ui/kds_dialogs.h"

// The dialog layer over the host's DCL dialogs. Dialog files are found through the configured
// paths of a module ("<module>@paths@?dclpath" for the user's language folder, "<module>@paths@
// dclpath" for the originals), generated from their original ("<name>.dd") and translation table
// ("<name>.dat") into the user's language when missing, loaded once and kept. Every dialog is
// created with one dispatching action: the layer binds actions per tile, remembers where each
// dialog stood when it closed with a status other than 0, and insists that dialogs close through
// mvl_dcldone (a dialog that closes otherwise gets the "BUG" box).
//
// Script symbols shared with the script files: "mvldclwinclose" (1 close requested, 2 close from
// outside) and "mvldclaus" (T: the dialogs are to be abandoned).

extern "C" {
// Loads the dialog file of the module (null: the file name as given, in the current folder) into
// *id. A name starting with "!" reloads a file loaded already; ".dcl" in the name is cut there.
// 1 loaded (or loaded already), 0 failure.
int mvl_dclload(const char* module, const char* file, int* id);
// The language folder below the dialog paths: always "".
const char* mvl_dclgetcurlangdir(const char* module);
// Creates the dialog (at its remembered position when it has one) with the layer's dispatcher;
// the tile "help" opens the help topic named after the dialog. The host's status.
int mvl_dclnew(const char* name, int id, kds_callback defaultAction, kds_hdlg* dialog);
// Binds an action to a tile: RTNORM, or 3 for a dialog the layer does not know or a key of more
// than 31 characters.
int mvl_dclaction(kds_hdlg dialog, const char* key, kds_callback action);
// Runs the dialog; its close status into *status. The host's status.
int mvl_dclstart(kds_hdlg dialog, int* status);
// Closes the dialog with the status when the current action returns. 1.
int mvl_dcldone(kds_hdlg dialog, int status);
// Closes the open dialog from outside: status -2 and "mvldclaus" T with flag, else -1. 1.
int mvl_dclterm(int flag);
int mvl_dclsetdata(kds_hdlg dialog, void* data);
void* mvl_dclgetdata(kds_hdlg dialog);
// The standard cancel action: mvl_dcldone with 0.
int mvldial_cancel(kds_callback_packet* packet);
// The standard OK action: mvl_dcldone with 1.
int mvldial_ok(kds_callback_packet* packet);
// Unloads every file loaded through the layer and forgets its dialogs.
void mvl_dcl_unloadall(void);

// Remembered positions of a dialog of a loaded file, found by name (mvl_dclpos2; the file's id
// into *id) or by *id (mvl_dclpos). get 1: the position into *x, *y, 0 when none is known; get 0:
// stores *x, *y (neither -1), making the dialog's record when missing. 1 found or stored, else 0.
int mvl_dclpos2(const char* file, int* id, const char* name, int* x, int* y, int get);
int mvl_dclpos(int* id, const char* name, int* x, int* y, int get);
// The module recorded for a loaded file ("!" and ".dcl" ignored); null when it is not loaded.
const char* mvl_dclfilemodule(const char* file);

// Tile values in one call. The list is flat: a text key (lower-cased for the tile) and its value,
// repeated. Reals ("%g"), shorts ("%d") and texts move as they are, a point as the three tiles
// key_x, key_y, key_z; nil disables the tile on setting and is skipped on reading. Reading
// replaces each value by the tile's (a text by a copy of at most 127 characters; an unreadable
// number or point becomes nil; a 2D point's dialog may lack the z tile). Another type of value
// gets the error box and is skipped. 1, or 0 at a key that is no text or lacks its value.
int mvl_dclset(kds_hdlg dialog, const resbuf* list);
int mvl_dclget(kds_hdlg dialog, resbuf* list);
// The value after the key (compared ignoring case) in such a list, or null.
const resbuf* mvl_dclassoc(const resbuf* list, const char* key);
}

// A dialog run from a record: its file (module null: "mvl"), its name, its tile values (a flat
// list as mvl_dclset takes, read back when accepted), the check of "accept" (0 keeps the dialog
// open), the help topic's file key (null: "mvl"), the callback of every tile (called first; 0
// stops the tile's own handling) and the callback made once before the dialog runs (key null).
struct MvlDclShort {
  const char* module = nullptr;
  const char* file = nullptr;
  const char* dialog = nullptr;
  resbuf* values = nullptr;
  int (*accept)(MvlDclShort* record, kds_hdlg dialog) = nullptr;
  const char* help = nullptr;
  int (*tile)(const char* key, MvlDclShort* record, kds_callback_packet* packet) = nullptr;
  int (*init)(const char* key, MvlDclShort* record, kds_callback_packet* packet) = nullptr;
};

extern "C" {
// Runs the short dialog: the file loaded, the values set, the warning slide shown, the init
// callback called; the dialog's close status, 0 on failure.
int mvl_dclshort(MvlDclShort* record);
}

// Slides in dialogs: vector pictures (single slide files, slide libraries and the group libraries
// beside slide files) drawn into the image tile being drawn, with the product's three-dimensional
// frames in the dialog colour scheme of "MVL@DIALOG" (remap table in its "3DREMAP" section).
//
// Slide files and libraries are outside input: every count, offset and record is checked against
// the bytes read; a slide that breaks off keeps what it drew before and the request answers 0.

// The reader, apart from the host (the fuzz target and the drawing below share it).
namespace korv_slides {

// Where and how a slide is drawn: the box, "fit" (scale each direction on its own), the shift of
// every point, and how colours are chosen (own colour, own colour through the remap table, or a
// fixed colour).
struct SlideView {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool fit = false;
  int dx = 0, dy = 0;
  enum class Colour { own, remapped, fixed } colour = Colour::own;
  int fixedColour = 7;
  const short* remap = nullptr;  // 256 entries, for Colour::remapped
};

// One draw handed to the host: from (x1, y1) to (x2, y2) in a colour.
struct SlideDraw {
  int x1, y1, x2, y2, colour;
};

// Reads the slide in data and appends its draws. True when the whole slide read; false for a bad
// identification, an empty picture size, a truncated record, a polygon vertex outside a polygon
// or a polygon that ends before its count of vertices (the draws made until then stay).
bool readSlide(const uint8_t* data, size_t size, const SlideView& view, std::vector<SlideDraw>& out);

// A library's directory: names and offsets (checked to lie inside the file). False for a header
// that does not match, a truncated entry or an offset past the end of the file.
struct LibraryEntry {
  std::string name;
  uint32_t offset;
};
bool readLibraryDirectory(const uint8_t* data, size_t size, std::vector<LibraryEntry>& out);

}  // namespace korv_slides

extern "C" {
// Reads the dialog colour scheme unless it is read already and force is 0.
void mvl_dclreadcfg(int force);
// Draws a slide into the box (x0, y0)-(x1, y1) of the image being drawn. file: a slide file
// ("name", ".sld" added), a library slide ("lib(name)", ".slb" added), null for the frame only,
// "" to clear the library cache (and read the scheme again). style: letters (see the source).
// 1 drawn, 0 not found or bad.
int mvl_dclshowslide(const char* file, int x0, int y0, int x1, int y1, const char* style);
// Top and left edge in colour1, bottom and right edge in colour2.
void mvl_dcl_square(int x0, int y0, int x1, int y1, int colour1, int colour2);
// A slide into the whole of an image tile (its style as mvl_dclshowslide's); what that answers.
int mvl_dclfullslide(kds_hdlg dialog, const char* tile, const char* file, const char* style);
// A colour swatch button in an image tile: kind 0 raised, 1 pressed, 2 disabled (drawn in the
// colour of "mvl@dialog@3ddark1"). 1, or 0 without the tile.
int mvl_dclcolorbutton(kds_hdlg dialog, const char* tile, int colour, int kind);
// The action of a colour edit tile and its swatch ("<key>_swatch"): a pick of the swatch opens
// the host's colour dialog ("korv_colordlg", with the by-layer choice when asked) on the tile's
// colour, whose answer becomes the tile's value; a change of the tile shows its colour in the
// swatch. 1.
int mvl_dcl_autocolor(kds_callback_packet* packet, const char* key, int byLayer);
// Tab cards: "card<i>" (i from 0) set to "1" for the active card, "0" for the others, their
// edge images "cardl<i>", "cardt<i>", "cardr<i>", "cardb<i>" drawn, and with frame the frame's
// images "card_left", "card_right", "card_bottom", "card_topleft", "card_topright" (those the
// dialog has). Answers count.
int mvl_dclcard(kds_hdlg dialog, int count, int active, int frame);
// The action of an edit tile coupled with its slider ("<key>_slider"): the slider's value /
// factor goes into the tile in the format (null: "%f"); the tile's number is clamped to
// [minimum, maximum], written back ("%g") and the slider set to factor x value. 1.
int mvl_dcl_autoslider(kds_callback_packet* packet, const char* key, double minimum, double maximum, double factor,
                       const char* format);
// The action of an edit tile kept inside [minimum, maximum]: a number outside is written back
// clamped ("%g"), and the message (may be a reference) shown in the tile "errtile", or in a
// warning box when the dialog has none. 0 when the value was clamped, else 1.
int mvl_dcl_autolimit(kds_callback_packet* packet, const char* key, double minimum, double maximum, const char* message);
// Checks an edit tile (at most 60 characters read): kind 0 any text, 3 not only blanks, and the
// numbers (compared in single precision) 1 > limit, 2 >= limit, -1 < limit, -2 <= limit; other
// kinds any text. An empty tile is always wrong. A wrong one gets the warning box (texts 11 to
// 16 of "mvlprese"), the focus and its text selected: 0; else 1.
int mvl_dclchk(kds_hdlg dialog, const char* key, double limit, int kind);
// The warning slide "mvleck.sld" of the slide path, at twice the size of the tile "mvldia"; the
// tile "error" flips its highlight.
void mvldial_dia(kds_hdlg dialog);
}
