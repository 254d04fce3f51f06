// Icon menus: choosing the dialog, drawing the icons and following the clicks.
#include "korvm/app/icon_menu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ui/kds_dialogs.h"
#include "korvm/app/help.h"
#include "korvm/input/dialogs.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"

namespace {

constexpr size_t kMaxSlideRef = 511;
constexpr size_t kMaxHelpRef = 127;

struct Colours {
  short sldColBg = 0, hlColSel = 0, crossCol = 0;
};
// Shared by all menus and refreshed by each mvl_dclicon call. A colour missing from the
// configuration keeps its previous value, at first 0.
Colours g_colours;

// What a running menu knows beside its record.
struct Running {
  MvlDclIconRec* record;
  std::string library;  // the record's library, or the configured slide path
};

void readColours() {
  MvlCfgObject* section = mvl_cfggetat(nullptr, "mvl@dialog");
  if (!section) return;
  struct Key {
    const char* name;
    short* value;
  } keys[] = {{"SLDCOLBG", &g_colours.sldColBg}, {"HLCOLSEL", &g_colours.hlColSel}, {"CROSSCOL", &g_colours.crossCol}};
  for (const Key& k : keys)
    if (const int16_t* v = static_cast<const int16_t*>(mvl_cfgget(section, k.name))) *k.value = *v;
}

// Rows and columns of the single image by icon count.
void layout(int count, int& rows, int& columns) {
  // Indexed by the count itself, so entry 0 is only a filler. The grid may have spare cells: 7
  // icons get 2 rows of 4.
  static const int table[26][2] = {{1, 1}, {1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {2, 3}, {2, 4}, {2, 4},
                                   {3, 3}, {3, 4}, {3, 4}, {3, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 5},
                                   {4, 5}, {4, 5}, {4, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}};
  if (count < 1 || count > kMvlIconMenuMaxIcons) count = 1;
  rows = table[count][0];
  columns = table[count][1];
}

// The cell of icon i (0-based) inside a tile of width w and height h.
void cell(int count, int i, int w, int h, int& x0, int& y0, int& x1, int& y1) {
  int rows, columns;
  layout(count, rows, columns);
  // The cell size stays fractional so that rounding does not add up across the tile. With w = 100
  // and 3 columns, the cells run 0 to 32, 33 to 65 and 66 to 99.
  double cw = static_cast<double>(w) / columns, ch = static_cast<double>(h) / rows;
  int row = i / columns, column = i % columns;
  x0 = static_cast<int>(cw * column);
  x1 = static_cast<int>(cw * (column + 1) - 1);
  y0 = static_cast<int>(ch * row);
  y1 = static_cast<int>(ch * (row + 1) - 1);
}

// Without a labels array no icon is disabled; within one, each null entry disables its icon.
bool disabled(const MvlDclIconRec* r, int i) { return r->labels && !r->labels[i]; }
// Turns a bit position into an icon number from 1: mask 12 (bits 2 and 3) gives 3. An empty mask
// gives 0, which callers take as "none".
int lowestSelected(int32_t mask) {
  for (int i = 0; i < 32; ++i)
    if ((static_cast<uint32_t>(mask) >> i) & 1u) return i + 1;
  return 0;
}

// The style letters of an icon's slide: "3", then "s" (with shadow, where asked), "t" or "r" for
// many or one picked, "d" disabled, "i" selected. Built from one character and appended to: the
// assignment of a literal is a copy in which GCC 12 at -O3 sees an impossible size (a false
// -Wstringop-overflow).
std::string slideStyle(const MvlDclIconRec* r, int i, bool shadow) {
  std::string style(1, '3');
  if (shadow && (r->flags & MVL_ICON_SHADOW)) style += 's';
  if (r->flags & MVL_ICON_MULTI)
    style += 't';
  else if (!(r->flags & MVL_ICON_ONECLICK))
    style += 'r';
  if (disabled(r, i)) style += 'd';
  if (mvlIconSelected(r, i)) style += 'i';
  return style;
}

// Three nested frames mark a selected icon in the old look. Drawing the same frames in the
// background colour wipes the mark again, so both calls must use the same corners.
void squares(int x0, int y0, int x1, int y1, int colour) {
  for (int inset : {2, 4, 6}) mvl_dcl_square(x0 + inset, y0 + inset, x1 - inset, y1 - inset, colour, colour);
}

// In the single image, initial means that the caller has already opened "ima" and closes it after
// the last cell; a later redraw opens and closes it here. Separate icon tiles open and close their
// own image either way.
void drawIcon(kds_hdlg dialog, const Running& run, int i, bool initial) {
  const MvlDclIconRec* r = run.record;
  const bool old = r->flags & MVL_ICON_OLDLOOK;
  if (r->flags & MVL_ICON_SINGLEIMAGE) {
    std::string style;
    short w = 0, h = 0;
    kds_dimensions_tile(dialog, "ima", &w, &h);
    int x0, y0, x1, y1;
    cell(r->count, i, w, h, x0, y0, x1, y1);
    if (!initial) kds_start_image(dialog, "ima");
    if (old) {
      mvl_dcl_square(x0, y0, x1, y1, g_colours.hlColSel, g_colours.hlColSel);
      if (initial) kds_fill_image(x0 + 1, y0 + 1, x1 - x0 - 1, y1 - y0 - 1, g_colours.sldColBg);
      if (mvlIconSelected(r, i))
        squares(x0, y0, x1, y1, g_colours.hlColSel);
      else if (!initial)
        squares(x0, y0, x1, y1, g_colours.sldColBg);
      // Pulls in the right and bottom edges so that what is drawn next does not cover those two
      // lines of the cell's frame.
      --x1;
      --y1;
    } else {
      style = slideStyle(r, i, false);
    }
    // Marks a redraw in the style: a selected icon of a pick-one menu with an accept button gives
    // "3ri" at first and "3rio" later. The old look passes just "" or "o".
    if (!initial) style += 'o';
    if (!disabled(r, i))
      mvl_dclshowslide(nullptr, x0, y0, x1, y1, style.c_str());
    else
      kds_fill_image(x0, y0, x1 - x0 + 1, y1 - y0 + 1, -15);
    if (!initial) kds_end_image();
    return;
  }
  // Tiles count from 1 while i counts from 0; mvlIconMenuAction reads the number back out of this
  // key.
  std::string key = "im" + std::to_string(i + 1);
  short w = 0, h = 0;
  kds_dimensions_tile(dialog, key.c_str(), &w, &h);
  kds_start_image(dialog, key.c_str());
  std::string slide = run.library + (r->slides && r->slides[i] ? r->slides[i] : "");
  if (old) {
    kds_fill_image(0, 0, w, h, 0);
    if (mvlIconSelected(r, i)) squares(0, 0, w - 1, h - 1, g_colours.hlColSel);
    mvl_dclshowslide(slide.c_str(), 1, 1, w - 1, h - 1, "");
    if (disabled(r, i))
      for (int pass = 0; pass < 4; ++pass) {
        kds_vector_image(5 + pass, 5, w - 6, h - 6 - pass, g_colours.crossCol);
        kds_vector_image(5 + pass, h - 6, w - 6, 5 + pass, g_colours.crossCol);
      }
  } else {
    mvl_dclshowslide(slide.c_str(), 0, 0, w - 1, h - 1, slideStyle(r, i, true).c_str());
  }
  kds_end_image();
}

void finish(kds_hdlg dialog, MvlDclIconRec* r) {
  // Set before the callback because accept may read it, as keywordAccept does to choose the
  // action. A callback that returns 0 keeps the dialog open with the selection as it stands.
  r->current = lowestSelected(r->selection);
  if (!r->accept || r->accept(r)) mvl_dcldone(dialog, 1);
}

// The icon of a pick point in the single image: the first cell that holds it strictly inside.
int iconAt(kds_hdlg dialog, const MvlDclIconRec* r, long x, long y) {
  short w = 0, h = 0;
  kds_dimensions_tile(dialog, "ima", &w, &h);
  for (int i = 0; i < r->count; ++i) {
    int x0, y0, x1, y1;
    cell(r->count, i, w, h, x0, y0, x1, y1);
    // A click on a cell's edge or in an unused cell matches nothing. The answer is then count + 1,
    // which the caller's range check drops.
    if (x > x0 && x < x1 && y > y0 && y < y1) return i + 1;
  }
  return r->count + 1;
}

bool tooLong(const char* text, size_t limit) { return text && std::strlen(text) > limit; }

}  // namespace

int mvlIconMenuHelp(const char* reference) {
  if (!reference || tooLong(reference, kMaxHelpRef)) return 0;
  std::string ref = reference;
  // "kn:box" opens topic "box" with key "kn". In "kn:" nothing follows the colon, so the whole
  // text is taken as a topic.
  size_t colon = ref.find(':');
  if (colon != std::string::npos && colon + 1 < ref.size())
    return mvl_help_formod(ref.c_str() + colon + 1, ref.substr(0, colon).c_str());
  return mvl_help(ref.c_str(), nullptr);
}

void mvlIconMenuAction(kds_callback_packet* p) {
  try {
    if (!p || p->reason != KDS_CBR_SELECT || !p->tile) return;
    Running* run = static_cast<Running*>(mvl_dclgetdata(p->dialog));
    // The data is attached by mvl_dclsetdata just before the dialog starts; without it there is no
    // record to work on.
    if (!run) return;
    MvlDclIconRec* r = run->record;
    std::string key(p->tile, strnlen(p->tile, 31));
    if (key == "accept") {
      finish(p->dialog, r);
    } else if (key == "cancel") {
      mvl_dcldone(p->dialog, 0);
    } else if (key == "additional") {
      if (r->additional)
        r->additional(r);
      else
        mvl_dcldone(p->dialog, 200);
    } else if (key == "help") {
      mvlIconMenuHelp(r->help);
    } else if (key == "abort") {
      mvl_dclterm(3);
    } else if (key.rfind("im", 0) == 0) {
      int n = 0;
      if (r->flags & MVL_ICON_SINGLEIMAGE) {
        n = iconAt(p->dialog, r, p->x, p->y);
      } else {
        const char* digits = key.c_str() + 2;
        // A key without a number after "im" gives 0 and is dropped by the range check below.
        n = *digits ? std::atoi(digits) : 0;
      }
      // The range check must come first: disabled() indexes labels with n - 1, and the shifts
      // below need a valid bit.
      if (n < 1 || n > r->count || disabled(r, n - 1)) return;
      if (!(r->flags & MVL_ICON_MULTI)) {
        // Clears the earlier pick before the toggle below sets the new one. Clicking the selected
        // icon again clears it here and the toggle restores it, so it stays selected; with
        // MVL_ICON_ONOFF this step is skipped and the toggle switches it off. A low beyond count,
        // from an initial mask, has no cell to redraw and only loses its bit.
        int low = lowestSelected(r->selection);
        if (low && !((r->flags & MVL_ICON_ONOFF) && low == n) && low <= r->count) {
          r->selection &= ~static_cast<int32_t>(1u << (low - 1));
          drawIcon(p->dialog, *run, low - 1, false);
        } else if (low && low != n) {
          r->selection &= ~static_cast<int32_t>(1u << (low - 1));
        }
      }
      r->selection ^= static_cast<int32_t>(1u << (n - 1));
      drawIcon(p->dialog, *run, n - 1, false);
      // Holds the clicked icon even when the click deselected it; finish replaces it with the
      // lowest selected one.
      r->current = n;
      if (r->flags & MVL_ICON_ONECLICK) finish(p->dialog, r);
    }
  } catch (...) {
  }
}

namespace {
void action(kds_callback_packet* p) { mvlIconMenuAction(p); }
}  // namespace

extern "C" int mvl_dclicon(MvlDclIconRec* r) {
  try {
    const char* slb = static_cast<const char*>(mvl_cfgget(nullptr, "mvl@paths@slbpath"));
    std::string slbPath = slb ? slb : "";
    if (slbPath.size() > kMaxSlideRef) slbPath.clear();
    // Runs before the null check, so a call with a null record still refreshes the colours.
    readColours();
    if (!r) return 0;
    // Requests the dialog cannot hold are refused, never cut.
    if (r->count < 1 || r->count > kMvlIconMenuMaxIcons || tooLong(r->help, kMaxHelpRef)) return 0;
    // Lives on this stack frame while the dialog holds a pointer to it, so it must outlast
    // mvl_dclstart. A library that is given but empty still takes precedence over the configured
    // path.
    Running run{r, r->library ? r->library : slbPath};
    const bool single = r->flags & MVL_ICON_SINGLEIMAGE;
    for (int i = 0; i < (single ? 1 : r->count); ++i) {
      const char* name = r->slides && r->slides[i] ? r->slides[i] : "";
      // Checks every name before the dialog is loaded: a library of 500 characters leaves room for
      // names of 11. The single image uses just its first slide.
      if (run.library.size() + std::strlen(name) > kMaxSlideRef) return 0;
    }
    int id = 0;
    if (mvl_dclload("mvl", "mavren", &id) != 1) return 0;
    std::string name;
    // The name built here must exist in the dialog file. A single image of 20 icons with the
    // additional button, no abort and one-click gives "mvlico2bplus_oNOK"; 9 separate icons give
    // "mvlicon9".
    if (single) {
      name = r->count > 16 ? "mvlico2b" : "mvlico2m";
      if (r->flags & MVL_ICON_ADDITIONAL) name += "plus";
      if (!(r->flags & MVL_ICON_ABORT)) name += "_o";
    } else {
      name = "mvlicon" + std::to_string(r->count);
    }
    if (r->flags & MVL_ICON_ONECLICK) name += "NOK";
    kds_hdlg dialog = nullptr;
    if (mvl_dclnew(name.c_str(), id, action, &dialog) != RTNORM || !dialog) return 0;
    if (r->flags & MVL_ICON_ONECLICK) kds_mode_tile(dialog, "accept", KDS_MODE_DISABLE);
    if (single) {
      if (r->head) kds_set_tile(dialog, "text", r->head);
      short w = 0, h = 0;
      kds_dimensions_tile(dialog, "ima", &w, &h);
      kds_start_image(dialog, "ima");
      for (int i = 0; i < r->count; ++i) drawIcon(dialog, run, i, true);
      std::string style = "f";
      if (!(r->flags & MVL_ICON_OLDLOOK)) style += "m";
      if (r->flags & MVL_ICON_SHADOW) style += "s";
      std::string slide = run.library + (r->slides && r->slides[0] ? r->slides[0] : "");
      // The whole slide is shown after the cells, inside the same open image, so the image must
      // not be closed in the loop above.
      mvl_dclshowslide(slide.c_str(), 0, 0, w - 1, h - 1, style.c_str());
      kds_end_image();
    } else {
      if (!(r->flags & MVL_ICON_ABORT)) kds_mode_tile(dialog, "abort", KDS_MODE_DISABLE);
      if (r->head) kds_set_tile(dialog, "text", r->head);
      for (int i = 0; i < r->count; ++i) {
        drawIcon(dialog, run, i, true);
      }
      if (r->labels)
        for (int i = 0; i < r->count; ++i) {
          std::string key = "text" + std::to_string(i + 1);
          kds_set_tile(dialog, key.c_str(), r->labels[i] ? r->labels[i] : r->errorText ? r->errorText : "");
        }
    }
    if (r->help)
      mvl_dclaction(dialog, "help", action);
    else
      kds_mode_tile(dialog, "help", KDS_MODE_DISABLE);
    mvldial_dia(dialog);
    int status = 0;
    // Must precede the start, since the tile actions find the record through this data.
    if (mvl_dclsetdata(dialog, &run) != 1) return 0;
    if (mvl_dclstart(dialog, &status) != RTNORM) return 0;
    // Any status but 1 becomes 2, so the 0 of cancel and the 200 of an additional button without
    // callback look alike to the caller.
    return status == 1 ? 1 : 2;
  } catch (...) {
    return 0;
  }
}
