// Dimensions and leaders. The geometry is worked out in the plane of the user system; the
// entities are made in the world.
#include "korvane/ed/host_command_dims.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ge/kvge.h"
#include "korvane/rx/host_names.h"
#include "korvane/rx/host_output.h"

namespace {

using namespace kvdraw;

// ---- plane geometry (user system, z dropped)

struct P2 {
  double x = 0, y = 0;
};
P2 operator+(P2 a, P2 b) { return {a.x + b.x, a.y + b.y}; }
P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.y - b.y}; }
P2 operator*(P2 a, double s) { return {a.x * s, a.y * s}; }
double dot(P2 a, P2 b) { return a.x * b.x + a.y * b.y; }
double len(P2 a) { return std::hypot(a.x, a.y); }
// A zero vector has no direction, so it gives +X instead of dividing by zero; callers that need a
// real direction test the length first.
P2 unit(P2 a) {
  double l = len(a);
  return l > 0 ? a * (1 / l) : P2{1, 0};
}
// A quarter turn counterclockwise: (1, 0) becomes (0, 1). Offsets across a dimension line and
// tangents of a dimension arc both come from it.
P2 perp(P2 a) { return {-a.y, a.x}; }
P2 polar(double angle) { return {std::cos(angle), std::sin(angle)}; }
double angleOf(P2 a) { return std::atan2(a.y, a.x); }
P2 plane(const double* ucs) { return {ucs[0], ucs[1]}; }

// The user system's elevation of the points given (the z of the first point asked).
double g_elevation = 0;

// Lifts the point to g_elevation as it stands now. askPoint, planeOf and askOrigins overwrite that
// value, so points are converted only once the prompts that set it are done.
KvGePoint3d world(P2 p) {
  const double ucs[3] = {p.x, p.y, g_elevation};
  return toWorld(ucs);
}

// A direction of the plane as a rotation of the user X axis in the entity system of the normal.
double entityAngle(double ucsAngle) { return std::remainder(ucsAngleInEcs(ucsAngle), 2 * M_PI); }

// A text direction that reads from left to right or upwards.
double readable(double angle) {
  // The result lies in (-90, 90] degrees: 135 becomes -45, 180 becomes 0 and 270 becomes 90. The
  // small tolerance keeps a vertical text from flipping between 90 and -90 through rounding.
  double a = std::remainder(angle, 2 * M_PI);
  if (a > M_PI / 2 + 1e-9) a -= M_PI;
  if (a <= -M_PI / 2 + 1e-9) a += M_PI;
  return a;
}

// ---- the dimension style's variables: the drawing's current values, else the current style's,
// else the host's defaults.

struct DimVars {
  // Sizes are held unscaled, and each use multiplies them by scale. lfac touches only the number
  // written in the text, never the geometry.
  double scale = 1, asz = 2.5, exo = 0.625, exe = 1.25, txt = 2.5, gap = 0.625, lfac = 1;
  int dec = 2, tad = 1, tih = 0, toh = 0;
  std::string post, style = "Standard";
};

DimVars currentDimVars(KvDbDatabase* db) {
  DimVars v;
  // Each row has exactly one of its two pointers set, and it points into v, so the loop below
  // overwrites the style's value in place.
  struct Var {
    const char* header;
    double* real;
    int* whole;
  } vars[] = {{"$DIMSCALE", &v.scale, nullptr}, {"$DIMASZ", &v.asz, nullptr}, {"$DIMEXO", &v.exo, nullptr},
              {"$DIMEXE", &v.exe, nullptr},     {"$DIMTXT", &v.txt, nullptr}, {"$DIMGAP", &v.gap, nullptr},
              {"$DIMLFAC", &v.lfac, nullptr},  {"$DIMDEC", nullptr, &v.dec}, {"$DIMTAD", nullptr, &v.tad},
              {"$DIMTIH", nullptr, &v.tih},     {"$DIMTOH", nullptr, &v.toh}};
  // When the style cannot be opened, the defaults of DimVars stay and the drawing's own values are
  // still laid over them.
  KvDbObjectPointer<KvDbDimStyleTableRecord> style(db->dimstyle(), KvDb::kForRead);
  if (style) {
    v.scale = style->dimscale();
    v.asz = style->dimasz();
    v.exo = style->dimexo();
    v.exe = style->dimexe();
    v.txt = style->dimtxt();
    v.gap = style->dimgap();
    v.lfac = style->dimlfac();
    v.dec = style->dimdec();
    v.tad = style->dimtad();
    v.tih = style->dimtih();
    v.toh = style->dimtoh();
    v.post = style->dimpost();
    if (KvDbObjectPointer<KvDbTextStyleTableRecord> text(style->dimtxsty(), KvDb::kForRead); text) v.style = text->getName();
  }
  // Runs after the style is read, because a value set in the drawing wins over the style's. The
  // value held so far is passed as the fallback.
  for (const Var& var : vars)
    if (db->headerVar(var.header)) {
      if (var.real) *var.real = db->headerReal(var.header, *var.real);
      else *var.whole = db->headerInt(var.header, *var.whole);
    }
  v.post = db->headerText("$DIMPOST", v.post.c_str());
  std::string txsty = db->headerText("$DIMTXSTY", "");
  if (!txsty.empty()) v.style = txsty;
  // A scale of zero or less would give arrows, gaps and text no size or a negative one, so it
  // counts as 1.
  if (v.scale <= 0) v.scale = 1;
  if (v.dec < 0 || v.dec > 8) v.dec = 2;
  return v;
}

std::string styleName(KvDbDatabase* db) { return db->headerText("$DIMSTYLE", "Standard"); }

// The text of a measurement: the user's text ("<>" stands for the measured one) or the
// measured one with DIMPOST's prefix and suffix.
std::string dimensionText(const std::string& measured, const std::string& post, const std::optional<std::string>& user) {
  // Only the first "<>" is replaced, and a pattern without it is returned unchanged: with 25.00
  // measured, "about <>" gives "about 25.00" and "see note" stays "see note".
  auto put = [&](const std::string& pattern) {
    size_t at = pattern.find("<>");
    return at == std::string::npos ? pattern : pattern.substr(0, at) + measured + pattern.substr(at + 2);
  };
  // The user's text replaces DIMPOST altogether; the two are never combined.
  if (user) return user->empty() ? measured : put(*user);
  // A DIMPOST without "<>" is a plain suffix: " mm" turns 25.00 into "25.00 mm".
  return post.empty() ? measured : (post.find("<>") == std::string::npos ? measured + post : put(post));
}

std::string distanceText(double value, const DimVars& v) {
  char buf[64] = "";
  // The factor is applied here alone, so a length of 12.5 with lfac 2 reads 25 while the stored
  // measurement remains 12.5.
  kvdbRToS(value * v.lfac, 2, v.dec, buf);
  return buf;
}

// ---- the block of lines, arrows and text

class DimBlock {
 public:
  // Keeps a reference to the variables, not a copy, so the DimVars must outlive the block.
  explicit DimBlock(const DimVars& v) : m_v(v) {}
  ~DimBlock() {
    // Frees what is still in the list, so a command may return before make without leaking the
    // entities it has drawn.
    for (KvDbEntity* e : m_entities) delete e;
  }
  // The list holds raw owning pointers; a copy would delete the same entities twice.
  DimBlock(const DimBlock&) = delete;
  DimBlock& operator=(const DimBlock&) = delete;

  void line(P2 a, P2 b) {
    // A line without length is dropped, so callers need not test for one, for example when the gap
    // in a broken dimension line leaves nothing on one side.
    if (len(b - a) > 1e-12) add(new KvDbLine(world(a), world(b)));
  }
  void arc(P2 center, double radius, double start, double end) {
    // The angles come in as user system angles, and an arc stores them relative to its normal's
    // own axes, hence the conversion.
    add(new KvDbArc(world(center), ucsNormal(), radius, entityAngle(start), entityAngle(end)));
  }
  // A closed filled arrow with its tip at the point, its body along the direction.
  void arrow(P2 tip, P2 along) {
    double size = m_v.asz * m_v.scale;
    if (size <= 0) return;
    P2 d = unit(along), n = perp(d);
    // With size 2.5 the base lies 2.5 behind the tip and reaches about 0.417 to either side, so
    // the arrow is three times as long as it is wide.
    P2 base = tip + d * size;
    auto* s = new KvDbSolid;
    s->setPointAt(0, world(tip));
    s->setPointAt(1, world(base + n * (size / 6)));
    s->setPointAt(2, world(base - n * (size / 6)));
    // The fourth corner repeats the third, which makes the four-cornered solid a triangle.
    s->setPointAt(3, world(base - n * (size / 6)));
    add(s);
  }
  void text(const std::string& contents, P2 middle, double angle) {
    auto* t = new KvDbMText;
    t->setLocation(world(middle));
    t->setContents(contents.c_str());
    t->setTextHeight(m_v.txt * m_v.scale);
    t->setAttachment(5);
    t->setRotation(entityAngle(angle));
    KvDbDatabase* db = kvdbWorkingDatabase();
    KvDbObjectPointer<KvDbTextStyleTable> styles(db->textStyleTableId(), KvDb::kForRead);
    KvDbObjectId style;
    // When the table has no style of that name, the text is left with the one it was created with.
    if (styles && styles->getAt(m_v.style.c_str(), style) == Kv::eOk) t->setTextStyle(style);
    add(t);
  }
  // The text's middle: on the dimension line (DIMTAD 0) or above it by the gap.
  P2 textMiddle(P2 onLine, double angle) const {
    if (m_v.tad == 0) return onLine;
    // The offset goes to the upper side of the readable direction, or to the left of a vertical
    // text. With gap 0.625 and text height 2.5 at scale 1, the middle lies 1.875 from the line:
    // the gap plus half the text.
    return onLine + perp(polar(readable(angle))) * ((m_v.gap + m_v.txt / 2) * m_v.scale);
  }

  // The anonymous block with the entities; null on failure.
  KvDbObjectId make(KvDbDatabase* db) { return kvdbAddDimensionBlock(db, m_entities); }

 private:
  // The block owns the entity from here on.
  void add(KvDbEntity* e) { m_entities.push_back(e); }
  const DimVars& m_v;
  std::vector<KvDbEntity*> m_entities;
};

// The dimension entity of the kind with its groups (points in the world), in the current
// space; prints the measured value as the host does. RTNORM or RTERROR.
int makeDimension(KvDbDatabase* db, KvDbDimension* dim, DimBlock& block, double measurement,
                  const std::string& measured, const std::vector<std::pair<int, KvGePoint3d>>& points, P2 textMiddle,
                  const std::optional<std::string>& user, std::optional<double> rotation = {}) {
  // The block comes first because the dimension refers to it by id. This function owns dim from
  // the call on: every failure deletes it, so callers must not touch it afterwards.
  KvDbObjectId blockId = block.make(db);
  if (blockId.isNull()) {
    delete dim;
    return RTERROR;
  }
  dim->setDatabaseDefaults(db);
  dim->setDimBlockId(blockId);
  dim->setField(KvDbField::ofText(3, styleName(db).c_str()));
  dim->setField(KvDbField::ofInt(70, dim->dimensionKind() | 32));
  // The plain measurement, without lfac: a length in drawing units, or radians for an angle.
  dim->setField(KvDbField::ofReal(42, measurement));
  // The user's text is stored as typed, with any "<>" unexpanded; an empty string says that the
  // measured text is shown. The expanded form exists only in the block.
  dim->setField(KvDbField::ofText(1, user ? user->c_str() : ""));
  dim->setTextPosition(world(textMiddle));
  for (const auto& [code, p] : points) dim->setField(KvDbField::ofPoint(code, p));
  if (rotation) dim->setField(KvDbField::ofReal(50, *rotation));
  KvGeVector3d n = ucsNormal();
  // The normal is written only when it differs from the world Z axis.
  if (!n.isEqualTo(KvGeVector3d::kZAxis)) dim->setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n));
  KvDbObjectPointer<KvDbBlockTableRecord> space(db->currentSpaceId(), KvDb::kForWrite);
  // Until the append succeeds the space does not own the dimension, so it is deleted here.
  if (!space || space->appendKvDbEntity(dim) != Kv::eOk) {
    delete dim;
    return RTERROR;
  }
  dim->close();
  kvutPrintf("\nDimension text = %s\n", measured.c_str());
  return RTNORM;
}

// ---- the prompts they share

int cancelled(int st) { return st == RTCAN ? RTCAN : RTERROR; }

// A point of the plane; RTNONE passes Enter on when allowed.
int askPoint(const double* base, const char* prompt, P2& out, int options = 1) {
  double p[3];
  int st = getPoint(base, prompt, p, {options});
  if (st == RTNORM) {
    out = plane(p);
    // Every point asked here replaces the elevation, so the last one decides the plane in which
    // the entities are made.
    g_elevation = p[2];
  }
  return st;
}

// An entity picked, opened for read by the caller; RTNORM, RTNONE (Enter), RTCAN.
int askEntity(const char* prompt, KvDbObjectId& id, P2* at = nullptr) {
  kds_name ent = {0, 0};
  double p[3];
  int st = getEntity(prompt, ent, p);
  if (st != RTNORM) return st;
  // The pick is returned without touching g_elevation; the elevation comes from the picked
  // entity's own points, through planeOf.
  if (at) *at = plane(p);
  return kvdbGetObjectId(id, ent) == Kv::eOk ? RTNORM : RTERROR;
}

P2 planeOf(const KvGePoint3d& w) {
  const double in[3] = {w.x, w.y, w.z};
  double u[3];
  kvdbWcs2Ucs(in, u, 0);
  // A side effect that callers depend on: of several points converted in a row, the last sets the
  // elevation.
  g_elevation = u[2];
  return {u[0], u[1]};
}

// The location of the dimension line or arc, with the text options: Text sets the text, Angle
// the text's angle; extra keywords (Horizontal/Vertical/Rotated) come back in *kw.
int askLocation(const char* prompt, const char* keywords, const std::string& measured, P2& out,
                std::optional<std::string>& user, std::optional<double>& textAngle, std::string* kw) {
  for (;;) {
    double p[3];
    std::string k;
    int st = getPoint(nullptr, prompt, p, {1, keywords}, &k);
    if (st == RTNORM) {
      // The z of the location is dropped on purpose of this function's contract: the elevation
      // remains that of the points being dimensioned.
      out = plane(p);
      return RTNORM;
    }
    if (st != RTKWORD) return cancelled(st);
    if (k == "Text") {
      std::string t;
      std::string q = "\nEnter dimension text <" + measured + ">: ";
      st = getString(true, q.c_str(), &t);
      if (st != RTNORM && st != RTNONE) return cancelled(st);
      // An empty answer also withdraws a text given earlier, which brings the measured one back.
      user = t.empty() ? std::optional<std::string>() : std::optional<std::string>(t);
    } else if (k == "Angle") {
      double a = 0;
      st = getAngle(nullptr, "\nSpecify angle of dimension text: ", &a);
      if (st != RTNORM) return cancelled(st);
      textAngle = a;
    } else {
      *kw = k;
      // Reached only for keywords beyond Text and Angle. Callers that offer just those two can
      // treat whatever is not RTNORM as the end of the command.
      return RTKWORD;
    }
  }
}

// ---- linear and aligned

enum class Linear { Auto, Horizontal, Vertical, Rotated, Aligned };

// The two extension line origins: given, or the ends of a line or arc picked after Enter.
int askOrigins(P2& p1, P2& p2) {
  double first[3];
  // Enter is allowed here, unlike at the points asked through askPoint's default, since it leads
  // to picking an object.
  int st = getPoint(nullptr, "\nSpecify first extension line origin or <select object>: ", first, {0});
  if (st == RTNORM) {
    p1 = plane(first);
    g_elevation = first[2];
    st = askPoint(first, "\nSpecify second extension line origin: ", p2);
    return st == RTNORM ? RTNORM : cancelled(st);
  }
  if (st != RTNONE) return cancelled(st);
  for (;;) {
    KvDbObjectId id;
    st = askEntity("\nSelect object to dimension: ", id);
    if (st != RTNORM) return cancelled(st);
    KvDbObjectPointer<KvDbCurve> c(id, KvDb::kForRead);
    // Only a line or an arc is accepted; with an arc, the chord between its ends is what gets
    // dimensioned.
    if (c && (KvDbLine::cast(c.get()) || KvDbArc::cast(c.get()))) {
      KvGePoint3d s, e;
      c->getStartPoint(s);
      c->getEndPoint(e);
      p1 = planeOf(s);
      p2 = planeOf(e);
      return RTNORM;
    }
    kvutPrintf("\nThe object selected is not a line or an arc.\n");
  }
}

int linear(KvDbDatabase* db, Linear mode, double rotated = 0) {
  P2 p1, p2;
  int st = askOrigins(p1, p2);
  if (st != RTNORM) return st;
  if (len(p2 - p1) <= 1e-12) {
    kvutPrintf("\nThe extension line origins coincide: no dimension.\n");
    return RTERROR;
  }
  DimVars v = currentDimVars(db);
  std::optional<std::string> user;
  std::optional<double> textAngle;
  P2 at;
  // Horizontal, Vertical and Rotated change the mode and ask for the location again. The text and
  // its angle live outside the loop, so they survive such a change.
  for (;;) {
    std::string kw;
    const bool aligned = mode == Linear::Aligned;
    // The measurement the prompt shows follows the mode chosen so far.
    double guess = aligned ? len(p2 - p1) : std::fabs(p2.x - p1.x);
    st = askLocation(aligned ? "\nSpecify dimension line location or [Text/Angle]: "
                             : "\nSpecify dimension line location or\n[Text/Angle/Horizontal/Vertical/Rotated]: ",
                     aligned ? "Text Angle" : "Text Angle Horizontal Vertical Rotated", distanceText(guess, v), at, user,
                     textAngle, &kw);
    if (st == RTNORM) break;
    if (st != RTKWORD) return st;
    if (kw == "Horizontal") mode = Linear::Horizontal;
    if (kw == "Vertical") mode = Linear::Vertical;
    if (kw == "Rotated") {
      st = getAngle(nullptr, "\nSpecify angle of dimension line <0>: ", &rotated);
      if (st == RTNONE) rotated = 0;
      else if (st != RTNORM) return cancelled(st);
      mode = Linear::Rotated;
    }
  }
  // Which way an automatic dimension measures: vertically when the location lies beside the
  // two points (between them in Y, outside them in X), else horizontally.
  if (mode == Linear::Auto) {
    bool betweenY = at.y > std::min(p1.y, p2.y) && at.y < std::max(p1.y, p2.y);
    bool outsideX = at.x < std::min(p1.x, p2.x) || at.x > std::max(p1.x, p2.x);
    // With origins (0, 0) and (10, 5), a location at (15, 3) gives a vertical dimension of 5, and
    // one at (5, 9) a horizontal dimension of 10.
    mode = betweenY && outsideX ? Linear::Vertical : Linear::Horizontal;
  }
  double direction = mode == Linear::Aligned ? angleOf(p2 - p1)
                     : mode == Linear::Vertical ? M_PI / 2
                     : mode == Linear::Rotated ? rotated
                                               : 0.0;
  // d runs along the dimension line and n across it; the rest of the geometry is built from these
  // two.
  P2 d = polar(direction), n = perp(d);
  // Only the part of the distance along d counts: from (0, 0) to (10, 5) a horizontal dimension
  // measures 10 and an aligned one about 11.18.
  double measurement = std::fabs(dot(p2 - p1, d));
  // Distinct origins can still measure nothing, such as two points one above the other in a
  // horizontal dimension.
  if (measurement <= 1e-12) {
    kvutPrintf("\nThe dimension measures nothing in that direction: no dimension.\n");
    return RTERROR;
  }
  // Moves each origin across the dimension line until it is level with the location. For origins
  // (0, 0) and (10, 5) and a location at (5, 9), a horizontal dimension gets its ends at (0, 9)
  // and (10, 9).
  P2 q1 = p1 + n * dot(at - p1, n), q2 = p2 + n * dot(at - p2, n);
  DimBlock block(v);
  const double s = v.scale;
  for (auto [p, q] : {std::pair<P2, P2>{p1, q1}, std::pair<P2, P2>{p2, q2}}) {
    // An origin already on the dimension line needs no extension line, and there would be no
    // direction to draw it in.
    if (len(q - p) <= 1e-12) continue;
    P2 u = unit(q - p);
    // Starts exo away from the origin and ends exe beyond the dimension line: from (0, 0) to a
    // line at y = 9, the defaults draw from y = 0.625 to y = 10.25.
    block.line(p + u * (v.exo * s), q + u * (v.exe * s));
  }
  std::string measured = distanceText(measurement, v);
  std::string shown = dimensionText(measured, v.post, user);
  double angle = textAngle ? *textAngle : readable(direction);
  P2 middle = block.textMiddle((q1 + q2) * 0.5, angle);
  // A text on the line (DIMTAD 0) breaks it, when the line is long enough to hold it.
  double half = 0;
  // A text with an angle of its own never breaks the line, because the gap is computed from the
  // text's width along the line.
  if (v.tad == 0 && !textAngle) {
    double lo[3], hi[3];
    kvdbTextBox(shown.c_str(), v.txt * s, 1.0, "", 0, lo, hi);
    half = (hi[0] - lo[0]) / 2 + v.gap * s;
    // A text 10 wide with gap 0.625 needs an opening of 11.25. A line no longer than that is drawn
    // whole, since its two parts would have no length or run backwards.
    if (2 * half >= len(q2 - q1)) half = 0;
  }
  if (half > 0) {
    P2 mid = (q1 + q2) * 0.5, u = unit(q2 - q1);
    block.line(q1, mid - u * half);
    block.line(mid + u * half, q2);
  } else {
    block.line(q1, q2);
  }
  // The tips touch the extension lines and both bodies point inwards.
  block.arrow(q1, unit(q2 - q1));
  block.arrow(q2, unit(q1 - q2));
  block.text(shown, middle, angle);
  KvDbDimension* dim = mode == Linear::Aligned ? static_cast<KvDbDimension*>(new KvDbAlignedDimension)
                                               : static_cast<KvDbDimension*>(new KvDbRotatedDimension);
  std::vector<std::pair<int, KvGePoint3d>> points = {{13, world(p1)}, {14, world(p2)}, {10, world(q2)}};
  // Aligned ones too: readers measure along it.
  std::optional<double> rotation = entityAngle(direction);
  if (textAngle) dim->setField(KvDbField::ofReal(53, entityAngle(*textAngle)));
  return makeDimension(db, dim, block, measurement, measured, points, middle, user, rotation);
}

// ---- angular

std::string angleText(double value, const DimVars& v) {
  char buf[64] = "";
  kvdbAngleSizeToS(value, 0, v.dec, buf);
  // "%%d" is the control code that text shows as a degree sign.
  return std::string(buf) + "%%d";
}

int angular(KvDbDatabase* db) {
  P2 vertex, first, second;
  // 5 stands for the form with three points and 2 for the one with two lines; it decides which
  // entity is made and which points it gets.
  int kind = 5;
  std::vector<std::pair<int, KvGePoint3d>> points;
  KvDbObjectId id;
  P2 pick;
  int st = askEntity("\nSelect arc, circle, line, or <specify vertex>: ", id, &pick);
  if (st == RTNONE) {
    if ((st = askPoint(nullptr, "\nSpecify angle vertex: ", vertex)) != RTNORM) return cancelled(st);
    if ((st = askPoint(nullptr, "\nSpecify first angle endpoint: ", first)) != RTNORM) return cancelled(st);
    if ((st = askPoint(nullptr, "\nSpecify second angle endpoint: ", second)) != RTNORM) return cancelled(st);
  } else if (st != RTNORM) {
    return cancelled(st);
  } else {
    // What was picked: an arc gives all three points, a circle the vertex and the first
    // endpoint (the pick), a line the first side.
    enum { Arc, Circle, Line, Other } what = Other;
    P2 a1, a2;
    {
      // The inner scope closes the entity before the next prompt is asked.
      KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
      if (const auto* arc = e ? KvDbArc::cast(e.get()) : nullptr) {
        KvGePoint3d s, t;
        arc->getStartPoint(s);
        arc->getEndPoint(t);
        vertex = planeOf(arc->center());
        first = planeOf(s);
        second = planeOf(t);
        what = Arc;
      } else if (const auto* circle = e ? KvDbCircle::cast(e.get()) : nullptr) {
        vertex = planeOf(circle->center());
        // A pick on the circle gives the direction of the first side; the second endpoint is asked
        // for below and need not lie on the circle.
        first = pick;
        what = Circle;
      } else if (const auto* line = e ? KvDbLine::cast(e.get()) : nullptr) {
        a1 = planeOf(line->startPoint());
        a2 = planeOf(line->endPoint());
        what = Line;
      }
    }
    if (what == Other) {
      kvutPrintf("\nThe object selected is not an arc, a circle or a line.\n");
      return RTERROR;
    }
    if (what == Circle && (st = askPoint(nullptr, "\nSpecify second angle endpoint: ", second)) != RTNORM)
      return cancelled(st);
    if (what == Line) {
      KvDbObjectId otherId;
      st = askEntity("\nSelect second line: ", otherId);
      if (st != RTNORM) return cancelled(st);
      P2 b1, b2;
      {
        KvDbObjectPointer<KvDbLine> other(otherId, KvDb::kForRead);
        if (!other) {
          kvutPrintf("\nThe object selected is not a line.\n");
          return RTERROR;
        }
        b1 = planeOf(other->startPoint());
        b2 = planeOf(other->endPoint());
      }
      P2 da = a2 - a1, db2 = b2 - b1;
      double c = da.x * db2.y - da.y * db2.x;
      // The cross product is compared with the product of the lengths, so the test depends on the
      // angle between the lines and not on how long they are.
      if (std::fabs(c) <= 1e-12 * len(da) * len(db2)) {
        kvutPrintf("\nThe lines are parallel: no angle.\n");
        return RTERROR;
      }
      // Where the two lines cross, extended if need be: for (0, 0)-(10, 0) and (5, -5)-(5, 5), c
      // is 100 and t is 0.5, so the vertex is (5, 0).
      double t = ((b1.x - a1.x) * db2.y - (b1.y - a1.y) * db2.x) / c;
      vertex = a1 + da * t;
      // The farther end gives the direction of each side, because the nearer one may be the vertex
      // itself.
      first = len(a1 - vertex) >= len(a2 - vertex) ? a1 : a2;
      second = len(b1 - vertex) >= len(b2 - vertex) ? b1 : b2;
      kind = 2;
      points = {{13, world(a1)}, {14, world(a2)}, {15, world(b1)}, {10, world(b2)}};
    }
  }
  if (len(first - vertex) <= 1e-12 || len(second - vertex) <= 1e-12) {
    kvutPrintf("\nAn angle endpoint lies on the vertex: no dimension.\n");
    return RTERROR;
  }
  DimVars v = currentDimVars(db);
  double a1 = angleOf(first - vertex), a2 = angleOf(second - vertex);
  double sweep = std::remainder(a2 - a1, 2 * M_PI);
  // The sweep runs counterclockwise from the first side to the second, in [0, 360) degrees: from
  // 350 to 20 it is 30, and from 20 to 350 it is 330.
  if (sweep < 0) sweep += 2 * M_PI;
  std::optional<std::string> user;
  std::optional<double> textAngle;
  P2 at;
  std::string kw;
  st = askLocation("\nSpecify dimension arc line location or [Text/Angle]: ", "Text Angle", angleText(sweep, v), at,
                   user, textAngle, &kw);
  if (st != RTNORM) return cancelled(st);
  // The arc spans the side of the vertex where the location lies.
  double al = std::remainder(angleOf(at - vertex) - a1, 2 * M_PI);
  if (al < 0) al += 2 * M_PI;
  // A location outside the sweep means the rest of the circle is wanted. With sides at 0 and 90
  // degrees and a location at 200, the sides are exchanged and the arc runs 270 degrees, from 90
  // to 360.
  if (al > sweep) {
    std::swap(a1, a2);
    std::swap(first, second);
    sweep = 2 * M_PI - sweep;
  }
  double r = len(at - vertex);
  if (r <= 1e-12) {
    kvutPrintf("\nThe arc line location lies on the vertex: no dimension.\n");
    return RTERROR;
  }
  DimBlock block(v);
  const double s = v.scale;
  for (auto [p, a] : {std::pair<P2, double>{first, a1}, std::pair<P2, double>{second, a2}}) {
    double dp = len(p - vertex);
    if (std::fabs(dp - r) <= 1e-12) continue;
    // The extension line runs outwards to an arc beyond the endpoint and inwards to a nearer one.
    // For an endpoint at 10 and the default offsets, an arc of radius 20 gives 10.625 to 21.25,
    // and one of radius 5 gives 9.375 to 3.75.
    double sign = r > dp ? 1 : -1;
    block.line(vertex + polar(a) * (dp + sign * v.exo * s), vertex + polar(a) * (r + sign * v.exe * s));
  }
  // The end is a1 + sweep and not a2, as a2 may be the smaller number.
  block.arc(vertex, r, a1, a1 + sweep);
  block.arrow(vertex + polar(a1) * r, perp(polar(a1)));
  // The tangent is turned round at this end, so that both arrow bodies follow the arc inwards from
  // its ends.
  block.arrow(vertex + polar(a1 + sweep) * r, perp(polar(a1 + sweep)) * -1);
  std::string shown = dimensionText(angleText(sweep, v), v.post, user);
  double mid = a1 + sweep / 2;
  double angle = textAngle ? *textAngle : readable(mid + M_PI / 2);
  P2 onArc = vertex + polar(mid) * r;
  // The text is moved away from the vertex rather than to its readable upper side, so textMiddle
  // is not used here.
  P2 middle = v.tad == 0 ? onArc : onArc + polar(mid) * ((v.gap + v.txt / 2) * s);
  block.text(shown, middle, angle);
  KvDbDimension* dim;
  if (kind == 2) {
    dim = new KvDb2LineAngularDimension;
    points.push_back({16, world(at)});
  } else {
    dim = new KvDb3PointAngularDimension;
    points = {{13, world(first)}, {14, world(second)}, {15, world(vertex)}, {10, world(at)}};
  }
  char degrees[64] = "";
  // The value printed on the command line is written again without the degree code, which only
  // drawn text understands.
  kvdbAngleSizeToS(sweep, 0, v.dec, degrees);
  return makeDimension(db, dim, block, sweep, degrees, points, middle, user);
}

// ---- radius and diameter

int radial(KvDbDatabase* db, bool diameter) {
  KvDbObjectId id;
  P2 center;
  double radius = 0;
  for (;;) {
    int st = askEntity("\nSelect arc or circle: ", id);
    if (st != RTNORM) return cancelled(st);
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    if (const auto* c = e ? KvDbCircle::cast(e.get()) : nullptr) {
      center = planeOf(c->center());
      radius = c->radius();
      break;
    }
    if (const auto* a = e ? KvDbArc::cast(e.get()) : nullptr) {
      center = planeOf(a->center());
      radius = a->radius();
      break;
    }
    kvutPrintf("\nThe object selected is not an arc or a circle.\n");
  }
  DimVars v = currentDimVars(db);
  double measurement = diameter ? 2 * radius : radius;
  // The prefix is part of the measured text, so a "<>" in the user's text brings it along. "%%c"
  // is the control code for the diameter sign.
  std::string measured = (diameter ? "%%c" : "R") + distanceText(measurement, v);
  std::optional<std::string> user;
  std::optional<double> textAngle;
  P2 at;
  std::string kw;
  int st = askLocation("\nSpecify dimension line location or [Text/Angle]: ", "Text Angle", measured, at, user,
                       textAngle, &kw);
  if (st != RTNORM) return cancelled(st);
  // A location on the centre gives no direction, so +X is taken.
  P2 u = len(at - center) > 1e-12 ? unit(at - center) : P2{1, 0};
  P2 chord = center + u * radius, far = center - u * radius;
  bool outside = len(at - center) > radius;
  DimBlock block(v);
  if (diameter) {
    block.line(far, chord);
    block.arrow(far, u);
    block.arrow(chord, u * -1);
  } else {
    block.line(center, chord);
    block.arrow(chord, u * -1);
  }
  // A location beyond the curve gets the line extended out to it, since the text sits at the
  // location.
  if (outside) block.line(chord, at);
  std::string shown = dimensionText(measured, v.post, user);
  // The user's angle comes first, then DIMTOH, which lays the text horizontal; otherwise the text
  // follows the radius.
  double angle = textAngle ? *textAngle : (v.toh ? 0.0 : readable(angleOf(u)));
  P2 middle = block.textMiddle(at, angle);
  block.text(shown, middle, angle);
  KvDbDimension* dim;
  std::vector<std::pair<int, KvGePoint3d>> points;
  if (diameter) {
    dim = new KvDbDiametricDimension;
    points = {{10, world(far)}, {15, world(chord)}};
  } else {
    dim = new KvDbRadialDimension;
    points = {{10, world(center)}, {15, world(chord)}};
  }
  // With radius 5 and a location 8 from the centre, this length is 3; it is zero for a location
  // inside the curve.
  dim->setField(KvDbField::ofReal(40, outside ? len(at - chord) : 0.0));
  return makeDimension(db, dim, block, measurement, distanceText(measurement, v), points, middle, user);
}

// ---- LEADER

int leader(KvDbDatabase* db) {
  std::vector<P2> path;
  P2 p;
  int st = askPoint(nullptr, "\nSpecify leader start point: ", p);
  if (st != RTNORM) return cancelled(st);
  path.push_back(p);
  double last[3] = {p.x, p.y, g_elevation};
  for (;;) {
    std::string kw;
    // While there is only a start point, neither Enter nor a keyword is offered. The loop
    // therefore ends with at least two points, which the lookup of the last segment below needs,
    // even after Undo.
    const bool first = path.size() == 1;
    double q[3];
    st = getPoint(last, first ? "\nSpecify next point: " : "\nSpecify next point or [Annotation/Undo] <Annotation>: ", q, {first ? 1 : 0, first ? nullptr : "Annotation Undo"}, &kw);
    if (st == RTNORM) {
      // A repeated point is refused, because a segment without length has no direction.
      if (len(plane(q) - path.back()) <= 1e-12) {
        kvutPrintf("\nThe point is the last one again.\n");
        continue;
      }
      path.push_back(plane(q));
      for (int i = 0; i < 3; ++i) last[i] = q[i];
      continue;
    }
    if (st == RTKWORD && kw == "Undo") {
      // The start point cannot be undone, so path.back() always exists.
      if (path.size() > 1) path.pop_back();
      last[0] = path.back().x;
      last[1] = path.back().y;
      continue;
    }
    if (st == RTNONE || (st == RTKWORD && kw == "Annotation")) break;
    return cancelled(st);
  }
  std::vector<std::string> lines;
  std::string line;
  st = getString(true, "\nEnter first line of annotation text or <options>: ", &line);
  if (st != RTNORM && st != RTNONE) return cancelled(st);
  bool none = false;
  if (line.empty()) {
    std::string kw;
    st = getKword("\nEnter an annotation option [None/Mtext] <Mtext>: ", "None Mtext", &kw);
    if (st != RTNORM && st != RTNONE) return cancelled(st);
    // Only the keyword None itself leaves the annotation out here; Enter takes the default and
    // asks for the text.
    none = st == RTNORM && kw == "None";
    if (!none) {
      st = getString(true, "\nEnter text: ", &line);
      if (st != RTNORM && st != RTNONE) return cancelled(st);
      none = line.empty();
    }
  }
  if (!line.empty()) {
    lines.push_back(line);
    for (;;) {
      st = getString(true, "\nEnter next line of annotation text: ", &line);
      // Enter ends the text, whether it arrives as RTNONE or as an empty string.
      if (st == RTNONE || (st == RTNORM && line.empty())) break;
      if (st != RTNORM) return cancelled(st);
      lines.push_back(line);
    }
  }
  DimVars v = currentDimVars(db);
  const double height = v.txt * v.scale;
  P2 end = path.back();
  P2 before = path[path.size() - 2];
  const double side = end.x >= before.x ? 1 : -1;  // the annotation sits on the side the leader runs to
  KvDbObjectId annotation;
  if (!none) {
    std::string contents;
    // "\P" is the paragraph break of MTEXT: the lines "A" and "B" become "A\PB".
    for (size_t i = 0; i < lines.size(); ++i) contents += (i ? "\\P" : "") + lines[i];
    auto* t = new KvDbMText;
    t->setDatabaseDefaults(db);
    t->setLocation(world(end + P2{side * v.gap * v.scale, 0}));
    t->setContents(contents.c_str());
    t->setTextHeight(height);
    t->setAttachment(side > 0 ? 4 : 6);  // middle left or middle right
    t->setRotation(entityAngle(0));
    // This pointer's scope ends with the annotation, so the space is closed before it is opened
    // for write again for the leader.
    KvDbObjectPointer<KvDbBlockTableRecord> space(db->currentSpaceId(), KvDb::kForWrite);
    // The annotation goes in before the leader, because the leader stores the id returned here.
    if (!space || space->appendKvDbEntity(annotation, t) != Kv::eOk) {
      delete t;
      return RTERROR;
    }
    t->close();
  }
  auto* l = new KvDbLeader;
  l->setDatabaseDefaults(db);
  l->setField(KvDbField::ofText(3, styleName(db).c_str()));
  l->setField(KvDbField::ofInt(71, 1));
  l->setField(KvDbField::ofInt(72, 0));
  l->setField(KvDbField::ofInt(73, none ? 3 : 0));
  l->setField(KvDbField::ofInt(74, 0));
  l->setField(KvDbField::ofInt(75, 0));
  l->setField(KvDbField::ofReal(40, height));
  l->setField(KvDbField::ofReal(41, 0));
  for (P2 q : path) l->appendVertex(world(q));
  // The link exists only when an annotation was made; with None the id is still null.
  if (!annotation.isNull()) l->setField(KvDbField::ofId(340, annotation));
  KvGeVector3d n = ucsNormal();
  l->setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n));
  l->setField(KvDbField::ofPoint(211, KvGePoint3d::kOrigin + toWorldVector(KvGeVector3d(side, 0, 0))));
  KvDbObjectPointer<KvDbBlockTableRecord> space(db->currentSpaceId(), KvDb::kForWrite);
  if (!space || space->appendKvDbEntity(l) != Kv::eOk) {
    delete l;
    return RTERROR;
  }
  l->close();
  return RTNORM;
}

KvDbDatabase* database() { return kvdbWorkingDatabase(); }

}  // namespace

int kvedCmdDimLinear() { return database() ? linear(database(), Linear::Auto) : RTERROR; }
int kvedCmdDimAligned() { return database() ? linear(database(), Linear::Aligned) : RTERROR; }
int kvedCmdDimAngular() { return database() ? angular(database()) : RTERROR; }
int kvedCmdDimRadius() { return database() ? radial(database(), false) : RTERROR; }
int kvedCmdDimDiameter() { return database() ? radial(database(), true) : RTERROR; }
int kvedCmdLeader() { return database() ? leader(database()) : RTERROR; }

int kvedCmdDim() {
  KvDbDatabase* db = database();
  if (!db) return RTERROR;
  for (;;) {
    std::string kw;
    int st = getKword("\nDim: ", "HORizontal VERtical ALIgned ROTated ANGular RADius DIAmeter LEAder EXit", &kw);
    if (st == RTNONE || (st == RTNORM && kw == "EXit")) return RTNORM;
    if (st != RTNORM) return cancelled(st);
    if (kw == "ROTated") {
      double a = 0;
      st = getAngle(nullptr, "\nSpecify angle of dimension line <0>: ", &a);
      if (st == RTNONE) a = 0;
      else if (st != RTNORM) return cancelled(st);
      st = linear(db, Linear::Rotated, a);
    } else if (kw == "HORizontal") {
      st = linear(db, Linear::Horizontal);
    } else if (kw == "VERtical") {
      st = linear(db, Linear::Vertical);
    } else if (kw == "ALIgned") {
      st = linear(db, Linear::Aligned);
    } else if (kw == "ANGular") {
      st = angular(db);
    } else if (kw == "RADius") {
      st = radial(db, false);
    } else if (kw == "DIAmeter") {
      st = radial(db, true);
    } else {
      st = leader(db);
    }
    // Only a cancel ends the mode. After an error, such as coinciding origins or parallel lines,
    // the prompt returns and the next dimension can be made.
    if (st == RTCAN) return RTCAN;
  }
}
