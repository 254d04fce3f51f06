// MOVE, SCALE, ROTATE, COPY, MIRROR and REDRAW.
#include "korvane/ed/host_command_transform.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ge/kvge.h"
#include "korvane/rx/host_output.h"

namespace {

// The selection of a command that changes what it selects: those on locked layers left out.
// RTNORM, RTNONE (nothing selected, or nothing left) or RTCAN.
int editSelection(kds_name ss) {
  const int st = kvdraw::selection(ss);
  if (st != RTNORM || kvdraw::leaveOutLocked(ss) > 0) return st;
  kvedSSFree(ss);
  return RTNONE;
}

// The selection and the base point of a transforming command; RTNORM, RTNONE (nothing
// selected) or RTCAN.
int selectionAndBase(kds_name ss, double* baseUcs) {
  int st = kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTNONE;
  if (kvdraw::leaveOutLocked(ss) == 0) {
    kvedSSFree(ss);
    return RTNONE;
  }
  st = kvedGetPoint(nullptr, "\nSpecify base point: ", baseUcs);
  if (st != RTNORM) {
    kvedSSFree(ss);
    return RTCAN;
  }
  return RTNORM;
}

constexpr const char* kLeft = "left as they were";
constexpr const char* kNotCopied = "not copied";

// The selected entities transformed in place; those that cannot be stay, named.
void transformAll(const kds_name ss, const KvGeMatrix3d& m) {
  kvdraw::Untransformed refused;
  for (const KvDbObjectId& id : kvdraw::selectedIds(ss)) {
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, id, KvDb::kForWrite) != Kv::eOk || !e) continue;  // a locked layer
    refused.transform(e, m);
    e->close();
  }
  refused.report(kLeft);
}

KvGePoint3d world(const double* ucs) {
  double w[3];
  kvdbUcs2Wcs(ucs, w, 0);
  return KvGePoint3d(w[0], w[1], w[2]);
}

// Copies the selected entities through the database's deep clone (its reactors hear of it;
// extended data comes along as it stands), one clone per owning block in the order the owners
// first appear; answers the copies in the order of the selection's owners.
std::vector<KvDbObjectId> copySelection(const kds_name ss) {
  std::vector<std::pair<KvDbObjectId, KvDbObjectIdArray>> byOwner;
  for (const KvDbObjectId& id : kvdraw::selectedIds(ss)) {
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk || !e) continue;
    KvDbObjectId owner = e->ownerId();
    e->close();
    auto it = std::find_if(byOwner.begin(), byOwner.end(), [&](const auto& g) { return g.first == owner; });
    if (it == byOwner.end()) byOwner.push_back({owner, KvDbObjectIdArray()}), it = byOwner.end() - 1;
    it->second.append(id);
  }
  std::vector<KvDbObjectId> copies;
  for (auto& [owner, ids] : byOwner) {
    KvDbDatabase* db = owner.database();
    if (!db) continue;
    KvDbIdMapping map;
    if (db->deepCloneObjects(ids, owner, map, KvDb::kDcCopy) != Kv::eOk) continue;
    for (const KvDbIdPair& pair : map.pairs())
      if (pair.isPrimary() && pair.isCloned()) copies.push_back(pair.value());
  }
  return copies;
}

// The copies of the selection, each moved by the transform; a copy that cannot be is erased
// again and noted.
void copyTransformed(const kds_name ss, const KvGeMatrix3d& m, kvdraw::Untransformed& refused) {
  for (const KvDbObjectId& copy : copySelection(ss)) {
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, copy, KvDb::kForWrite) != Kv::eOk || !e) continue;
    if (!refused.transform(e, m)) e->erase();
    e->close();
  }
}

}  // namespace

int kvedCmdMove() {
  kds_name ss = {0, 0};
  double base[3], second[3];
  int st = selectionAndBase(ss, base);
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  if (kvedGetPoint(base, "\nSpecify second point: ", second) != RTNORM) {
    kvedSSFree(ss);
    return RTCAN;
  }
  transformAll(ss, KvGeMatrix3d::translation(world(second) - world(base)));
  kvedSSFree(ss);
  return RTNORM;
}

int kvedCmdScale() {
  kds_name ss = {0, 0};
  double base[3], factor = 0;
  int st = selectionAndBase(ss, base);
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  if (kvedInitGet(6, nullptr) != RTNORM || kvedGetReal("\nSpecify scale factor: ", &factor) != RTNORM) {
    kvedSSFree(ss);
    return RTCAN;
  }
  transformAll(ss, KvGeMatrix3d::scaling(factor, world(base)));
  kvedSSFree(ss);
  return RTNORM;
}

int kvedCmdRotate() {
  kds_name ss = {0, 0};
  double base[3], angle = 0;
  int st = selectionAndBase(ss, base);
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  if (kvedGetOrient(base, "\nSpecify rotation angle: ", &angle) != RTNORM) {
    kvedSSFree(ss);
    return RTCAN;
  }
  const double z[3] = {0, 0, 1};
  double axis[3];
  kvdbUcs2Wcs(z, axis, 1);
  transformAll(ss, KvGeMatrix3d::rotation(angle, KvGeVector3d(axis[0], axis[1], axis[2]), world(base)));
  kvedSSFree(ss);
  return RTNORM;
}

// Copies the selection, then moves the copies by the displacement. Enter at the second point
// takes the base point itself as the displacement.
int kvedCmdCopy() {
  kds_name ss = {0, 0};
  double base[3], second[3];
  int st = selectionAndBase(ss, base);
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  st = kvedGetPoint(base, "\nSpecify second point or <use first point as displacement>: ", second);
  KvGeVector3d displacement;
  if (st == RTNORM) {
    displacement = world(second) - world(base);
  } else if (st == RTNONE) {
    const double origin[3] = {0, 0, 0};
    displacement = world(base) - world(origin);
  } else {
    kvedSSFree(ss);
    return RTCAN;
  }
  kvdraw::Untransformed refused;
  copyTransformed(ss, KvGeMatrix3d::translation(displacement), refused);
  refused.report(kNotCopied);
  kvedSSFree(ss);
  return RTNORM;
}

namespace {

// The reflection in the plane through the two points (user system) that holds the user Z axis;
// false when the points coincide.
bool mirrorMatrix(const double* p1, const double* p2, KvGeMatrix3d& m) {
  KvGePoint3d a = world(p1), b = world(p2);
  const double z[3] = {0, 0, 1};
  double w[3];
  kvdbUcs2Wcs(z, w, 1);
  KvGeVector3d n = (b - a).crossProduct(KvGeVector3d(w[0], w[1], w[2]));
  if (n.isZeroLength()) return false;
  n = n.normal();
  double d = n.dotProduct(a - KvGePoint3d::kOrigin);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m.entry[r][c] = (r == c ? 1.0 : 0.0) - 2 * n[r] * n[c];
    m.entry[r][3] = 2 * d * n[r];
  }
  return true;
}

// The direction a text reads along, in the world.
KvGeVector3d textDirection(const KvDbText* t) {
  return KvGeMatrix3d::planeToWorld(t->normal()) * KvGeVector3d(std::cos(t->rotation()), std::sin(t->rotation()), 0);
}

// A text mirrored with MIRRTEXT 0 reads as before: of the two ways round its mirrored box can
// be read, the one nearer its old direction; the insertion points move to the box's other
// side. With MIRRTEXT 1 it shows mirrored (upside down along its mirrored direction).
void keepReadable(KvDbText* t, const KvGeVector3d& before, bool mirrtext) {
  if (mirrtext) {
    t->setField(KvDbField::ofInt(71, t->intField(71, 0) ^ 4));
    return;
  }
  const KvGeVector3d dir = textDirection(t);
  const KvGeVector3d up = t->normal().crossProduct(dir);
  // A justified text's alignment point keeps its place from the insertion point in the text's
  // own frame: along its direction, and across it as the text stood before the mirror turned
  // its glyphs over.
  const KvGeVector3d offset = t->alignmentPoint() - t->position();
  const double along = offset.dotProduct(dir), across = -offset.dotProduct(up);
  KvRbChain list(kvutBuildList(1, t->textString(), 40, t->height(), 41, t->widthFactor(), 7, t->textStyleName(),
                               71, static_cast<int>(t->intField(71, 0)), 0));
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  kvedTextBox(list.get(), lo, hi);
  // The mirrored text lies along dir with its glyphs turned over: turn it back across its
  // baseline (keeping dir), or about its middle (reversing dir), so that its box stays where
  // the mirror put it.
  KvGeVector3d shift;
  if (dir.dotProduct(before) >= 0) {
    shift = up * -(lo[1] + hi[1]);
  } else {
    shift = dir * (lo[0] + hi[0]);
    t->setRotation(t->rotation() + M_PI);
  }
  t->setPosition(t->position() + shift);
  if (t->horizontalMode() == 0 && t->verticalMode() == 0) return;
  const KvGeVector3d nowAlong = textDirection(t), nowUp = t->normal().crossProduct(nowAlong);
  t->setAlignmentPoint(t->position() + nowAlong * along + nowUp * across);
}

// A multiline text has no mirrored form: mirrored, its lines read along the mirrored direction
// but stand on the other side of it. It keeps its box where the mirror put it: along the
// mirrored direction with the attachment's top and bottom changed over, or, with MIRRTEXT 0
// when that reads nearer its old direction, the other way along it (a half turn) with the
// attachment's left and right changed over.
void keepReadable(KvDbMText* t, const KvGeVector3d& before, bool mirrtext) {
  const KvGeVector3d dir = t->direction();
  const int a = std::clamp<int>(t->attachment(), 1, 9) - 1, row = a / 3, column = a % 3;
  if (mirrtext || dir.dotProduct(before) >= 0) {
    t->setAttachment(static_cast<int16_t>(3 * (2 - row) + column + 1));
  } else {
    t->setField(KvDbField::ofPoint(11, KvGePoint3d::kOrigin - dir));
    t->setAttachment(static_cast<int16_t>(3 * row + (2 - column) + 1));
  }
}

// A text that the mirror has already moved, kept readable: its direction before was the
// mirror's image of its direction now.
void keepMirroredReadable(KvDbEntity* e, const KvGeMatrix3d& m, bool mirrtext) {
  if (auto* t = KvDbText::cast(e)) keepReadable(t, m * textDirection(t), mirrtext);
  else if (auto* mt = KvDbMText::cast(e)) keepReadable(mt, m * mt->direction(), mirrtext);
}

// Mirrors the entities (the selection, or its copies: a copy that cannot be mirrored is erased
// again); texts keep reading as MIRRTEXT says, those of references' attributes and of
// dimensions' own blocks too.
void mirrorEntities(const std::vector<KvDbObjectId>& targets, const KvGeMatrix3d& m, bool copies) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  const bool mirrtext = db && db->mirrtext();
  kvdraw::Untransformed refused;
  for (const KvDbObjectId& id : targets) {
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, id, KvDb::kForWrite) != Kv::eOk || !e) continue;
    if (!refused.transform(e, m)) {
      if (copies) e->erase();
      e->close();
      continue;
    }
    keepMirroredReadable(e, m, mirrtext);
    std::vector<KvDbObjectId> texts;
    if (auto* ref = KvDbBlockReference::cast(e)) {
      std::unique_ptr<KvDbObjectIterator> it(ref->attributeIterator());
      for (it->start(); !it->done(); it->step()) texts.push_back(it->objectId());
    } else if (auto* dim = KvDbDimension::cast(e); dim && dim->dimBlockName()[0] == '*') {
      KvDbObjectPointer<KvDbBlockTableRecord> picture(dim->dimBlockId(), KvDb::kForRead);
      if (picture) texts = picture->entityIds();
    }
    for (const KvDbObjectId& text : texts) {
      KvDbObjectPointer<KvDbEntity> t(text, KvDb::kForWrite);
      if (t) keepMirroredReadable(t.get(), m, mirrtext);
    }
    e->close();
  }
  refused.report(copies ? kNotCopied : kLeft);
}

// The two points of the mirror line, its reflection in m: RTNORM, RTCAN, RTERROR (after a
// message when the points coincide).
int askMirrorLine(KvGeMatrix3d& m) {
  double p1[3], p2[3];
  int st = kvdraw::getPoint(nullptr, "\nSpecify first point of mirror line: ", p1, {1});
  if (st == RTNORM) st = kvdraw::getPoint(p1, "\nSpecify second point of mirror line: ", p2, {1});
  if (st == RTNORM && !mirrorMatrix(p1, p2, m)) {
    kvutPrintf("\nThe mirror line needs two different points.\n");
    st = RTERROR;
  }
  return st;
}

}  // namespace

// Mirrors the selection about a line: copies (the deep clone, as COPY), or the objects
// themselves when the source is erased.
int kvedCmdMirror() {
  kds_name ss = {0, 0};
  int st = editSelection(ss);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTNORM;
  KvGeMatrix3d m;
  st = askMirrorLine(m);
  bool erase = false;
  if (st == RTNORM) {
    std::string kw;
    st = kvdraw::getKword("\nErase source objects? [Yes/No] <N>: ", "Yes No", &kw);
    erase = st == RTNORM && kw == "Yes";
    if (st == RTNONE) st = RTNORM;
  }
  if (st != RTNORM) {
    kvedSSFree(ss);
    return st == RTCAN ? RTCAN : RTERROR;
  }
  std::vector<KvDbObjectId> targets = erase ? kvdraw::selectedIds(ss) : copySelection(ss);
  kvedSSFree(ss);
  mirrorEntities(targets, m, !erase);
  return RTNORM;
}


namespace {

// The middle of the selection's extents (world); the origin when none has extents.
KvGePoint3d selectionMiddle(const kds_name ss) {
  KvDbExtents all;
  for (const KvDbObjectId& id : kvdraw::selectedIds(ss)) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    KvDbExtents ext;
    if (e && e->getGeomExtents(ext) == Kv::eOk && ext.isValid()) all.addExt(ext);
  }
  if (!all.isValid()) return KvGePoint3d::kOrigin;
  return all.minPoint() + (all.maxPoint() - all.minPoint()) * 0.5;
}

int arrayStatus(int st) { return st == RTCAN ? RTCAN : RTERROR; }

// Rows and columns at their distances along the user axes; the selection stays where it is as
// the first item.
int rectangularArray(const kds_name ss, kvdraw::Untransformed& refused) {
  int rows = 1, columns = 1;
  int st = kvdraw::getInt("\nEnter the number of rows (---) <1>: ", &rows, {2 | 4});
  if (st == RTNONE) rows = 1;
  else if (st != RTNORM) return arrayStatus(st);
  st = kvdraw::getInt("\nEnter the number of columns (|||) <1>: ", &columns, {2 | 4});
  if (st == RTNONE) columns = 1;
  else if (st != RTNORM) return arrayStatus(st);
  if (rows == 1 && columns == 1) {
    kvutPrintf("\nOne-element array, nothing to do.\n");
    return RTNORM;
  }
  double rowDistance = 0, columnDistance = 0;
  if (rows > 1) {
    st = kvdraw::getDist(nullptr, "\nEnter the distance between rows (---): ", &rowDistance, {1 | 2});
    if (st != RTNORM) return arrayStatus(st);
  }
  if (columns > 1) {
    st = kvdraw::getDist(nullptr, "\nSpecify the distance between columns (|||): ", &columnDistance, {1 | 2});
    if (st != RTNORM) return arrayStatus(st);
  }
  const KvGeVector3d x = kvdraw::toWorldVector(KvGeVector3d::kXAxis), y = kvdraw::toWorldVector(KvGeVector3d::kYAxis);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      if (r != 0 || c != 0)
        copyTransformed(ss, KvGeMatrix3d::translation(x * (c * columnDistance) + y * (r * rowDistance)), refused);
  return RTNORM;
}

// The angle between items and their count from what polar ARRAY was given: the count (0 when
// left open), the angle to fill and the angle between items (degrees; negative clockwise). false
// when they do not make an array of two or more items.
bool polarSpacing(int count, double fill, double itemAngle, double& step, int& items) {
  const bool fullTurn = std::fabs(std::fabs(fill) - 360) < 1e-9;
  if (count == 0) {
    // Open count: as many items as fit in the fill angle, turning the fill angle's way.
    if (itemAngle <= 0 || fill == 0) return false;
    items = static_cast<int>(std::floor(std::fabs(fill) / itemAngle + 1e-9)) + (fullTurn ? 0 : 1);
    step = fill < 0 ? -itemAngle : itemAngle;
  } else if (fill == 0) {
    items = count;
    step = itemAngle;
  } else {
    items = count;
    step = fullTurn ? fill / count : fill / (count - 1);
  }
  return items >= 2 && step != 0;
}

// Items about a centre over the angle to fill (a full turn spaces them evenly), turned with
// the array or only moved along it. The count may be left open (Enter): the angle between
// items then sets it; a fill angle of 0 asks for the angle between items too.
int polarArray(const kds_name ss, kvdraw::Untransformed& refused) {
  double centre[3];
  int st = kvdraw::getPoint(nullptr, "\nSpecify center point of array: ", centre, {1});
  if (st != RTNORM) return arrayStatus(st);
  int count = 0;
  st = kvdraw::getInt("\nEnter the number of items in the array: ", &count, {2 | 4});
  if (st == RTNONE) count = 0;
  else if (st != RTNORM) return arrayStatus(st);
  double fill = 360;
  for (;;) {
    st = kvdraw::getReal("\nSpecify the angle to fill (+=ccw, -=cw) <360>: ", &fill, {});
    if (st == RTNONE) fill = 360;
    else if (st != RTNORM) return arrayStatus(st);
    if (count != 0 || fill != 0) break;
    kvutPrintf("\nThe angle to fill cannot be 0 while the number of items is open.\n");
  }
  double itemAngle = 0;
  if (count == 0 || fill == 0) {
    const char* prompt = count == 0 ? "\nAngle between items: " : "\nAngle between items (+=ccw, -=cw): ";
    st = kvdraw::getReal(prompt, &itemAngle, {count == 0 ? 1 | 2 | 4 : 1 | 2});
    if (st != RTNORM) return arrayStatus(st);
  }
  std::string kw;
  st = kvdraw::getKword("\nRotate arrayed objects? [Yes/No] <Y>: ", "Yes No", &kw);
  if (st != RTNORM && st != RTNONE) return arrayStatus(st);
  const bool rotate = st == RTNONE || kw == "Yes";
  double step = 0;
  int items = 0;
  if (!polarSpacing(count, fill, itemAngle, step, items)) {
    kvutPrintf("\nOne-element array, nothing to do.\n");
    return RTNORM;
  }
  const KvGePoint3d c = world(centre);
  const KvGeVector3d axis = kvdraw::ucsNormal();
  const KvGePoint3d middle = selectionMiddle(ss);
  for (int i = 1; i < items; ++i) {
    KvGeMatrix3d turn = KvGeMatrix3d::rotation(step * M_PI / 180 * i, axis, c);
    copyTransformed(ss, rotate ? turn : KvGeMatrix3d::translation(turn * middle - middle), refused);
  }
  return RTNORM;
}

}  // namespace

int kvedCmdArray() {
  kds_name ss = {0, 0};
  int st = editSelection(ss);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTNORM;
  std::string kw;
  st = kvdraw::getKword("\nEnter the type of array [Rectangular/Polar] <R>: ", "Rectangular Polar", &kw);
  kvdraw::Untransformed refused;
  if (st == RTNORM || st == RTNONE) st = kw == "Polar" ? polarArray(ss, refused) : rectangularArray(ss, refused);
  else st = arrayStatus(st);
  refused.report(kNotCopied);
  kvedSSFree(ss);
  return st;
}

// The grip edits with copy and the drop of geometry: the pick-first set (or a selection)
// copied as COPY copies it, then turned, mirrored or moved.
int kvedCmdGripRotate() {
  kds_name ss = {0, 0};
  double base[3], angle = 0;
  int st = selectionAndBase(ss, base);
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  st = kvdraw::getOrient(base, "\nSpecify rotation angle: ", &angle, {1});
  kvdraw::Untransformed refused;
  if (st == RTNORM) copyTransformed(ss, KvGeMatrix3d::rotation(angle, kvdraw::ucsNormal(), world(base)), refused);
  refused.report(kNotCopied);
  kvedSSFree(ss);
  return st == RTNORM ? RTNORM : arrayStatus(st);
}

int kvedCmdGripMirror() {
  kds_name ss = {0, 0};
  int st = editSelection(ss);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTNORM;
  KvGeMatrix3d m;
  st = askMirrorLine(m);
  if (st == RTNORM) mirrorEntities(copySelection(ss), m, true);
  kvedSSFree(ss);
  return st == RTNORM ? RTNORM : arrayStatus(st);
}

int kvedCmdDropGeom() {
  kds_name ss = {0, 0};
  double base[3], to[3];
  int st = selectionAndBase(ss, base);
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTNORM;
  st = kvdraw::getPoint(base, "\nSpecify drop point: ", to, {1});
  kvdraw::Untransformed refused;
  if (st == RTNORM) copyTransformed(ss, KvGeMatrix3d::translation(world(to) - world(base)), refused);
  refused.report(kNotCopied);
  kvedSSFree(ss);
  return st == RTNORM ? RTNORM : arrayStatus(st);
}

int kvedCmdRedraw() { return RTNORM; }
