// The box of a feature control frame (TOLERANCE) measured from its text: rows split at line
// feeds, cells at "%%v", pieces in a font switch "{\Fname;...}" measured with the text style's
// font set to that name for the time of the measuring.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/entity_access.h"
#include "korvm/geometry/entity_groups.h"
#include "korvm/geometry/selection_box.h"

namespace {

using mvlgeo::group;

struct DimValues {
  double gap = 0, scale = 0, height = 0;
  bool hasGap = false, hasScale = false, hasHeight = false;
  std::string style;
};

// The overrides of the frame: (1000 "DSTYLE") then pairs of a 1070 code and a 1040 value.
void readOverrides(const resbuf* list, DimValues& v) {
  const resbuf* rb = group(list, -3);
  bool inStyle = false;
  for (; rb; rb = rb->next) {
    if (rb->restype == 1000 && rb->resval.str) inStyle = !strcasecmp(rb->resval.str, "DSTYLE");
    if (!inStyle || rb->restype != 1070 || !rb->next || rb->next->restype != 1040) continue;
    const double value = rb->next->resval.real;
    switch (rb->resval.i16) {
      case 40: v.scale = value, v.hasScale = true; break;
      case 140: v.height = value, v.hasHeight = true; break;
      case 147: v.gap = value, v.hasGap = true; break;
      default: break;
    }
  }
}

// The dimension style's values where the frame has none, and its text style's name. A style
// keeps only the variables set in it; the others have the host's defaults (DIMSCALE 1, DIMTXT
// 2.5, DIMGAP 0.625, the text style "Standard").
bool readStyle(const char* name, DimValues& v) {
  KvRbChain style(kvdbTblSearch("DIMSTYLE", name, 0));
  if (!style) return false;
  const auto value = [&](int code, double fallback) {
    const resbuf* rb = group(style.get(), code);
    return rb ? rb->resval.real : fallback;
  };
  if (!v.hasScale) v.scale = value(40, 1.0), v.hasScale = true;
  if (!v.hasHeight) v.height = value(140, 2.5), v.hasHeight = true;
  if (!v.hasGap) v.gap = value(147, 0.625), v.hasGap = true;
  v.style = "Standard";
  if (const resbuf* text = group(style.get(), 340)) {
    // A pointer group comes as an entity name; a list written by hand may give the handle.
    kds_name record = {text->resval.name[0], text->resval.name[1]};
    if (kvutCodeKind(340) != KvRbKind::Name && (!text->resval.str || kvdbHandEnt(text->resval.str, record) != RTNORM))
      return false;
    KvRbChain textStyle(mvl_entget(record));
    const resbuf* styleName = textStyle ? group(textStyle.get(), 2) : nullptr;
    if (!styleName || !styleName->resval.str) return false;
    v.style = styleName->resval.str;
  }
  KvRbChain known(kvdbTblSearch("STYLE", v.style.c_str(), 0));
  return known != nullptr;
}

// The style's font file, switched for a piece and put back when the switch ends.
class FontSwitch {
 public:
  explicit FontSwitch(const std::string& style) : m_style(style) {}
  ~FontSwitch() { restore(); }
  FontSwitch(const FontSwitch&) = delete;
  FontSwitch& operator=(const FontSwitch&) = delete;

  bool set(const std::string& font) {
    KvRbChain list(styleList());
    resbuf* file = list ? const_cast<resbuf*>(group(list.get(), 3)) : nullptr;
    if (!file) return false;
    if (!m_saved) {
      m_original = file->resval.str ? file->resval.str : "";
      m_saved = true;
    }
    return write(list, file, font);
  }
  void restore() {
    if (!m_saved) return;
    KvRbChain list(styleList());
    resbuf* file = list ? const_cast<resbuf*>(group(list.get(), 3)) : nullptr;
    if (file) write(list, file, m_original);
    m_saved = false;
  }

 private:
  resbuf* styleList() const {
    kds_name record;
    if (kvdbTblObjName("STYLE", m_style.c_str(), record) != RTNORM) return nullptr;
    return mvl_entget(record);
  }
  static bool write(KvRbChain& list, resbuf* file, const std::string& font) {
    char* copy = static_cast<char*>(std::malloc(font.size() + 1));
    if (!copy) return false;
    std::memcpy(copy, font.c_str(), font.size() + 1);
    std::free(file->resval.str);
    file->resval.str = copy;
    return mvl_entmod(list.get()) == RTNORM;
  }

  std::string m_style, m_original;
  bool m_saved = false;
};

// The text box of one piece: x from..to and its height.
struct Extent {
  double left = 0, right = 0, height = 0;
};

bool measure(const std::string& text, const DimValues& v, Extent& out) {
  if (text.empty()) return true;
  KvRbChain list(kvutBuildList(RTDXF0, "TEXT", 1, text.c_str(), 7, v.style.c_str(), 40, v.height, 0));
  double lo[3], hi[3];
  if (!list || kvedTextBox(list.get(), lo, hi) != RTNORM) return false;
  out.left = lo[0];
  out.right = hi[0];
  out.height = hi[1] - lo[1];
  return true;
}

// A run of text measured with one font (empty: the style's own).
struct Piece {
  std::string text, font;
  bool moreInCell = false;  // more text of the same cell follows after a font switch
};

// Splits a cell into pieces at font switches; false for a switch without ";" or "}".
bool splitPieces(const std::string& cell, std::vector<Piece>& out) {
  size_t at = 0;
  while (at < cell.size()) {
    const size_t open = cell.find("{\\F", at);
    if (open == std::string::npos) {
      out.push_back({cell.substr(at), ""});
      break;
    }
    if (open > at) out.push_back({cell.substr(at, open - at), ""});
    const size_t semi = cell.find(';', open), close = cell.find('}', open);
    if (semi == std::string::npos || close == std::string::npos || close < semi) return false;
    out.push_back({cell.substr(semi + 1, close - semi - 1), cell.substr(open + 3, std::min<size_t>(semi - open - 3, 8))});
    at = close + 1;
  }
  for (size_t i = 0; i + 1 < out.size(); ++i) out[i].moreInCell = out[i].font != out[i + 1].font;
  return true;
}

// The width a piece takes in its row.
bool pieceWidth(const Piece& piece, const DimValues& v, FontSwitch& font, double& width, double& height) {
  if (!piece.font.empty() && !font.set(piece.font)) return false;
  Extent e;
  bool ok = measure(piece.text, v, e);
  if (ok) {
    width = e.right - e.left;
    height = e.height;
    if (piece.moreInCell && !piece.text.empty()) {
      // Trailing blanks have no ink: measure them as the advance before an "I".
      Extent withI, i;
      ok = measure(piece.text + "I", v, withI) && measure("I", v, i);
      if (ok) width = std::max(width, (withI.right - withI.left) - (i.right - i.left));
    } else if (!piece.text.empty()) {
      Extent last;
      ok = measure(piece.text.substr(piece.text.size() - 1), v, last);
      if (ok) width += e.left - last.left;
    }
  }
  if (!piece.font.empty()) font.restore();
  return ok;
}

}  // namespace

extern "C" int16_t mvl_tolbox(const resbuf* list, double* upperRight, double* lowerLeft, double* referencePoint) {
  if (!list || !upperRight || !lowerLeft) return 0;
  const resbuf* text = group(list, 1);
  const resbuf* styleName = group(list, 3);
  const resbuf* at = group(list, 10);
  const resbuf* dir = group(list, 11);
  if (!text || !text->resval.str || !styleName || !styleName->resval.str || !at) return 0;
  DimValues v;
  readOverrides(list, v);
  if (!readStyle(styleName->resval.str, v)) return 0;
  const double scale = v.scale > 0 ? v.scale : 1.0;
  v.height *= scale;
  const double gap = v.gap * scale;
  const double angle = dir ? std::atan2(dir->resval.point[1], dir->resval.point[0]) : 0.0;
  const double x0 = at->resval.point[0], y0 = at->resval.point[1];

  std::vector<std::string> rows;
  const std::string all = text->resval.str;
  for (size_t from = 0;;) {
    const size_t nl = all.find('\n', from);
    rows.push_back(all.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  FontSwitch font(v.style);
  double lo[2] = {x0, y0}, hi[2] = {x0, y0};
  double curX = x0, curY = y0, firstWidth = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string& row = rows[r];
    int cells = 0;
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
      const size_t sep = row.find("%%v", from);
      parts.push_back(row.substr(from, sep == std::string::npos ? std::string::npos : sep - from));
      if (sep == std::string::npos) break;
      const size_t after = sep + 3;
      if (sep > 0 && after < row.size() && row.compare(after, 3, "%%v") != 0) ++cells;
      from = after;
    }
    double x = curX, rowHeight = 0;
    for (const std::string& part : parts) {
      std::vector<Piece> pieces;
      if (!splitPieces(part, pieces)) return 0;
      for (const Piece& piece : pieces) {
        double w = 0, h = 0;
        if (!pieceWidth(piece, v, font, w, h)) return 0;
        x += w;
        rowHeight = std::max(rowHeight, h);
      }
    }
    const double f = std::max(rowHeight, v.height);
    double top, bottom;
    if (r == 0) {
      top = curY + gap + f / 2;
      bottom = curY - gap - f / 2;
    } else {
      top = curY;
      bottom = curY - f - 2 * gap;
    }
    const double right = x + (2 * cells + 2) * gap;
    if (r == 0) firstWidth = right - curX;
    lo[0] = std::min(lo[0], curX);
    lo[1] = std::min(lo[1], bottom);
    hi[0] = std::max(hi[0], right);
    hi[1] = std::max(hi[1], top);
    curX = lo[0];
    curY = lo[1];
  }
  // The rectangle turned by the frame's direction about the insertion point.
  const double c = std::cos(angle), s = std::sin(angle);
  double bl[2] = {x0, y0}, tr[2] = {x0, y0};
  for (int k = 0; k < 4; ++k) {
    const double dx = (k & 1 ? hi[0] : lo[0]) - x0, dy = (k & 2 ? hi[1] : lo[1]) - y0;
    const double px = x0 + dx * c - dy * s, py = y0 + dx * s + dy * c;
    bl[0] = std::min(bl[0], px);
    bl[1] = std::min(bl[1], py);
    tr[0] = std::max(tr[0], px);
    tr[1] = std::max(tr[1], py);
  }
  lowerLeft[0] = bl[0];
  lowerLeft[1] = bl[1];
  upperRight[0] = tr[0];
  upperRight[1] = tr[1];
  lowerLeft[2] = upperRight[2] = at->resval.point[2];
  if (referencePoint) {
    referencePoint[0] = x0 + firstWidth * c;
    referencePoint[1] = y0 + firstWidth * s;
    referencePoint[2] = at->resval.point[2];
  }
  return 1;
}
