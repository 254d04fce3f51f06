// Result buffers: the host's linked, typed values. They carry script arguments and results,
// entity lists, extended data, system-variable values and selection filters everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

// An entity or selection-set name: two pointer-sized words. For entities the first word is the
// object's id (see KvDbObjectId), the second is unused; for selection sets the first word is the
// set's number in the current document.
typedef int64_t kds_name[2];
typedef double kds_point[3];

// Value type codes (codes below 5000 are drawing-data group codes).
enum : int16_t {
  RTNONE = 5000,     // none: ends a specification list
  RTREAL = 5001,
  RTPOINT = 5002,    // 2D point (still three doubles)
  RTSHORT = 5003,    // 16-bit integer
  RTANG = 5004,      // angle (real)
  RTSTR = 5005,
  RTENAME = 5006,
  RTPICKS = 5007,    // selection-set name
  RTORINT = 5008,    // orientation (real)
  RT3DPOINT = 5009,
  RTLONG = 5010,     // 32-bit integer
  RTVOID = 5014,
  RTLB = 5016,       // list begin
  RTLE = 5017,       // list end
  RTDOTE = 5018,     // dotted-pair end
  RTNIL = 5019,
  RTDXF0 = 5020,     // group code 0 when a list is built
  RTT = 5021,
};

// Host statuses.
enum : int {
  RTNORM = 5100,
  RTERROR = -5001,
  RTCAN = -5002,
  RTREJ = -5003,
  RTFAIL = -5004,
  RTKWORD = -5005,
  RTINPUTTRUNCATED = -5008,
  RTNONEFOUND = -5015,  // selection helpers: nothing found
};

struct kv_binary {
  int16_t len;
  char* data;
};

union kv_resval {
  double real;
  double point[3];
  int16_t i16;
  int32_t i32;
  int64_t i64;  // group codes 160-169
  char* str;
  int64_t name[2];
  kv_binary bin;
};

struct resbuf {
  resbuf* next;
  int16_t restype;
  kv_resval resval;
};

// The value kind a type or group code carries, as the host stores it.
enum class KvRbKind { None, Real, Point, Short, Long, Int64, Text, Name, Binary, Handle };

extern "C" {

// A new element of the given code with a zeroed value; null when memory runs out.
resbuf* kvutNewRb(int code);
// Releases a whole chain with the texts and binary chunks it owns; null is accepted.
int kvutRelRb(resbuf* rb);
// Builds a chain from (code, value) pairs ended by 0 or RTNONE. Values: RTSHORT and short group
// codes take an int, RTLONG/long codes an int32, 64-bit codes (160-169) an int64_t, reals and
// angles a double, points a const
// double*, texts a const char* (copied), names a const int64_t* (kds_name), binary chunks a
// const kv_binary*; RTLB, RTLE, RTDOTE, RTNIL, RTT, RTVOID take no value. RTDXF0 stands for
// group code 0. Null on an unknown code or when memory runs out.
resbuf* kvutBuildList(int code, ...);
// Host wildcard match (see wcmatch.cpp for the syntax). RTNORM on a match, RTERROR otherwise.
int kvutWcMatch(const char* string, const char* pattern);
// As kvutWcMatch, optionally ignoring case.
int kvutWcMatchEx(const char* string, const char* pattern, bool ignoreCase);
// Point at distance dist and angle ang (radians, XY plane) from pt; z of pt is kept.
int kvutPolar(const double* pt, double angle, double dist, double* result);
// Angle of the direction pt1 -> pt2 in the XY plane, 0 to 2 pi.
double kvutAngle(const double* pt1, const double* pt2);
// Distance of two points (3D).
double kvutDistance(const double* pt1, const double* pt2);
// printf to the host's command line (standard output, recorded for tests).
int kvutPrintf(const char* format, ...);

}  // extern "C"

// The kind of value a code carries (type codes and group codes alike).
KvRbKind kvutCodeKind(int code);
// A deep copy of one element (link not copied); null when memory runs out.
resbuf* kvutCopyRb(const resbuf* rb);
// A deep copy of a whole chain; null when memory runs out (never a partial chain).
resbuf* kvutCopyChain(const resbuf* rb);
// Cuts the elements from *link up to, not including, stop out of their chain and releases them;
// *link holds stop afterwards. stop must follow *link in the chain (null: to the end).
void kvutDropRbs(resbuf** link, const resbuf* stop);

// Owns a result-buffer chain and releases it with kvutRelRb when it goes, on every path out.
// Movable, not copyable: get() lends the chain, release() hands it to a new owner (a caller, a
// function whose contract takes it, another KvRbChain).
class KvRbChain {
 public:
  KvRbChain() noexcept = default;
  explicit KvRbChain(resbuf* head) noexcept : m_head(head) {}
  KvRbChain(KvRbChain&& other) noexcept : m_head(other.release()) {}
  KvRbChain& operator=(KvRbChain&& other) noexcept {
    reset(other.release());
    return *this;
  }
  KvRbChain(const KvRbChain&) = delete;
  KvRbChain& operator=(const KvRbChain&) = delete;
  ~KvRbChain() { kvutRelRb(m_head); }

  resbuf* get() const noexcept { return m_head; }
  resbuf* operator->() const noexcept { return m_head; }
  explicit operator bool() const noexcept { return m_head != nullptr; }
  friend bool operator==(const KvRbChain& chain, std::nullptr_t) noexcept { return chain.m_head == nullptr; }
  // Gives the chain up without releasing it; the owner is empty afterwards.
  resbuf* release() noexcept {
    resbuf* head = m_head;
    m_head = nullptr;
    return head;
  }
  // Releases the chain held and holds the given one.
  void reset(resbuf* head = nullptr) noexcept {
    if (head == m_head) return;
    kvutRelRb(m_head);
    m_head = head;
  }
  // For a function that hands out a chain through a resbuf** parameter: releases the chain held
  // and lends the slot, so that what the function puts there is owned.
  resbuf** out() noexcept {
    reset();
    return &m_head;
  }
  // For a function that edits the chain in place through a resbuf** parameter (its first
  // element may change): lends the slot with the chain in it.
  resbuf** inout() noexcept { return &m_head; }

 private:
  friend class KvRbAppender;
  resbuf* m_head = nullptr;
};

// Puts a chain (taken over) in front of an owned one; false for null, e.g. a failed
// kvutBuildList.
inline bool kvutPrependRb(KvRbChain& chain, resbuf* front) noexcept {
  if (!front) return false;
  resbuf* last = front;
  while (last->next) last = last->next;
  last->next = chain.release();
  chain.reset(front);
  return true;
}

// Appends to a chain at its tail without walking it again: the end is found once, when the
// appender is made, and each append walks only what it adds. Appended elements belong to the
// chain; the chain must stay where it is meanwhile.
class KvRbAppender {
 public:
  // Appends to an owned chain.
  explicit KvRbAppender(KvRbChain& chain) noexcept : KvRbAppender(chain.m_head) {}
  // Appends to a chain whose first element the variable holds (null: an empty chain), for a
  // chain that a caller's slot or a structure owns.
  explicit KvRbAppender(resbuf*& head) noexcept : m_tail(&head) {
    while (*m_tail) m_tail = &(*m_tail)->next;
  }
  KvRbAppender(const KvRbAppender&) = delete;
  KvRbAppender& operator=(const KvRbAppender&) = delete;

  // Links a chain (it becomes part of this one) and moves on to its last element. Returns its
  // first element; null for null, e.g. a failed kvutBuildList, which the caller checks (or
  // reads later from failed()).
  resbuf* append(resbuf* chain) noexcept {
    if (!chain) {
      m_failed = true;
      return nullptr;
    }
    *m_tail = chain;
    while (*m_tail) m_tail = &(*m_tail)->next;
    return chain;
  }
  // Appends a new element of the code with a zeroed value; null when memory runs out.
  resbuf* add(int code) noexcept { return append(kvutNewRb(code)); }
  // Whether an append was given null: a chain built in many steps is checked once, at its end.
  bool failed() const noexcept { return m_failed; }

 private:
  resbuf** m_tail;  // the link that the next element goes into
  bool m_failed = false;
};
