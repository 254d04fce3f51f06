// Result-buffer utilities of the host: allocation, release, list building, copies, the small
// 2D helpers and printing to the command line. The wildcard matcher lives in wcmatch.cpp.
#include "korvane/db/resbuf.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "korvane/rx/host_output.h"

// Builds, copies, cuts and releases chains of typed values, and adds a few point helpers and a
// printf. The kind looked up from an element's code tells which member of its value is in use;
// building, copying and releasing branch on it and have to agree. Text, Handle and Binary values
// own a malloc block that is released with free, so a value stored by hand must come from malloc
// too. A chain being built sits in a KvRbChain, which releases it if a step fails; on success the
// caller takes it over and ends it with kvutRelRb.
static constexpr KvRbKind kindOfCode(int code) {
  switch (code) {
    case RTREAL: case RTANG: case RTORINT: return KvRbKind::Real;
    case RTPOINT: case RT3DPOINT: return KvRbKind::Point;
    case RTSHORT: return KvRbKind::Short;
    case RTLONG: return KvRbKind::Long;
    case RTSTR: case RTDXF0: return KvRbKind::Text;
    case RTENAME: case RTPICKS: return KvRbKind::Name;
    default: break;
  }
  // The type codes not listed above, such as RTLB or RTNIL, carry no value.
  if (code >= 5000) return KvRbKind::None;
  // Drawing-data group codes.
  if (code == -4) return KvRbKind::Text;  // selection-filter operator ("<AND" ...)
  // The -4 and -3 tests must stay ahead of the next range, which would otherwise make names of
  // them.
  if (code == -3) return KvRbKind::None;  // extended-data marker
  if (code >= -5 && code <= -1) return KvRbKind::Name;
  if (code < -5) return KvRbKind::None;
  // Tested before the 0 to 9 range, which would class 5 as plain text.
  if (code == 5 || code == 105) return KvRbKind::Handle;
  if (code >= 0 && code <= 9) return KvRbKind::Text;
  if (code >= 10 && code <= 17) return KvRbKind::Point;
  if (code >= 18 && code <= 59) return KvRbKind::Real;
  if (code >= 60 && code <= 79) return KvRbKind::Short;
  if (code >= 90 && code <= 99) return KvRbKind::Long;
  if (code == 100 || code == 101 || code == 102) return KvRbKind::Text;
  if (code >= 110 && code <= 112) return KvRbKind::Point;
  if (code >= 113 && code <= 149) return KvRbKind::Real;
  if (code >= 160 && code <= 169) return KvRbKind::Int64;
  if (code >= 170 && code <= 179) return KvRbKind::Short;
  if (code >= 210 && code <= 219) return KvRbKind::Point;
  if (code >= 220 && code <= 239) return KvRbKind::Real;
  if (code >= 270 && code <= 299) return KvRbKind::Short;
  if (code >= 300 && code <= 309) return KvRbKind::Text;
  if (code >= 310 && code <= 319) return KvRbKind::Binary;
  if (code >= 320 && code <= 329) return KvRbKind::Handle;
  if (code >= 330 && code <= 369) return KvRbKind::Name;
  if (code >= 370 && code <= 389) return KvRbKind::Short;
  if (code >= 390 && code <= 399) return KvRbKind::Handle;
  if (code >= 400 && code <= 409) return KvRbKind::Short;
  if (code >= 410 && code <= 419) return KvRbKind::Text;
  if (code >= 420 && code <= 429) return KvRbKind::Long;
  if (code >= 430 && code <= 439) return KvRbKind::Text;
  if (code >= 440 && code <= 459) return KvRbKind::Long;
  if (code >= 460 && code <= 469) return KvRbKind::Real;
  if (code >= 470 && code <= 479) return KvRbKind::Text;
  if (code >= 480 && code <= 481) return KvRbKind::Handle;
  if (code == 999) return KvRbKind::Text;
  if (code >= 1000 && code <= 1003) return KvRbKind::Text;
  if (code == 1004) return KvRbKind::Binary;
  if (code == 1005) return KvRbKind::Handle;
  if (code >= 1006 && code <= 1009) return KvRbKind::Text;
  if (code >= 1010 && code <= 1039) return KvRbKind::Point;
  if (code >= 1040 && code <= 1059) return KvRbKind::Real;
  if (code >= 1060 && code <= 1070) return KvRbKind::Short;
  if (code == 1071) return KvRbKind::Long;
  // Codes in the gaps between the ranges, such as 80 or 103, end here, and kvutBuildList refuses
  // them.
  return KvRbKind::None;
}

// Every group read or written asks for its kind: the drawing-data codes are looked up.
KvRbKind kvutCodeKind(int code) {
  // Filled at compile time. Codes are shifted by 5 to make an index: -5 sits at 0, code 0 at 5 and
  // 1071 at 1076, which gives the 1071 + 6 entries.
  static constexpr auto kKinds = [] {
    std::array<KvRbKind, 1071 + 6> t{};
    for (int c = -5; c <= 1071; ++c) t[static_cast<size_t>(c + 5)] = kindOfCode(c);
    return t;
  }();
  if (code >= -5 && code <= 1071) return kKinds[static_cast<size_t>(code + 5)];
  return kindOfCode(code);
}

static char* dupText(const char* s) {
  // Null comes back both for a null source and when memory runs out, so callers rule out the first
  // before they read null as a failure.
  if (!s) return nullptr;
  size_t n = std::strlen(s) + 1;
  char* d = static_cast<char*>(std::malloc(n));
  if (d) std::memcpy(d, s, n);
  return d;
}

// malloc and a clear rather than calloc: the allocator's per-thread cache serves small blocks
// to malloc only, and chains are made and released an element at a time. The empty statement
// keeps the compiler from joining the two back into calloc.
extern "C" resbuf* kvutNewRb(int code) {
  resbuf* rb = static_cast<resbuf*>(std::malloc(sizeof(resbuf)));
  if (!rb) return nullptr;
  asm("" : "+r"(rb));
  // The zeroed value lets an element be released before its value is set: free accepts the null
  // pointer it finds.
  std::memset(rb, 0, sizeof(resbuf));
  rb->restype = static_cast<int16_t>(code);
  return rb;
}

static void releaseValue(resbuf* rb) {
  // Goes by the element's present code, so changing restype on an element that holds a text or a
  // chunk would leak the block or free something that is not one.
  KvRbKind k = kvutCodeKind(rb->restype);
  if (k == KvRbKind::Text || k == KvRbKind::Handle) std::free(rb->resval.str);
  else if (k == KvRbKind::Binary) std::free(rb->resval.bin.data);
}

extern "C" int kvutRelRb(resbuf* rb) {
  while (rb) {
    // Read before the element is freed, as the link goes with it.
    resbuf* next = rb->next;
    releaseValue(rb);
    std::free(rb);
    rb = next;
  }
  return RTNORM;
}

// Fills one element's value from the argument list; false for an unknown code.
static bool takeValue(resbuf* rb, int code, va_list* ap) {
  // The argument list comes by pointer so that each va_arg here also moves the caller's position
  // on to the next code.
  switch (kvutCodeKind(code)) {
    case KvRbKind::Real: rb->resval.real = va_arg(*ap, double); return true;
    case KvRbKind::Point: {
      const double* p = va_arg(*ap, const double*);
      // Three doubles are read even for RTPOINT, so a 2D point needs a third one behind it. A null
      // pointer leaves the point at zero.
      if (p) { rb->resval.point[0] = p[0]; rb->resval.point[1] = p[1]; rb->resval.point[2] = p[2]; }
      return true;
    }
    // A short is promoted to int when passed through the ellipsis, so it is read as int and then
    // narrowed: 70000 is stored as 4464.
    case KvRbKind::Short: rb->resval.i16 = static_cast<int16_t>(va_arg(*ap, int)); return true;
    case KvRbKind::Long: rb->resval.i32 = static_cast<int32_t>(va_arg(*ap, int)); return true;
    case KvRbKind::Int64: rb->resval.i64 = va_arg(*ap, int64_t); return true;
    case KvRbKind::Text:
    case KvRbKind::Handle: {
      const char* s = va_arg(*ap, const char*);
      // A null text is stored as an empty one, so a null result here can mean nothing but lack of
      // memory.
      rb->resval.str = dupText(s ? s : "");
      return rb->resval.str != nullptr;
    }
    case KvRbKind::Name: {
      const int64_t* n = va_arg(*ap, const int64_t*);
      if (n) { rb->resval.name[0] = n[0]; rb->resval.name[1] = n[1]; }
      return true;
    }
    case KvRbKind::Binary: {
      const kv_binary* b = va_arg(*ap, const kv_binary*);
      // A null or empty chunk is accepted and leaves the zeroed value, with no data and length 0.
      if (b && b->len > 0) {
        rb->resval.bin.data = static_cast<char*>(std::malloc(b->len));
        if (!rb->resval.bin.data) return false;
        std::memcpy(rb->resval.bin.data, b->data, b->len);
        rb->resval.bin.len = b->len;
      }
      return true;
    }
    case KvRbKind::None:
      // No value is read for these; a code outside this list is unknown and stops the build.
      switch (code) {
        case RTLB: case RTLE: case RTDOTE: case RTNIL: case RTT: case RTVOID: case -3:
          return true;
        default: return false;
      }
  }
  return false;
}

extern "C" resbuf* kvutBuildList(int code, ...) {
  va_list ap;
  va_start(ap, code);
  KvRbChain head;
  KvRbAppender out(head);
  while (code != 0 && code != RTNONE) {
    // RTDXF0 stands for group code 0 inside lists.
    resbuf* rb = out.add(code == RTDXF0 ? 0 : code);
    // The element is already linked when its value is read, so on failure head releases it with
    // the rest.
    if (!rb || !takeValue(rb, code, &ap)) {
      va_end(ap);
      return nullptr;
    }
    code = va_arg(ap, int);
  }
  va_end(ap);
  return head.release();
}

resbuf* kvutCopyRb(const resbuf* src) {
  if (!src) return nullptr;
  resbuf* rb = kvutNewRb(src->restype);
  if (!rb) return nullptr;
  // Copies the whole union, which settles the plain kinds. For texts, handles and chunks the
  // pointer still belongs to src until it is replaced below.
  rb->resval = src->resval;
  KvRbKind k = kvutCodeKind(src->restype);
  if ((k == KvRbKind::Text || k == KvRbKind::Handle) && src->resval.str) {
    rb->resval.str = dupText(src->resval.str);
    if (!rb->resval.str) { std::free(rb); return nullptr; }
  } else if (k == KvRbKind::Binary && src->resval.bin.data && src->resval.bin.len > 0) {
    rb->resval.bin.data = static_cast<char*>(std::malloc(src->resval.bin.len));
    if (!rb->resval.bin.data) { std::free(rb); return nullptr; }
    std::memcpy(rb->resval.bin.data, src->resval.bin.data, src->resval.bin.len);
  } else if (k == KvRbKind::Binary) {
    // Without this, a chunk with data but no positive length would be shared, and releasing both
    // elements would free it twice.
    rb->resval.bin.data = nullptr;
  }
  return rb;
}

resbuf* kvutCopyChain(const resbuf* src) {
  KvRbChain head;
  KvRbAppender out(head);
  // If one copy fails, head releases those made so far. An empty source also gives null, so a
  // caller that must tell the two apart checks src first.
  for (; src; src = src->next)
    if (!out.append(kvutCopyRb(src))) return nullptr;
  return head.release();
}

void kvutDropRbs(resbuf** link, const resbuf* stop) {
  resbuf* run = *link;
  // Nothing to cut; this also covers an empty chain with a null stop, which the walk below could
  // not handle.
  if (run == stop) return;
  resbuf* last = run;
  while (last->next != stop) last = last->next;
  *link = last->next;
  // The run is cut off before its release, or kvutRelRb would go on into stop and what follows.
  // From A, B, C, D with link at A's next and stop at D, B and C go and A leads to D.
  last->next = nullptr;
  kvutRelRb(run);
}

extern "C" int kvutPolar(const double* pt, double angle, double dist, double* result) {
  // Both coordinates are computed before any is written, so result may be the same array as pt.
  double x = pt[0] + dist * std::cos(angle);
  double y = pt[1] + dist * std::sin(angle);
  result[0] = x;
  result[1] = y;
  result[2] = pt[2];
  return RTNORM;
}

extern "C" double kvutAngle(const double* p1, const double* p2) {
  double a = std::atan2(p2[1] - p1[1], p2[0] - p1[0]);
  // atan2 answers from -pi to pi, so the lower half is moved up a turn: straight down is -pi/2 and
  // becomes 3 pi/2. Equal points give 0.
  if (a < 0) a += 2 * M_PI;
  return a;
}

extern "C" double kvutDistance(const double* p1, const double* p2) {
  double dx = p2[0] - p1[0], dy = p2[1] - p1[1], dz = p2[2] - p1[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

extern "C" int kvutPrintf(const char* format, ...) {
  if (!format) return 0;
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  va_copy(ap2, ap);
  // The first pass just measures, and it uses up ap, so the second needs its own copy. For "abc" n
  // is 3 and the buffer takes 4 with the terminator.
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  // A formatting error prints nothing and answers 0, the same as an empty text.
  if (n < 0) { va_end(ap2); return 0; }
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, ap2);
  va_end(ap2);
  kvhostWrite(buf.data());
  return n;
}
