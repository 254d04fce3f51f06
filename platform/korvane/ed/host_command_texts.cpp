/*
 * Asks the questions of three text commands and builds their entities as chains of group codes.
 * TEXT and ATTDEF share one path: askPlacement fills a Placement, or belowLast fills it from the
 * drawing after Enter at the start point, and textList turns it into groups. MTEXT asks its own
 * questions and works out a box in the text's own frame. Points stay in the user system until the
 * groups are built, while a Placement's rotation is already in the entity system. TEXTSTYLE and
 * TEXTSIZE carry settings from one TEXT or ATTDEF to the next.
 */
#include "korvane/ed/host_command_texts.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"

using namespace kvdraw;

namespace {

using Pt = std::array<double, 3>;

// What a text style says of new texts.
struct Style {
  std::string name;
  double fixedHeight = 0;  // 0: the height is asked
  double widthFactor = 1;
  double oblique = 0;
};

// The style of a name; none when the drawing has no such style.
bool findStyle(const std::string& name, Style& out) {
  // The search comes before out is reset, so a failed lookup leaves the caller's style as it was;
  // askStyle and belowLast rely on that.
  KvRbChain rec(kvdbTblSearch("STYLE", name.c_str(), 0));
  if (!rec) return false;
  out = Style{};
  for (const resbuf* rb = rec.get(); rb; rb = rb->next) {
    if (rb->restype == 2 && rb->resval.str) out.name = rb->resval.str;
    if (rb->restype == 40) out.fixedHeight = rb->resval.real;
    // A width factor of zero or less is passed over and the default of 1 stays, as the factor
    // scales the text's width.
    if (rb->restype == 41 && rb->resval.real > 0) out.widthFactor = rb->resval.real;
    if (rb->restype == 50) out.oblique = rb->resval.real;
  }
  return true;
}

Style currentStyle() {
  Style s;
  // When the current style is not found, the name falls back to Standard with the defaults of
  // Style: no fixed height, factor 1, no oblique angle.
  if (!findStyle(textVar("TEXTSTYLE"), s)) s.name = "Standard";
  return s;
}

// Style: a style of the drawing becomes the current one. RTNORM, RTCAN.
int askStyle(Style& style) {
  // An unknown name asks again; Enter leaves the style as it came in and still answers RTNORM.
  for (;;) {
    std::string name;
    int st = getString(false, "\nEnter style name <" + style.name + ">: ", &name);
    if (st == RTCAN) return RTCAN;
    if (name.empty()) return RTNORM;
    Style found;
    if (findStyle(name, found)) {
      style = found;
      return RTNORM;
    }
    refuse(("Cannot find text style \"" + name + "\".").c_str());
  }
}

struct Justification {
  const char* keyword;
  int h, v;  // groups 72 and 73
  const char* prompt;
};
// The keywords must be spelt as in the keyword lists of askPlacement, which finds its row by
// comparing the strings exactly.
const Justification kJustifications[] = {
    {"Align", 3, 0, "\nSpecify first endpoint of text baseline: "},
    {"Fit", 5, 0, "\nSpecify first endpoint of text baseline: "},
    {"Center", 1, 0, "\nSpecify center point of text: "},
    {"Middle", 4, 0, "\nSpecify middle point of text: "},
    {"Right", 2, 0, "\nSpecify right endpoint of text baseline: "},
    {"TL", 0, 3, "\nSpecify top-left point of text: "},
    {"TC", 1, 3, "\nSpecify top-center point of text: "},
    {"TR", 2, 3, "\nSpecify top-right point of text: "},
    {"ML", 0, 2, "\nSpecify middle-left point of text: "},
    {"MC", 1, 2, "\nSpecify middle-center point of text: "},
    {"MR", 2, 2, "\nSpecify middle-right point of text: "},
    {"BL", 0, 1, "\nSpecify bottom-left point of text: "},
    {"BC", 1, 1, "\nSpecify bottom-center point of text: "},
    {"BR", 2, 1, "\nSpecify bottom-right point of text: "},
};

// Where and how a text goes: its justification, its point (two for Align and Fit), height
// and rotation (radians, in the entity system of the user z axis).
struct Placement {
  Style style;
  int h = 0, v = 0;
  Pt first{}, second{};
  // The test of v matters because h counts as Align or Fit only together with vertical mode 0, the
  // baseline.
  bool twoPoints() const { return v == 0 && (h == 3 || h == 5); }
  double height = 0;
  double rotation = 0;
};

// Any answer but a point becomes RTCAN, so callers have one failure to test. Flag 1 refuses Enter.
int askPoint(const char* prompt, const double* base, Pt& out) {
  int st = getPoint(base, prompt, out.data(), {1});
  return st == RTNORM ? RTNORM : RTCAN;
}

// The justification, style, point(s), height and rotation of a text. RTNORM, RTCAN; RTNONE for
// Enter at the start point when enterBelow is set (the caller places it itself).
int askPlacement(const char* startPrompt, Placement& pl, bool enterBelow = false) {
  pl.style = currentStyle();
  const Justification* just = nullptr;
  // Style comes round again so that the status line shows the new style; a point or a
  // justification leaves the loop.
  for (;;) {
    kvutPrintf("\nCurrent text style:  \"%s\"  Text height:  %s", pl.style.name.c_str(),
               shown(pl.style.fixedHeight > 0 ? pl.style.fixedHeight : realVar("TEXTSIZE", 0.2)).c_str());
    // A justification is taken here as well as after Justify.
    std::string kw;
    // With enterBelow the flags are 0, so Enter comes back as RTNONE rather than being refused.
    int st = getPoint(nullptr, startPrompt, pl.first.data(),
                      {enterBelow ? 0 : 1, "Justify Style Align Fit Center Middle Right TL TC TR ML MC MR BL BC BR"}, &kw);
    if (st == RTNONE && enterBelow) return RTNONE;
    if (st == RTCAN || st == RTNONE) return RTCAN;
    if (st == RTNORM) break;
    if (kw == "Style") {
      if (askStyle(pl.style) == RTCAN) return RTCAN;
      continue;
    }
    if (kw == "Justify") {
      st = getKword("\nEnter an option [Align/Fit/Center/Middle/Right/TL/TC/TR/ML/MC/MR/BL/BC/BR]: ",
                    "Align Fit Center Middle Right TL TC TR ML MC MR BL BC BR", &kw, 1);
      if (st != RTNORM) return RTCAN;
    }
    for (const Justification& j : kJustifications)
      if (kw == j.keyword) just = &j;
    // No row has matched yet, so there is no prompt to show and the question starts over.
    if (!just) continue;
    pl.h = just->h;
    pl.v = just->v;
    // The point of the justification replaces whatever pl.first held; the second point of Align
    // and Fit is asked after the loop.
    if (askPoint(just->prompt, nullptr, pl.first) != RTNORM) return RTCAN;
    break;
  }
  if (pl.twoPoints()) {
    for (;;) {
      if (askPoint("\nSpecify second endpoint of text baseline: ", pl.first.data(), pl.second) != RTNORM) return RTCAN;
      // Two equal points would give the baseline no direction, and the rotation is taken from that
      // direction further down.
      KvGeVector3d d = toWorld(pl.second.data()) - toWorld(pl.first.data());
      if (!d.isZeroLength()) break;
      refuse("The baseline needs two different points.");
    }
  }
  // Align takes its height from the style or the current size; the others ask unless the
  // style fixes one.
  pl.height = pl.style.fixedHeight > 0 ? pl.style.fixedHeight : realVar("TEXTSIZE", 0.2);
  if (pl.style.fixedHeight <= 0 && pl.h != 3) {
    double hgt = pl.height;
    // Flags 2 and 4 refuse zero and negative heights. Enter leaves pl.height at the default shown,
    // since hgt is taken over only on RTNORM.
    int st = getDist(pl.first.data(), "\nSpecify height <" + shown(hgt) + ">: ", &hgt, {2 | 4});
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) pl.height = hgt;
  }
  if (pl.twoPoints()) {
    // The rotation of Align and Fit comes from their points, so no angle is asked. Both ends go to
    // the entity system first, because group 50 is measured there: ends at (0,0) and (3,3) in that
    // system give a quarter of pi.
    KvGePoint3d a = toEcs(toWorld(pl.first.data()), ucsNormal()), b = toEcs(toWorld(pl.second.data()), ucsNormal());
    pl.rotation = std::atan2(b.y - a.y, b.x - a.x);
    return RTNORM;
  }
  double angle = 0;
  int st = getAngle(pl.first.data(), "\nSpecify rotation angle of text <0>: ", &angle);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) angle = 0;
  // The angle is offset by ANGBASE to count from the user X axis, then turned into the entity
  // system. Enter counts as 0, so such a text lies along ANGBASE.
  pl.rotation = ucsAngleInEcs(angle + realVar("ANGBASE"));
  return RTNORM;
}

// The groups of a text (TEXT or ATTDEF) of a placement, moved down by `line` lines.
KvRbChain textList(const char* kind, const Placement& pl, const std::string& text, int line) {
  const KvGeVector3d n = ucsNormal();
  const double spacing = pl.height * 5.0 / 3.0 * line;
  // Down is across the baseline, not along the Y axis: at rotation 0 it is (0, -spacing), at a
  // quarter turn (spacing, 0).
  const KvGeVector3d down(std::sin(pl.rotation) * spacing, -std::cos(pl.rotation) * spacing, 0);
  KvGePoint3d first = toEcs(toWorld(pl.first.data()), n) + down;
  KvGePoint3d second = pl.twoPoints() ? toEcs(toWorld(pl.second.data()), n) + down : first;
  KvRbChain list = entityList(kind, true);
  KvGePoint3d insertion = first;
  // Left-aligned baseline texts start at their point, and Align and Fit at their first one. The
  // others need group 10 worked back from the justification's point.
  if (!pl.twoPoints() && (pl.h != 0 || pl.v != 0)) {
    // The start of the baseline from the justification's point, by the host's text metric.
    KvRbChain probe(kvutBuildList(RTDXF0, "TEXT", 1, text.c_str(), 40, pl.height, 41, pl.style.widthFactor, 7,
                                  pl.style.name.c_str(), RTNONE));
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    kvedTextBox(probe.get(), lo, hi);
    double w = hi[0];
    // The offset from the baseline's start to the justification's point, in the unrotated text.
    // For MC with a box 4 wide and height 1 it is (2, 0.5), so at rotation 0 a point at (10, 10)
    // gives an insertion at (8, 9.5).
    double dx = pl.h == 4 ? w / 2 : pl.h == 1 ? w / 2 : pl.h == 2 ? w : 0;
    // Bottom justification uses the box's lower edge, which depends on the letters of the text;
    // the others use the nominal height.
    double dy = pl.h == 4 ? pl.height / 2 : pl.v == 3 ? pl.height : pl.v == 2 ? pl.height / 2 : pl.v == 1 ? lo[1] : 0;
    insertion = first - KvGeVector3d(std::cos(pl.rotation) * dx - std::sin(pl.rotation) * dy,
                                     std::sin(pl.rotation) * dx + std::cos(pl.rotation) * dy, 0);
  }
  put(list, 10, insertion);
  put(list, 40, pl.height);
  put(list, 1, text.c_str());
  put(list, 50, pl.rotation);
  if (pl.style.widthFactor != 1) put(list, 41, pl.style.widthFactor);
  if (pl.style.oblique != 0) put(list, 51, pl.style.oblique);
  put(list, 7, pl.style.name.c_str());
  // The vertical mode is left to the callers, because TEXT keeps it in group 73 and ATTDEF in
  // group 74.
  put(list, 72, pl.h);
  // For Align and Fit this is the baseline's other end, for the rest the justification's own
  // point.
  if (pl.h != 0 || pl.v != 0) put(list, 11, second);
  put(list, 210, n);
  return list;
}

// What a text made keeps for the next one: its style and, when the style fixes none, its
// height.
void keepSettings(const Placement& pl) {
  resbuf rb{};
  rb.restype = RTSTR;
  // resval.str needs a writable buffer, so the name is copied into a local that lives until the
  // variable has been set.
  std::string name = pl.style.name;
  rb.resval.str = name.data();
  kvedSetVar("TEXTSTYLE", &rb);
  if (pl.style.fixedHeight <= 0) setRealVar("TEXTSIZE", pl.height);
}

// Gives the first group of the code, or null. The pointer leads into the chain and is good only
// while the list lives.
const resbuf* groupIn(const KvRbChain& list, int code) {
  for (const resbuf* rb = list.get(); rb; rb = rb->next)
    if (rb->restype == code) return rb;
  return nullptr;
}

// Enter at the start point: the placement of the drawing's last text of the kind (TEXT or
// ATTDEF), whose next line the new one takes. False when the drawing has none.
bool belowLast(const char* kind, Placement& pl) {
  KvRbChain last;
  kds_name e = {0, 0}, next = {0, 0};
  // Walks the entities from the drawing's first to its last; each match replaces the one before,
  // so the last one remains. The cost grows with the size of the drawing.
  for (int st = kvdbEntNext(nullptr, next); st == RTNORM; st = kvdbEntNext(e, next)) {
    e[0] = next[0];
    e[1] = next[1];
    KvRbChain list(kvdbEntGet(e));
    const resbuf* type = list ? groupIn(list, 0) : nullptr;
    if (type && type->resval.str && std::string(type->resval.str) == kind) last = std::move(list);
  }
  if (!last) return false;
  // The vertical justification: group 73 of a text, 74 of an attribute definition.
  const int vertical = std::string(kind) == "ATTDEF" ? 74 : 73;
  KvGePoint3d p10, p11;
  // The world Z axis holds when the entity has no group 210.
  KvGeVector3d normal = KvGeVector3d::kZAxis;
  for (const resbuf* rb = last.get(); rb; rb = rb->next) {
    // Read as a point only under the point codes below; for other groups the union holds something
    // else.
    const double* v = rb->resval.point;
    // findStyle fills the whole style; when the drawing lacks it, just the name is taken over.
    if (rb->restype == 7 && rb->resval.str && !findStyle(rb->resval.str, pl.style)) pl.style.name = rb->resval.str;
    if (rb->restype == 40) pl.height = rb->resval.real;
    if (rb->restype == 50) pl.rotation = rb->resval.real;
    if (rb->restype == 72) pl.h = rb->resval.i16;
    if (rb->restype == vertical) pl.v = rb->resval.i16;
    if (rb->restype == 10) p10 = KvGePoint3d(v);
    if (rb->restype == 11) p11 = KvGePoint3d(v);
    if (rb->restype == 210) normal = KvGeVector3d(v[0], v[1], v[2]);
  }
  const KvGeMatrix3d toWorldFromText = KvGeMatrix3d::planeToWorld(normal);
  const bool justified = pl.h != 0 || pl.v != 0;
  // A justified text is placed by group 11, others by group 10. Both are in the text's own plane
  // and go back to the user system, because textList expects its points there.
  toUcs(toWorldFromText * (justified && !pl.twoPoints() ? p11 : p10), pl.first.data());
  toUcs(toWorldFromText * p11, pl.second.data());
  return true;
}

}  // namespace

// The lines are gathered first and made together after the empty line, so cancelling at a later
// line drops the earlier ones too.
int kvedCmdText() {
  Placement pl;
  int start = 0;
  const int st = askPlacement("\nSpecify start point of text or [Justify/Style]: ", pl, true);
  // Starting at 1 puts the first new line one spacing below the text found; a picked point starts
  // at 0, on the point itself.
  if (st == RTNONE && belowLast("TEXT", pl)) start = 1;
  else if (st != RTNORM) return RTCAN;
  NewEntities made;
  for (int line = start;; ++line) {
    std::string text;
    if (getString(true, "\nEnter text: ", &text) == RTCAN) return RTCAN;
    if (text.empty()) break;
    KvRbChain list = textList("TEXT", pl, text, line);
    put(list, 73, pl.v);
    made.add(std::move(list));
  }
  if (made.make() != RTNORM) return RTERROR;
  keepSettings(pl);
  return RTNORM;
}

// Asks for modes, tag, prompt and value before the place; the value is what textList measures and
// writes as the text.
int kvedCmdAttdef() {
  // Flags: 1 invisible, 2 constant, 4 verify, 8 preset.
  int flags = 0;
  for (;;) {
    kvutPrintf("\nCurrent attribute modes: Invisible=%c Constant=%c Verify=%c Preset=%c", flags & 1 ? 'Y' : 'N',
               flags & 2 ? 'Y' : 'N', flags & 4 ? 'Y' : 'N', flags & 8 ? 'Y' : 'N');
    std::string kw;
    int st = getKword("\nEnter an option to change [Invisible/Constant/Verify/Preset] <done>: ",
                      "Invisible Constant Verify Preset", &kw);
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM) break;
    // Choosing a mode again turns it off: from 0, Invisible gives 1, Preset then 9, and Invisible
    // once more 8.
    flags ^= kw == "Invisible" ? 1 : kw == "Constant" ? 2 : kw == "Verify" ? 4 : 8;
  }
  std::string tag;
  for (;;) {
    // The string is read with spaces allowed, so that a tag holding one reaches the check below
    // and is refused with a reason.
    if (getString(true, "\nEnter attribute tag name: ", &tag) == RTCAN) return RTCAN;
    if (tag.empty()) refuse("An attribute needs a tag.");
    else if (tag.find(' ') != std::string::npos) refuse("Tag names cannot contain spaces.");
    else break;
  }
  // Only the letters a to z are raised; other characters stay as typed.
  for (char& c : tag)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string prompt, value;
  // A constant attribute is not asked for a prompt; its group 3 is then written empty.
  if (!(flags & 2) && getString(true, "\nEnter attribute prompt: ", &prompt) == RTCAN) return RTCAN;
  if (getString(true, flags & 2 ? "\nEnter attribute value: " : "\nEnter default attribute value: ", &value) == RTCAN)
    return RTCAN;
  Placement pl;
  KvRbChain list;
  for (;;) {
    const int st = askPlacement("\nSpecify start point or [Justify/Style]: ", pl, true);
    if (st == RTCAN) return RTCAN;
    if (st == RTNORM) {
      list = textList("ATTDEF", pl, value, 0);
      break;
    }
    // Enter: one line below the drawing's last attribute definition, with its properties;
    // without one the command keeps asking for the start point.
    if (belowLast("ATTDEF", pl)) {
      list = textList("ATTDEF", pl, value, 1);
      break;
    }
  }
  put(list, 3, prompt.c_str());
  put(list, 2, tag.c_str());
  put(list, 70, flags);
  // Adds the vertical mode unless the list has a group 74 already, which keeps the group from
  // appearing twice.
  if (!groupIn(list, 74)) put(list, 74, pl.v);
  NewEntities made;
  made.add(std::move(list));
  if (made.make() != RTNORM) return RTERROR;
  keepSettings(pl);
  return RTNORM;
}

// ------------------------------------------------------------------------------------- MTEXT

int kvedCmdMtext() {
  Style style = currentStyle();
  double height = style.fixedHeight > 0 ? style.fixedHeight : realVar("TEXTSIZE", 0.2);
  kvutPrintf("\nCurrent text style:  \"%s\"  Text height:  %s", style.name.c_str(), shown(height).c_str());
  Pt a, b;
  if (getPoint(nullptr, "\nSpecify first corner: ", a.data(), {1}) != RTNORM) return RTCAN;
  // Runs from 1 to 9 row by row from the top left, so it is the index in kAttach plus one.
  int attachment = 1;
  double rotation = 0;  // user system
  // Negative means no width was given and the box comes from the two corners.
  double width = -1;
  static const char* const kAttach[] = {"TL", "TC", "TR", "ML", "MC", "MR", "BL", "BC", "BR"};
  for (;;) {
    std::string kw;
    int st = getCorner(a.data(), "\nSpecify opposite corner or [Height/Justify/Rotation/Style/Width]: ", b.data(),
                       {1, "Height Justify Rotation Style Width"}, &kw);
    if (st == RTCAN || st == RTNONE) return RTCAN;
    if (st == RTNORM) break;
    if (kw == "Height") {
      double h = height;
      st = getDist(a.data(), "\nSpecify height <" + shown(height) + ">: ", &h, {2 | 4});
      if (st == RTCAN) return RTCAN;
      if (st == RTNORM) height = h;
    } else if (kw == "Justify") {
      std::string j;
      st = getKword("\nEnter justification [TL/TC/TR/ML/MC/MR/BL/BC/BR] <" + std::string(kAttach[attachment - 1]) + ">: ",
                    "TL TC TR ML MC MR BL BC BR", &j);
      if (st == RTCAN) return RTCAN;
      for (int k = 0; k < 9; ++k)
        if (st == RTNORM && j == kAttach[k]) attachment = k + 1;
    } else if (kw == "Rotation") {
      st = getAngle(a.data(), "\nSpecify rotation angle <0>: ", &rotation);
      if (st == RTCAN) return RTCAN;
      if (st == RTNORM) rotation += realVar("ANGBASE");
    } else if (kw == "Style") {
      if (askStyle(style) == RTCAN) return RTCAN;
    } else {
      double w = 0;
      // Flags 1 and 4 refuse Enter and negative values but let 0 through, and the check for an
      // empty box further down skips a typed width.
      st = getDist(a.data(), "\nSpecify width: ", &w, {1 | 4});
      if (st == RTCAN) return RTCAN;
      if (st == RTNORM) {
        width = w;
        // Leaves the corner loop: a typed width stands in for the opposite corner, and b is not
        // read.
        break;
      }
    }
  }
  // The box in the text's own frame (turned by the rotation): the attachment point is the
  // corner, side middle or centre of it the justification names.
  KvGeVector3d n = ucsNormal();
  double ecsRotation = ucsAngleInEcs(rotation);
  KvGePoint3d p = toEcs(toWorld(a.data()), n);
  // The second axis is the first turned a quarter to the left.
  KvGeVector3d ux(std::cos(ecsRotation), std::sin(ecsRotation), 0), uy(-ux.y, ux.x, 0);
  double x0 = 0, y0 = 0, x1 = width, y1 = 0;
  if (width < 0) {
    // The corner's offset is split along the two turned axes. Either part may be negative: (-4,
    // -2) gives left -4, right 0, top 0 and bottom -2.
    KvGeVector3d d = toEcs(toWorld(b.data()), n) - p;
    x1 = d.dotProduct(ux);
    y1 = d.dotProduct(uy);
  }
  double left = std::min(x0, x1), right = std::max(x0, x1), top = std::max(y0, y1), bottom = std::min(y0, y1);
  // Written as a negated comparison, so that a width that is not a number is refused as well.
  if (width < 0 && !(right - left > 0)) {
    refuse("The box needs a width.");
    return RTCAN;
  }
  // Attachment 6, middle right, gives index 5, hence column 2 and row 1.
  int col = (attachment - 1) % 3, row = (attachment - 1) / 3;
  double ax = col == 0 ? left : col == 1 ? (left + right) / 2 : right;
  // A typed width gives no height, so the text stays level with the first corner, which is then
  // the left end of the box whatever the attachment.
  double ay = width >= 0 ? 0 : row == 0 ? top : row == 1 ? (top + bottom) / 2 : bottom;
  KvGePoint3d at = p + ux * ax + uy * ay;
  std::string contents;
  for (;;) {
    std::string line;
    if (getString(true, "\nEnter text: ", &line) == RTCAN) return RTCAN;
    if (line.empty()) break;
    // MTEXT marks a new paragraph with \P, put between the lines and not before the first.
    contents += (contents.empty() ? "" : "\\P") + line;
  }
  // Without any text the command ends normally and makes nothing.
  if (contents.empty()) return RTNORM;
  KvRbChain list = entityList("MTEXT", false);
  // MTEXT takes its point in the world, unlike TEXT, so the result leaves the entity system here.
  put(list, 10, KvGeMatrix3d::planeToWorld(n) * at);
  put(list, 40, height);
  put(list, 41, right - left);
  put(list, 71, attachment);
  put(list, 72, 1);
  put(list, 1, contents.c_str());
  put(list, 7, style.name.c_str());
  put(list, 210, n);
  // The rotation is given as a world direction along the lines, not as an angle.
  put(list, 11, KvGeMatrix3d::planeToWorld(n) * ux);
  NewEntities made;
  made.add(std::move(list));
  return made.make();
}
