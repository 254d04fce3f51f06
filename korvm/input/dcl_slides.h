// Slides in dialogs: vector pictures (single slide files, slide libraries and the group libraries
// beside slide files) drawn into the image tile being drawn, with the product's three-dimensional
// frames in the dialog colour scheme of "MVL@DIALOG" (remap table in its "3DREMAP" section).
//
// Slide files and libraries are outside input: every count, offset and record is checked against
// the bytes read; a slide that breaks off keeps what it drew before and the request answers 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/ui/kds_dialogs.h"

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
