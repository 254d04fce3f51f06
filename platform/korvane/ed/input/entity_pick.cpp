// Entity picks: kvedEntSel (the top-level entity under the pick) and kvedNEntSelP/kvedNEntSel
// (the innermost entity, inside block references, with its block-to-world matrix and
// containers).
#include <cmath>
#include <limits>
#include <string>

#include "korvane/ed/input/db_link.h"
#include "korvane/ed/input/input_state.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/input/selection.h"

namespace kvinput {

bool pointOn(int64_t id, double* ucsPt) {
  KvGePoint3d d;
  if (!entityOutlineStart(id, worldToDisplay(), d)) return false;
  KvGePoint3d u = userToDisplay().inverse() * d;
  ucsPt[0] = u.x;
  ucsPt[1] = u.y;
  ucsPt[2] = u.z;
  return true;
}

}  // namespace kvinput

using namespace kvinput;

namespace {

// What one pick answered.
struct PickAnswer {
  int status = RTERROR;  // RTNORM with point (and entity when the answer named one)
  double pt[3] = {0, 0, 0};
  int64_t entity = 0;
};

// Asks for a pick; keywords and arbitrary text answer RTKWORD.
PickAnswer askPick(const char* promptText) {
  int opt;
  std::vector<Keyword> kws;
  takeInit(opt, kws);
  PickAnswer r;
  for (;;) {
    prompt(promptText);
    Answer a = nextAnswer();
    if (a.kind == Answer::Cancel) {
      r.status = RTCAN;
      return r;
    }
    if (a.kind == Answer::Enter) {
      if (opt & 1) {
        refuse("\nAn object or an option keyword is required.");
        continue;
      }
      setErrno(52);
      r.status = RTERROR;
      return r;
    }
    if (a.kind == Answer::Pick) {
      r.entity = a.name[0];
      r.status = RTNORM;
      if (a.hasPoint)
        for (int i = 0; i < 3; ++i) r.pt[i] = a.pt[i];
      return r;
    }
    if (a.kind == Answer::Text && !kws.empty()) {
      std::string g = matchKeyword(kws, a.text);
      if (!g.empty()) {
        doc().lastInput = g;
        r.status = RTKWORD;
        return r;
      }
    }
    double p[3];
    if (a.kind == Answer::Point || (a.kind == Answer::Text && parsePoint(a.text, doc().lastPoint, p))) {
      if (a.kind == Answer::Point)
        for (int i = 0; i < 3; ++i) p[i] = a.pt[i];
      setLastPoint(p);
      for (int i = 0; i < 3; ++i) r.pt[i] = p[i];
      r.status = RTNORM;
      return r;
    }
    if (a.kind == Answer::Text && (opt & 128)) {
      doc().lastInput = a.text;
      r.status = RTKWORD;
      return r;
    }
    refuse("\nAn object or an option keyword is required.");
  }
}

// The vertex of an old-style polyline whose segment lies nearest the display point (xf: the
// polyline's matrix to display coordinates); 0 when it has none. The outline's pieces carry
// their segment numbers; a bent segment of no length has none and counts as its start.
int64_t nearestVertex(int64_t polyId, const KvGeMatrix3d& xf, double x, double y) {
  std::vector<int64_t> ids = subEntities(polyId);
  KvGeOutline outline;
  if (ids.empty() || !entityOutline(polyId, xf, outline) || outline.paths.empty()) return 0;
  const KvGeOutline::Path& path = outline.paths.front();
  double best = std::numeric_limits<double>::infinity();
  int64_t bestId = ids[0];
  auto consider = [&](int segment, std::vector<KvGePoint3d> points) {
    Shape seg;
    seg.paths.push_back(std::move(points));
    double d = distanceTo(seg, x, y);
    if (d < best && segment >= 0 && static_cast<size_t>(segment) < ids.size()) {
      best = d;
      bestId = ids[static_cast<size_t>(segment)];
    }
  };
  KvGePoint3d at = path.start;
  int next = 0;
  for (const KvGeOutline::Piece& piece : path.pieces) {
    for (; next < piece.part; ++next) consider(next, {at});
    std::vector<KvGePoint3d> points{at};
    KvGeOutline::appendChords(piece, points);
    consider(piece.part, std::move(points));
    at = piece.end;
    next = piece.part + 1;
  }
  return bestId;
}

bool isType(const resbuf* list, const char* type) {
  const resbuf* t = group(list, 0);
  return t && t->resval.str && std::string(t->resval.str) == type;
}

// The innermost entity of a block reference under a display point: attributes first, then the
// block's entities (the last drawn wins ties), descending into nested references.
struct Nested {
  int64_t entity = 0;
  KvGeMatrix3d xform;               // block-to-world of the innermost block
  std::vector<int64_t> containers;  // innermost first
};

bool descend(int64_t insertId, const resbuf* insertList, const KvGeMatrix3d& parent, double dx, double dy,
             Nested& out, int depth) {
  if (depth > 16) return false;
  double ap = pickAperture();
  KvGeMatrix3d toDisplay = worldToDisplay();
  if (depth == 0) {
    // Attributes of the picked reference come back themselves, without containers.
    for (int64_t a : subEntities(insertId)) {
      KvGeOutline outline;
      if (!entityOutline(a, toDisplay * parent, outline)) continue;
      if (distanceTo(shapeOf(outline), dx, dy) <= ap) {
        out.entity = a;
        out.xform = KvGeMatrix3d::kIdentity;
        out.containers.clear();
        return true;
      }
    }
  }
  KvGeMatrix3d m = parent * insertTransform(insertId);
  const resbuf* name = group(insertList, 2);
  double best = std::numeric_limits<double>::infinity();
  int64_t bestId = 0;
  for (int64_t e : blockEntities(name && name->resval.str ? name->resval.str : "")) {
    KvRbChain el(entityList(e, false));
    if (!el) continue;
    // Invisible entities and those on layers switched off or frozen cannot be picked.
    const resbuf* g60 = group(el.get(), 60);
    const resbuf* g8 = group(el.get(), 8);
    LayerState ls = layerState(g8 && g8->resval.str ? g8->resval.str : "0");
    if ((g60 && g60->resval.i16 == 1) || ls.off || ls.frozen) continue;
    KvGeOutline outline;
    entityOutline(e, toDisplay * m, outline);
    double d = distanceTo(shapeOf(outline), dx, dy);
    if (d <= ap && d <= best) {  // "<=": the last drawn of equals is on top
      best = d;
      bestId = e;
    }
  }
  if (!bestId) return false;
  KvRbChain bl(entityList(bestId, false));
  bool nested = bl && isType(bl.get(), "INSERT") && descend(bestId, bl.get(), m, dx, dy, out, depth + 1);
  if (!nested) {
    out.entity = bestId;
    out.xform = m;
    out.containers.clear();
  }
  out.containers.push_back(insertId);
  return true;
}

}  // namespace

extern "C" {

int kvedEntSel(const char* promptText, kds_name ent, double* pt) {
  KvEdInputContextScope ctx(KvEdInputRequest::Entsel, nullptr, promptText);  // input-context events
  int st = kvinput::guarded([&]() -> int {
    if (!ent || !pt) return RTERROR;
    PickAnswer a = askPick(promptText);
    if (a.status != RTNORM) return a.status;
    int64_t id = a.entity;
    if (id) {
      if (!KvRbChain(entityList(id, false))) {
        setErrno(7);
        return RTERROR;
      }
      double p[3];
      bool given = false;
      for (int i = 0; i < 3; ++i) given = given || a.pt[i] != 0;
      if (!given && pointOn(id, p))
        for (int i = 0; i < 3; ++i) a.pt[i] = p[i];
    } else {
      std::vector<int64_t> hits = entitiesAt(a.pt);
      if (hits.empty()) {
        setErrno(7);
        return RTERROR;
      }
      id = hits.front();
    }
    ent[0] = id;
    ent[1] = 0;
    for (int i = 0; i < 3; ++i) pt[i] = a.pt[i];
    return RTNORM;
  });
  if (st == RTNORM) ctx.result().entity = ent[0];
  return ctx.end(st, st == RTNORM ? pt : nullptr);
}

int kvedNEntSelP(const char* promptText, kds_name ent, double* pt, int pickflag, double xform[4][4],
                 resbuf** refstk) {
  KvEdInputContextScope ctx(KvEdInputRequest::Nentsel, nullptr, promptText, pickflag ? "" : nullptr);  // input-context events
  int st = kvinput::guarded([&]() -> int {
    if (!ent || !pt) return RTERROR;
    if (refstk) *refstk = nullptr;
    PickAnswer a;
    if (pickflag) {
      a.status = RTNORM;
      for (int i = 0; i < 3; ++i) a.pt[i] = pt[i];
    } else {
      a = askPick(promptText);
      if (a.status != RTNORM) return a.status;
    }
    Nested n;
    int64_t top = a.entity;
    if (!top) {
      std::vector<int64_t> hits = entitiesAt(a.pt);
      if (hits.empty()) {
        setErrno(7);
        return RTERROR;
      }
      top = hits.front();
    }
    KvRbChain tl(entityList(top, false));
    if (!tl) {
      setErrno(7);
      return RTERROR;
    }
    n.entity = top;
    if (isType(tl.get(), "INSERT") && !a.entity) {
      KvGePoint3d d = userToDisplay() * KvGePoint3d(a.pt);
      Nested inner;
      if (descend(top, tl.get(), KvGeMatrix3d::kIdentity, d.x, d.y, inner, 0)) n = inner;
    }
    // An old-style polyline answers the vertex that starts the segment under the pick.
    if (KvRbChain pl{entityList(n.entity, false)}; pl && isType(pl.get(), "POLYLINE")) {
      KvGePoint3d d = userToDisplay() * KvGePoint3d(a.pt);
      if (int64_t v = nearestVertex(n.entity, worldToDisplay() * n.xform, d.x, d.y)) n.entity = v;
    }
    if (refstk && !n.containers.empty()) {
      KvRbChain head;
      KvRbAppender out(head);
      for (int64_t c : n.containers) {
        kds_name cn = {c, 0};
        if (!out.append(kvutBuildList(RTENAME, cn, 0))) return RTERROR;
      }
      *refstk = head.release();
    }
    if (xform)
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) xform[r][c] = n.xform.entry[r][c];
    ctx.result().xform = n.xform;  // for the input-context end
    ctx.result().entities = n.containers;
    ent[0] = n.entity;
    ent[1] = 0;
    for (int i = 0; i < 3; ++i) pt[i] = a.pt[i];
    return RTNORM;
  });
  if (st == RTNORM) ctx.result().entity = ent[0];
  return ctx.end(st, st == RTNORM ? pt : nullptr);
}

int kvedNEntSel(const char* promptText, kds_name ent, double* pt, double xform[4][3], resbuf** refstk) {
  double m[4][4];
  double at[3] = {0, 0, 0};
  int st = kvedNEntSelP(promptText, ent, pt ? pt : at, 0, m, refstk);
  if (st == RTNORM && xform)
    for (int axis = 0; axis < 4; ++axis)
      for (int k = 0; k < 3; ++k) xform[axis][k] = m[k][axis];
  return st;
}

}  // extern "C"
