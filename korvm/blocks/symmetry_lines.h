// Symmetry lines and centre crosses: centre lines between two points and crosses over circles,
// drawn a little past the geometry (the overshoot, the caller's or the utility module's) on the
// centre-line layer of the product's layer scheme (the layer module's, by the keys "CENW" for
// long and "CENN" for short lines, "N_CENW" and "N_CENN" on the standard layers). A line is
// long when it is more than six overshoots long. Without the layer module, or without the
// utility module when the overshoot is to be asked, nothing is drawn and the call fails.
#pragma once

#include <cstdint>

#include "korvane/db/kvcm_color.h"
#include "korvane/db/resbuf.h"

// The colour of the layer module's layer data for a layer key (mvl_layele, mvl_laynml), packed
// into 32 bits: the colour method of KvCmColor in the top byte (0xC0 by layer, 0xC1 by block,
// 0xC2 a true colour, 0xC3 an index), its value below (0x00RRGGBB, or the index). The index
// colour 256 (by layer) for anything else.
inline KvCmColor mvl_unpack_colour(int32_t packed) {
  const auto method = static_cast<uint32_t>(packed) >> 24, value = static_cast<uint32_t>(packed) & 0xFFFFFF;
  if (method == KvCmColor::kByColor) return KvCmColor::byTrueColor(static_cast<int32_t>(value));
  if (method == KvCmColor::kByACI && value >= 1 && value <= 255) return KvCmColor::byIndex(static_cast<int16_t>(value));
  if (method == KvCmColor::kByBlock) return KvCmColor::byIndex(0);
  return KvCmColor::byIndex(256);
}
inline int32_t mvl_pack_colour_index(int16_t index) {
  if (index == 0) return static_cast<int32_t>(0xC1000000u);
  if (index >= 1 && index <= 255) return static_cast<int32_t>(0xC3000000u | static_cast<uint32_t>(index));
  return static_cast<int32_t>(0xC0000000u);
}

// A symmetry line from pt1 to pt2 (user system), extended by the overshoot at both ends.
struct mvl_symline_req {
  int32_t size;
  double pt1[3];
  double pt2[3];
  double overshoot;  // negative: the utility module's
  double scale;      // the drawing scale handed to the utility module (0: its own)
  int16_t stdlayer;  // the standard layers (N_ keys)
  const char* group; // a layer group of the layer module, or null
  kds_name line;     // out: the line drawn
};

// A centre cross: four arms from the centre (user system) along the user X and Y axes, each
// radius plus overshoot long.
struct mvl_symcross_req {
  int32_t size;
  double centre[3];
  double radius;
  double overshoot;  // negative: the utility module's
  double scale;
  int16_t stdlayer;
  const char* group;
  kds_name lines[4];  // out: +X, +Y, -X, -Y; zero for an arm that could not be added
};

extern "C" {

// The templates: size set, overshoot -1, zero elsewhere.
const mvl_symline_req* mvl_symline_template(void);
const mvl_symcross_req* mvl_symcross_template(void);
// Draws the line (the cross) in the current space. 1, or 0 with nothing drawn.
int mvl_symline(mvl_symline_req* request);
int mvl_symcross(mvl_symcross_req* request);

}  // extern "C"

// Sets a cross to a new radius: every arm ends radius plus the system overshoot from the centre
// (the first arm's start point), and the arms it lacks of the four a quarter turn apart are
// added as copies of the first arm and made members of the cross's object. Nothing changes
// unless all of it can be done (false).
bool mvl_symcross_edit(double radius, const kds_name arm);
