// The contour drawing command KNTRCONT: segments drawn one by one with the host's LINE and ARC,
// each made a polyline with PEDIT so that the draftsman sees it and can take it back, then
// joined into one polyline built directly as entities.
#include "korvm/blocks/contour_command.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/matrix.h"
#include "korvm/base/message_map.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/base/sysvar_holder.h"
#include "korvm/blocks/command_wrappers.h"
#include "korvm/geometry/trans_args.h"
#include "korvm/geometry/vector_list_graphics.h"
#include "korvm/input/prompts.h"
#include "korvm/input/selection_sets.h"
#include "mavren/mvl_output.h"

namespace {

MvMsgMap s_contourMessages(__FILE__, "mvlklin");
MvMsgMapDefEntry s_askFirst(9, "\nSpecify first point of the contour: ");
MvMsgMapDefEntry s_askArcEnd(28, "\nSpecify end point of arc: ");
MvMsgMapDefEntry s_askNext(29, "\nSpecify next point");
MvMsgMapDefEntry s_askArcSecond(30, "\nSpecify second point of arc: ");
MvMsgMapKorvMKeyEntry s_undo(36, "Undo _Undo");
MvMsgMapKorvMKeyEntry s_arc(37, "Arc _Arc");
MvMsgMapKorvMKeyEntry s_close(38, "Close _Close");
MvMsgMap s_commandMessages(__FILE__, "mvlcomd");
MvMsgMapDefEntry s_nothingToClose(5, "\nThere is no segment yet to close the contour with.");
MvMsgMapDefEntry s_nothingToUndo(24, "\nThere is no segment to undo.");

// The mode word of the dialogue.
enum : int { kLine = 1, kArcFirst = 0x202, kArcEnd = 0x402, kClosing = 4 };

double distance2d(const double* a, const double* b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }
double angle2d(const double* from, const double* to) { return std::atan2(to[1] - from[1], to[0] - from[0]); }

void copy3(double* to, const double* from) { std::memcpy(to, from, 3 * sizeof(double)); }

// --- the arc preview

struct ArcDrag {
  double last[3] = {0, 0, 0};  // the last cursor point
  double start[3] = {0, 0, 0};  // the current point, where the arc starts
  double second[3] = {0, 0, 0};  // the picked second point; its z is the preview's elevation
  KvRbChain vectors;             // the arc drawn last
  bool rubber = false;           // the rubber line to last is on the screen
  int mode = kArcEnd;
};

void eraseShown(ArcDrag& d) {
  if (d.vectors) {
    mvl_draw_veclist(d.vectors.get(), 1, -1, 1);
    d.vectors.reset();
  }
  if (d.rubber) kvedGrDraw(d.second, d.last, -1, 0);
  d.rubber = false;
}

int arcDrag(double* point, double[4][4], const int64_t*, int state, void* data) {
  auto& d = *static_cast<ArcDrag*>(data);
  switch (state) {
    case kMvlDragStart: {
      copy3(d.last, d.second);
      resbuf last{};
      last.restype = RT3DPOINT;
      copy3(last.resval.point, d.second);
      return kvedSetVar("LASTPOINT", &last) == RTNORM ? -5013 : 0;
    }
    case kMvlDragFirst:
    case kMvlDragFurther: {
      eraseShown(d);
      point[2] = d.second[2];
      MvlArc3 arc;
      if (d.mode == kArcEnd && mvl_klidraw_arc3(d.start, d.second, point, arc)) {
        const double centre[3] = {arc.centre[0], arc.centre[1], d.second[2]};
        if (mvl_veclist_add_arc(centre, arc.radius, arc.start, arc.end, d.vectors.inout()) == 1)
          mvl_draw_veclist(d.vectors.get(), 1, -1, 1);
      }
      copy3(d.last, point);
      kvedGrDraw(d.second, d.last, -1, 0);
      d.rubber = true;
      return 5100;
    }
    case kMvlDragEnd:
    case kMvlDragNewBegin:
      eraseShown(d);
      return 1;
    case kMvlDragLast:
      eraseShown(d);
      return 1;
    default:
      return 1;
  }
}

// --- the dialogue

// A point asked with the options word; 5009 point, 5000 Enter, -5005 keyword, -5002 or another.
int16_t askPoint(const char* prompt, int options, const char* keywords, const char* defaultKeyword,
                 const double* rubberFrom, ArcDrag* drag, double* out) {
  mvl_initget(options, keywords);
  MvlGetPointDesc d;
  d.prompt = prompt;
  d.keywordDefault = defaultKeyword;
  KvRbChain args;
  if (rubberFrom) {
    args.reset(kvutBuildList(RT3DPOINT, rubberFrom, 0));
    d.dragMode = "rubber";
    d.dragArgs = args.get();
  }
  if (drag) {
    d.dragFunction = arcDrag;
    d.dragData = drag;
  }
  const int16_t st = mvl_getpoint(&d);
  copy3(out, d.resultPoint);
  return st;
}

struct Contour {
  std::vector<std::array<int64_t, 2>> segments;
  double start[3] = {0, 0, 0};
  double current[3] = {0, 0, 0};
  double arcSecond[3] = {0, 0, 0};
  double width = 0;
  int mode = kLine;  // kClosing once the closing segment is drawn
};

// The first vertex of a segment polyline in the user system (the next one when the first lies
// on the current point). False when it cannot be read.
bool segmentStart(const int64_t* polyline, const double* current, double* out) {
  kds_name at = {polyline[0], polyline[1]};
  resbuf* normal = nullptr;
  KvRbChain head(mvl_entget(at));
  if (!head) return false;
  for (resbuf* r = head.get(); r; r = r->next)
    if (r->restype == 210) normal = r;
  for (int i = 0; i < 2; ++i) {
    if (mvl_entnext(at, at) != 1) return false;
    KvRbChain v(mvl_entget(at));
    const resbuf* p = nullptr;
    for (const resbuf* r = v.get(); r; r = r->next)
      if (r->restype == 10) p = r;
    if (!p) return false;
    double ucs[3];
    if (normal) {
      if (kvedTrans(p->resval.point, mvl_rb_vector(normal->resval.point), mvl_rb_ucs(), 0, ucs) != RTNORM) return false;
    } else {
      copy3(ucs, p->resval.point);
    }
    copy3(out, ucs);
    if (distance2d(ucs, current) > 1e-6) return true;
  }
  return true;
}

// The last segment taken back: its two commands undone, the current point back at its start.
void undoSegment(Contour& c) {
  if (c.segments.empty()) {
    mvl_prompt(s_nothingToUndo.text());
    return;
  }
  double back[3];
  const bool found = segmentStart(c.segments.back().data(), c.current, back);
  // The segment is erased rather than undone: U inside the command would end the command's
  // undo group and take all of it back. (The LINE or ARC went when PEDIT replaced it.)
  kds_name last = {c.segments.back()[0], c.segments.back()[1]};
  c.segments.pop_back();
  mvl_entdel(last);
  if (found) copy3(c.current, back);
}

// Draws the segment to the point (a line, or the arc through the second point) and makes it
// a polyline of the segment width. 1 drawn or nothing to draw, 0 failure.
int drawSegment(Contour& c, const double* to, bool arc) {
  if (arc && distance2d(to, c.current) <= 1e-10) return 1;
  if (mvl_save(1) != 1) return 0;
  mvl_se();
  int result = 0;
  {
    KvNvSysVar plinetype("PLINETYPE", 0);
    KvNvSysVar accept("PEDITACCEPT", 0);
    const int st = arc ? kvedCommand(RTSTR, "_.arc", RTPOINT, c.current, RTPOINT, c.arcSecond, RTPOINT, to, RTNONE)
                       : kvedCommand(RTSTR, "_.line", RTPOINT, c.current, RTPOINT, to, RTSTR, "", RTNONE);
    kds_name made = {0, 0};
    if (st == RTNORM && kvdbEntLast(made) == RTNORM) {
      const int pedit =
          c.width != 0 ? kvedCommand(RTSTR, "_.pedit", RTENAME, made, RTSTR, "_Y", RTSTR, "_E", RTSTR, "_W", RTREAL,
                                     c.width, RTREAL, c.width, RTSTR, "_X", RTSTR, "", RTNONE)
                       : kvedCommand(RTSTR, "_.pedit", RTENAME, made, RTSTR, "_Y", RTSTR, "", RTNONE);
      kds_name polyline = {0, 0};
      if (pedit == RTNORM && kvdbEntLast(polyline) == RTNORM && (polyline[0] != made[0] || polyline[1] != made[1])) {
        c.segments.push_back({polyline[0], polyline[1]});
        copy3(c.current, to);
        result = 1;
      }
    }
  }
  mvl_unsave(1);
  return result;
}

// The loop of prompts until Enter, the arc keyword in arc mode, a cancel or the closing
// segment. 1, or 0 when a segment could not be drawn.
int drawLoop(Contour& c) {
  const std::string undo = s_undo.text(), arc = s_arc.text(), close = s_close.text();
  const std::string keywords = undo + "/" + close + "/" + arc;
  for (;;) {
    double p[3] = {0, 0, 0};
    int16_t st = 0;
    ArcDrag drag;
    if (c.mode == kLine) {
      // Enter ends the contour: no default keyword, and an empty answer allowed.
      st = askPoint(s_askNext.text(), -167 & ~1, keywords.c_str(), nullptr, c.current, nullptr, p);
    } else if (c.mode == kArcFirst) {
      st = askPoint(s_askArcSecond.text(), 513, nullptr, nullptr, nullptr, nullptr, p);
    } else {
      copy3(drag.start, c.current);
      copy3(drag.second, c.arcSecond);
      st = askPoint(s_askArcEnd.text(), -39, nullptr, nullptr, nullptr, &drag, p);
    }
    if (st == RTKWORD) {
      const char* kw = mvl_get_mvl_keyword();
      if (arc == kw) {
        if (c.mode != kLine) return 1;
        c.mode = kArcFirst;
      } else if (undo == kw) {
        undoSegment(c);
        c.mode = kLine;
      } else if (close == kw) {
        if (c.segments.empty()) {
          mvl_prompt(s_nothingToClose.text());
          continue;
        }
        if (drawSegment(c, c.start, false) != 1) return 0;
        c.mode = kClosing;
        return 1;
      }
      continue;
    }
    if (st != RT3DPOINT && st != RTPOINT) return 1;  // Enter or cancel: the contour ends here
    if (c.mode == kArcFirst) {
      copy3(c.arcSecond, p);
      c.mode = kArcEnd;
      continue;
    }
    const bool isArc = c.mode == kArcEnd;
    c.mode = kLine;
    if (drawSegment(c, p, isArc) != 1) return 0;
  }
}

// The segments as a selection set of the registry (freed by the caller).
bool segmentSet(const Contour& c, kds_name set) {
  set[0] = set[1] = 0;
  for (size_t i = 0; i < c.segments.size(); ++i)
    if (mvl_ssadd(set, c.segments[i].data(), i == 0 ? 5006 : -5006) != 1) return false;
  return true;
}

int contourDialogue() {
  KvNvSysVar plinetype("PLINETYPE", 0);
  std::string layer;
  {
    resbuf rb{};
    if (kvedGetVar("CLAYER", &rb) == RTNORM && rb.restype == RTSTR && rb.resval.str) {
      layer = rb.resval.str;
      std::free(rb.resval.str);
    }
  }
  bool locked = false;
  {
    KvRbChain table(kvdbTblSearch("LAYER", layer.c_str(), 0));
    for (const resbuf* r = table.get(); r; r = r->next)
      if (r->restype == 70) locked = (r->resval.i16 & 4) != 0;
  }
  if (locked) kvedCommand(RTSTR, "_.LAYER", RTSTR, "_U", RTSTR, layer.c_str(), RTSTR, "", RTNONE);
  Contour c;
  int result = 1;
  double first[3];
  const int16_t st = askPoint(s_askFirst.text(), -39 & ~1, nullptr, nullptr, nullptr, nullptr, first);
  if (st == RT3DPOINT || st == RTPOINT) {
    copy3(c.start, first);
    copy3(c.current, first);
    resbuf w{};
    if (kvedGetVar("PLINEWID", &w) == RTNORM && w.restype == RTREAL) c.width = w.resval.real;
    result = drawLoop(c);
    const bool closed = c.mode == kClosing;
    if (result == 1 && c.segments.size() > 1) {
      kds_name set = {0, 0};
      if (!segmentSet(c, set)) {
        result = 0;
      } else {
        if (mvl_klidraw_join(c.start, set, closed ? 1 : 0) == 1) {
          resbuf value{};
          value.restype = RTPICKS;
          value.resval.name[0] = set[0];
          value.resval.name[1] = set[1];
          mvl_erase(&value);
          kds_name joined = {0, 0};
          if (kvdbEntLast(joined) == RTNORM) kvedRedraw(joined, 1);
        } else {
          result = 0;
        }
        mvl_ssfree(set);
      }
    }
  }
  if (locked) kvedCommand(RTSTR, "_.LAYER", RTSTR, "_LO", RTSTR, layer.c_str(), RTSTR, "", RTNONE);
  return result;
}

}  // namespace

bool mvl_klidraw_arc3(const double* a, const double* b, const double* c, MvlArc3& out) {
  if (!a || !b || !c) return false;
  const double ba = distance2d(b, a), bc = distance2d(b, c);
  if (ba <= 0 || bc <= 0) return false;
  // The signed angle at b from the way to a to the way to c.
  double q = angle2d(b, c) - angle2d(b, a);
  while (q > std::numbers::pi) q -= 2 * std::numbers::pi;
  while (q <= -std::numbers::pi) q += 2 * std::numbers::pi;
  if (q == 0 || std::fabs(std::fabs(q) - std::numbers::pi) < 1e-6) return false;
  const double phi = std::atan(bc / (ba * std::sin(q)) - 1 / std::tan(q));
  out.radius = ba / (2 * std::cos(phi));
  const double towards = angle2d(b, a) + phi;
  out.centre[0] = b[0] + out.radius * std::cos(towards);
  out.centre[1] = b[1] + out.radius * std::sin(towards);
  const double toA = angle2d(out.centre, a), toC = angle2d(out.centre, c);
  if (q > 0) {
    out.start = toC;
    out.end = toA;
  } else {
    out.start = toA;
    out.end = toC;
  }
  return true;
}

extern "C" int mvl_klidraw_join(const double* start, const kds_name set, int closed) {
  if (!start || !set) return 0;
  try {
    KvNvSysVar plinetype("PLINETYPE", 0);
    resbuf xdir{}, ydir{};
    if (kvedGetVar("UCSXDIR", &xdir) != RTNORM || kvedGetVar("UCSYDIR", &ydir) != RTNORM) return 0;
    double normal[3];
    const double* x = xdir.resval.point;
    const double* y = ydir.resval.point;
    const double cross[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    mvl_normiere_vektor(cross, normal);
    // The segments lie at the elevation the host gave their 2D points: the contour's plane.
    double onPlane[3] = {start[0], start[1], 0}, world[3];
    double elevationVar = 0;
    mvl_getvar_real("ELEVATION", &elevationVar);
    onPlane[2] = elevationVar;
    if (kvedTrans(onPlane, mvl_rb_ucs(), mvl_rb_wcs(), 0, world) != RTNORM) return 0;
    const double elevation = world[0] * normal[0] + world[1] * normal[1] + world[2] * normal[2];
    double current[3];
    if (kvedTrans(world, mvl_rb_wcs(), mvl_rb_vector(normal), 0, current) != RTNORM) return 0;
    const double origin[3] = {0, 0, elevation};
    KvRbChain header(kvutBuildList(RTDXF0, "POLYLINE", 66, 1, 70, closed ? 1 : 0, 10, origin, 210, normal, 0));
    if (!header || mvl_make(header.get()) != 1) return 0;
    auto vertex = [&](const double* at, double bulge, double startWidth, double endWidth) {
      const double p[3] = {at[0], at[1], elevation};
      KvRbChain v(kvutBuildList(RTDXF0, "VERTEX", 10, p, 40, startWidth, 41, endWidth, 42, bulge, 70, 0, 0));
      return v && mvl_make(v.get()) == 1;
    };
    int32_t n = 0;
    if (kvedSSLength(set, &n) != RTNORM) return 0;
    for (int32_t i = 0; i < n; ++i) {
      kds_name at = {0, 0};
      if (kvedSSName(set, i, at) != RTNORM) return 0;
      // Its two vertices, curve-fit ones left out.
      KvRbChain ends[2];
      for (int found = 0; found < 2;) {
        if (mvl_entnext(at, at) != 1) return 0;
        KvRbChain v(mvl_entget(at));
        const resbuf* type = mvl_entassoc(0, v.get());
        if (!type || !type->resval.str || std::strcmp(type->resval.str, "VERTEX") != 0) return 0;
        const resbuf* flags = mvl_entassoc(70, v.get());
        if (flags && flags->resval.i16 > 15) continue;
        ends[found++] = std::move(v);
      }
      auto value = [](const KvRbChain& v, int code) {
        const resbuf* r = mvl_entassoc(code, v.get());
        return r ? r->resval.real : 0.0;
      };
      const resbuf* g0 = mvl_entassoc(10, ends[0].get());
      const resbuf* g1 = mvl_entassoc(10, ends[1].get());
      if (!g0 || !g1) return 0;
      const double* p0 = g0->resval.point;
      const double* p1 = g1->resval.point;
      if (distance2d(p0, current) <= distance2d(p1, current)) {
        if (!vertex(p0, value(ends[0], 42), value(ends[0], 40), value(ends[0], 41))) return 0;
        copy3(current, p1);
      } else {
        const bool hasBulge = mvl_entassoc(42, ends[0].get()) != nullptr;
        const double bulge = -(hasBulge ? value(ends[0], 42) : value(ends[1], 42));
        if (!vertex(p1, bulge, value(ends[0], 41), value(ends[0], 40))) return 0;
        copy3(current, p0);
      }
    }
    if (!closed && !vertex(current, 0, 0, 0)) return 0;
    KvRbChain end(kvutBuildList(RTDXF0, "SEQEND", 0));
    return end && mvl_make(end.get()) == 1 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" int mvl_klidraw(void) {
  try {
    if (mvl_save(1) != 1) return 0;
    const int st = contourDialogue();
    mvl_unsave(st == 1 ? 61 : 2);
    return st;
  } catch (...) {
    return 0;
  }
}

namespace {

int c_kntrcont() {
  if (mvl_saveex(0, nullptr) != 1) return mvl_answer(mvl_retvoid());
  mvl_set_mvl_trace(1);
  mvl_klidraw();
  mvl_unsave(0);
  return mvl_answer(mvl_retvoid());
}

const mvl_cmd_descriptor kFunctions[] = {
    {"c:kntrcont", MVL_CMD_LISPFUNC, mvl_guarded<c_kntrcont>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
