// Extended entity data between the host's result-buffer lists and the neutral entity's
// dictionary of applications.
#include "korvane/db/kvdb.h"
#include "korvm/mv/mv_korv/mv_cast.h"

namespace {

// The kind decides which member of the result value is used. Point and Vector share the same three
// doubles but become different neutral types.
enum class XKind { Skip, Text, Point, Vector, Real, Short, Long };

// Both directions sort codes through this one table, so a code added here needs a branch in the
// reader and in buildElement. Codes not listed, 1004 for example, are left out both ways.
XKind kindOf(int code) {
  switch (code) {
    case 1000: case 1002: case 1003: case 1005: return XKind::Text;
    case 1010: case 1011: case 1012: return XKind::Point;
    case 1013: return XKind::Vector;
    case 1040: case 1041: case 1042: return XKind::Real;
    case 1070: return XKind::Short;
    case 1071: return XKind::Long;
    default: return XKind::Skip;
  }
}

}  // namespace

// A null list answers 3. A list that does not start with 1001 answers 0 and adds nothing to the
// dictionary.
int MvCast::resbuf2VarDict(const resbuf* list, MvXDataDict& dict) {
  if (!list) return 3;
  const resbuf* rb = list;
  // Each pass takes one application, and the inner loop stops on the next 1001 without consuming
  // it. The list 1001 A, 1070, 1040, 1001 B gives A with two values and B with none.
  while (rb && rb->restype == 1001) {
    MvVariant app(MvVariant::kSequence, 1001);
    // The name is taken before the inner loop moves rb past the header element.
    const MvString name(rb->resval.str ? rb->resval.str : "");
    for (rb = rb->next; rb && rb->restype != 1001; rb = rb->next) {
      const int code = rb->restype;
      const kv_resval& v = rb->resval;
      switch (kindOf(code)) {
        case XKind::Text: app.append(MvVariant(v.str ? v.str : "", code)); break;
        case XKind::Point: app.append(MvVariant(MvPoint(v.point[0], v.point[1], v.point[2]), code)); break;
        case XKind::Vector: app.append(MvVariant(MvVector(v.point[0], v.point[1], v.point[2]), code)); break;
        case XKind::Real: app.append(MvVariant(v.real, code)); break;
        // The value is widened to 32 bits, but code 1070 stays with it, so writing back still
        // picks the short branch.
        case XKind::Short: app.append(MvVariant(static_cast<int32_t>(v.i16), code)); break;
        case XKind::Long: app.append(MvVariant(v.i32, code)); break;
        case XKind::Skip: break;
      }
    }
    dict.setAt(name, app);
  }
  return 0;
}

namespace {

// One value as a host list element; null for a code that extended data does not keep here, or
// when memory runs out (ok false).
resbuf* buildElement(const MvVariant& e, bool& ok) {
  const int code = static_cast<int>(e.typeCode());
  resbuf* rb = nullptr;
  switch (kindOf(code)) {
    case XKind::Text: rb = kvutBuildList(code, e.asString().c_str(), RTNONE); break;
    case XKind::Point: case XKind::Vector: {
      // The local copy keeps the three coordinates alive while the host builds the element from
      // the pointer.
      const MvVariant::Point p = e.asPoint();
      rb = kvutBuildList(code, p.data(), RTNONE);
      break;
    }
    case XKind::Real: rb = kvutBuildList(code, e.asReal(), RTNONE); break;
    case XKind::Short: rb = kvutBuildList(code, static_cast<int>(e.asShort()), RTNONE); break;
    case XKind::Long: rb = kvutBuildList(code, e.asLong(), RTNONE); break;
    // ok is left untouched on this path, so the caller's true stands and null means "left out",
    // not "out of memory".
    case XKind::Skip: return nullptr;
  }
  ok = rb != nullptr;
  return rb;
}

}  // namespace

int MvCast::varDict2Resbuf(const MvXDataDict& dict, resbuf*& out) {
  // The output must be null on entry, so a list the caller still holds is not overwritten.
  if (out) return 3;
  KvRbChain list;
  KvRbAppender tail(list);
  for (const auto& [name, app] : dict) {
    // Entries that are not application sequences are passed over without an error.
    if (app.typeCode() != 1001) continue;
    // A name the drawing cannot register would make a list the host refuses: left out.
    if (kvdbRegApp(name.c_str()) != RTNORM) continue;
    // An early return leaves out null, since it is set only once the whole list is built. Names
    // registered up to that point stay registered.
    if (!tail.append(kvutBuildList(1001, name.c_str(), RTNONE))) return 1;
    for (int i = 0; i < app.count(); ++i) {
      bool ok = true;
      resbuf* rb = buildElement(*app.elementAt(i), ok);
      if (!ok) return 1;
      // rb can be null here for a code that was left out. The answer of append is not tested,
      // because ok has already told that case from a failure.
      tail.append(rb);
    }
  }
  // An empty dictionary, or one whose entries were all left out, answers 1 rather than an empty
  // list.
  if (!list) return 1;
  out = list.release();
  return 0;
}
