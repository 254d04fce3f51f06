// Script values as result buffers and back, and calls of module-defined (native) functions.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "korvane/lisp/lisp_core.h"

namespace kvlisp {

// Turns script values into resbuf chains and back, and runs module-defined functions on top of
// that. Outward, valToRb picks an element by tag and tries a list as a point, then as a group
// pair, before framing it between list marks. Inward, parseOne takes one element and moves a
// shared cursor past it, with parseList and parseXdata calling it back for nested content.
// callNative converts the arguments into a NativeFrame, makes it g_frame while the handler runs,
// and returns the frame's result. Calls may nest, so the frames form a stack linked through outer.
NativeFrame* g_frame = nullptr;
// Used by callNative for a function without a handler of its own; RTNORM from it means the call
// went through.
int (*g_invokeHook)(void* module, int funcCode) = nullptr;

namespace {

// The chain gets its own malloc copy, terminator included, so its text does not depend on the life
// of the script value.
char* dupText(const std::string& s) {
  char* d = static_cast<char*>(std::malloc(s.size() + 1));
  if (!d) throw std::bad_alloc();
  std::memcpy(d, s.c_str(), s.size() + 1);
  return d;
}

// A proper list of 2 or 3 numbers: a point.
bool asPoint(const Val& v, double* p, int* count) {
  int n = 0;
  // A 2D point leaves with z at 0. On failure p may be partly written and count is not set.
  p[2] = 0;
  const Val* q = &v;
  for (; q->isCons(); q = &cell(*q)->cdr) {
    if (n == 3 || !cell(*q)->car.isNum()) return false;
    p[n++] = cell(*q)->car.num();
  }
  // A dotted end rules a point out, so (40 . 2.5) remains free to be a group pair.
  if (!q->nil() || n < 2) return false;
  *count = n;
  return true;
}

}  // namespace

// Turns a failed append into an exception, so callers write through the result without testing it.
resbuf* appendRb(KvRbAppender& out, int code) {
  resbuf* rb = out.add(code);
  if (!rb) throw std::bad_alloc();
  return rb;
}

// A pair whose car is a group code and whose cdr suits the code becomes one group-coded element.
bool groupToRbView(const Val& v, resbuf& rb) {
  if (!v.isCons()) return false;
  const Val& a = cell(v)->car;
  const Val& d = cell(v)->cdr;
  // restype has 16 bits, and codes from RTNONE up are type codes, not group codes.
  if (!a.isInt() || a.u.i < INT16_MIN || a.u.i >= RTNONE) return false;
  const int code = a.u.i;
  rb.restype = static_cast<int16_t>(code);
  int count;
  switch (kvutCodeKind(code)) {
    case KvRbKind::Real:
      if (!d.isNum()) return false;
      rb.resval.real = d.num();
      return true;
    case KvRbKind::Short:
      // A value that does not fit is refused, not cut down: 40000 is no value for a 16-bit group.
      if (!d.isInt() || d.u.i < INT16_MIN || d.u.i > INT16_MAX) return false;
      rb.resval.i16 = static_cast<int16_t>(d.u.i);
      return true;
    case KvRbKind::Long:
      if (!d.isInt()) return false;
      rb.resval.i32 = d.u.i;
      return true;
    case KvRbKind::Int64:
      // An integer of either width as it is; a real taken when it is whole.
      if (d.isInteger()) {
        rb.resval.i64 = d.wide();
        return true;
      }
      // 5.0 is taken and 5.5 refused. The bound keeps the cast defined, and it also stops
      // infinity, which equals its own truncation.
      if (!d.isReal() || d.u.r != std::trunc(d.u.r) || !(std::fabs(d.u.r) < 0x1p63)) return false;
      rb.resval.i64 = static_cast<int64_t>(d.u.r);
      return true;
    case KvRbKind::Text:
    case KvRbKind::Handle:
      if (!d.isStr()) return false;
      rb.resval.str = const_cast<char*>(str(d).c_str());
      return true;
    case KvRbKind::Name:
      if (d.tag != Tag::Ename && d.tag != Tag::Pickset) return false;
      rb.resval.name[0] = name(d)->n[0];
      rb.resval.name[1] = name(d)->n[1];
      return true;
    case KvRbKind::Point: return asPoint(d, rb.resval.point, &count);
    // Binary groups are refused here and go through binaryGroupToRb instead.
    default: return false;
  }
}

namespace {
bool hexToBytes(const std::string& hex, std::string& out) {
  // Two digits make a byte, and the byte count must fit the 16-bit length field.
  if (hex.size() % 2 || hex.size() / 2 > 32767) return false;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    int h = digit(hex[i]), l = digit(hex[i + 1]);
    if (h < 0 || l < 0) return false;
    // "1F" gives 1 * 16 + 15 = 31. Bytes are appended as they are decoded, so a bad digit later on
    // leaves the earlier ones in out.
    out += static_cast<char>(h * 16 + l);
  }
  return true;
}
}  // namespace

bool isBinaryGroupCode(int code) {
  // The range is tested first, so only possible group codes reach kvutCodeKind.
  return code >= INT16_MIN && code < RTNONE && kvutCodeKind(code) == KvRbKind::Binary;
}

bool binaryGroupBytes(const Val& v, std::string& bytes) {
  return v.isCons() && car(v).isInt() && isBinaryGroupCode(car(v).u.i) && cell(v)->cdr.isStr() &&
         hexToBytes(str(cell(v)->cdr), bytes);
}

bool binaryGroupToRb(const Val& v, KvRbAppender& out) {
  std::string bytes;
  // Decoding is finished before anything is appended, so a refused pair leaves the chain as it
  // was.
  if (!binaryGroupBytes(v, bytes)) return false;
  resbuf* rb = appendRb(out, car(v).u.i);
  rb->resval.bin.len = static_cast<int16_t>(bytes.size());
  // malloc(0) may return null, which would pass for a failure, so an empty value still asks for
  // one byte.
  rb->resval.bin.data = static_cast<char*>(std::malloc(bytes.size() ? bytes.size() : 1));
  if (!rb->resval.bin.data) throw std::bad_alloc();
  std::memcpy(rb->resval.bin.data, bytes.data(), bytes.size());
  return true;
}

bool groupToRb(const Val& v, KvRbAppender& out) {
  resbuf view{};
  if (!groupToRbView(v, view)) return false;
  resbuf* rb = appendRb(out, view.restype);
  rb->resval = view.resval;
  const KvRbKind kind = kvutCodeKind(view.restype);
  // The view only borrowed the text; the element in the chain needs its own copy.
  if (kind == KvRbKind::Text || kind == KvRbKind::Handle) rb->resval.str = dupText(str(cell(v)->cdr));
  return true;
}

// (-3 ("APP" (1000 . "x"))) becomes the elements -3, 1001 "APP" and 1000 "x". With strict set,
// binary groups are decoded from hex and an item that is no group raises an error; otherwise such
// an item goes out as a plain value.
bool xdataToRb(const Val& v, KvRbAppender& out, bool strict) {
  if (!v.isCons() || !cell(v)->car.isInt() || cell(v)->car.u.i != -3) return false;
  const Val& apps = cell(v)->cdr;
  // All applications are checked before the first append, so on false the caller can still convert
  // v another way.
  for (const Val* a = &apps; a->isCons(); a = &cell(*a)->cdr)
    if (!cell(*a)->car.isCons() || !car(cell(*a)->car).isStr()) return false;
  appendRb(out, -3);
  for (const Val* a = &apps; a->isCons(); a = &cell(*a)->cdr) {
    const Val& app = cell(*a)->car;
    char* s = dupText(str(car(app)));
    appendRb(out, 1001)->resval.str = s;
    for (const Val* q = &cell(app)->cdr; q->isCons(); q = &cell(*q)->cdr) {
      const Val& g = cell(*q)->car;
      if (groupToRb(g, out) || (strict && binaryGroupToRb(g, out))) continue;
      if (strict) lispError("bad DXF group: " + printed(g, true));
      valToRb(g, out);
    }
  }
  return true;
}

void valToRb(const Val& v, KvRbAppender& out) {
  switch (v.tag) {
    case Tag::Unbound:
    case Tag::Nil: appendRb(out, RTNIL); return;
    case Tag::Int:
      // 32767 goes as a short and 32768 as a long; parseOne turns both back into an integer.
      if (v.u.i >= INT16_MIN && v.u.i <= INT16_MAX) appendRb(out, RTSHORT)->resval.i16 = static_cast<int16_t>(v.u.i);
      else appendRb(out, RTLONG)->resval.i32 = v.u.i;
      return;
    case Tag::Real: appendRb(out, RTREAL)->resval.real = v.u.r; return;
    // No type code holds 64 bits: on its own (not as a group's value) it goes as the nearest real.
    case Tag::Int64: appendRb(out, RTREAL)->resval.real = v.num(); return;
    case Tag::Str: {
      char* s = dupText(str(v));
      appendRb(out, RTSTR)->resval.str = s;
      return;
    }
    case Tag::Sym:
      // T has a code of its own. Other symbols go as their name and so come back as strings.
      if (v.u.sym == S_T) {
        appendRb(out, RTT);
      } else {
        char* s = dupText(v.u.sym->name);
        appendRb(out, RTSTR)->resval.str = s;
      }
      return;
    case Tag::Ename:
    case Tag::Pickset: {
      resbuf* rb = appendRb(out, v.tag == Tag::Ename ? RTENAME : RTPICKS);
      rb->resval.name[0] = name(v)->n[0];
      rb->resval.name[1] = name(v)->n[1];
      return;
    }
    case Tag::Cons: {
      DepthGuard guard;
      double p[3];
      int count;
      // Points come first, so a list of 2 or 3 numbers comes back in reals: (1 2) returns as (1.0
      // 2.0).
      if (asPoint(v, p, &count)) {
        std::memcpy(appendRb(out, count == 2 ? RTPOINT : RT3DPOINT)->resval.point, p, sizeof p);
        return;
      }
      if (groupToRb(v, out)) return;
      appendRb(out, RTLB);
      const Val* q = &v;
      for (; q->isCons(); q = &cell(*q)->cdr)
        if (!xdataToRb(cell(*q)->car, out, false)) valToRb(cell(*q)->car, out);
      if (q->nil()) {
        appendRb(out, RTLE);
      } else {
        // The tail goes before the mark: (a . b) is list begin, a, b, dotted end, and parseList
        // takes the last element as the tail.
        valToRb(*q, out);
        appendRb(out, RTDOTE);
      }
      return;
    }
    case Tag::Subr:
    case Tag::USubr:
    case Tag::ExSubr:
    case Tag::File: break;
  }
  badArg("lselsetp", v);
}

namespace {

Val pointList(const double* p, int n) {
  ListBuilder b;
  for (int i = 0; i < n; ++i) b.add(Val::real(p[i]));
  return b.take();
}

std::string hexOf(const kv_binary& bin) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < bin.len; ++i) {
    // Without the unsigned type, a byte from 0x80 up could be negative and index outside the
    // digits.
    auto c = static_cast<unsigned char>(bin.data[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The value of a group-coded element (the cdr of its pair).
Val groupValue(const resbuf* rb) {
  switch (kvutCodeKind(rb->restype)) {
    case KvRbKind::Real: return Val::real(rb->resval.real);
    // A group point comes back with three numbers, whether or not it was given with a z.
    case KvRbKind::Point: return pointList(rb->resval.point, 3);
    case KvRbKind::Short: return Val::integer(rb->resval.i16);
    case KvRbKind::Long: return Val::integer(rb->resval.i32);
    case KvRbKind::Int64: return Val::integer64(rb->resval.i64);
    case KvRbKind::Text:
    case KvRbKind::Handle: return mkstr(rb->resval.str ? rb->resval.str : "");
    case KvRbKind::Name: return mkname(Tag::Ename, rb->resval.name);
    case KvRbKind::Binary: return rb->resval.bin.data ? mkstr(hexOf(rb->resval.bin)) : mkstr("");
    case KvRbKind::None: break;
  }
  return Val();
}

// p must not be null on entry; on return it stands after everything the element used up, nested
// content included.
Val parseOne(const resbuf*& p);

// After a -3 element: the extended data up to the end of the list, one sublist per application
// ("APP" (1000 . "text") ...), as scripts see it.
Val parseXdata(const resbuf*& p) {
  ListBuilder apps;
  ListBuilder app;
  bool open = false;
  // The end mark is left in place, because the enclosing parseList needs it to close its own list.
  while (p && p->restype != RTLE && p->restype != RTDOTE) {
    if (p->restype == 1001) {
      // A new application name closes the previous sublist, and the same builder then starts the
      // next one.
      if (open) apps.add(app.take());
      app.add(mkstr(p->resval.str ? p->resval.str : ""));
      open = true;
      p = p->next;
      continue;
    }
    // Parsed even when no application is open, since this is what moves the cursor; values before
    // the first name are dropped.
    Val v = parseOne(p);
    if (open) app.add(std::move(v));
  }
  if (open) apps.add(app.take());
  return cons(Val::integer(-3), apps.take());
}

// After a list begin: elements up to the list end (or the dotted end, whose last element is the
// tail). A chain that ends early closes the list.
Val parseList(const resbuf*& p) {
  DepthGuard guard;
  // Collected first, because only the end mark tells whether the last item is an element or the
  // tail.
  std::vector<Val> items;
  while (p) {
    if (p->restype == RTLE) {
      p = p->next;
      break;
    }
    if (p->restype == RTDOTE) {
      p = p->next;
      Val tail;
      if (!items.empty()) {
        tail = std::move(items.back());
        items.pop_back();
      }
      Val out = std::move(tail);
      // Built from the back, so each cons receives its finished rest: items a, b with tail c give
      // (b . c), then (a b . c).
      for (size_t i = items.size(); i-- > 0;) out = cons(std::move(items[i]), std::move(out));
      return out;
    }
    items.push_back(parseOne(p));
  }
  Val out;
  for (size_t i = items.size(); i-- > 0;) out = cons(std::move(items[i]), std::move(out));
  return out;
}

Val parseOne(const resbuf*& p) {
  const resbuf* rb = p;
  // Moved on before the dispatch: parseList and parseXdata start at the element after the opening
  // one.
  p = p->next;
  switch (rb->restype) {
    case RTLB: return parseList(p);
    case RTREAL:
    case RTANG:
    case RTORINT: return Val::real(rb->resval.real);
    case RTPOINT: return pointList(rb->resval.point, 2);
    case RT3DPOINT: return pointList(rb->resval.point, 3);
    case RTSHORT: return Val::integer(rb->resval.i16);
    case RTLONG: return Val::integer(rb->resval.i32);
    case RTSTR: return mkstr(rb->resval.str ? rb->resval.str : "");
    case RTENAME: return mkname(Tag::Ename, rb->resval.name);
    case RTPICKS: return mkname(Tag::Pickset, rb->resval.name);
    case RTT: return Val::symbol(S_T);
    case RTDXF0: return cons(Val::integer(0), mkstr(rb->resval.str ? rb->resval.str : ""));
    case RTNIL:
    case RTVOID:
    case RTNONE:
    case RTLE:
    case RTDOTE: return Val();
    default: break;
  }
  // Must precede the group test below, which -3 would also pass.
  if (rb->restype == -3) return parseXdata(p);
  if (rb->restype < RTNONE) {  // a group-coded element: (code . value)
    // A code that carries no value becomes the bare number instead of a pair.
    if (kvutCodeKind(rb->restype) == KvRbKind::None) return Val::integer(rb->restype);
    return cons(Val::integer(rb->restype), groupValue(rb));
  }
  return Val();
}

}  // namespace

Val rbToVal(const resbuf* rb) {
  if (!rb) return Val();
  const resbuf* p = rb;
  if (rb->restype == RTLB) return parseOne(p);
  // The copy is shallow and only read, so its text still belongs to the original element.
  resbuf copy = *rb;  // one element only: ignore the rest of the chain
  copy.next = nullptr;
  const resbuf* q = &copy;
  return parseOne(q);
}

Val rbChainToVal(const resbuf* rb, bool asList) {
  if (!rb) return Val();
  if (rb->restype == RTLB) {
    const resbuf* p = rb;
    Val one = parseOne(p);
    // A single framed list is the answer itself, even with asList. If more follows, this parse is
    // dropped and the loop below starts again from rb.
    if (!p) return one;  // exactly one framed list
  } else if (!asList && !rb->next) {
    return rbToVal(rb);
  }
  ListBuilder b;
  for (const resbuf* p = rb; p;) {
    if (p->restype == RTLE || p->restype == RTDOTE) {  // stray end: nothing to close
      p = p->next;
      continue;
    }
    b.add(parseOne(p));
  }
  return b.take();
}

namespace {

// One argument of a native call. A lone group pair such as (8 . "0") arrives framed, as a
// one-pair list: list begin, the group-coded element, list end; the argument fetch of the
// modules unwraps it like any list of pairs.
void argToRb(const Val& v, KvRbAppender& out) {
  double p[3];
  int count;
  if (v.isCons() && !asPoint(v, p, &count)) {
    // Built on the side, so when v is no group pair the list begin already added never reaches
    // out.
    KvRbChain framed;
    KvRbAppender in(framed);
    appendRb(in, RTLB);
    if (groupToRb(v, in)) {
      appendRb(in, RTLE);
      out.append(framed.release());
      return;
    }
  }
  valToRb(v, out);
}

}  // namespace

// The released chain belongs to the caller.
resbuf* valToResultChain(const Val& v) {
  KvRbChain head;
  KvRbAppender out(head);
  valToRb(v, out);
  return head.release();
}

namespace {

// The frame of a native call in force while the call runs, whatever happens.
class FrameScope {
 public:
  FrameScope(NativeFrame& f) : f_(f) {
    f_.outer = g_frame;
    g_frame = &f_;
  }
  // Runs on a normal end and on an exception alike, so g_frame never keeps pointing at a frame
  // that is gone.
  ~FrameScope() { g_frame = f_.outer; }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

 private:
  NativeFrame& f_;
};

}  // namespace

Val callNative(ExSubr* f, Val* args, int n) {
  Val keep(static_cast<Obj*>(f));  // the handler may undefine its own function
  NativeFrame frame;
  frame.code = f->code;
  KvRbAppender out(frame.args);
  // Done before the frame is in force and outside the try, so an argument that cannot be converted
  // raises its own error.
  for (int i = 0; i < n; ++i) argToRb(args[i], out);
  int status = RSERR;
  bool reached = true;
  {
    FrameScope scope(frame);
    try {
      // Tested first, so neither the handler nor the hook is called for an unloaded function.
      if (f->unloaded) {
        reached = false;
      } else if (f->handler) {
        status = f->handler();
      } else if (g_invokeHook) {
        status = g_invokeHook(f->module, f->code) == RTNORM ? RSRSLT : RSERR;
        reached = status == RSRSLT;
      } else {
        reached = false;
      }
    } catch (...) {
      status = RSERR;  // nothing a module throws goes further
    }
  }
  // A call that was not reached also has status RSERR, so this test must come before the next one.
  if (!reached) lispError("no function definition: " + f->name->name);
  if (status == RSERR) lispError("function failed: " + f->name->name);
  return std::move(frame.result);
}

}  // namespace kvlisp
