// Decorations and small helpers of dialog tiles: colour swatches, tab cards, slides filling a
// tile, edit tiles kept inside limits or coupled with a slider, and the checks of edit tiles.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/host_names.h"
#include "korvm/input/dialogs.h"
#include "korvm/input/message_boxes.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_os.h"

namespace {

// A short of the configuration, or the fallback when the key has no value.
bool configShort(const char* path, int& value) {
  const auto* v = static_cast<const int16_t*>(mvl_cfgget(nullptr, path));
  if (v) value = *v;
  return v != nullptr;
}

int configShortOr(const char* path, int fallback) {
  configShort(path, fallback);
  return fallback;
}

bool tileSize(kds_hdlg dialog, const char* key, int& w, int& h) {
  short sw = 0, sh = 0;
  if (kds_dimensions_tile(dialog, key, &sw, &sh) != RTNORM) return false;
  w = sw;
  h = sh;
  return true;
}

// Draws into an image tile: begin, the body with its size, end. False when the tile is missing.
template <typename Body>
bool drawInto(kds_hdlg dialog, const char* key, Body body) {
  int w = 0, h = 0;
  if (!tileSize(dialog, key, w, h) || kds_start_image(dialog, key) != RTNORM) return false;
  body(w, h);
  kds_end_image();
  return true;
}

std::string tileText(kds_hdlg dialog, const std::string& key, int size = 128) {
  std::string text(static_cast<size_t>(size), '\0');
  if (kds_get_tile(dialog, key.c_str(), text.data(), size) != RTNORM) return "";
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The whole text as a number; false for anything else.
bool number(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0' && std::isfinite(value);
}

std::string printed(const char* format, double value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The colour number a colour tile holds: 7 when it holds none.
int tileColour(kds_hdlg dialog, const std::string& key) {
  double v = 0;
  if (!number(tileText(dialog, key), v)) return 7;
  return static_cast<int>(v);
}

// The host's colour dialog: the colour picked, or -1 when it was cancelled or failed.
int colourDialog(int colour, bool byLayer) {
  KvRbChain call(kvutBuildList(RTSTR, "korv_colordlg", RTSHORT, colour, byLayer ? RTT : RTNIL, 0));
  if (!call) return -1;
  KvRbChain reply;
  if (kvedInvoke(call.get(), reply.out()) != RTNORM || !reply) return -1;
  if (reply->restype == RTSHORT) return reply->resval.i16;
  if (reply->restype == RTLONG) return static_cast<int>(reply->resval.i32);
  return -1;
}

}  // namespace

extern "C" {

int mvl_dclfullslide(kds_hdlg dialog, const char* tile, const char* file, const char* style) {
  int drawn = 0;
  drawInto(dialog, tile, [&](int w, int h) { drawn = mvl_dclshowslide(file, 0, 0, w - 1, h - 1, style); });
  return drawn;
}

int mvl_dclcolorbutton(kds_hdlg dialog, const char* tile, int colour, int kind) {
  const char* style = kind == 1 ? "3i" : kind == 2 ? "3d" : "3";
  if (kind == 2) configShort("mvl@dialog@3ddark1", colour);
  int dark = 0, light = 0;
  bool hasDark = configShort("mvl@dialog@3ddark3", dark), hasLight = configShort("mvl@dialog@3dlight2", light);
  return drawInto(dialog, tile, [&](int w, int h) {
           mvl_dclshowslide(nullptr, 0, 0, w - 1, h - 1, style);
           int in = kind == 1 ? 7 : 6;
           int x0 = in, y0 = in, x1 = w - 1 - in, y1 = h - 1 - in;
           if (x1 < x0 || y1 < y0) return;
           kds_fill_image(x0, y0, x1 - x0 + 1, y1 - y0 + 1, colour);
           if (hasDark) {
             kds_vector_image(x0, y0, x1, y0, dark);
             kds_vector_image(x0, y0, x0, y1, dark);
           }
           if (hasLight) {
             kds_vector_image(x0, y1, x1, y1, light);
             kds_vector_image(x1, y0, x1, y1, light);
           }
         })
             ? 1
             : 0;
}

int mvl_dcl_autocolor(kds_callback_packet* packet, const char* key, int byLayer) {
  if (!packet || !key) return 0;
  try {
    const std::string swatch = std::string(key) + "_swatch";
    if (kvhostNameEq(packet->tile, swatch.c_str())) {
      int colour = tileColour(packet->dialog, key);
      if (colour < 1) colour = 1;
      if (colour > 255) colour = 255;
      mvl_dclcolorbutton(packet->dialog, swatch.c_str(), colour, 1);
      int picked = colourDialog(colour, byLayer != 0);
      if (picked >= 0) {
        kds_set_tile(packet->dialog, key, std::to_string(picked).c_str());
        colour = picked;
      }
      mvl_dclcolorbutton(packet->dialog, swatch.c_str(), colour, 0);
    } else if (kvhostNameEq(packet->tile, key)) {
      mvl_dclcolorbutton(packet->dialog, swatch.c_str(), tileColour(packet->dialog, key), 0);
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int mvl_dclcard(kds_hdlg dialog, int count, int active, int frame) {
  const int light = configShortOr("Mvl@Dialog@3DLight2", 255);
  const int dark = configShortOr("Mvl@Dialog@3DDark2", 251);
  const int fg = configShortOr("Mvl@Dialog@DclColFg", mvl_os_platform() == 5 ? -15 : -18);
  const int bg = configShortOr("Mvl@Dialog@DclColBg", -15);
  bool topLeft = false, topRight = false;
  if (frame) {
    // The frame below the tabs: light on the left, dark and the outline on the right and bottom;
    // the top corners carry the frame's top line out to the tabs' row.
    drawInto(dialog, "card_left", [&](int, int h) { kds_vector_image(0, 0, 0, h - 1, light); });
    drawInto(dialog, "card_right", [&](int w, int h) {
      kds_vector_image(w - 1, 0, w - 1, h - 1, fg);
      kds_vector_image(w - 2, 0, w - 2, h - 1, dark);
    });
    drawInto(dialog, "card_bottom", [&](int w, int h) {
      kds_vector_image(0, h - 1, w - 1, h - 1, fg);
      kds_vector_image(0, h - 2, w - 1, h - 2, dark);
    });
    topLeft = drawInto(dialog, "card_topleft", [&](int w, int h) {
      kds_fill_image(0, 0, w, h, bg);
      kds_vector_image(0, h - 1, w - 1, h - 1, light);
      kds_vector_image(0, h - 1, 0, h - 1, light);
    });
    topRight = drawInto(dialog, "card_topright", [&](int w, int h) {
      kds_fill_image(0, 0, w, h, bg);
      kds_vector_image(0, h - 1, w - 1, h - 1, light);
      kds_vector_image(w - 1, h - 1, w - 1, h - 1, fg);
    });
  }
  char key[32];
  for (int i = 0; i < count; ++i) {
    const bool on = i == active;
    std::snprintf(key, sizeof key, "card%d", i);
    kds_set_tile(dialog, key, on ? "1" : "0");
    // An active tab stands up from the frame and is open towards it; the others sit lower, flat,
    // with the frame's top line running beneath them.
    std::snprintf(key, sizeof key, "cardl%d", i);
    drawInto(dialog, key, [&](int w, int h) {
      kds_fill_image(0, 0, w, h, bg);
      if (on)
        kds_vector_image(w - 1, 0, w - 1, h - 1, light);
      else
        kds_vector_image(w - 1, 2, w - 1, h - 1, fg);
    });
    std::snprintf(key, sizeof key, "cardt%d", i);
    drawInto(dialog, key, [&](int w, int h) {
      kds_fill_image(0, 0, w, h, bg);
      if (on)
        kds_vector_image(0, 0, w - 1, 0, light);
      else
        kds_vector_image(0, 2, w - 1, 2, fg);
    });
    std::snprintf(key, sizeof key, "cardr%d", i);
    drawInto(dialog, key, [&](int w, int h) {
      kds_fill_image(0, 0, w, h, bg);
      if (on) {
        kds_vector_image(0, 0, 0, h - 1, fg);
        if (w > 1) kds_vector_image(1, 0, 1, h - 1, dark);
      } else {
        kds_vector_image(0, 2, 0, h - 1, fg);
      }
    });
    std::snprintf(key, sizeof key, "cardb%d", i);
    drawInto(dialog, key, [&](int w, int h) {
      kds_fill_image(0, 0, w, h, bg);
      if (on) {
        // Open towards the frame; the first and last tab close the line where no corner does.
        if (i == 0 && !topLeft) kds_vector_image(0, 0, 0, h - 1, light);
        if (i == count - 1 && !topRight) kds_vector_image(w - 1, 0, w - 1, h - 1, fg);
      } else {
        kds_vector_image(0, h - 1, w - 1, h - 1, light);
      }
    });
  }
  return count;
}

int mvl_dcl_autoslider(kds_callback_packet* packet, const char* key, double minimum, double maximum, double factor,
                       const char* format) {
  if (!packet || !key) return 0;
  try {
    const std::string slider = std::string(key) + "_slider";
    if (kvhostNameEq(packet->tile, slider.c_str())) {
      double v = 0;
      if (!number(packet->value ? packet->value : tileText(packet->dialog, slider), v) || factor == 0) return 0;
      kds_set_tile(packet->dialog, key, printed(format && *format ? format : "%f", v / factor).c_str());
    } else if (kvhostNameEq(packet->tile, key)) {
      double v = 0;
      number(tileText(packet->dialog, key), v);
      if (v < minimum) v = minimum;
      if (v > maximum) v = maximum;
      char text[32];
      double scaled = factor * v;
      std::snprintf(text, sizeof text, "%d", std::fabs(scaled) < 2e9 ? static_cast<int>(scaled) : 0);
      kds_set_tile(packet->dialog, slider.c_str(), text);
      kds_set_tile(packet->dialog, key, printed("%g", v).c_str());
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int mvl_dcl_autolimit(kds_callback_packet* packet, const char* key, double minimum, double maximum, const char* message) {
  if (!packet || !key || !kvhostNameEq(packet->tile, key)) return 1;
  try {
    double v = 0;
    number(tileText(packet->dialog, key), v);
    double clamped = v < minimum ? minimum : v > maximum ? maximum : v;
    if (clamped == v) return 1;
    kds_set_tile(packet->dialog, key, printed("%g", clamped).c_str());
    if (message) {
      std::string text = mvl_dcl_resolve(message);
      char probe[2];
      if (kds_get_tile(packet->dialog, "errtile", probe, sizeof probe) == RTNORM)
        kds_set_tile(packet->dialog, "errtile", text.c_str());
      else
        mvl_dclwarning(nullptr, "%s", text.c_str());
    }
    return 0;
  } catch (...) {
    return 0;
  }
}

int mvl_dclchk(kds_hdlg dialog, const char* key, double limit, int kind) {
  if (!key) return 0;
  char text[61];
  if (kds_get_tile(dialog, key, text, sizeof text) != RTNORM) text[0] = '\0';
  int message = 0;  // the text of "mvlprese" that says what is wrong
  if (text[0] == '\0') {
    message = 11;
  } else if (kind == 3) {
    if (std::strspn(text, " \t") == std::strlen(text)) message = 11;
  } else if (kind == 1 || kind == 2 || kind == -1 || kind == -2) {
    float value = 0, bound = static_cast<float>(limit);
    if (std::sscanf(text, "%g", &value) != 1) message = 16;
    else if (kind == 1 && !(value > bound)) message = 14;
    else if (kind == 2 && !(value >= bound)) message = 15;
    else if (kind == -2 && !(value <= bound)) message = 12;
    else if (kind == -1 && !(value < bound)) message = 13;
  }
  if (message == 0) return 1;
  // Appended, not "#" + std::to_string(...): GCC 12 at -O3 sees an impossible size in the copy of
  // that insertion at the front (a false -Wstringop-overflow).
  mvl_dclwarning(nullptr, std::string("#").append(std::to_string(message)).append(":mvlprese").c_str(), limit);
  kds_mode_tile(dialog, key, KDS_MODE_SETFOCUS);
  kds_mode_tile(dialog, key, KDS_MODE_SETSEL);
  return 0;
}

}  // extern "C"
