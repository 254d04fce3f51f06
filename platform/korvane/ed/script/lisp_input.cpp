// User input and selection sets from scripts.
#include <cmath>
#include <cstring>
#include <strings.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvane/ed/command_log.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/input/kved_highlights.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_winmsg.h"
#include "korvane/ed/script/script_functions.h"
#include "korvane/rx/host_names.h"
#include "korvane/lisp/lisp_core.h"
#include "win/kvwin_system.h"

namespace kvlisp {

namespace {

// A point argument (2 or 3 numbers); false when the value is no point.
bool toPoint(const Val& v, double* p) {
  p[2] = 0;
  int n = 0;
  const Val* q = &v;
  for (; q->isCons(); q = &cell(*q)->cdr) {
    if (n == 3 || !cell(*q)->car.isNum()) return false;
    p[n++] = cell(*q)->car.num();
  }
  return q->nil() && n >= 2;
}

Val point3(const double* p) {
  ListBuilder b;
  for (int i = 0; i < 3; ++i) b.add(Val::real(p[i]));
  return b.take();
}

// The optional leading point and the optional prompt of getpoint and its kind.
struct PointArgs {
  bool hasBase = false;
  double base[3] = {0, 0, 0};
  std::string prompt;
  bool hasPrompt = false;
};

PointArgs pointArgs(Val* a, int n) {
  PointArgs r;
  for (int i = 0; i < n; ++i) {
    if (a[i].isStr() && !r.hasPrompt) {
      r.prompt = str(a[i]);
      r.hasPrompt = true;
    } else if (!r.hasBase && !r.hasPrompt && toPoint(a[i], r.base)) {
      r.hasBase = true;
    } else if (!a[i].nil()) {
      badArg(r.hasBase || r.hasPrompt ? "stringp" : "pointp", a[i]);
    }
  }
  return r;
}

const char* promptOf(const PointArgs& p) { return p.hasPrompt ? p.prompt.c_str() : nullptr; }

// The keyword or arbitrary text of an RTKWORD answer.
Val inputText() {
  char buf[512];
  if (kvedGetInput(buf, sizeof buf) != RTNORM) return Val();
  return mkstr(buf);
}

// Common handling of an input status: RTNORM gives the value, RTKWORD the text, Enter and
// errors nil, a cancel ends the expression.
template <class F>
Val answer(int st, F&& value) {
  switch (st) {
    case RTNORM: return value();
    case RTKWORD: return inputText();
    case RTCAN: cancelled();
    default: return Val();
  }
}

Val f_initget(Val* a, int n) {
  int bits = 0;
  std::string kw;
  bool haveKw = false;
  for (int i = 0; i < n; ++i) {
    if (a[i].isInt() && i == 0) bits = a[i].u.i;
    else if (a[i].isStr() && !haveKw) kw = str(a[i]), haveKw = true;
    else if (!a[i].nil()) badArg(i == 0 ? "fixnump" : "stringp", a[i]);
  }
  if (kvedInitGet(bits, haveKw ? kw.c_str() : nullptr) != RTNORM) lispError("bad argument value: " + kw);
  return Val();
}

Val f_getpoint(Val* a, int n) {
  PointArgs p = pointArgs(a, n);
  double r[3];
  int st = kvedGetPoint(p.hasBase ? p.base : nullptr, promptOf(p), r);
  return answer(st, [&] { return point3(r); });
}

Val f_getdist(Val* a, int n) {
  PointArgs p = pointArgs(a, n);
  double r;
  int st = kvedGetDist(p.hasBase ? p.base : nullptr, promptOf(p), &r);
  return answer(st, [&] { return Val::real(r); });
}

Val f_getangle(Val* a, int n) {
  PointArgs p = pointArgs(a, n);
  double r;
  int st = kvedGetAngle(p.hasBase ? p.base : nullptr, promptOf(p), &r);
  return answer(st, [&] { return Val::real(r); });
}

const char* optPrompt(Val* a, int n, int i) {
  if (n <= i || a[i].nil()) return nullptr;
  return checkStr(a[i]).c_str();
}

Val f_getint(Val* a, int n) {
  int r;
  int st = kvedGetInt(optPrompt(a, n, 0), &r);
  return answer(st, [&] { return Val::integer(r); });
}

Val f_getreal(Val* a, int n) {
  double r;
  int st = kvedGetReal(optPrompt(a, n, 0), &r);
  return answer(st, [&] { return Val::real(r); });
}

Val f_getstring(Val* a, int n) {
  // (getstring [cronly] [prompt]): a non-string first argument is the blank-allowed flag.
  int cronly = 0;
  int i = 0;
  if (n > 0 && !a[0].isStr()) {
    cronly = a[0].nil() ? 0 : 1;
    i = 1;
  }
  if (n > i + 1) lispError("too many arguments");
  std::vector<char> buf(4096);
  int st = kvedGetString(cronly, optPrompt(a, n, i), buf.data(), buf.size());
  if (st == RTINPUTTRUNCATED) st = RTNORM;
  if (st == RTNONE) return mkstr("");
  return answer(st, [&] { return mkstr(buf.data()); });
}

Val f_getkword(Val* a, int n) {
  char buf[512];
  int st = kvedGetKword(optPrompt(a, n, 0), buf, sizeof buf);
  return answer(st, [&] { return mkstr(buf); });
}

Val f_entsel(Val* a, int n) {
  kds_name e;
  double p[3];
  int st = kvedEntSel(optPrompt(a, n, 0), e, p);
  if (st == RTCAN) cancelled();
  if (st == RTKWORD) return inputText();
  if (st != RTNORM) return Val();
  ListBuilder b;
  b.add(mkname(Tag::Ename, e));
  b.add(point3(p));
  return b.take();
}

// (getcorner base [prompt]): the other corner of a rectangle from the base point.
Val f_getcorner(Val* a, int n) {
  double base[3];
  if (!toPoint(a[0], base)) badArg("pointp", a[0]);
  double r[3];
  int st = kvedGetCorner(base, optPrompt(a, n, 1), r);
  return answer(st, [&] { return point3(r); });
}

Val rowList(const double* row, int count) {
  ListBuilder b;
  for (int i = 0; i < count; ++i) b.add(Val::real(row[i]));
  return b.take();
}

// The answer of a nested pick: (ename point) for an entity at the top level (an attribute
// included), (ename point matrix (containers)) for one inside block references, the containers
// innermost first.
Val nestedPick(const kds_name e, const double* p, Val matrix, resbuf* containers) {
  ListBuilder b;
  b.add(mkname(Tag::Ename, e));
  b.add(point3(p));
  if (containers) {
    b.add(std::move(matrix));
    ListBuilder c;
    for (const resbuf* rb = containers; rb; rb = rb->next)
      if (rb->restype == RTENAME) c.add(mkname(Tag::Ename, rb->resval.name));
    b.add(c.take());
  }
  return b.take();
}

// (nentsel [prompt]): the matrix in its 4x3 form, one row per axis and the origin.
Val f_nentsel(Val* a, int n) {
  kds_name e;
  double p[3];
  double m[4][3];
  KvRbChain refs;
  int st = kvedNEntSel(optPrompt(a, n, 0), e, p, m, refs.out());
  if (st == RTCAN) cancelled();
  if (st == RTKWORD) return inputText();
  if (st != RTNORM) return Val();
  ListBuilder rows;
  for (auto& row : m) rows.add(rowList(row, 3));
  return nestedPick(e, p, rows.take(), refs.get());
}

// (nentselp [prompt] [point]): with a point, the pick is made there without asking; the matrix
// is the 4x4 one (block to world, points as columns: the last row is 0 0 0 1).
Val f_nentselp(Val* a, int n) {
  std::string promptText;
  bool hasPrompt = false, hasPoint = false;
  double p[3] = {0, 0, 0};
  for (int i = 0; i < n; ++i) {
    if (a[i].isStr() && !hasPrompt) {
      promptText = str(a[i]);
      hasPrompt = true;
    } else if (!hasPoint && toPoint(a[i], p)) {
      hasPoint = true;
    } else if (!a[i].nil()) {
      badArg(a[i].isStr() ? "pointp" : hasPoint ? "stringp" : "pointp", a[i]);
    }
  }
  kds_name e;
  double m[4][4];
  KvRbChain refs;
  int st = kvedNEntSelP(hasPrompt ? promptText.c_str() : nullptr, e, p, hasPoint ? 1 : 0, m, refs.out());
  if (st == RTCAN) cancelled();
  if (st == RTKWORD) return inputText();
  if (st != RTNORM) return Val();
  ListBuilder rows;
  for (auto& row : m) rows.add(rowList(row, 4));
  return nestedPick(e, p, rows.take(), refs.get());
}

// A coordinate system of trans: 0 world, 1 user, 2 display, 3 paper-space display, an entity
// name (its own system), or a 3D extrusion vector.
void systemArg(const Val& v, const char* which, resbuf& out) {
  out = resbuf{};
  double p[3];
  if (v.isInt() && v.u.i >= 0 && v.u.i <= 3) {
    out.restype = RTSHORT;
    out.resval.i16 = static_cast<int16_t>(v.u.i);
  } else if (v.tag == Tag::Ename) {
    out.restype = RTENAME;
    out.resval.name[0] = name(v)->n[0];
    out.resval.name[1] = name(v)->n[1];
  } else if (v.isCons() && listLength(v) == 3 && toPoint(v, p) && (p[0] != 0 || p[1] != 0 || p[2] != 0)) {
    out.restype = RT3DPOINT;
    std::memcpy(out.resval.point, p, sizeof p);
  } else {
    lispError(std::string("bad argument value: trans ") + which + ": " + printed(v, true));
  }
}

// (trans point from to [displacement]): the point (or, with a non-nil flag, the displacement)
// in another coordinate system; nil when an entity's system cannot be read.
Val f_trans(Val* a, int n) {
  double p[3];
  if (!toPoint(a[0], p)) badArg("pointp", a[0]);
  resbuf from, to;
  systemArg(a[1], "from", from);
  systemArg(a[2], "to", to);
  double r[3];
  if (kvedTrans(p, &from, &to, n > 3 && !a[3].nil() ? 1 : 0, r) != RTNORM) return Val();
  return point3(r);
}

// ---- selection sets --------------------------------------------------------------------------

const int64_t* enameOf(const Val& v) {
  if (v.tag != Tag::Ename) badArg("lentityp", v);
  return name(v)->n;
}

const int64_t* pickOf(const Val& v) {
  if (v.tag != Tag::Pickset) badArg("lselsetp", v);
  return name(v)->n;
}

// A selection filter: each element a group-coded pair; (-3 ("APP") ...) asks for extended data
// of the named applications.
KvRbChain filterChain(const Val& list) {
  KvRbChain head;
  KvRbAppender out(head);
  for (const Val* p = &list; p->isCons(); p = &cell(*p)->cdr) {
    const Val& e = cell(*p)->car;
    if (e.isCons() && car(e).isInt() && car(e).u.i == -3) {
      appendRb(out, -3);
      for (const Val* q = &cell(e)->cdr; q->isCons(); q = &cell(*q)->cdr) {
        const Val& app = car(cell(*q)->car);
        if (!out.append(kvutBuildList(1001, checkStr(app).c_str(), 0))) throw std::bad_alloc();
      }
      continue;
    }
    if (!e.isCons()) badArg("listp", e);
    valToRb(e, out);
  }
  return head;
}

bool isFilterList(const Val& v) { return v.isCons() && cell(v)->car.isCons(); }

Val f_ssget(Val* a, int n) {
  int i = 0;
  std::string mode;
  bool hasMode = false;
  if (i < n && a[i].isStr()) {
    mode = str(a[i++]);
    hasMode = true;
  }
  double p1[3], p2[3];
  bool hasP1 = false, hasP2 = false;
  KvRbChain ptList;
  KvRbChain filter;
  std::string m = kvhostNameUpper(mode);
  if (!m.empty() && m[0] == '_') m.erase(0, 1);
  bool polygon = m == "WP" || m == "CP" || m == "F";
  for (; i < n; ++i) {
    const Val& v = a[i];
    if (v.nil()) continue;
    if (polygon && !ptList && v.isCons() && cell(v)->car.isCons() && cell(cell(v)->car)->car.isNum()) {
      KvRbAppender out(ptList);
      for (const Val* q = &v; q->isCons(); q = &cell(*q)->cdr) {
        double p[3];
        if (!toPoint(cell(*q)->car, p)) badArg("pointp", cell(*q)->car);
        std::memcpy(appendRb(out, RT3DPOINT)->resval.point, p, sizeof p);
      }
    } else if (!hasP1 && toPoint(v, p1)) {
      hasP1 = true;
    } else if (hasP1 && !hasP2 && toPoint(v, p2)) {
      hasP2 = true;
    } else if (isFilterList(v) && !filter) {
      filter = filterChain(v);
    } else {
      badArg("listp", v);
    }
  }
  const void* pt1 = polygon ? static_cast<const void*>(ptList.get()) : hasP1 ? static_cast<const void*>(p1) : nullptr;
  kds_name ss;
  int st = kvedSSGet(hasMode ? mode.c_str() : nullptr, pt1, hasP2 ? p2 : nullptr, filter.get(), ss);
  if (st == RTCAN) cancelled();
  if (st != RTNORM) return Val();
  return mkname(Tag::Pickset, ss);
}

Val f_ssadd(Val* a, int n) {
  kds_name r;
  const int64_t* e = n > 0 && !a[0].nil() ? enameOf(a[0]) : nullptr;
  const int64_t* s = n > 1 && !a[1].nil() ? pickOf(a[1]) : nullptr;
  if (kvedSSAdd(e, s, r) != RTNORM) return Val();
  return s ? a[1] : mkname(Tag::Pickset, r);
}

// (sssetfirst gripset [pickset]): the pick-first set (gripped and picked are one set here; the
// pick set when given, else the grip set; nil clears it); answers (gripset pickset).
Val f_sssetfirst(Val* a, int n) {
  const Val& chosen = n > 1 && !a[1].nil() ? a[1] : a[0];
  const int64_t* s = chosen.nil() ? nullptr : pickOf(chosen);
  if (kvedSSSetFirst(s, nullptr) != RTNORM) return Val();
  ListBuilder b;
  b.add(a[0]);
  b.add(n > 1 ? a[1] : Val());
  return b.take();
}

// (ssgetfirst): (gripset pickset) of the pick-first set.
Val f_ssgetfirst(Val*, int) {
  resbuf* grips = nullptr;
  resbuf* picked = nullptr;
  if (kvedSSGetFirst(&grips, &picked) != RTNORM) return Val();
  KvRbChain g(grips), p(picked);
  ListBuilder b;
  b.add(grips && grips->restype == RTPICKS ? mkname(Tag::Pickset, grips->resval.name) : Val());
  b.add(picked && picked->restype == RTPICKS ? mkname(Tag::Pickset, picked->resval.name) : Val());
  return b.take();
}

Val f_ssdel(Val* a, int) {
  if (kvedSSDel(enameOf(a[0]), pickOf(a[1])) != RTNORM) return Val();
  return a[1];
}

Val f_sslength(Val* a, int) {
  int32_t len = 0;
  if (kvedSSLength(pickOf(a[0]), &len) != RTNORM) return Val();
  return Val::integer(len);
}

Val f_ssname(Val* a, int) {
  kds_name e;
  if (kvedSSName(pickOf(a[0]), checkInt(a[1]), e) != RTNORM) return Val();
  return mkname(Tag::Ename, e);
}

Val f_ssmemb(Val* a, int) {
  if (kvedSSMemb(enameOf(a[0]), pickOf(a[1])) != RTNORM) return Val();
  return a[0];
}

// (ssnamex set [index]): how the members were selected, one list per member (all of them, or
// the one at index), then the outlines they name; nil for an index outside the set.
Val f_ssnamex(Val* a, int n) {
  const int64_t* ss = pickOf(a[0]);
  int32_t i = -1;
  if (n > 1 && !a[1].nil()) {
    i = checkInt(a[1]);
    if (i < 0) return Val();
  }
  KvRbChain info;
  if (kvedSSNameX(info.out(), ss, i, 0) != RTNORM || !info) return Val();
  // Framed as one list, so that a single description still comes back as a list of lists.
  KvRbChain framed;
  KvRbAppender out(framed);
  appendRb(out, RTLB);
  out.append(info.release());
  appendRb(out, RTLE);
  return rbChainToVal(framed.get(), true);
}

// ("MOVE" x y [z]): a cursor sample.
bool isCursorSample(const Val& v) {
  int len = listLength(v);
  if ((len != 3 && len != 4) || car(v).tag != Tag::Str || kvhostNameUpper(str(car(v))) != "MOVE") return false;
  double p[3];
  return toPoint(cell(v)->cdr, p);
}

// (korv_answers answer ...): appends answers to the input queue: a string is typed text (""
// Enter, "^C" a cancel), a list of 2-3 numbers a point, a number a number, an entity name a pick
// of it, (ename point) a pick at a point, a selection set a selection, ("MOVE" x y [z]) a cursor
// sample. Answers T; a value that is none of these is refused whole (nothing is queued).
bool isAnswer(const Val& v) {
  double p[3];
  switch (v.tag) {
    case Tag::Nil:
    case Tag::Str:
    case Tag::Int:
    case Tag::Int64:
    case Tag::Real:
    case Tag::Ename:
    case Tag::Pickset: return true;
    case Tag::Cons:
      if (toPoint(v, p) || isCursorSample(v)) return true;
      // (ename point)
      return listLength(v) == 2 && car(v).tag == Tag::Ename && toPoint(car(cell(v)->cdr), p);
    default: return false;
  }
}

Val f_korv_answers(Val* a, int n) {
  KvRbChain chain;
  KvRbAppender out(chain);
  for (int i = 0; i < n; ++i) {
    if (!isAnswer(a[i])) lispError("bad argument value: korv_answers: " + printed(a[i], true));
    valToRb(a[i], out);
  }
  if (kvedInputQueue(chain.get()) != RTNORM) lispError("bad argument value: korv_answers");
  return Val::symbol(S_T);
}

// (korv_double_click point ["CTRL" or "ALT"]): a left-button double click at the point (user
// system) of the current drawing, the key held, as the host's double-click handling delivers it
// (kved_winmsg.h): T when a module's filter kept it, nil when the host handled it.
Val f_korv_double_click(Val* a, int n) {
  double p[3];
  if (!toPoint(a[0], p)) lispError("bad argument type: korv_double_click: " + printed(a[0], true));
  std::string key;
  if (n > 1 && !a[1].nil()) {
    if (a[1].tag != Tag::Str) lispError("bad argument type: korv_double_click: " + printed(a[1], true));
    key = kvhostNameUpper(str(a[1]));
    if (key != "CTRL" && key != "ALT") lispError("bad argument value: korv_double_click: " + printed(a[1], true));
  }
  resbuf user{}, world{};
  user.restype = world.restype = RTSHORT;
  user.resval.i16 = 1;
  world.resval.i16 = 0;
  double w[3];
  if (kvedTrans(p, &user, &world, 0, w) != RTNORM) lispError("korv_double_click: no drawing");
  const int kept = kvedDoubleClick(w, key == "CTRL", key == "ALT");
  if (kept < 0) lispError("korv_double_click: no drawing");
  return kept ? Val::symbol(S_T) : Val();
}

// (korv_grlog [T]): the temporary vectors drawn since the last regeneration, oldest first, one
// (from to colour highlight) list each (points in the user system, highlight T or nil); with T
// the recorded vectors are emptied after they were read.
Val f_korv_grlog(Val* a, int n) {
  ListBuilder log;
  for (const KvEdGrVector& v : kvedGraphicsLog().vectors) {
    ListBuilder entry;
    entry.add(point3(v.from));
    entry.add(point3(v.to));
    entry.add(Val::integer(v.color));
    entry.add(v.highlight ? Val::symbol(S_T) : Val());
    log.add(entry.take());
  }
  if (n > 0 && !a[0].nil()) kvedGraphicsLogClearVectors();
  return log.take();
}

// (korv_hllog [T]): the entities highlighted and unhighlighted since the record was last emptied,
// oldest first, one (ename on) list each (on T for a highlight, nil for its end); with T the
// record is emptied after it was read.
Val f_korv_hllog(Val* a, int n) {
  ListBuilder log;
  for (const KvEdHighlightChange& c : kvedHighlightChanges()) {
    ListBuilder entry;
    entry.add(mkname(Tag::Ename, c.entity));
    entry.add(c.on ? Val::symbol(S_T) : Val());
    log.add(entry.take());
  }
  if (n > 0 && !a[0].nil()) kvedHighlightChangesClear();
  return log.take();
}

// (korv_cmdlog [T]): the host commands run, oldest first, one (name answer ...) list each, with
// the answers the command noted; with T the log is emptied after it was read.
Val f_korv_cmdlog(Val* a, int n) {
  ListBuilder log;
  for (const KvCmdLogEntry& e : kvedCmdLog()) {
    ListBuilder entry;
    entry.add(mkstr(e.name));
    Val answers = rbChainToVal(e.answers.get(), true);
    for (Val p = answers; p.tag == Tag::Cons; p = cell(p)->cdr) entry.add(car(p));
    log.add(entry.take());
  }
  if (n > 0 && !a[0].nil()) kvedCmdLogClear();
  return log.take();
}

// (korv_dialog_log [T]): what the host's dialogs showed, oldest first, one (kind text
// (key value) ...) list each, with the tiles it showed (("ALERT" "text") for the alert box);
// with T the log is emptied after it was read.
Val f_korv_dialog_log(Val* a, int n) {
  ListBuilder log;
  for (const KvDialogRecord& r : kvedDialogLog()) {
    ListBuilder entry;
    entry.add(mkstr(r.kind));
    entry.add(mkstr(r.text));
    for (const auto& [key, value] : r.tiles) {
      ListBuilder tile;
      tile.add(mkstr(key));
      tile.add(mkstr(value));
      entry.add(tile.take());
    }
    if (r.kind == "DCL" || r.kind == "DIALOG") {
      // What it showed last (disabled tiles, focus, images), the steps taken and its status.
      const KvDialogView* last = r.views.empty() ? nullptr : &r.views.back();
      ListBuilder disabled, images, steps, focus, status;
      disabled.add(Val::symbol(intern("DISABLED")));
      images.add(Val::symbol(intern("IMAGES")));
      steps.add(Val::symbol(intern("STEPS")));
      focus.add(Val::symbol(intern("FOCUS")));
      status.add(Val::symbol(intern("STATUS")));
      if (last) {
        for (const std::string& k : last->disabled) disabled.add(mkstr(k));
        for (const std::string& i : last->images) images.add(mkstr(i));
        focus.add(mkstr(last->focus));
      }
      for (const std::string& s : r.steps) steps.add(mkstr(s));
      status.add(Val::integer(r.status));
      entry.add(disabled.take());
      entry.add(focus.take());
      entry.add(images.take());
      entry.add(steps.take());
      entry.add(status.take());
      if (last && !last->lists.empty()) {
        // The lists made for its list tiles, as they were when it closed.
        ListBuilder lists;
        lists.add(Val::symbol(intern("LISTS")));
        for (const auto& [key, items] : last->lists) {
          ListBuilder list;
          list.add(mkstr(key));
          for (const std::string& item : items) list.add(mkstr(item));
          lists.add(list.take());
        }
        entry.add(lists.take());
      }
      if (last && !last->help.empty()) {
        ListBuilder help;
        help.add(Val::symbol(intern("HELP")));
        for (const std::string& h : last->help) help.add(mkstr(h));
        entry.add(help.take());
      }
    } else if (!r.steps.empty()) {
      // The host's other dialogs: the steps they refused.
      ListBuilder steps;
      steps.add(Val::symbol(intern("STEPS")));
      for (const std::string& s : r.steps) steps.add(mkstr(s));
      entry.add(steps.take());
    }
    log.add(entry.take());
  }
  if (n > 0 && !a[0].nil()) kvedDialogLogClear();
  return log.take();
}

// (korv_dialog_answers step ...): queues the steps of the next dialog, each ("key" "value") or
// ("key"); a number as value stands for its text; ("key" ENTER) presses Enter in a tile and
// ("key" (x y)) picks an image button at that point of it (DCL dialogs). Answers T; a step of another form is refused
// whole (nothing is queued).
Val f_korv_dialog_answers(Val* a, int n) {
  std::vector<KvDialogStep> steps;
  for (int i = 0; i < n; ++i) {
    const Val& v = a[i];
    int len = v.tag == Tag::Cons ? listLength(v) : 0;
    if ((len != 1 && len != 2) || car(v).tag != Tag::Str) lispError("bad argument value: korv_dialog_answers: " + printed(v, true));
    KvDialogStep step;
    step.key = str(car(v));
    if (len == 2) {
      Val value = car(cell(v)->cdr);
      if (value.tag == Tag::Str) {
        step.value = str(value);
        step.hasValue = true;
      } else if (value.isNum()) {
        step.value = printed(value, false);
        step.hasValue = true;
      } else if (value.isSym() && value.u.sym->name == "ENTER") {
        step.enter = true;
      } else if (value.tag == Tag::Cons && listLength(value) == 2 && car(value).isNum() && car(cell(value)->cdr).isNum()) {
        step.hasPoint = true;
        step.x = static_cast<int>(std::lround(car(value).num()));
        step.y = static_cast<int>(std::lround(car(cell(value)->cdr).num()));
      } else {
        lispError("bad argument value: korv_dialog_answers: " + printed(v, true));
      }
    }
    steps.push_back(std::move(step));
  }
  kvedDialogAnswersQueue(std::move(steps));
  return Val::symbol(S_T);
}

// (korv_msgbox_answers n ...): queues answers for the message boxes to come, the Windows codes
// (IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7) or "help" (the box's Help button, after which the box
// takes the next answer); T. A value that is no such answer is refused whole.
Val f_korv_msgbox_answers(Val* a, int n) {
  auto isHelp = [](const Val& v) { return v.tag == Tag::Str && strcasecmp(str(v).c_str(), "help") == 0; };
  for (int i = 0; i < n; ++i)
    if (!isHelp(a[i]) && (a[i].tag != Tag::Int || a[i].u.i < 1 || a[i].u.i > 7))
      lispError("bad argument value: korv_msgbox_answers: " + printed(a[i], true));
  for (int i = 0; i < n; ++i) kvwinQueueMessageBoxAnswer(isHelp(a[i]) ? kvwinHelpAnswer : static_cast<int>(a[i].u.i));
  return Val::symbol(S_T);
}

// (korv_msgbox_log): what the message boxes showed so far, oldest first, one "[caption] text"
// each (a text's line feeds kept).
Val f_korv_msgbox_log(Val*, int) {
  ListBuilder out;
  for (const std::string& box : kvwinMessageBoxes()) out.add(mkstr(box));
  return out.take();
}

// (korv_colordlg colour [bylayer]): the host's colour dialog, showing the colour (1 to 255, 256
// by layer) with the by-layer choice when the flag is given. Its steps: ("colour" "n") picks
// colour n (1 to 255), ("bylayer") picks by layer (256; refused without the flag), ("accept")
// closes it with the colour picked, ("cancel") cancels it; when its steps run out with a colour
// picked, that colour is the answer. nil when cancelled or with nothing queued. Logged as kind
// "COLOR" with the tiles "colour" and "bylayer".
Val f_korv_colordlg(Val* a, int n) {
  if (a[0].tag != Tag::Int || a[0].u.i < 0 || a[0].u.i > 256) lispError("bad argument value: korv_colordlg: " + printed(a[0], true));
  bool byLayer = n > 1 && !a[1].nil();
  KvDialogRecord record{"COLOR", "Select Color", {{"colour", std::to_string(a[0].u.i)}, {"bylayer", byLayer ? "1" : "0"}}};
  KvDialogLogged logged(record);
  long picked = -1;
  auto face = [&] {
    KvDialogFace f = kvedDialogSimpleFace(record, "number", {"Colour (1 to 255)", "By layer"});
    f.tiles[1].kind = "button";
    f.tiles[1].showValue = false;
    f.tiles[1].disabled = !byLayer;
    if (picked > 0) f.tiles[0].value = std::to_string(picked);
    return f;
  };
  KvDialogAnswers answers(record.text);
  KvDialogStep st;
  while (answers.next(face, st)) {
    if (st.key == "colour" && st.hasValue) {
      char* end = nullptr;
      long c = std::strtol(st.value.c_str(), &end, 10);
      if (end && *end == '\0' && c >= 1 && c <= 255) {
        picked = c;
        record.steps.push_back("colour=" + st.value);
      } else {
        record.steps.push_back("refused colour: " + st.value);
      }
    } else if (st.key == "bylayer" && !st.hasValue && byLayer) {
      picked = 256;
      record.steps.push_back("bylayer");
    } else if (st.key == "accept" && !st.hasValue) {
      break;
    } else if (st.key == "cancel" && !st.hasValue) {
      picked = -1;
      break;
    } else {
      record.steps.push_back("refused " + st.key + ": no such tile");
    }
  }
  if (answers.cancelled()) picked = -1;  // Ctrl-C at the terminal
  record.status = picked < 0 ? 0 : 1;
  if (picked < 0) return Val();
  record.tiles[0].second = std::to_string(picked);
  return Val::integer(static_cast<int32_t>(picked));
}

const Subr kInputBuiltins[] = {
    {"INITGET", f_initget, 0, 2},   {"GETPOINT", f_getpoint, 0, 2}, {"GETDIST", f_getdist, 0, 2},
    {"GETANGLE", f_getangle, 0, 2}, {"GETINT", f_getint, 0, 1},     {"GETREAL", f_getreal, 0, 1},
    {"GETSTRING", f_getstring, 0, 2}, {"GETKWORD", f_getkword, 0, 1}, {"ENTSEL", f_entsel, 0, 1},
    {"SSGET", f_ssget, 0, 4},       {"SSADD", f_ssadd, 0, 2},       {"SSDEL", f_ssdel, 2, 2},
    {"SSSETFIRST", f_sssetfirst, 1, 2}, {"SSGETFIRST", f_ssgetfirst, 0, 0},
    {"SSLENGTH", f_sslength, 1, 1}, {"SSNAME", f_ssname, 2, 2},     {"SSMEMB", f_ssmemb, 2, 2},
    {"GETCORNER", f_getcorner, 1, 2}, {"NENTSEL", f_nentsel, 0, 1}, {"NENTSELP", f_nentselp, 0, 2},
    {"TRANS", f_trans, 3, 4},       {"SSNAMEX", f_ssnamex, 1, 2},   {"KORV_ANSWERS", f_korv_answers, 0, -1},
    {"KORV_DIALOG_LOG", f_korv_dialog_log, 0, 1}, {"KORV_GRLOG", f_korv_grlog, 0, 1}, {"KORV_HLLOG", f_korv_hllog, 0, 1}, {"KORV_DOUBLE_CLICK", f_korv_double_click, 1, 2}, {"KORV_CMDLOG", f_korv_cmdlog, 0, 1}, {"KORV_DIALOG_ANSWERS", f_korv_dialog_answers, 0, -1},
    {"KORV_MSGBOX_ANSWERS", f_korv_msgbox_answers, 0, -1}, {"KORV_MSGBOX_LOG", f_korv_msgbox_log, 0, 0}, {"KORV_COLORDLG", f_korv_colordlg, 1, 2},
};

}  // namespace

void registerInputBuiltins() { addBuiltinTable(kInputBuiltins, std::size(kInputBuiltins)); }

}  // namespace kvlisp
