// Heap sort, binary search and the chain sorts (the script functions: sort_script.cpp).
#include "korvm/base/sort.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "korvm/base/rb_list.h"
#include "korvm/base/resource_text.h"
#include "mavren/mvl_output.h"

namespace {

// 4 bytes at a time, then 2 once, then the last byte. Kept inline for the sort's inner loop.
inline void swapBytes(void* a, void* b, int length) {
  unsigned char* p = static_cast<unsigned char*>(a);
  unsigned char* q = static_cast<unsigned char*>(b);
  // Copying through memcpy lets records start at any address. A length of 7 takes one round of 4,
  // then 2, then 1.
  for (; length >= 4; length -= 4, p += 4, q += 4) {
    uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, q, 4);
    std::memcpy(p, &y, 4);
    std::memcpy(q, &x, 4);
  }
  if (length >= 2) {
    uint16_t x, y;
    std::memcpy(&x, p, 2);
    std::memcpy(&y, q, 2);
    std::memcpy(p, &y, 2);
    std::memcpy(q, &x, 2);
    length -= 2;
    p += 2;
    q += 2;
  }
  if (length >= 1) std::swap(*p, *q);
}

// Sift-down of index a within n records. The right child is only a candidate when it is
// greater than the parent; the left child then wins when it is greater than the candidate.
// This exact rule decides where equal records end up.
void siftDown(unsigned char* base, size_t a, size_t n, size_t size, MvlCompareFn compare) {
  // The children of a are 2a+1 and 2a+2. The loop ends when a has no child below n, or earlier
  // when neither child is greater.
  for (size_t left = 2 * a + 1; left < n; left = 2 * a + 1) {
    size_t right = left + 1;
    size_t candidate = a;
    // With parent 1 and both children 3, the right child moves up, because the left one is not
    // greater than it.
    if (right < n && compare(base + right * size, base + a * size) > 0) candidate = right;
    if (compare(base + left * size, base + candidate * size) > 0) candidate = left;
    if (candidate == a) return;
    swapBytes(base + a * size, base + candidate * size, static_cast<int>(size));
    a = candidate;
  }
}

bool isPointNode(const resbuf* rb) { return rb && kvutCodeKind(rb->restype) == KvRbKind::Point; }

// --- Key table of the point sort -------------------------------------------------------------------

struct PointKey {
  char what;  // 'x', 'y', 'z' or 'd'
  // 1 sorts ascending, -1 descending.
  int direction;
};

// A comparator receives only two records, so the keys reach it through this shared table. Only one
// point sort using it can therefore run at a time.
std::vector<PointKey>& pointKeys() {
  static std::vector<PointKey> keys;
  return keys;
}

char keyOf(char c) {
  switch (c) {
    case 'x': case 'X': return 'x';
    case 'y': case 'Y': return 'y';
    case 'z': case 'Z': return 'z';
    case 'd': case 'D': return 'd';
    default: return 0;
  }
}

// Builds the key table; false (and an empty table) for a text without keys or with anything
// after its last key.
bool buildPointKeys(const char* text) {
  std::vector<PointKey>& keys = pointKeys();
  keys.clear();
  if (!text) return false;
  int direction = 1;
  size_t afterLast = 0;
  for (size_t i = 0; text[i]; ++i) {
    char c = text[i];
    if (c == '+') {
      direction = 1;
    } else if (c == '-') {
      direction = -1;
    } else if (char what = keyOf(c)) {
      keys.push_back({what, direction});
      // A sign holds for one key only: "-xy" sorts x descending and y ascending. Other characters
      // between keys are skipped and leave a pending sign in force.
      direction = 1;
      afterLast = i + 1;
    }
  }
  // The text has to end right after its last key: "x y" is accepted, "xy " and "xy-" are not.
  if (keys.empty() || text[afterLast] != '\0') {
    keys.clear();
    return false;
  }
  return true;
}

double keyValue(const MvlPointSortRecord* r, char what) {
  switch (what) {
    case 'x': return r->node->resval.point[0];
    case 'y': return r->node->resval.point[1];
    case 'z': return r->node->resval.point[2];
    default: return r->distance;
  }
}

}  // namespace

// --- Exported functions ----------------------------------------------------------------------------------

extern "C" {

// Searches ascending records and answers with a position counted from 1, or, when the key is
// absent, with minus the number of records below it. For 10, 20, 30 the key 20 gives 2, 25 gives
// -2, 35 gives -3 and 5 gives 0. An empty table or unusable arguments give 0 too. Among equal
// records it may answer with a position other than the first.
int mvl_binsearch(const void* key, const void* base, int count, int size, MvlCompareFn compare) {
  if (count <= 0 || !base || size <= 0 || !compare) return 0;
  const unsigned char* b = static_cast<const unsigned char*>(base);
  auto at = [&](int i) { return b + static_cast<size_t>(i) * static_cast<size_t>(size); };
  // Only the sign of an answer counts, so a comparator answering other magnitudes still finds.
  int r = mvl_sign(compare(key, at(0)));
  if (r < 0) return 0;
  if (r == 0) return 1;
  r = mvl_sign(compare(key, at(count - 1)));
  if (r > 0) return -count;
  if (r == 0) return count;
  int lo = 0, hi = count - 1;
  // Record lo is below the key and record hi above it; the tests of both ends established this.
  // When the two are neighbours, the key belongs between them.
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    r = mvl_sign(compare(key, at(mid)));
    if (r == 0) return mid + 1;
    if (r > 0) lo = mid;
    else hi = mid;
  }
  return -(lo + 1);
}

void mvl_memswap(void* a, void* b, int length) { swapBytes(a, b, length); }

void mvl_heapsort(void* base, int count, int size, MvlCompareFn compare) {
  if (count < 2 || !base || size <= 0 || !compare) return;
  unsigned char* b = static_cast<unsigned char*>(base);
  size_t n = static_cast<size_t>(count), s = static_cast<size_t>(size);
  // Builds the heap from the last parent down to the root. For 5 records i takes the values 1 and
  // 0. Because i is unsigned, it is tested before it is decremented; the guard for count keeps n -
  // 2 from wrapping.
  for (size_t i = (n - 2) / 2 + 1; i-- > 0;) siftDown(b, i, n, s, compare);
  // The root is the greatest of the remaining records. It moves to the end, and the heap shrinks
  // to the m records before it, which leaves the array ascending. Equal records may change their
  // order.
  for (size_t m = n - 1; m >= 1; --m) {
    swapBytes(b, b + m * s, size);
    siftDown(b, 0, m, s, compare);
  }
}

// Sorts the first count nodes by relinking them, so no node is copied or freed. The comparator
// receives pointers to the array's node pointers, not the nodes themselves. 0 means that memory
// ran out, with the chain unchanged.
int mvl_sort(resbuf** head, int count, MvlCompareFn compare) {
  if (!head || !*head || count < 2 || !compare) return 1;
  int n = 0;
  resbuf* rest = *head;
  for (; rest && n < count; rest = rest->next) ++n;
  if (n < 2) return 1;
  auto** nodes = static_cast<resbuf**>(std::malloc(static_cast<size_t>(n) * sizeof(resbuf*)));
  if (!nodes) return 0;
  resbuf* p = *head;
  for (int i = 0; i < n; ++i, p = p->next) nodes[i] = p;
  mvl_heapsort(nodes, n, sizeof(resbuf*), compare);
  for (int i = 0; i + 1 < n; ++i) nodes[i]->next = nodes[i + 1];
  // The part beyond count is hung on again: C, A, B, Z with count 3 becomes A, B, C, Z.
  nodes[n - 1]->next = rest;
  *head = nodes[0];
  std::free(nodes);
  return 1;
}

int mvl_psort(resbuf** head, int count, const resbuf* keys, const resbuf* reference, MvlCompareFn compare) {
  if (!head) return 0;
  int n = 0;
  resbuf* rest = *head;
  for (; rest && n < count; rest = rest->next) ++n;
  // Fewer than two nodes count as sorted before the keys are even looked at.
  if (n < 2) return 1;
  const char* text = keys && keys->restype == RTSTR ? keys->resval.str : nullptr;
  if (!text || !compare) return 0;
  // A distance key needs a reference point to measure from.
  if (!reference && std::strpbrk(text, "dD")) return 0;
  if (reference && !isPointNode(reference)) return 0;
  auto* records = static_cast<MvlPointSortRecord*>(std::malloc(static_cast<size_t>(n) * sizeof(MvlPointSortRecord)));
  if (!records) return 0;
  resbuf* p = *head;
  bool points = true;
  for (int i = 0; i < n; ++i, p = p->next) {
    // Once a node is no point, this stays false: no further distance is taken, and the chain is
    // left in its old order.
    points = points && isPointNode(p);
    records[i].node = p;
    records[i].distance = points && reference ? kvutDistance(p->resval.point, reference->resval.point) : 0.0;
  }
  int result = 0;
  // A null first argument makes the comparator load the keys, which has to happen before the first
  // comparison. A zero answer means unusable keys, and nothing is sorted.
  if (points && compare(nullptr, keys)) {
    mvl_heapsort(records, n, sizeof(MvlPointSortRecord), compare);
    for (int i = 0; i + 1 < n; ++i) records[i].node->next = records[i + 1].node;
    records[n - 1].node->next = rest;
    *head = records[0].node;
    result = 1;
  }
  // Clears the comparator's keys, also when the sort did not take place.
  compare(nullptr, nullptr);
  std::free(records);
  return result;
}

// Works in three ways: two nulls empty the key table, a null first argument loads it from the text
// in the second, and two records are compared by it.
int mvl_psort_compare(const void* first, const void* second) {
  if (!first) {
    if (!second) {
      pointKeys().clear();
      return 1;
    }
    const resbuf* keys = static_cast<const resbuf*>(second);
    // Filling the table can throw, and the exception is turned into a 0 here so that it does not
    // leave a function with C linkage.
    try {
      return keys->restype == RTSTR && buildPointKeys(keys->resval.str) ? 1 : 0;
    } catch (...) {  // no memory for the table
      pointKeys().clear();
      return 0;
    }
  }
  if (!second) return 0;
  const auto* a = static_cast<const MvlPointSortRecord*>(first);
  const auto* b = static_cast<const MvlPointSortRecord*>(second);
  for (const PointKey& k : pointKeys()) {
    // The first key in which the records differ decides; later keys only break ties.
    int r = mvl_compare_values(keyValue(a, k.what), keyValue(b, k.what));
    if (r != 0) return k.direction < 0 ? -r : r;
  }
  return 0;
}

}  // extern "C"
