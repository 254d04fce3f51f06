// The block a dimension shows itself by, made when a dimension without one joins a drawing:
// extension lines, the dimension line or arc, arrows and the text, drawn from the dimension's
// defining points and its style's DIMSCALE, DIMASZ, DIMEXO, DIMEXE, DIMTXT, DIMGAP and text style
// (the host's defaults where the style lacks them).
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb_entity_internal.h"
#include "korvane/db/kvgi.h"

using namespace kvdbent;

namespace {

struct Style {
  double scale = 1, asz = 2.5, exo = 0.625, exe = 1.25, txt = 2.5, gap = 0.625;
  KvDbObjectId textStyle;  // null: the drawing's Standard
};

Style styleOf(KvDbObjectId dimStyle) {
  Style s;
  KvDbObjectPointer<KvDbDimStyleTableRecord> record(dimStyle, KvDb::kForRead);
  if (record) {
    const std::pair<double*, double> vars[] = {{&s.scale, record->dimscale()}, {&s.asz, record->dimasz()},
                                               {&s.exo, record->dimexo()},     {&s.exe, record->dimexe()},
                                               {&s.txt, record->dimtxt()},     {&s.gap, record->dimgap()}};
    for (const auto& [value, given] : vars)
      if (std::isfinite(given)) *value = given;
    s.textStyle = record->dimtxsty();
  }
  if (!(s.scale > 0)) s.scale = 1;
  return s;
}

// The entities into the block (put on layer 0, colour by block; one it refuses is deleted); the
// list is emptied.
void appendToPicture(KvDbBlockTableRecord* rec, std::vector<KvDbEntity*>& entities) {
  for (KvDbEntity* e : entities) {
    e->setLayer("0");
    e->setColorIndex(0);
    if (rec->appendKvDbEntity(e) != Kv::eOk) delete e;
    else e->close();
  }
  entities.clear();
}

class Drawing {
 public:
  Drawing(const KvGeVector3d& normal, const Style& style) : m_n(normal), m_s(style) {}
  ~Drawing() {
    for (KvDbEntity* e : m_entities) delete e;
  }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  void line(const KvGePoint3d& a, const KvGePoint3d& b) {
    if (a.distanceTo(b) > 1e-12) m_entities.push_back(new KvDbLine(a, b));
  }
  // An extension line from the point towards the dimension line, kept off the point by DIMEXO
  // and running on past the line by DIMEXE.
  void extension(const KvGePoint3d& from, const KvGePoint3d& to) {
    KvGeVector3d d = to - from;
    if (d.length() <= 1e-12) return;
    d = d.normal();
    line(from + d * (m_s.exo * m_s.scale), to + d * (m_s.exe * m_s.scale));
  }
  void arc(const KvGePoint3d& center, double radius, const KvGeVector3d& from, const KvGeVector3d& to) {
    m_entities.push_back(new KvDbArc(center, m_n, radius, angleOf(from), angleOf(to)));
  }
  // A filled arrow with its tip at the point, its body along the direction.
  void arrow(const KvGePoint3d& tip, const KvGeVector3d& along) {
    const double size = m_s.asz * m_s.scale;
    if (size <= 0 || along.length() <= 1e-12) return;
    const KvGeVector3d d = along.normal(), side = m_n.crossProduct(d) * (size / 6);
    auto* s = new KvDbSolid;
    s->setPointAt(0, tip);
    s->setPointAt(1, tip + d * size + side);
    s->setPointAt(2, tip + d * size - side);
    s->setPointAt(3, tip + d * size - side);
    m_entities.push_back(s);
  }
  void text(const std::string& contents, const KvGePoint3d& middle, double rotation, KvDbDatabase* db) {
    auto* t = new KvDbMText;
    t->setNormal(m_n);
    t->setLocation(middle);
    t->setContents(contents.c_str());
    t->setTextHeight(m_s.txt * m_s.scale);
    t->setAttachment(5);
    t->setRotation(rotation);
    if (db) t->setTextStyle(m_s.textStyle.database() == db ? m_s.textStyle : db->textStyleStandard());
    m_entities.push_back(t);
  }
  // Above the dimension line by the gap and half the text height.
  KvGePoint3d above(const KvGePoint3d& onLine, const KvGeVector3d& up) const {
    return onLine + up.normal() * ((m_s.gap + m_s.txt / 2) * m_s.scale);
  }
  double angleOf(const KvGeVector3d& v) const {
    const KvGeVector3d e = KvGeMatrix3d::worldToPlane(m_n) * v;
    return std::atan2(e.y, e.x);
  }

  KvDbObjectId make(KvDbDatabase* db) { return kvdbAddDimensionBlock(db, m_entities); }
  // The entities into a block that has lost its own.
  void fill(KvDbBlockTableRecord* rec) { appendToPicture(rec, m_entities); }
  // The entities' outlines.
  void outline(KvGeOutline& out, const KvGeMatrix3d& xf) const {
    for (const KvDbEntity* e : m_entities) e->addOutline(out, xf);
  }
  // Draws the entities as the block would hold them, without a block.
  void draw(KvGiWorldDraw* wd) {
    for (KvDbEntity* e : m_entities) {
      e->setLayer("0");
      e->setColorIndex(0);
      wd->geometry().draw(e);
    }
  }

 private:
  KvGeVector3d m_n;
  Style m_s;
  std::vector<KvDbEntity*> m_entities;
};

std::string distance(double v) {
  char buf[64] = "";
  kvdbRToS(v, 2, 2, buf);
  return buf;
}
std::string degrees(double v) {
  char buf[64] = "";
  kvdbAngleSizeToS(v, 0, 0, buf);
  return std::string(buf) + "%%d";
}

// The measured text and where it stands (the user's place, else the default one, which the
// dimension then takes).
void placeText(KvDbDimension* dim, Drawing& d, double measurement, const std::string& measured,
               const KvGePoint3d& defaultMiddle, const KvGeVector3d& along, KvDbDatabase* db) {
  const std::string user = dim->dimensionText();
  std::string shown = measured;
  if (!user.empty()) {
    const size_t at = user.find("<>");
    shown = at == std::string::npos ? user : user.substr(0, at) + measured + user.substr(at + 2);
  }
  KvGePoint3d middle = defaultMiddle;
  if (dim->isUsingDefaultTextPosition()) dim->setTextPosition(defaultMiddle);
  else middle = dim->textPosition();
  double rotation = d.angleOf(along);
  // Read from left to right or upwards.
  rotation = std::remainder(rotation, kTwoPi);
  if (rotation > kPi / 2 + 1e-9) rotation -= kPi;
  if (rotation <= -kPi / 2 + 1e-9) rotation += kPi;
  if (dim->textRotation() != 0) rotation = dim->textRotation();
  d.text(shown, middle, rotation, db);
  dim->setField(KvDbField::ofReal(42, measurement));
}

bool drawLinear(KvDbDimension* dim, Drawing& d, const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& at,
                KvGeVector3d dir, KvDbDatabase* db) {
  if (dir.length() <= 1e-12) return false;
  dir = dir.normal();
  const KvGeVector3d n = dim->normal(), m = n.crossProduct(dir);
  const KvGePoint3d q1 = p1 + m * (at - p1).dotProduct(m), q2 = p2 + m * (at - p2).dotProduct(m);
  const double measurement = std::fabs((p2 - p1).dotProduct(dir));
  if (measurement <= 1e-12) return false;
  d.extension(p1, q1);
  d.extension(p2, q2);
  d.line(q1, q2);
  d.arrow(q1, q2 - q1);
  d.arrow(q2, q1 - q2);
  const KvGePoint3d mid = q1 + (q2 - q1) * 0.5;
  placeText(dim, d, measurement, distance(measurement), d.above(mid, m), dir, db);
  return true;
}

bool drawAngular(KvDbDimension* dim, Drawing& d, const KvGePoint3d& vertex, KvGePoint3d first, KvGePoint3d second,
                 const KvGePoint3d& at, KvDbDatabase* db) {
  const double r = at.distanceTo(vertex);
  if (r <= 1e-12 || first.distanceTo(vertex) <= 1e-12 || second.distanceTo(vertex) <= 1e-12) return false;
  double a1 = d.angleOf(first - vertex), a2 = d.angleOf(second - vertex), al = d.angleOf(at - vertex);
  double sweep = std::remainder(a2 - a1, kTwoPi);
  if (sweep < 0) sweep += kTwoPi;
  double to = std::remainder(al - a1, kTwoPi);
  if (to < 0) to += kTwoPi;
  if (to > sweep) {
    std::swap(first, second);
    std::swap(a1, a2);
    sweep = kTwoPi - sweep;
  }
  const KvGeVector3d u1 = (first - vertex).normal(), u2 = (second - vertex).normal();
  d.extension(first, vertex + u1 * r);
  d.extension(second, vertex + u2 * r);
  d.arc(vertex, r, u1, u2);
  const KvGeVector3d n = dim->normal();
  d.arrow(vertex + u1 * r, n.crossProduct(u1));
  d.arrow(vertex + u2 * r, u2.crossProduct(n));
  const KvGeVector3d mid = KvGeMatrix3d::rotation(sweep / 2, n) * u1;
  placeText(dim, d, sweep, degrees(sweep), d.above(vertex + mid * r, mid), n.crossProduct(mid), db);
  return true;
}

bool drawRadial(KvDbDimension* dim, Drawing& d, const KvGePoint3d& from, const KvGePoint3d& chord, double leader,
                bool diameter, KvDbDatabase* db) {
  const KvGeVector3d v = chord - from;
  if (v.length() <= 1e-12) return false;
  const KvGeVector3d u = v.normal();
  d.line(from, chord);
  d.arrow(chord, -u);
  if (diameter) d.arrow(from, u);
  const KvGePoint3d end = chord + u * leader;
  if (leader > 0) d.line(chord, end);
  const double measurement = v.length();
  const std::string text = (diameter ? "%%c" : "R") + distance(measurement);
  placeText(dim, d, measurement, text, d.above(leader > 0 ? end : chord - v * 0.5, dim->normal().crossProduct(u)), u,
            db);
  return true;
}

}  // namespace

KvDbObjectId kvdbAddDimensionBlock(KvDbDatabase* db, std::vector<KvDbEntity*>& entities) {
  KvDbObjectPointer<KvDbBlockTable> table(db ? db->blockTableId() : KvDbObjectId(), KvDb::kForWrite);
  if (!table) return KvDbObjectId();
  auto* rec = new KvDbBlockTableRecord;
  rec->setName("*D");
  rec->setFlags(1);
  KvDbObjectId id;
  if (table->add(id, rec) != Kv::eOk) {
    delete rec;
    return KvDbObjectId();
  }
  appendToPicture(rec, entities);
  rec->close();
  return id;
}

namespace {

// The entities of the dimension's block, by its kind; false when its points draw nothing.
bool drawKind(KvDbDimension* dim, Drawing& d, KvDbDatabase* db) {
  bool drawn = false;
  if (auto* r = KvDbRotatedDimension::cast(dim)) {
    KvGeVector3d dir(std::cos(r->rotation()), std::sin(r->rotation()), 0);
    drawn = drawLinear(dim, d, r->xLine1Point(), r->xLine2Point(), r->dimLinePoint(),
                       KvGeMatrix3d::planeToWorld(dim->normal()) * dir, db);
  } else if (auto* a = KvDbAlignedDimension::cast(dim)) {
    drawn = drawLinear(dim, d, a->xLine1Point(), a->xLine2Point(), a->dimLinePoint(), a->xLine2Point() - a->xLine1Point(),
                       db);
  } else if (auto* l = KvDb2LineAngularDimension::cast(dim)) {
    // The vertex where the two lines meet, in the dimension's plane.
    const KvGeVector3d da = l->xLine1End() - l->xLine1Start(), dbv = l->xLine2End() - l->xLine2Start();
    const KvGeVector3d n = dim->normal();
    const double c = da.crossProduct(dbv).dotProduct(n);
    if (std::fabs(c) > 1e-12 * da.length() * dbv.length()) {
      const double t = (l->xLine2Start() - l->xLine1Start()).crossProduct(dbv).dotProduct(n) / c;
      const KvGePoint3d vertex = l->xLine1Start() + da * t;
      auto far = [&](const KvGePoint3d& s, const KvGePoint3d& e) {
        return s.distanceTo(vertex) >= e.distanceTo(vertex) ? s : e;
      };
      drawn = drawAngular(dim, d, vertex, far(l->xLine1Start(), l->xLine1End()), far(l->xLine2Start(), l->xLine2End()),
                          l->arcPoint(), db);
    }
  } else if (auto* p = KvDb3PointAngularDimension::cast(dim)) {
    drawn = drawAngular(dim, d, p->centerPoint(), p->xLine1Point(), p->xLine2Point(), p->arcPoint(), db);
  } else if (auto* rd = KvDbRadialDimension::cast(dim)) {
    drawn = drawRadial(dim, d, rd->center(), rd->chordPoint(), rd->leaderLength(), false, db);
  } else if (auto* dd = KvDbDiametricDimension::cast(dim)) {
    drawn = drawRadial(dim, d, dd->farChordPoint(), dd->chordPoint(), dd->leaderLength(), true, db);
  }
  return drawn;
}

}  // namespace

Kv::ErrorStatus kvdbMakeDimensionBlock(KvDbDimension* dim, KvDbDatabase* db) {
  if (!dim || !db) return Kv::eInvalidInput;
  Drawing d(dim->normal(), styleOf(dim->dimensionStyle()));
  if (!drawKind(dim, d, db)) return Kv::eInvalidInput;
  const KvDbObjectId block = d.make(db);
  if (block.isNull()) return Kv::eInvalidInput;
  dim->setField(KvDbField::ofInt(70, static_cast<int16_t>(dim->intField(70, 0) | 32)));
  return dim->setDimBlockId(block);
}

bool kvdbDrawDimensionWithoutBlock(KvDbDimension* dim, KvGiWorldDraw* wd) {
  if (!dim || !wd) return false;
  KvDbDatabase* db = wd->context() ? wd->context()->database() : nullptr;
  Drawing d(dim->normal(), styleOf(dim->dimensionStyle()));
  if (!drawKind(dim, d, db)) return false;
  d.draw(wd);
  return true;
}

Kv::ErrorStatus kvdbRedrawDimensionBlock(KvDbDimension* dim) {
  KvDbDatabase* db = dim ? dim->database() : nullptr;
  if (!db || dim->dimBlockName()[0] != '*') return Kv::eInvalidInput;
  KvDbObjectPointer<KvDbBlockTableRecord> rec(dim->dimBlockId(), KvDb::kForWrite);
  if (!rec) return Kv::eInvalidInput;
  Drawing d(dim->normal(), styleOf(dim->dimensionStyle()));
  if (!drawKind(dim, d, db)) return Kv::eInvalidInput;
  // The old picture gives way through the dimension's own write open, as it is carried when
  // the dimension moves: on a locked layer too, and taken back by undo with the dimension.
  for (const KvDbObjectId& id : rec->entityIds())
    if (!id.isErased()) withSubForWrite(id, [](KvDbObject* o) { o->erase(); });
  d.fill(rec.get());
  return Kv::eOk;
}

// ---------------------------------------------------------------- leaders

namespace {

// A leader's picture: its segments, and the arrow at its first point when it has one, sized by
// the style it names.
void drawLeader(const KvDbLeader* leader, Drawing& d) {
  const int n = leader->numVertices();
  for (int i = 1; i < n; ++i) d.line(leader->vertexAt(i - 1), leader->vertexAt(i));
  if (n >= 2 && leader->hasArrowHead()) d.arrow(leader->vertexAt(0), leader->vertexAt(1) - leader->vertexAt(0));
}

KvDbObjectId leaderStyle(const KvDbLeader* leader) {
  KvDbDatabase* db = leader->database() ? leader->database() : kvdbWorkingDatabase();
  return db ? kvdbFindRecord(db, "DIMSTYLE", leader->dimensionStyleName()) : KvDbObjectId();
}

}  // namespace

bool kvdbDrawLeader(const KvDbLeader* leader, KvGiWorldDraw* wd) {
  if (!leader || !wd) return false;
  Drawing d(leader->normal(), styleOf(leaderStyle(leader)));
  drawLeader(leader, d);
  d.draw(wd);
  return true;
}

void kvdbLeaderOutline(const KvDbLeader* leader, KvGeOutline& out, const KvGeMatrix3d& xf) {
  if (!leader) return;
  Drawing d(leader->normal(), styleOf(leaderStyle(leader)));
  drawLeader(leader, d);
  d.outline(out, xf);
}
