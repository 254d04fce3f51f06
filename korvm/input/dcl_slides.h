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
// The warning slide "mvleck.sld" of the slide path, at twice the size of the tile "mvldia"; the
// tile "error" flips its highlight.
void mvldial_dia(kds_hdlg dialog);
}
