// Point filters and the transparent snap commands. The filters are "c:" script functions, so
// that typed with "'" at another command's point prompt they construct that prompt's point: the
// middle (or any fraction) between two points, a point entered after a reference point, the
// virtual intersection of two lines, a point at an angle and distance from LASTPOINT, and a
// centre point between two lines. The commands switch object snap, the entity filter and the Z
// filter, and apply the four stored snap cards.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/checked_format.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/base/text_measure.h"
#include "korvm/input/prompts.h"
#include "korvm/input/drag_records.h"
#include "korvm/input/point_filters.h"
#include "korvm/input/snap_services.h"
#include "korvm/input/snap_wizard.h"
#include "mavren/mvl_msg.h"

namespace {

constexpr const char* kCatalogue = "mvlbasc1";
constexpr int kInvalidInput = 9;
// snapModes and initget options the filters pass to the input toolkit as they stand.
constexpr int kFilterSnapModes = -33;
constexpr int kFilterInitget = 384;

// A message of the catalogue that cannot be read ends the filter with the error status.
struct MissingMessage {};

const char* text(int number) {
  const char* t = nullptr;
  if (mvl_msg(kCatalogue, static_cast<int16_t>(number), &t) != 1 || !t) throw MissingMessage{};
  return t;
}

void print(int number) { kvutPrintf("%s", text(number)); }

// What a filter's step came to: a value to go on with, or the filter's end.
enum class Step { Go, Nil, Void, Error, Again };

// The answers every point step shares: 5009 goes on, Enter nil, cancel no value, failure the
// error status, anything else the invalid-input message and the question again.
Step pointStep(int answer) {
  switch (answer) {
    case RT3DPOINT:
      return Step::Go;
    case RTNONE:
      return Step::Nil;
    case RTCAN:
      return Step::Void;
    case 0:
      return Step::Error;
    default:
      print(kInvalidInput);
      return Step::Again;
  }
}

int finish(Step s) {
  switch (s) {
    case Step::Nil:
      mvl_retnil();
      return mvl_returnrsrslt();
    case Step::Void:
      mvl_retvoid();
      return mvl_returnrsrslt();
    default:
      return mvl_returnrserr();
  }
}

bool readLastPoint(double* p) {
  resbuf rb{};
  if (kvedGetVar("LASTPOINT", &rb) != RTNORM) return false;
  std::memcpy(p, rb.resval.point, 3 * sizeof(double));
  return true;
}

bool writeLastPoint(const double* p) {
  resbuf rb{};
  rb.restype = RT3DPOINT;
  std::memcpy(rb.resval.point, p, 3 * sizeof(double));
  return kvedSetVar("LASTPOINT", &rb) == RTNORM;
}

// A point asked until it is a point or the filter ends. rubber: the base of a rubber band.
Step askPoint(int prompt, int snapModes, const double* defaultPoint, const double* rubber, double* out,
              bool initget) {
  for (;;) {
    if (initget) mvl_initget(kFilterInitget, nullptr);
    MvlGetPointDesc d;
    d.prompt = text(prompt);
    d.snapModes = snapModes;
    if (defaultPoint) std::memcpy(d.defaultPoint, defaultPoint, sizeof d.defaultPoint);
    KvRbChain args;
    if (rubber) {
      args.reset(kvutBuildList(RT3DPOINT, rubber, 0));
      d.dragMode = "rubber";
      d.dragArgs = args.get();
    }
    Step s = pointStep(mvl_getpoint(&d));
    if (s == Step::Go) std::memcpy(out, d.resultPoint, sizeof d.resultPoint);
    if (s != Step::Again) return s;
  }
}

// The save level every filter runs in; closed with restore flag 1 on every way out.
class FilterLevel {
 public:
  FilterLevel() : m_open(mvl_saveex(0x41, nullptr) == 1) {}
  ~FilterLevel() {
    if (m_open) mvl_unsave(1);
  }
  FilterLevel(const FilterLevel&) = delete;
  FilterLevel& operator=(const FilterLevel&) = delete;
  bool open() const { return m_open; }

 private:
  bool m_open;
};

// A filter's body under its level, with the result statuses every filter shares: no argument
// allowed; a refused level answers nil; a missing message or any failure the error status.
template <int (*Body)()>
int runFilter() noexcept {
  try {
    if (mvl_getargs()) return mvl_returnrserr();
    FilterLevel level;
    if (!level.open()) {
      mvl_retnil();
      return mvl_returnrsrslt();
    }
    return Body();
  } catch (...) {
    return mvl_returnrserr();
  }
}

// LASTPOINT as it was when the filter began, written back however the filter ends (once; a
// failure to write it is ignored).
class LastPointKept {
 public:
  LastPointKept() : m_read(readLastPoint(m_value)) {}
  ~LastPointKept() {
    if (m_read) writeLastPoint(m_value);
  }
  LastPointKept(const LastPointKept&) = delete;
  LastPointKept& operator=(const LastPointKept&) = delete;
  bool read() const { return m_read; }

 private:
  double m_value[3] = {0, 0, 0};
  bool m_read;
};

int answerPoint(const double* p) {
  mvl_retpoint(p);
  return mvl_returnrsrslt();
}

int midBody() {
  LastPointKept last;
  if (!last.read()) return mvl_returnrserr();
  const double origin[3] = {0, 0, 0};
  double p1[3], p2[3];
  Step s = askPoint(20, kFilterSnapModes, origin, nullptr, p1, true);
  if (s != Step::Go) return finish(s);
  // Relative input of the second point refers to the first.
  if (!writeLastPoint(p1)) return mvl_returnrserr();
  s = askPoint(21, kFilterSnapModes, p1, p1, p2, true);
  if (s != Step::Go) return finish(s);
  double f = 0.5;
  int r = mvl_getreal(&f, text(62), nullptr, 0.5, nullptr, 0);
  if (r == RTNONE) f = 0.5;
  else if (r == RTCAN) return finish(Step::Void);
  else if (r != RTREAL) return mvl_returnrserr();
  double m[3];
  for (int i = 0; i < 3; ++i) m[i] = p1[i] + (p2[i] - p1[i]) * f;
  return answerPoint(m);
}

int refBody() {
  LastPointKept last;
  if (!last.read()) return mvl_returnrserr();
  double ref[3], target[3];
  Step s = askPoint(25, 32768, nullptr, nullptr, ref, false);
  if (s != Step::Go) return finish(s);
  if (!writeLastPoint(ref)) return mvl_returnrserr();
  s = askPoint(26, 0, ref, ref, target, false);
  if (s != Step::Go) return finish(s);
  return answerPoint(target);
}

// A picked LINE: its endpoints and pick point, in the user system.
struct PickedLine {
  double a[3], b[3], pick[3];
};

// A line is too short when its length is below ten million epsilons of its farther end's
// distance from the origin: its direction is then lost in the rounding of its coordinates.
bool tooShort(const PickedLine& l) {
  auto norm = [](const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
  double d[3] = {l.b[0] - l.a[0], l.b[1] - l.a[1], l.b[2] - l.a[2]};
  return norm(d) < 2.220446049250313e-9 * std::fmax(norm(l.a), norm(l.b));
}

void projectPick(PickedLine& l, const double* pick);

Step pickLine(int prompt, PickedLine& out) {
  static const char* const kLine[] = {"LINE", nullptr};
  for (;;) {
    MvlSelGeRequest req;
    req.prompt = text(prompt);
    req.kinds = kLine;
    int r = mvl_sel_KvGeEntity(&req);
    KvRbChain list(req.result);
    if (r == RTCAN) return Step::Void;
    if (r == RTNONE) return Step::Nil;
    if (r != 1 || !list) return Step::Error;
    const resbuf* a = mvl_entassoc(10, list.get());
    const resbuf* b = mvl_entassoc(11, list.get());
    if (!a || !b) return Step::Error;
    std::memcpy(out.a, a->resval.point, sizeof out.a);
    std::memcpy(out.b, b->resval.point, sizeof out.b);
    // The pick projected onto its line (along the viewing direction: its foot in the view).
    projectPick(out, req.point);
    if (!tooShort(out)) return Step::Go;
    print(33);
  }
}

// Two lines picked with their checks; the intersection of the infinite lines, or the message and
// both picked again.
Step pickTwoLines(int first, int second, int parallel, PickedLine& l1, PickedLine& l2, double* x) {
  for (;;) {
    Step s = pickLine(first, l1);
    if (s != Step::Go) return s;
    s = pickLine(second, l2);
    if (s != Step::Go) return s;
    if (kvdbInters(l1.a, l1.b, l2.a, l2.b, 0, x) == RTNORM) return Step::Go;
    print(parallel);
  }
}

int vintBody() {
  PickedLine l1, l2;
  double x[3];
  Step s = pickTwoLines(30, 31, 32, l1, l2, x);
  if (s != Step::Go) return finish(s);
  return answerPoint(x);
}

int relBody() {
  double base[3];
  if (!readLastPoint(base)) return mvl_returnrserr();
  for (;;) {
    double angle = 0;
    MvlDistAngleDesc a;
    a.result = &angle;
    a.kind = MVL_DA_ANGLE;
    a.basePoint = base;
    a.prompt = text(63);
    a.snapModes = kFilterSnapModes;
    a.keywords = text(66);
    int r = mvl_getdistangle(&a);
    if (r == 1) {
      double dist = 0;
      MvlDistAngleDesc d;
      d.result = &dist;
      d.prompt = text(65);
      d.snapModes = kFilterSnapModes;
      r = mvl_getdistangle(&d);
      if (r == 1) {
        double p[3];
        kvutPolar(base, angle, dist, p);
        return answerPoint(p);
      }
      return finish(r == RTCAN ? Step::Void : r == 0 ? Step::Error : Step::Nil);
    }
    if (r == RTKWORD) {
      MvlGetPointDesc np;
      np.prompt = text(64);
      np.snapModes = kFilterSnapModes;
      r = mvl_getpoint(&np);
      if (r == RT3DPOINT) {
        std::memcpy(base, np.resultPoint, sizeof base);
        continue;
      }
    }
    return finish(r == RTCAN ? Step::Void : r == 0 ? Step::Error : Step::Nil);
  }
}

// --- Centre point between two lines ----------------------------------------------------------

double dot(const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }
void cross(const double* u, const double* v, double* out) {
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
}
double dist(const double* p, const double* q) {
  double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  return std::sqrt(dot(d, d));
}

// The perpendicular point: on each line the foot at its fraction, measured from the end nearer
// the pick; the perpendiculars erected there in the plane of the lines meet at the answer.
bool perpendicularPoint(const PickedLine& l1, const PickedLine& l2, double f1, double f2, double* out) {
  double d1[3], d2[3], p1[3], p2[3];
  for (int i = 0; i < 3; ++i) {
    d1[i] = l1.b[i] - l1.a[i];
    d2[i] = l2.b[i] - l2.a[i];
  }
  const bool nearA1 = dist(l1.pick, l1.b) > dist(l1.pick, l1.a);
  const bool nearA2 = dist(l2.pick, l2.b) > dist(l2.pick, l2.a);
  for (int i = 0; i < 3; ++i) {
    p1[i] = nearA1 ? l1.a[i] + f1 * d1[i] : l1.b[i] - f1 * d1[i];
    p2[i] = nearA2 ? l2.a[i] + f2 * d2[i] : l2.b[i] - f2 * d2[i];
  }
  double n[3], q1[3], q2[3], e1[3], e2[3];
  cross(d1, d2, n);
  cross(d1, n, q1);
  cross(d2, n, q2);
  for (int i = 0; i < 3; ++i) {
    e1[i] = p1[i] + q1[i];
    e2[i] = p2[i] + q2[i];
  }
  return kvdbInters(p1, e1, p2, e2, 0, out) == RTNORM;
}

using mvldrag::alongOntoPlane;
using mvldrag::viewDirection;

void unit(double* v) {
  const double l = std::sqrt(dot(v, v));
  if (l > 0)
    for (int i = 0; i < 3; ++i) v[i] /= l;
}

// The foot of p on the infinite line a-b.
void foot(const double* a, const double* b, const double* p, double* out) {
  double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  const double dd = dot(d, d);
  const double t = dd > 0 ? dot(ap, d) / dd : 0;
  for (int i = 0; i < 3; ++i) out[i] = a[i] + t * d[i];
}

// The angle from u to v about the axis h, in 0..2 pi.
double angleAbout(const double* u, const double* v, const double* h) {
  double c[3];
  cross(u, v, c);
  double a = std::atan2(dot(c, h) / std::sqrt(dot(h, h)), dot(u, v));
  return a < 0 ? a + 2 * std::acos(-1.0) : a;
}

// Unit direction along the line from X towards its projected pick point (or an end of it).
void directionFromX(const PickedLine& l, const double* x, double* u) {
  const double* to = l.pick;
  if (dist(l.pick, x) == 0) to = dist(x, l.a) == 0 ? l.b : l.a;
  for (int i = 0; i < 3; ++i) u[i] = to[i] - x[i];
  unit(u);
}

// The distance construction: the distances of the starting point from both lines offered as
// defaults, both lines moved by the distances entered, their intersection the answer.
int distanceConstruction(const PickedLine& l1, const PickedLine& l2, const double* x, const double* e, double* out) {
  const double pi = std::acos(-1.0);
  double u1[3], u2[3], h[3], ex[3], f[3];
  directionFromX(l1, x, u1);
  directionFromX(l2, x, u2);
  cross(u1, u2, h);
  for (int i = 0; i < 3; ++i) ex[i] = e[i] - x[i];
  foot(l1.a, l1.b, e, f);
  double d1 = dist(e, f);
  foot(l2.a, l2.b, e, f);
  double d2 = dist(e, f);
  const double A = angleAbout(u1, u2, h), o = angleAbout(u1, ex, h);
  if (o < pi) {
    if (!(o < A)) d2 = -d2;
  } else {
    d1 = -d1;
    if (o < A + pi) d2 = -d2;
  }
  double mid[3], m1[3], m2[3];
  for (int i = 0; i < 3; ++i) mid[i] = x[i] + u1[i] + u2[i];
  foot(l1.a, l1.b, mid, f);
  for (int i = 0; i < 3; ++i) m1[i] = mid[i] - f[i];
  foot(l2.a, l2.b, mid, f);
  for (int i = 0; i < 3; ++i) m2[i] = mid[i] - f[i];
  unit(m1);
  unit(m2);
  double* values[2] = {&d1, &d2};
  for (int k = 0; k < 2; ++k) {
    char shown[64] = "";
    mvl_rtos(*values[k], -1, 15, shown);
    double entered = *values[k];
    MvlDistAngleDesc d;
    d.result = &entered;
    d.prompt = text(132 + k);
    d.keywordDefault = shown;
    int r = mvl_getdistangle(&d);
    if (r == RTNONE) continue;  // the value offered stands
    if (r != 1) return r;
    *values[k] = entered;
  }
  double a1[3], b1[3], a2[3], b2[3];
  for (int i = 0; i < 3; ++i) {
    a1[i] = l1.a[i] + m1[i] * d1;
    b1[i] = l1.b[i] + m1[i] * d1;
    a2[i] = l2.a[i] + m2[i] * d2;
    b2[i] = l2.b[i] + m2[i] * d2;
  }
  return kvdbInters(a1, b1, a2, b2, 0, out) == RTNORM ? RT3DPOINT : RTNONE;
}

// The drag construction: a point picked and projected along the viewing direction onto the
// plane of the lines.
int dragConstruction(const PickedLine& l1, const PickedLine& l2, double* out) {
  const double* third = (dist(l2.a, l1.b) == 0 || dist(l2.a, l1.a) == 0) ? l2.b : l2.a;
  double d1[3], d3[3], n[3], view[3];
  for (int i = 0; i < 3; ++i) {
    d1[i] = l1.b[i] - l1.a[i];
    d3[i] = third[i] - l1.a[i];
  }
  cross(d1, d3, n);
  viewDirection(view);
  // While the cursor moves, its projection and the perpendiculars from both lines are shown.
  mvldrag::CentreDragRec preview;
  std::memcpy(preview.a1, l1.a, sizeof preview.a1);
  std::memcpy(preview.b1, l1.b, sizeof preview.b1);
  std::memcpy(preview.a2, l2.a, sizeof preview.a2);
  std::memcpy(preview.b2, l2.b, sizeof preview.b2);
  std::memcpy(preview.origin, l1.a, sizeof preview.origin);
  std::memcpy(preview.normal, n, sizeof preview.normal);
  for (;;) {
    MvlGetPointDesc d;
    d.prompt = text(131);
    d.snapModes = 0;
    d.dragFunction = mvl_centre_drag;
    d.dragData = &preview;
    int r = mvl_getpoint(&d);
    if (r == RTKWORD || r == RTSTR) {
      print(kInvalidInput);
      continue;
    }
    if (r != RT3DPOINT) return r;
    if (alongOntoPlane(d.resultPoint, view, l1.a, n, out)) return RT3DPOINT;
    print(130);
    return RTNONE;
  }
}

// The point of the line that the pick covers in the view: the line's point nearest to the pick
// as seen along the viewing direction.
void projectPick(PickedLine& l, const double* pick) {
  double view[3], d[3], n[3], m[3];
  viewDirection(view);
  for (int i = 0; i < 3; ++i) d[i] = l.b[i] - l.a[i];
  // The plane through the pick that holds the viewing direction and is normal to the line's
  // projection: where the line crosses it.
  cross(view, d, m);
  cross(m, view, n);
  if (!alongOntoPlane(l.a, d, pick, n, l.pick)) std::memcpy(l.pick, pick, sizeof l.pick);
}

int cenBody() {
  PickedLine l1, l2;
  double x[3];
  Step s = pickTwoLines(27, 28, 29, l1, l2, x);
  if (s != Step::Go) return finish(s);
  // The method: Half unless the answer is one of the other three keyword pairs.
  std::string keywords;
  for (int i = 0; i < 4; ++i) keywords += std::string(i ? "/" : "") + text(126 + i);
  if (mvl_initget(0, keywords.c_str()) != 1) return mvl_returnrserr();
  char answer[512] = "";
  int r = mvl_getstring(answer, text(125), nullptr, text(129), 0, 0, 1);
  if (r == RTCAN) return finish(Step::Void);
  if (r != RTKWORD && r != RTNONE) {
    mvl_retvoid();  // other answers end without a result
    return mvl_returnrsrslt();
  }
  const std::string word = r == RTKWORD ? answer : "";
  const bool drag = word == text(126), distances = word == text(127), relation = word == text(128);
  double f1 = 0.5, f2 = 0.5;
  if (drag || distances) {
    double start[3], p[3];
    int st = drag ? dragConstruction(l1, l2, start)
                              : (perpendicularPoint(l1, l2, 0.5, 0.5, start) ? RT3DPOINT : 0);
    if (st == RT3DPOINT) st = distanceConstruction(l1, l2, x, start, p);
    if (st == RT3DPOINT) return answerPoint(p);
    if (st == RTNONE) return finish(Step::Nil);
    if (st == RTCAN) return finish(Step::Void);
    mvl_retvoid();  // other answers end without a result
    return mvl_returnrsrslt();
  } else if (relation) {
    r = mvl_getreal(&f1, text(134), nullptr, 0.5, nullptr, 0);
    if (r == RTCAN) return finish(Step::Void);
    if (r == RTNONE) f1 = 0.5;
    else if (r != RTREAL) return mvl_returnrserr();
    r = mvl_getreal(&f2, text(135), nullptr, 0.5, nullptr, 0);
    if (r == RTCAN) return finish(Step::Void);
    if (r == RTNONE) f2 = 0.5;
    else if (r != RTREAL) return mvl_returnrserr();
  }
  double p[3];
  if (!perpendicularPoint(l1, l2, f1, f2, p)) return mvl_returnrserr();
  return answerPoint(p);
}

int c_knpsnapmid() { return runFilter<midBody>(); }
int c_knpsnapref() { return runFilter<refBody>(); }
int c_knpsnapvint() { return runFilter<vintBody>(); }
int c_knpsnaprel() { return runFilter<relBody>(); }
int c_knpsnapcen() { return runFilter<cenBody>(); }

// --- Transparent commands ---------------------------------------------------------------------

void knpsnapo() {
  try {
    int16_t osmode = 0;
    if (!mvl_getvar_short("OSMODE", &osmode)) return;
    const bool wasOff = (osmode & 0x4000) != 0;
    print(wasOff ? 137 : 138);
    mvl_setvar_short("OSMODE", static_cast<int16_t>(wasOff ? osmode & ~0x4000 : osmode | 0x4000));
  } catch (...) {
  }
}

// The two filter switches run in a level that keeps what they switched.
template <class Service>
void toggleFilter(const char* name, int onMessage, int offMessage) {
  try {
    if (mvl_saveex(0x41, nullptr) != 1) return;
    if (auto* s = mvl_snap_lookup<Service>(name)) print(s->toggle() ? onMessage : offMessage);
    mvl_unsave(9);
  } catch (...) {
    mvl_unsave(9);
  }
}

void knpsnapfiltero() { toggleFilter<KvNvExcludeEntitiesMode>(KVNV_EXCLUDE_ENTITIES_SERVICE, 97, 98); }
void knpsnapzo() { toggleFilter<KvNvIgnoreZCoordFilterMode>(KVNV_IGNOREZ_SERVICE, 99, 100); }

void applyCard(int n) {
  try {
    if (mvl_saveex(0x41, nullptr) != 1) return;
    kvnv_snapwizardex_par card;
    if (mvl_oswiz_loadcard(n, &card) == 1) {
      char modes[192] = "";
      const int extras = (card.ArcRadSnap == 1 ? 1 : 0) + 2 * (card.ArcTanSnap == 1 ? 1 : 0) + 4 * (card.SymSnap == 1 ? 1 : 0);
      if (mvl_ofstr(card.OSMODE, modes, extras) != 1 || !*modes) std::snprintf(modes, sizeof modes, "-");
      kvutPrintf("%s", mvl_format_checked(text(94), {n, modes}).c_str());
      mvl_snapsettings_apply(&card);
    }
    mvl_unsave(9);
  } catch (...) {
    mvl_unsave(9);
  }
}

void knpsnap1() { applyCard(1); }
void knpsnap2() { applyCard(2); }
void knpsnap3() { applyCard(3); }
void knpsnap4() { applyCard(4); }

const mvl_cmd_descriptor kFilterEntries[] = {
    {"c:knpsnapmid", MVL_CMD_LISPFUNC, c_knpsnapmid},
    {"c:knpsnapref", MVL_CMD_LISPFUNC, c_knpsnapref},
    {"c:knpsnapvint", MVL_CMD_LISPFUNC, c_knpsnapvint},
    {"c:knpsnaprel", MVL_CMD_LISPFUNC, c_knpsnaprel},
    {"c:knpsnapcen", MVL_CMD_LISPFUNC, c_knpsnapcen},
    {"knpsnapo", KV_CMD_TRANSPARENT, nullptr, &knpsnapo},
    {"knpsnapfiltero", KV_CMD_TRANSPARENT, nullptr, &knpsnapfiltero},
    {"knpsnapzo", KV_CMD_TRANSPARENT, nullptr, &knpsnapzo},
    {"knpsnap1", KV_CMD_TRANSPARENT, nullptr, &knpsnap1},
    {"knpsnap2", KV_CMD_TRANSPARENT, nullptr, &knpsnap2},
    {"knpsnap3", KV_CMD_TRANSPARENT, nullptr, &knpsnap3},
    {"knpsnap4", KV_CMD_TRANSPARENT, nullptr, &knpsnap4},
};
[[maybe_unused]] const bool s_filtersAdded = mvl_cmd_add_statics(kFilterEntries);

}  // namespace
