// User input and selection sets from scripts.
#include <cstring>

#include "korvane/ed/input/kved_input.h"
#include "korvane/lisp/lisp_core.h"

namespace kvlisp {

namespace {

// A point argument (2 or 3 numbers); false when the value is no point.
bool toPoint(const Val& v, double* p) {
  // Presetting z makes (1 2) come out as 1, 2, 0. The array may be partly overwritten even when
  // the answer is false, so callers use it only on true.
  p[2] = 0;
  int n = 0;
  const Val* q = &v;
  for (; q->isCons(); q = &cell(*q)->cdr) {
    // The count is tested before the store, so a fourth number is refused instead of written past
    // p[2].
    if (n == 3 || !cell(*q)->car.isNum()) return false;
    p[n++] = cell(*q)->car.num();
  }
  // A dotted end such as (1 2 . 3) leaves q on a number rather than nil and is refused, as are nil
  // and a single number.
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

// Once a prompt has been taken, a point is no longer accepted, so the order is base point, then
// prompt. Nil arguments are skipped without using up either place, and anything else raises an
// error naming the type still expected.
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

// The pointer leads into p.prompt, so the PointArgs must outlive the input call it is passed to.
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
  // The callable runs only for RTNORM, so callers can leave their result variables unset until the
  // input call has filled them. cancelled() does not return, so RTCAN never falls through to the
  // default.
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
    // The integer counts only as the first argument, while the keyword string may come first or
    // second: (initget "Yes No") leaves bits at 0.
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

// Null stands for a missing or nil prompt. Otherwise the pointer leads into the argument's own
// string and is good only while that argument lives.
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
  // The table admits two arguments for the flag and prompt together. When the first is already the
  // prompt, i stays 0 and a second argument is one too many.
  if (n > i + 1) lispError("too many arguments");
  std::vector<char> buf(4096);
  int st = kvedGetString(cronly, optPrompt(a, n, i), buf.data(), buf.size());
  // A truncated answer is kept as far as it fitted the buffer, and Enter alone gives "" where the
  // other input functions give nil.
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

// ---- selection sets --------------------------------------------------------------------------

const int64_t* enameOf(const Val& v) {
  // The type is checked first because name() casts blindly. The returned pointer leads into the
  // heap object, so the value must stay alive while it is used.
  if (v.tag != Tag::Ename) badArg("lentityp", v);
  return name(v)->n;
}

const int64_t* pickOf(const Val& v) {
  if (v.tag != Tag::Pickset) badArg("lselsetp", v);
  return name(v)->n;
}

// A selection filter: each element a group-coded pair; (-3 ("APP") ...) asks for extended data
// of the named applications.
resbuf* filterChain(const Val& list) {
  resbuf* head = nullptr;
  resbuf** tail = &head;
  // badArg and checkStr leave by exception, so the part of the chain already built is released
  // here before the error travels on.
  try {
    for (const Val* p = &list; p->isCons(); p = &cell(*p)->cdr) {
      const Val& e = cell(*p)->car;
      if (e.isCons() && car(e).isInt() && car(e).u.i == -3) {
        resbuf* x = kvutNewRb(-3);
        if (!x) throw std::bad_alloc();
        *tail = x;
        tail = &x->next;
        for (const Val* q = &cell(e)->cdr; q->isCons(); q = &cell(*q)->cdr) {
          // car() hands back a non-list unchanged, so ("APP" ...) and a bare "APP" both give the
          // name, and whatever follows the name in the list is ignored. For example, (-3 ("A")
          // ("B")) becomes -3, 1001 "A", 1001 "B".
          const Val& app = car(cell(*q)->car);
          resbuf* r = kvutBuildList(1001, checkStr(app).c_str(), 0);
          if (!r) throw std::bad_alloc();
          *tail = r;
          tail = &r->next;
        }
        continue;
      }
      if (!e.isCons()) badArg("listp", e);
      valToRb(e, tail);
    }
  } catch (...) {
    kvutRelRb(head);
    throw;
  }
  return head;
}

// Tells a filter from a point by its first element: ((0 . "LINE")) starts with a cell, (1 2) with
// a number.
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
  resbuf* ptList = nullptr;
  resbuf* filter = nullptr;
  // Holds references, not copies, because both chains are still null here and are filled in later.
  // They are then released on every way out, including errors and a cancel.
  struct Release {
    resbuf*& a;
    resbuf*& b;
    ~Release() {
      kvutRelRb(a);
      kvutRelRb(b);
    }
  } release{ptList, filter};
  std::string m = mode;
  for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Only the copy m is normalised for the test, so "_wp" counts as WP, while kvedSSGet still
  // receives the mode as typed.
  if (!m.empty() && m[0] == '_') m.erase(0, 1);
  bool polygon = m == "WP" || m == "CP" || m == "F";
  for (; i < n; ++i) {
    const Val& v = a[i];
    if (v.nil()) continue;
    // Under a polygon mode the first list whose first element is itself a list starting with a
    // number is read as the vertices, so it must come before any filter. A filter like ((0 .
    // "LINE")) has that same shape and is recognised only once ptList is set.
    if (polygon && !ptList && v.isCons() && cell(v)->car.isCons() && cell(cell(v)->car)->car.isNum()) {
      resbuf** tail = &ptList;
      for (const Val* q = &v; q->isCons(); q = &cell(*q)->cdr) {
        double p[3];
        if (!toPoint(cell(*q)->car, p)) badArg("pointp", cell(*q)->car);
        resbuf* r = kvutNewRb(RT3DPOINT);
        if (!r) throw std::bad_alloc();
        std::memcpy(r->resval.point, p, sizeof p);
        *tail = r;
        tail = &r->next;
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
  // The same parameter carries a chain of RT3DPOINT elements for polygon modes and a plain array
  // of three doubles otherwise.
  const void* pt1 = polygon ? static_cast<const void*>(ptList) : hasP1 ? static_cast<const void*>(p1) : nullptr;
  kds_name ss;
  int st = kvedSSGet(hasMode ? mode.c_str() : nullptr, pt1, hasP2 ? p2 : nullptr, filter, ss);
  if (st == RTCAN) cancelled();
  if (st != RTNORM) return Val();
  return mkname(Tag::Pickset, ss);
}

Val f_ssadd(Val* a, int n) {
  kds_name r;
  const int64_t* e = n > 0 && !a[0].nil() ? enameOf(a[0]) : nullptr;
  const int64_t* s = n > 1 && !a[1].nil() ? pickOf(a[1]) : nullptr;
  if (kvedSSAdd(e, s, r) != RTNORM) return Val();
  // When a set was passed, the script gets that same value back; a new one is wrapped only when
  // none was given.
  return s ? a[1] : mkname(Tag::Pickset, r);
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

// Functions with a minimum above zero index their arguments without testing n, so lowering a
// minimum here needs a matching check in the function.
const Subr kInputBuiltins[] = {
    {"INITGET", f_initget, 0, 2},   {"GETPOINT", f_getpoint, 0, 2}, {"GETDIST", f_getdist, 0, 2},
    {"GETANGLE", f_getangle, 0, 2}, {"GETINT", f_getint, 0, 1},     {"GETREAL", f_getreal, 0, 1},
    {"GETSTRING", f_getstring, 0, 2}, {"GETKWORD", f_getkword, 0, 1}, {"ENTSEL", f_entsel, 0, 1},
    {"SSGET", f_ssget, 0, 4},       {"SSADD", f_ssadd, 0, 2},       {"SSDEL", f_ssdel, 2, 2},
    {"SSLENGTH", f_sslength, 1, 1}, {"SSNAME", f_ssname, 2, 2},     {"SSMEMB", f_ssmemb, 2, 2},
};

}  // namespace

void registerInputBuiltins() { defineBuiltins(kInputBuiltins, std::size(kInputBuiltins)); }

}  // namespace kvlisp
