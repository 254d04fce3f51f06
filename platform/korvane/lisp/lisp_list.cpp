// List, predicate and function-application built-ins.
#include <cmath>
#include <cstring>

#include "korvane/lisp/lisp_core.h"

namespace kvlisp {

// Structural equality, followed by the list, predicate and evaluation built-ins that share one
// calling form: an argument array, its count, and a Val returned. kListBuiltins ties each function
// to its name and argument counts, and registerListBuiltins hands that table over. Bodies index
// a[0], a[1] and so on without looking at the count, so a table row must agree with what its
// function reads. equalVals serves member, assoc, subst and equal, while eq uses the stricter
// eqVals. Cells of an argument list are never written: results are new cells or cells shared with
// the arguments.
bool equalVals(const Val& a, const Val& b, double fuzz) {
  if (a.isNum() && b.isNum()) {
    // Two integers compare exactly and ignore fuzz: with a fuzz of 2, 3 and 4 differ, but 3.0 and
    // 4 are equal.
    if (a.isInteger() && b.isInteger()) return a.wide() == b.wide();
    return std::fabs(a.num() - b.num()) <= fuzz;
  }
  if (a.tag != b.tag) return false;
  switch (a.tag) {
    case Tag::Nil: return true;
    case Tag::Sym: return a.u.sym == b.u.sym;
    case Tag::Subr: return a.u.subr == b.u.subr;
    case Tag::Str: return str(a) == str(b);
    case Tag::Ename:
    case Tag::Pickset: return name(a)->n[0] == name(b)->n[0] && name(a)->n[1] == name(b)->n[1];
    case Tag::Cons: {
      DepthGuard guard;
      const Val* p = &a;
      const Val* q = &b;
      // The loop follows the cdrs, so recursion deepens with nesting in the cars and not with the
      // length of the list.
      while (p->isCons() && q->isCons()) {
        if (!equalVals(cell(*p)->car, cell(*q)->car, fuzz)) return false;
        p = &cell(*p)->cdr;
        q = &cell(*q)->cdr;
      }
      // At least one side is no longer a cons here. Two nil ends match, a longer list fails on the
      // differing tags, and dotted tails are compared as atoms.
      return equalVals(*p, *q, fuzz);
    }
    default: return a.u.obj == b.u.obj;
  }
}

namespace {

// No conversion between kinds: the integer 1 and the real 1.0 differ. Strings and lists reach the
// default case and match only as the same object, so two separately built strings with the same
// text are not eq.
bool eqVals(const Val& a, const Val& b) {
  if (a.tag != b.tag) return false;
  switch (a.tag) {
    case Tag::Nil: return true;
    case Tag::Int: return a.u.i == b.u.i;
    case Tag::Int64: return a.u.i64 == b.u.i64;
    case Tag::Real: return a.u.r == b.u.r;
    case Tag::Sym: return a.u.sym == b.u.sym;
    case Tag::Subr: return a.u.subr == b.u.subr;
    case Tag::Ename:
    case Tag::Pickset: return name(a)->n[0] == name(b)->n[0] && name(a)->n[1] == name(b)->n[1];
    default: return a.u.obj == b.u.obj;
  }
}

const Val& checkList(const Val& v) {
  if (!v.isList()) badArg("listp", v);
  return v;
}

// car/cdr paths: the letters between c and r, applied right to left.
template <char... Path>
Val cxr(Val* a, int) {
  static constexpr char path[] = {Path...};
  Val v = a[0];
  // CADR holds the path a, d and starts at the last letter: (1 2 3) gives (2 3) by d, then 2 by a.
  for (int i = static_cast<int>(sizeof path) - 1; i >= 0; --i) {
    // Running out of list ends the path early with nil, so CADDR of (1) is nil and not an error.
    if (v.nil()) return v;
    if (!v.isCons()) badArg("consp", v);
    // The part is copied out before v is assigned, because v may hold the last reference to the
    // cell the part lives in.
    Val next = path[i] == 'a' ? cell(v)->car : cell(v)->cdr;
    v = std::move(next);
  }
  return v;
}

Val f_cons(Val* a, int) { return cons(a[0], a[1]); }

Val f_list(Val* a, int n) {
  ListBuilder b;
  for (int i = 0; i < n; ++i) b.add(std::move(a[i]));
  return b.take();
}

Val f_append(Val* a, int n) {
  ListBuilder b;
  for (int i = 0; i < n; ++i) {
    const Val& l = checkList(a[i]);
    // Elements are shared, but the spine is new for each argument, the last one included.
    for (const Val* p = &l; p->isCons(); p = &cell(*p)->cdr) b.add(cell(*p)->car);
  }
  return b.take();
}

Val f_reverse(Val* a, int) {
  const Val& l = checkList(a[0]);
  Val out;
  // Each element goes in front of what is built so far: (1 2 3) passes through (1) and (2 1) to (3
  // 2 1).
  for (const Val* p = &l; p->isCons(); p = &cell(*p)->cdr) out = cons(cell(*p)->car, std::move(out));
  return out;
}

Val f_length(Val* a, int) { return Val::integer(static_cast<int32_t>(listLength(checkList(a[0])))); }

Val f_nth(Val* a, int) {
  int32_t i = checkInt(a[0]);
  const Val& l = checkList(a[1]);
  if (i < 0) return Val();
  const Val* p = &l;
  // The walk also stops at the end of the list, so an index past it yields nil, as a negative one
  // does.
  for (; i > 0 && p->isCons(); --i) p = &cell(*p)->cdr;
  return p->isCons() ? cell(*p)->car : Val();
}

Val f_last(Val* a, int) {
  const Val& l = checkList(a[0]);
  const Val* p = &l;
  if (!p->isCons()) return Val();
  while (cell(*p)->cdr.isCons()) p = &cell(*p)->cdr;
  return cell(*p)->car;
}

// Returns the rest of the list from the match on, sharing its cells: 2 sought in (1 2.0 3) gives
// (2.0 3).
Val f_member(Val* a, int) {
  const Val& l = checkList(a[1]);
  for (const Val* p = &l; p->isCons(); p = &cell(*p)->cdr)
    if (equalVals(cell(*p)->car, a[0], 0)) return *p;
  return Val();
}

Val f_assoc(Val* a, int) {
  const Val& l = checkList(a[1]);
  for (const Val* p = &l; p->isCons(); p = &cell(*p)->cdr) {
    const Val& e = cell(*p)->car;
    // Entries that are not pairs are skipped, and the whole entry is returned, not just its value.
    if (e.isCons() && equalVals(cell(e)->car, a[0], 0)) return e;
  }
  return Val();
}

// Values of different kinds are never equal (numbers aside): most parts of a list are turned
// away without the comparison's call.
inline bool mayEqual(const Val& a, const Val& b) { return a.tag == b.tag || (a.isNum() && b.isNum()); }

// True for a list of atoms (a group pair, a point): no part of it is a list.
bool atomsOnly(const Val& l) {
  for (const Val* p = &l; p->isCons(); p = &cell(*p)->cdr)
    if (cell(*p)->car.isCons()) return false;
  return true;
}

// Sets out to l with each part equal to old replaced by nw; false (out untouched) when nothing
// is replaced. Lists are never changed in place, so a part without a replacement stays the same
// cells: an entity list with one group replaced is one new spine, not a copy of every group.
bool substInto(const Val& nw, const Val& old, const Val& l, Val& out) {
  // The whole is tested before its parts, and nw is put in without being searched, so a
  // replacement that itself contains old cannot recurse without end.
  if (mayEqual(l, old) && equalVals(l, old, 0)) {
    out = nw;
    return true;
  }
  // A list sought is found in no list of atoms but as the whole.
  if (!l.isCons() || (old.isCons() && atomsOnly(l))) return false;
  DepthGuard guard;
  ListBuilder b;
  bool changed = false;
  const Val* p = &l;
  for (; p->isCons(); p = &cell(*p)->cdr) {
    Val part;
    const Val& e = cell(*p)->car;
    const bool replaced = (e.isCons() || mayEqual(e, old)) && substInto(nw, old, e, part);
    if (replaced && !changed) {
      // The elements before the first replacement are taken as they are.
      for (const Val* q = &l; q != p; q = &cell(*q)->cdr) b.add(cell(*q)->car);
      changed = true;
    }
    if (changed) b.add(replaced ? std::move(part) : cell(*p)->car);
  }
  // A dotted tail is no element, so it is tested here: replacing "0" by "1" in (8 . "0") changes
  // only the tail. A nil tail is left out, or replacing nil would also extend every proper list.
  const bool tailReplaced = !p->nil() && mayEqual(*p, old) && equalVals(*p, old, 0);
  if (!changed && !tailReplaced) return false;
  // Only the tail changed, so no element has been copied yet.
  if (!changed)
    for (const Val* q = &l; q != p; q = &cell(*q)->cdr) b.add(cell(*q)->car);
  if (!p->nil()) b.setTail(tailReplaced ? nw : *p);
  out = b.take();
  return true;
}

Val f_subst(Val* a, int) {
  Val out;
  return substInto(a[0], a[1], a[2], out) ? out : a[2];
}

Val f_listp(Val* a, int) { return mkbool(a[0].isList()); }
Val f_atom(Val* a, int) { return mkbool(!a[0].isCons()); }
Val f_null(Val* a, int) { return mkbool(a[0].nil()); }
Val f_eq(Val* a, int) { return mkbool(eqVals(a[0], a[1])); }
Val f_equal(Val* a, int n) { return mkbool(equalVals(a[0], a[1], n > 2 ? checkNum(a[2]) : 0)); }

Val f_apply(Val* a, int) {
  const Val& l = checkList(a[1]);
  std::vector<Val> args;
  // The callee may move values out of its argument array, as f_list does, so it gets copies and
  // the list stays intact.
  for (const Val* p = &l; p->isCons(); p = &cell(*p)->cdr) args.push_back(cell(*p)->car);
  return callFunction(a[0], args.data(), static_cast<int>(args.size()));
}

Val f_mapcar(Val* a, int n) {
  // The table demands at least one list. With no cursors nothing would ever end the loop below.
  std::vector<Val> cursors(a + 1, a + n);
  for (const Val& c : cursors) checkList(c);
  std::vector<Val> args(cursors.size());
  ListBuilder b;
  for (;;) {
    for (size_t i = 0; i < cursors.size(); ++i) {
      // The shortest list ends the mapping: + over (1 2 3) and (10 20) gives (11 22), and the
      // partly filled third round is dropped.
      if (!cursors[i].isCons()) return b.take();
      // Refilled each round, since the previous call may have moved the arguments away.
      args[i] = cell(cursors[i])->car;
      Val next = cell(cursors[i])->cdr;
      cursors[i] = std::move(next);
    }
    b.add(callFunction(a[0], args.data(), static_cast<int>(args.size())));
  }
}

Val f_type(Val* a, int) {
  const char* t = nullptr;
  switch (a[0].tag) {
    case Tag::Int:
    case Tag::Int64: t = "INT"; break;
    case Tag::Real: t = "REAL"; break;
    case Tag::Str: t = "STR"; break;
    case Tag::Sym: t = "SYM"; break;
    case Tag::Cons: t = "LIST"; break;
    case Tag::Ename: t = "ENAME"; break;
    case Tag::Pickset: t = "PICKSET"; break;
    case Tag::Subr: t = "SUBR"; break;
    case Tag::USubr: t = "USUBR"; break;
    case Tag::ExSubr: t = "EXSUBR"; break;
    case Tag::File: t = "FILE"; break;
    default: return Val();
  }
  return Val::symbol(intern(t));
}

// A symbol whose value is nil counts as not bound.
Val f_boundp(Val* a, int) { return mkbool(!symValue(checkSym(a[0])).nil()); }
Val f_set(Val* a, int) {
  setSym(checkSym(a[0]), a[1]);
  return a[1];
}
Val f_eval(Val* a, int) { return eval(a[0]); }

Val f_read(Val* a, int n) {
  if (n == 0) return Val();
  Reader r(checkStr(a[0]));
  Val v;
  // Only the first expression of the text is read; the rest is ignored.
  if (!r.next(v)) return Val();
  return v;
}

Val f_exit(Val*, int) { lispError("quit / exit abort"); }

// Each row is name, function, least and greatest argument count, where -1 means no upper limit.
const Subr kListBuiltins[] = {
    {"CAR", cxr<'a'>, 1, 1},           {"CDR", cxr<'d'>, 1, 1},
    {"CAAR", cxr<'a', 'a'>, 1, 1},     {"CADR", cxr<'a', 'd'>, 1, 1},
    {"CDAR", cxr<'d', 'a'>, 1, 1},     {"CDDR", cxr<'d', 'd'>, 1, 1},
    {"CAAAR", cxr<'a', 'a', 'a'>, 1, 1}, {"CAADR", cxr<'a', 'a', 'd'>, 1, 1},
    {"CADAR", cxr<'a', 'd', 'a'>, 1, 1}, {"CADDR", cxr<'a', 'd', 'd'>, 1, 1},
    {"CDAAR", cxr<'d', 'a', 'a'>, 1, 1}, {"CDADR", cxr<'d', 'a', 'd'>, 1, 1},
    {"CDDAR", cxr<'d', 'd', 'a'>, 1, 1}, {"CDDDR", cxr<'d', 'd', 'd'>, 1, 1},
    {"CONS", f_cons, 2, 2},            {"LIST", f_list, 0, -1},
    {"APPEND", f_append, 0, -1},       {"REVERSE", f_reverse, 1, 1},
    {"LENGTH", f_length, 1, 1},        {"NTH", f_nth, 2, 2},
    {"LAST", f_last, 1, 1},            {"MEMBER", f_member, 2, 2},
    {"ASSOC", f_assoc, 2, 2},          {"SUBST", f_subst, 3, 3},
    {"LISTP", f_listp, 1, 1},          {"ATOM", f_atom, 1, 1},
    {"NULL", f_null, 1, 1},            {"NOT", f_null, 1, 1},
    {"EQ", f_eq, 2, 2},                {"EQUAL", f_equal, 2, 3},
    {"APPLY", f_apply, 2, 2},          {"MAPCAR", f_mapcar, 2, -1},
    {"TYPE", f_type, 1, 1},            {"BOUNDP", f_boundp, 1, 1},
    {"SET", f_set, 2, 2},              {"EVAL", f_eval, 1, 1},
    {"READ", f_read, 0, 1},            {"EXIT", f_exit, 0, 0},
    {"QUIT", f_exit, 0, 0},
};

}  // namespace

void registerListBuiltins() { defineBuiltins(kListBuiltins, std::size(kListBuiltins)); }

}  // namespace kvlisp
