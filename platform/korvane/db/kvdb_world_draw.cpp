// How entities draw themselves through the drawing interfaces (kvgi.h): traits, the world-draw
// of each kind, block definitions, and the colours of entities and layers.
#include <cmath>
#include <string>
#include <vector>

#include "korvane/db/kvdb_entity_internal.h"
#include "korvane/db/kvdb_hatch_boundary.h"
#include "korvane/db/kvgi.h"

using namespace kvdbent;

// ---------------------------------------------------------------- colours

KvCmColor KvDbEntity::color() const {
  if (const KvDbField* tc = field(420)) return KvCmColor::byTrueColor(tc->integer);
  KvCmColor c;
  if (!c.setColorIndex(colorIndex())) c.setColorIndex(256);
  return c;
}

Kv::ErrorStatus KvDbEntity::setColor(const KvCmColor& c) {
  int16_t index;
  switch (c.colorMethod()) {
    case KvCmColor::kByColor: return setField(KvDbField::ofInt(420, c.trueColor()));
    case KvCmColor::kByLayer: case KvCmColor::kByBlock: case KvCmColor::kByACI: case KvCmColor::kNone:
      index = c.colorIndex();
      break;
    default: return Kv::eInvalidInput;
  }
  const Kv::ErrorStatus es = setField(KvDbField::ofInt(62, index));
  if (es == Kv::eOk) removeField(420);
  return es;
}

KvCmColor KvDbLayerTableRecord::color() const {
  if (const KvDbField* tc = field(420)) return KvCmColor::byTrueColor(tc->integer);
  KvCmColor c;
  if (!c.setColorIndex(colorIndex())) c.setColorIndex(7);
  return c;
}

Kv::ErrorStatus KvDbDatabase::setFillmode(bool on) {
  KvRbChain rb(kvutBuildList(70, on ? 1 : 0, RTNONE));
  if (!rb) return Kv::eOutOfMemory;
  return setHeaderVar("$FILLMODE", rb.get());
}

// ---------------------------------------------------------------- the common part

namespace {

// The blocks being drawn: a block met again inside itself is not drawn again.
thread_local std::vector<const KvDbStub*> t_drawing;

// Draws a block's visible entities as nested drawables under the transform. Attribute
// definitions that are not constant are a reference's business (its attributes), so with
// skipAttributeDefinitions they stay out.
void drawBlock(KvGiWorldDraw* wd, KvDbObjectId btr, const KvGeMatrix3d& xform, bool skipAttributeDefinitions) {
  auto* rec = btr.isResident() ? KvDbBlockTableRecord::cast(btr.stub()->obj) : nullptr;
  if (!rec) return;
  BlockWalkGuard guard(t_drawing, btr);
  if (!guard.entered()) return;
  KvGiWorldGeometry& geo = wd->geometry();
  const bool pushed = !xform.isEqualTo(KvGeMatrix3d::kIdentity) && geo.pushModelTransform(xform);
  // The list is copied: a drawable may not change the block, but a walk must not depend on it.
  const std::vector<KvDbObjectId> ids = rec->entityIds();
  for (const KvDbObjectId& id : ids) {
    if (!id.isResident() || id.isErased()) continue;
    KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForRead);
    if (!ent) continue;
    if (skipAttributeDefinitions && !shownInReference(ent.get())) continue;
    geo.draw(ent.get());
    if (wd->regenAbort()) break;
  }
  if (pushed) geo.popModelTransform();
}

bool layerHidden(const KvDbEntity* e) {
  KvDbObjectId layer = e->layerId();
  if (!layer.isResident()) return false;
  auto* rec = KvDbLayerTableRecord::cast(layer.stub()->obj);
  return rec && (rec->isOff() || rec->isFrozen());
}

// The outline of an entity as polylines (arcs as chords; a lone point as a polyline of two
// equal points).
bool drawOutline(KvGiWorldDraw* wd, const KvGeOutline& outline) {
  KvGiWorldGeometry& geo = wd->geometry();
  for (const KvGeOutline::Path& path : outline.paths) {
    std::vector<KvGePoint3d> pts = KvGeOutline::chordPoints(path);
    if (pts.size() == 1) pts.push_back(pts[0]);
    geo.polyline(static_cast<uint32_t>(pts.size()), pts.data());
  }
  return true;
}

}  // namespace

uint32_t KvDbEntity::setAttributes(KvGiDrawableTraits* traits) {
  if (traits) traits->setupForEntity(this);
  return KvGiDrawable::kDrawableIsAnEntity;
}

bool KvDbEntity::worldDraw(KvGiWorldDraw* wd) {
  if (!wd || visibility() == KvDb::kInvisible || layerHidden(this)) return true;
  return subWorldDraw(wd);
}

bool KvDbEntity::subWorldDraw(KvGiWorldDraw* wd) {
  KvGeOutline outline;
  addOutline(outline);
  return drawOutline(wd, outline);
}

// ---------------------------------------------------------------- curves

bool KvDbLine::subWorldDraw(KvGiWorldDraw* wd) {
  const KvGePoint3d pts[2] = {startPoint(), endPoint()};
  const KvGeVector3d n = normal();
  wd->geometry().polyline(2, pts, &n);
  return true;
}

bool KvDbCircle::subWorldDraw(KvGiWorldDraw* wd) {
  wd->geometry().circle(center(), radius(), normal());
  return true;
}

bool KvDbArc::subWorldDraw(KvGiWorldDraw* wd) {
  const KvGeVector3d n = normal();
  const KvGeVector3d start = KvGeMatrix3d::planeToWorld(n) * KvGeVector3d(std::cos(startAngle()), std::sin(startAngle()), 0);
  wd->geometry().circularArc(center(), radius(), n, start, ccwSweep(startAngle(), endAngle()));
  return true;
}

bool KvDbPolyline::subWorldDraw(KvGiWorldDraw* wd) {
  wd->geometry().pline(*this);
  return true;
}

bool KvDbXline::subWorldDraw(KvGiWorldDraw* wd) {
  const KvGePoint3d base = basePoint();
  const KvGePoint3d through = base + unitDir();
  if (KvDbRay::cast(this)) wd->geometry().ray(base, through);
  else wd->geometry().xline(base, through);
  return true;
}

// Old-style polylines: meshes as meshes, face meshes as shells, the others by their outline.
bool KvDbPolylineBase::subWorldDraw(KvGiWorldDraw* wd) {
  const int16_t flags = polylineFlags();
  if (!(flags & (16 | 64))) return KvDbEntity::subWorldDraw(wd);
  std::vector<const KvDbVertex*> subs;
  for (const KvDbObjectId& id : m_subs) {
    if (!id.isResident() || id.isErased()) continue;
    if (const KvDbVertex* v = KvDbVertex::cast(id.stub()->obj)) subs.push_back(v);
  }
  if (flags & 16) {
    // M rows of N vertices; a mesh closed in M or N repeats its first row or column. Counts that
    // do not match the vertices take the rows there are.
    std::vector<KvGePoint3d> verts;
    for (const KvDbVertex* v : subs)
      if (!(v->vertexFlags() & 1)) verts.push_back(v->position());
    const long n = intField(72, 0);
    long m = intField(71, 0);
    if (n < 2 || m < 1) return true;
    m = std::min<long>(m, static_cast<long>(verts.size()) / n);
    if (m < 2) return true;
    const bool closedM = flags & 1, closedN = flags & 32;
    const long rows = m + (closedM ? 1 : 0), cols = n + (closedN ? 1 : 0);
    std::vector<KvGePoint3d> grid;
    grid.reserve(static_cast<size_t>(rows * cols));
    for (long r = 0; r < rows; ++r)
      for (long c = 0; c < cols; ++c) grid.push_back(verts[static_cast<size_t>((r % m) * n + (c % n))]);
    wd->geometry().mesh(static_cast<uint32_t>(rows), static_cast<uint32_t>(cols), grid.data());
    return true;
  }
  // A face mesh: the vertices, then face records of up to four 1-based indices (negative for an
  // edge that is not shown). Faces that name no vertex stay out.
  std::vector<KvGePoint3d> verts;
  std::vector<int32_t> faces;
  std::vector<uint8_t> edgeVisible;
  for (const KvDbVertex* v : subs) {
    const int16_t f = v->vertexFlags();
    if ((f & 128) && !(f & 64)) {
      std::vector<int32_t> face;
      std::vector<uint8_t> vis;
      for (int code = 71; code <= 74; ++code) {
        const int32_t i = v->intField(code, 0);
        if (i == 0) break;
        face.push_back(std::abs(i) - 1);
        vis.push_back(i > 0 ? 1 : 0);
      }
      if (face.size() < 2) continue;
      faces.push_back(static_cast<int32_t>(face.size()));
      faces.insert(faces.end(), face.begin(), face.end());
      edgeVisible.insert(edgeVisible.end(), vis.begin(), vis.end());
    } else if (f & 64) {
      verts.push_back(v->position());
    }
  }
  if (verts.empty() || faces.empty()) return true;
  KvGiEdgeData edges;
  edges.setVisibility(edgeVisible.data());
  wd->geometry().shell(static_cast<uint32_t>(verts.size()), verts.data(), static_cast<uint32_t>(faces.size()),
                       faces.data(), &edges);
  return true;
}

// ---------------------------------------------------------------- points, solids, faces

bool KvDbPoint::subWorldDraw(KvGiWorldDraw* wd) {
  const KvGePoint3d p = position();
  const KvGePoint3d pts[2] = {p, p};
  wd->geometry().polyline(2, pts);
  return true;
}

bool KvDbSolid::subWorldDraw(KvGiWorldDraw* wd) {
  KvGePoint3d p[4];
  for (int i = 0; i < 4; ++i) getPointAt(i, p[i]);
  if (KvDbFace::cast(this)) {
    // A 3D face shows its edges, each unless its bit of 70 hides it.
    const int32_t hidden = intField(70, 0);
    for (int i = 0; i < 4; ++i) {
      if (hidden & (1 << i)) continue;
      const KvGePoint3d edge[2] = {p[i], p[(i + 1) % 4]};
      wd->geometry().polyline(2, edge);
    }
    return true;
  }
  // Solids and traces list their corners as 1 2 4 3, in the plane of their normal; filled
  // or not as the traits' fill type says.
  const KvGeMatrix3d m = ecsMatrix(this);
  const KvGePoint3d area[4] = {m * p[0], m * p[1], m * p[3], m * p[2]};
  const int32_t face[5] = {4, 0, 1, 2, 3};
  wd->geometry().shell(4, area, 5, face);
  return true;
}

// ---------------------------------------------------------------- texts

namespace {

// The style of a text: its record, else the drawing's default style.
KvGiTextStyle styleOf(KvGiWorldDraw* wd, KvDbObjectId styleId) {
  KvGiTextStyle style;
  if (kvgiFromKvDbTextStyle(style, styleId) != Kv::eOk && wd->context()) wd->context()->getDefaultTextStyle(style);
  return style;
}

// The lines of an MTEXT's contents without its formatting: \P ends a line, \~ is a space,
// \\ \{ \} are the characters, a stacked \Sa^b; is a/b, codes with a value up to ';' and
// one-letter switches drop out, as do grouping braces.
std::vector<std::string> mtextLines(const std::string& t) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '{' || c == '}') continue;
    if (c != '\\' || i + 1 >= t.size()) {
      lines.back() += c;
      continue;
    }
    const char k = t[++i];
    switch (k) {
      case 'P': lines.emplace_back(); break;
      case '~': lines.back() += ' '; break;
      case '\\': case '{': case '}': lines.back() += k; break;
      case 'S': {
        const size_t end = t.find(';', i);
        std::string stack = t.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        for (char& s : stack)
          if (s == '^' || s == '#') s = '/';
        lines.back() += stack;
        i = end == std::string::npos ? t.size() : end;
        break;
      }
      case 'A': case 'C': case 'c': case 'F': case 'f': case 'H': case 'Q': case 'T': case 'W': case 'p': {
        const size_t end = t.find(';', i);
        i = end == std::string::npos ? t.size() : end;
        break;
      }
      default: break;  // \L \l \O \o \K \k and the like
    }
  }
  return lines;
}

}  // namespace

bool KvDbText::subWorldDraw(KvGiWorldDraw* wd) {
  const char* s = textString();
  if (const KvDbAttribute* a = KvDbAttribute::cast(this)) {
    if (a->isInvisible()) return true;
  } else if (const KvDbAttributeDefinition* d = KvDbAttributeDefinition::cast(this)) {
    // A definition shows its tag; a constant one its value, as references show it.
    if (!d->isConstant()) s = d->tag();
  }
  if (!s || !*s) return true;
  KvGiTextStyle style = styleOf(wd, textStyle());
  style.setTextSize(height());
  style.setXScale(widthFactor() > 0 ? widthFactor() : 1.0);
  style.setObliquingAngle(oblique());
  style.setBackward(intField(71, 0) & 2);
  style.setUpsideDown(intField(71, 0) & 4);
  const KvGeVector3d n = normal();
  const KvGeMatrix3d m = KvGeMatrix3d::planeToWorld(n);
  const KvGeVector3d dir = m * KvGeVector3d(std::cos(rotation()), std::sin(rotation()), 0);
  wd->geometry().text(position(), n, dir, s, -1, false, style);
  return true;
}

bool KvDbMText::subWorldDraw(KvGiWorldDraw* wd) {
  const double h = textHeight();
  if (!(h > 0)) return true;
  KvGiTextStyle style = styleOf(wd, textStyle());
  style.setTextSize(h);
  std::string font;
  if (KvDbObjectPointer<KvDbTextStyleTableRecord> rec(textStyle(), KvDb::kForRead, true); rec) font = rec->fileName();
  const KvGeVector3d n = normal();
  KvGeVector3d x = direction();
  x = (x - n * x.dotProduct(n));
  if (x.isZeroLength()) x = kvgeArbitraryXAxis(n);
  x = x.normal();
  const KvGeVector3d y = n.crossProduct(x).normal();
  // The lines as the text measures them (its actual box), each without its formatting, 5/3 of
  // the height times the spacing factor apart; the attachment places the box: rows top, middle,
  // bottom, columns left, centre, right (each line within its column).
  const int attach = std::clamp<int>(attachment(), 1, 9);
  const double step = h * 5.0 / 3.0 * lineSpacingFactor();
  const int row = (attach - 1) / 3, col = (attach - 1) % 3;
  const double firstBase = row * 0.5 * actualHeight() - h;
  const std::vector<std::string> lines = shownLines();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string shown;
    for (const std::string& part : mtextLines(lines[i])) shown += part;
    if (shown.empty()) continue;
    double lo[3], hi[3];
    kvdbTextBox(shown.c_str(), h, style.xScale(), font.c_str(), 0, lo, hi);
    const double w = hi[0] - lo[0];
    const double dx = col == 0 ? 0 : col == 1 ? -w / 2 : -w;
    const KvGePoint3d at = location() + x * dx + y * (firstBase - step * static_cast<double>(i));
    wd->geometry().text(at, n, x, shown.c_str(), -1, false, style);
  }
  return true;
}

// ---------------------------------------------------------------- blocks and references

bool KvDbBlockReference::subWorldDraw(KvGiWorldDraw* wd) {
  const KvDbObjectId btr = blockTableRecord();
  forEachCell(*this, KvGeMatrix3d::kIdentity, blockTransform(), [&](const KvGeMatrix3d& cell) {
    drawBlock(wd, btr, cell, true);
    return !wd->regenAbort();
  });
  // Its attributes stand where they are, once.
  for (const KvDbObjectId& id : m_subs) {
    if (!id.isResident() || id.isErased()) continue;
    KvDbObjectPointer<KvDbAttribute> attr(id, KvDb::kForRead);
    if (attr) wd->geometry().draw(attr.get());
  }
  return true;
}

bool KvDbBlockTableRecord::worldDraw(KvGiWorldDraw* wd) {
  if (wd) drawBlock(wd, objectId(), KvGeMatrix3d::kIdentity, false);
  return true;
}

bool KvDbDimension::subWorldDraw(KvGiWorldDraw* wd) {
  if (!database() && dimBlockId().isNull()) return kvdbDrawDimensionWithoutBlock(this, wd);
  drawBlock(wd, dimBlockId(), KvGeMatrix3d::kIdentity, true);
  return true;
}

// ---------------------------------------------------------------- hatches

bool KvDbHatch::subWorldDraw(KvGiWorldDraw* wd) {
  KvGeOutline outline;
  addOutline(outline);
  if (!isSolidFill() && numHatchLines() > 0) {
    KvGeOutline lines;
    kvdbhatch::addDrawnLines(*m_lines, elevation(), lines);
    lines.transformBy(ecsMatrix(this));
    outline.append(lines);
  }
  return drawOutline(wd, outline);
}
