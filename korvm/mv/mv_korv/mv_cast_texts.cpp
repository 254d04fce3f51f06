// Single-line host texts to neutral texts and neutral texts back to host texts: a neutral text
// that breaks lines, or flows in a way a single-line text cannot show, becomes a multiline text.
#include <cmath>
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvm/mv/mv_korv/mv_cast.h"
#include "mavren/mv_system.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

KvDbDatabase* g_scratch = nullptr;

// A direction from a plane's own coordinates to the world (or back), as a displacement; false
// when the host refuses the normal.
bool convertDirection(const MvVector& v, const MvVector& normal, bool toWorld, MvVector& out) {
  const double p[3] = {v.x, v.y, v.z}, n[3] = {normal.x, normal.y, normal.z};
  double q[3];
  if ((toWorld ? kvdbEcs2Wcs(p, q, n, 1) : kvdbWcs2Ecs(p, q, n, 1)) != RTNORM) return false;
  out = {q[0], q[1], q[2]};
  return true;
}

// The name of a style record, empty when the id is null or the record does not open.
template <class Record>
MvString recordName(const KvDbObjectId& id) {
  if (id.isNull()) return MvString();
  KvDbObjectPointer<Record> record(id, KvDb::kForRead);
  return record ? MvString(record->getName()) : MvString();
}

// The text style a multiline text takes when the single-line text names none: "STANDARD" of
// the database, else its first style; null when the table has none or does not open.
KvDbObjectId standardTextStyle(KvDbDatabase* db) {
  KvDbObjectPointer<KvDbTextStyleTable> table(db->textStyleTableId(), KvDb::kForRead);
  if (!table) return KvDbObjectId();
  KvDbObjectId id;
  if (table->getAt("STANDARD", id) == Kv::eOk && !id.isNull()) return id;
  KvDbSymbolTableIterator* it = nullptr;
  if (table->newIterator(it) != Kv::eOk || !it) return KvDbObjectId();
  std::unique_ptr<KvDbSymbolTableIterator> owned(it);
  if (!owned->done()) owned->getRecordId(id);
  return id;
}

// Where a multiline text stands for a single-line text of these modes (vertical mode the row,
// horizontal mode the column): the alignment point or the position, and the attachment; 0 for
// modes a multiline text has no attachment for.
struct Placement {
  bool alignmentPoint;
  int16_t attachment;
};
constexpr Placement kPlacement[4][6] = {
    {{false, 7}, {true, 8}, {true, 9}, {false, 7}, {true, 5}, {false, 7}},
    {{false, 7}, {false, 7}, {false, 7}, {false, 7}, {false, 7}, {false, 7}},
    {{true, 4}, {true, 5}, {true, 6}, {false, 0}, {false, 0}, {false, 0}},
    {{true, 1}, {true, 2}, {true, 3}, {false, 0}, {false, 0}, {false, 0}},
};

}  // namespace

KvDbDatabase* MvCast::scratchDatabase() {
  if (!g_scratch) g_scratch = new KvDbDatabase(true);
  return g_scratch;
}

bool MvCast::hasScratchDatabase() { return g_scratch != nullptr; }

void MvCast::deleteScratchDatabase() {
  delete g_scratch;
  g_scratch = nullptr;
}

// ---------------------------------------------------------------- host to neutral

MvDbEntity* MvCast::from(const KvDbText* text) {
  if (!text) return nullptr;
  const MvVector normal = mvCast(text->normal());
  MvVector rotation;
  if (!convertDirection({std::cos(text->rotation()), std::sin(text->rotation()), 0}, normal, true, rotation))
    return nullptr;
  auto out = std::make_unique<MvDbText>();
  out->setPosition(mvCast(text->position()));
  out->setTextString(text->textString());
  out->setStyleName(recordName<KvDbTextStyleTableRecord>(text->textStyle()).c_str());
  out->setAlignmentPoint(mvCast(text->alignmentPoint()));
  out->setMirroredInX(text->isMirroredInX());
  out->setMirroredInY(text->isMirroredInY());
  // Values a drawing may hold that no text can have (a height of 0, a mode out of range) give
  // no text at all rather than a different one.
  if (out->setHeight(text->height()) != 0 || out->setRotation(rotation) != 0 || out->setNormal(normal) != 0 ||
      out->setHorizontalMode(text->horizontalMode()) != 0 || out->setVerticalMode(text->verticalMode()) != 0 ||
      out->setObliqueAngle(text->oblique()) != 0 || out->setThickness(text->thickness()) != 0 ||
      out->setWidthFactor(text->widthFactor()) != 0)
    return nullptr;
  copyEntData(text, out.get());
  return out.release();
}

MvDbEntity* MvCast::from(const KvDbMText*) { return nullptr; }

// ---------------------------------------------------------------- neutral to host

KvDbText* MvCast::simpleTextFrom(const MvDbText* text, KvDbDatabase* db) {
  if (!text) return nullptr;
  MvVector normal = text->normal(), rotation;
  if (normal.normalize() != 0 || !convertDirection(text->rotation(), normal, false, rotation)) return nullptr;
  double angle = std::atan2(rotation.y, rotation.x);
  if (angle < 0) angle += kTwoPi;
  auto out = std::make_unique<KvDbText>();
  if (out->setTextString(text->textString().c_str()) != Kv::eOk) return nullptr;
  if (db) {
    KvDbObjectPointer<KvDbTextStyleTable> table(db->textStyleTableId(), KvDb::kForRead);
    KvDbObjectId style;
    if (table && table->getAt(text->styleName().c_str(), style) == Kv::eOk && !style.isNull() &&
        out->setTextStyle(style) != Kv::eOk)
      return nullptr;
  }
  if (out->setHorizontalMode(static_cast<int16_t>(text->horizontalMode())) != Kv::eOk ||
      out->setVerticalMode(static_cast<int16_t>(text->verticalMode())) != Kv::eOk ||
      out->setNormal(mvCast(normal)) != Kv::eOk || out->setRotation(angle) != Kv::eOk ||
      out->setHeight(text->height()) != Kv::eOk || out->setOblique(text->obliqueAngle()) != Kv::eOk ||
      out->setThickness(text->thickness()) != Kv::eOk || out->setWidthFactor(text->widthFactor()) != Kv::eOk ||
      out->setAlignmentPoint(mvCast(text->alignmentPoint())) != Kv::eOk ||
      out->setPosition(mvCast(text->position())) != Kv::eOk || out->mirrorInX(text->isMirroredInX()) != Kv::eOk ||
      out->mirrorInY(text->isMirroredInY()) != Kv::eOk)
    return nullptr;
  copyEntData(text, out.get(), db);
  return out.release();
}

KvDbEntity* MvCast::from(const MvDbText* text, KvDbDatabase* db, int flags) {
  std::unique_ptr<KvDbText> simple(simpleTextFrom(text, db));
  if (!simple) return nullptr;
  if (flags & 2) return simple.release();
  MvString adapted;
  const bool breaks = needToAdaptForKorv(text->textString(), adapted);
  const int flow = text->flowDirection();
  if (!(flags & 4) && !breaks && (flow == 5 || flow == 1)) return simple.release();
  auto mtext = std::make_unique<KvDbMText>();
  if (textToMTextWorkaround(*simple, *mtext, db) != 0) return nullptr;
  if (breaks && mtext->setContents(adapted.c_str()) != Kv::eOk) return nullptr;
  if (mtext->setLineSpacingFactor(text->lineSpacingFactor()) != Kv::eOk ||
      mtext->setFlowDirection(static_cast<int16_t>(flow)) != Kv::eOk)
    return nullptr;
  copyEntData(text, mtext.get(), db);
  return mtext.release();
}

int MvCast::textToMTextWorkaround(const KvDbText& text, KvDbMText& mtext, KvDbDatabase* db) {
  if (mtext.setNormal(text.normal()) != Kv::eOk || mtext.setRotation(text.rotation()) != Kv::eOk) return 1;
  KvDbObjectId style = text.textStyle();
  if (style.isNull()) style = standardTextStyle(db ? db : scratchDatabase());
  if (style.isNull() || mtext.setTextStyle(style) != Kv::eOk) return 1;
  if (mtext.setTextHeight(text.height()) != Kv::eOk) return 1;
  const int v = text.verticalMode(), h = text.horizontalMode();
  if (v < 0 || v > 3 || h < 0 || h > 5) return 1;
  const Placement at = kPlacement[v][h];
  if (at.attachment == 0) return 1;
  if (mtext.setLocation(at.alignmentPoint ? text.alignmentPoint() : text.position()) != Kv::eOk ||
      mtext.setAttachment(at.attachment) != Kv::eOk)
    return 1;
  return mtext.setContents(text.textString()) == Kv::eOk ? 0 : 1;
}

bool MvCast::needToAdaptForKorv(const MvString& in, MvString& out) {
  out = MvString();
  const std::string s = in.c_str();
  if (s.find('\n') == std::string::npos) return false;
  std::string r;
  for (char c : s) r += c == '\n' ? std::string("\\P") : std::string(1, c);
  out = r.c_str();
  return true;
}

bool MvCast::needToAdaptForZemlo(const MvString& in, MvString& out) {
  const std::string s = in.c_str();
  std::string r;
  bool replaced = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'P' && (i == 0 || s[i - 1] != '\\')) {
      r += '\n';
      ++i;
      replaced = true;
    } else {
      r += s[i];
    }
  }
  if (replaced) out = r.c_str();
  return replaced;
}

int MvCast::mtextPos_workaround(MvPoint& location, MvPoint& lowerLeft, const KvDbMText& mtext) {
  location = mvCast(mtext.location());
  const MvVector direction = mvCast(mtext.direction()).normal();
  const MvVector W = direction * mtext.actualWidth();
  const MvVector H = mvCast(mtext.normal()).cross(direction).normal() * mtext.actualHeight();
  // From the attachment point to the lower left corner, attachments 1 to 9.
  const MvVector offsets[9] = {H, W / 2 + H, W + H, H / 2, W / 2 + H / 2, W + H / 2, MvVector(), W / 2, W};
  const int a = mtext.attachment();
  if (a >= 1 && a <= 9) lowerLeft = location - offsets[a - 1];
  return 0;
}
