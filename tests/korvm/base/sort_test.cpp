// Heap sort, binary search and the chain sorts.
#include "korvm/base/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chain_test_util.h"

namespace {

// A record with a sort key and a tag that tells equal keys apart.
struct Rec {
  // With distinct keys the tag has no effect. It shows in which order equal keys left the heap.
  int key;
  char tag;
};

// Compares rather than subtracts, so no pair of keys can overflow. Equal keys must answer 0, since
// the expected tag orders rest on ties not counting as greater.
int byKey(const void* a, const void* b) {
  int x = static_cast<const Rec*>(a)->key, y = static_cast<const Rec*>(b)->key;
  return x > y ? 1 : (x < y ? -1 : 0);
}

std::string tagsOf(const std::vector<Rec>& recs) {
  std::string s;
  for (const Rec& r : recs) s += r.tag;
  return s;
}

// Records need not be aligned (7-byte records are not): the key is copied out.
int compareInt(const void* a, const void* b) {
  int x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x > y ? 1 : (x < y ? -1 : 0);
}

}  // namespace

TEST(HeapSort, EqualRecordsComeOutByTheSiftRule) {
  // The right child only counts when greater than its parent, and the left child only takes
  // over when greater than that candidate: these orders of equal keys follow from it.
  struct Case {
    std::vector<Rec> in;
    const char* tags;
  };
  // First case traced: b and c are not greater than a, so nothing sifts. The root a changes places
  // with the last record, giving c b a; b is not greater than c, so c and b change places, giving
  // b c a.
  const Case cases[] = {
      {{{1, 'a'}, {1, 'b'}, {1, 'c'}}, "bca"},
      {{{1, 'a'}, {2, 'x'}, {1, 'b'}}, "abx"},
      {{{1, 'a'}, {1, 'b'}, {2, 'x'}}, "bax"},
      {{{1, 'x'}, {5, 'a'}, {5, 'b'}}, "xab"},
      {{{7, 'a'}, {7, 'b'}}, "ba"},
      {{{3, 'c'}, {2, 'b'}, {1, 'a'}, {2, 'd'}, {3, 'e'}}, "abdec"},
  };
  for (const Case& c : cases) {
    std::vector<Rec> v = c.in;
    mvl_heapsort(v.data(), static_cast<int>(v.size()), sizeof(Rec), byKey);
    EXPECT_EQ(tagsOf(v), c.tags);
  }
  std::vector<Rec> one = {{4, 'q'}};
  mvl_heapsort(one.data(), 1, sizeof(Rec), byKey);
  // A count of 0 must return before the null base is touched.
  mvl_heapsort(nullptr, 0, sizeof(Rec), byKey);
  EXPECT_EQ(tagsOf(one), "q");
}

TEST(HeapSort, SortsRecordsOfAnySize) {
  // Records of 7 bytes exercise every width of the byte swap; 3000 of them the deeper heap.
  std::mt19937 gen(7);
  // Only 501 different keys for 3000 records, so duplicates are certain.
  std::uniform_int_distribution<int> dist(0, 500);
  const int n = 3000, size = 7;
  std::vector<unsigned char> bytes(n * size);
  std::vector<int> keys(n);
  for (int i = 0; i < n; ++i) {
    keys[i] = dist(gen);
    std::memcpy(&bytes[i * size], &keys[i], sizeof(int));
    // The three trailing bytes are computed from the key, so a record whose bytes were not moved
    // together shows up in the checks below.
    bytes[i * size + 4] = static_cast<unsigned char>(keys[i] % 251);
    bytes[i * size + 5] = static_cast<unsigned char>(keys[i] % 13);
    bytes[i * size + 6] = static_cast<unsigned char>(keys[i] % 7);
  }
  mvl_heapsort(bytes.data(), n, size, compareInt);
  // The sorted keys are the reference. Records with equal keys are equal in all 7 bytes, so the
  // order among them cannot matter here.
  std::sort(keys.begin(), keys.end());
  for (int i = 0; i < n; ++i) {
    int k;
    std::memcpy(&k, &bytes[i * size], sizeof(int));
    ASSERT_EQ(k, keys[i]) << i;
    ASSERT_EQ(bytes[i * size + 4], k % 251);
    ASSERT_EQ(bytes[i * size + 5], k % 13);
    ASSERT_EQ(bytes[i * size + 6], k % 7);
  }
}

TEST(HeapSort, MemswapExchangesEveryLength) {
  // Lengths stop at 11 in buffers of 12, so at least one byte past the end is there to prove that
  // the swap stops in time.
  for (int len = 0; len <= 11; ++len) {
    unsigned char a[12], b[12];
    for (int i = 0; i < 12; ++i) {
      a[i] = static_cast<unsigned char>(i);
      // The values 100 to 111 never occur in a, so each byte tells which buffer it came from.
      b[i] = static_cast<unsigned char>(100 + i);
    }
    mvl_memswap(a, b, len);
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(a[i], i < len ? 100 + i : i) << len;
      EXPECT_EQ(b[i], i < len ? i : 100 + i) << len;
    }
  }
}

TEST(BinSearch, AnswersPlaceOrInsertionPoint) {
  const int sorted[] = {1, 3, 5, 7};
  // Pairs of key and answer. A key found gives its place counted from 1; a missing one gives minus
  // the number of smaller elements, so 4 answers -2 because 1 and 3 lie below it. 0 means before
  // everything.
  const int expected[][2] = {{0, 0}, {1, 1}, {2, -1}, {3, 2}, {4, -2}, {5, 3}, {6, -3}, {7, 4}, {8, -4}};
  for (const auto& e : expected) EXPECT_EQ(mvl_binsearch(&e[0], sorted, 4, sizeof(int), compareInt), e[1]) << e[0];
  const int single[] = {5};
  EXPECT_EQ(mvl_binsearch(&sorted[0], single, 1, sizeof(int), compareInt), 0);
  EXPECT_EQ(mvl_binsearch(&single[0], single, 1, sizeof(int), compareInt), 1);
  EXPECT_EQ(mvl_binsearch(&sorted[3], single, 1, sizeof(int), compareInt), -1);
  // With a count of 0 the answer is 0, although the key equals the first element in memory.
  EXPECT_EQ(mvl_binsearch(&sorted[0], sorted, 0, sizeof(int), compareInt), 0);
  // A comparator answering other magnitudes than 1 is read by its sign.
  auto wide = [](const void* a, const void* b) { return 10 * compareInt(a, b); };
  EXPECT_EQ(mvl_binsearch(&sorted[0], sorted + 1, 3, sizeof(int), +wide), 0);
  // The key is the 4 of the fifth pair above.
  EXPECT_EQ(mvl_binsearch(&expected[4][0], sorted, 4, sizeof(int), +wide), -2);
}

namespace {

// The sort hands over addresses of node pointers, not nodes, hence the double indirection.
int byShortNode(const void* a, const void* b) {
  int16_t x = (*static_cast<resbuf* const*>(a))->resval.i16, y = (*static_cast<resbuf* const*>(b))->resval.i16;
  return x > y ? 1 : (x < y ? -1 : 0);
}

std::vector<int> shortsOf(const resbuf* rb) {
  std::vector<int> out;
  // -1000 stands for a node of another type, so it cannot pass for one of the expected values.
  for (; rb; rb = rb->next) out.push_back(rb->restype == RTSHORT ? rb->resval.i16 : -1000);
  return out;
}

}  // namespace

TEST(ChainSort, SortsTheFirstNodesAndKeepsTheRestLinked) {
  resbuf* head = kvutBuildList(RTSHORT, 5, RTSHORT, 3, RTSHORT, 9, RTSHORT, 1, RTSHORT, 2, 0);
  ASSERT_EQ(mvl_sort(&head, 3, byShortNode), 1);
  EXPECT_EQ(shortsOf(head), (std::vector<int>{3, 5, 9, 1, 2}));
  // The head pointer may be a node's link: everything after the first node is sorted.
  ASSERT_EQ(mvl_sort(&head->next, 4, byShortNode), 1);
  EXPECT_EQ(shortsOf(head), (std::vector<int>{3, 1, 2, 5, 9}));
  // A count beyond the chain sorts what there is.
  ASSERT_EQ(mvl_sort(&head, 50, byShortNode), 1);
  EXPECT_EQ(shortsOf(head), (std::vector<int>{1, 2, 3, 5, 9}));
  // Ownership is taken only after the last sort, because each sort may put another node at the
  // head.
  KvRbChain owned(head);
  resbuf* none = nullptr;
  EXPECT_EQ(mvl_sort(&none, 5, byShortNode), 1);
}

namespace {

resbuf* points(std::initializer_list<std::array<double, 3>> pts) {
  KvRbChain head;
  KvRbAppender out(head);
  for (const auto& p : pts) out.append(kvutBuildList(RT3DPOINT, p.data(), 0));
  return head.release();
}

std::string coords(const resbuf* rb) {
  std::string s;
  for (; rb; rb = rb->next) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s(%g %g %g)", s.empty() ? "" : " ", rb->resval.point[0], rb->resval.point[1],
                  rb->resval.point[2]);
    s += buf;
  }
  return s;
}

}  // namespace

TEST(PointSort, KeysDirectionsAndDistance) {
  struct Case {
    // Letters may be of either case, with a minus before a key to reverse it and commas between
    // keys. A later key decides only where the earlier ones tie: xy puts (1 2 0) before (1 9 2).
    const char* keys;
    bool withReference;
    int result;
    // Null where the keys are refused; the list must then still be in its input order.
    const char* order;
  };
  // The reference point is (10, 0, 0).
  const Case cases[] = {
      {"x", false, 1, "(0 5 1) (1 9 2) (1 2 0) (4 0 0)"},
      {"-x", false, 1, "(4 0 0) (1 2 0) (1 9 2) (0 5 1)"},
      {"xy", false, 1, "(0 5 1) (1 2 0) (1 9 2) (4 0 0)"},
      {"x-y", false, 1, "(0 5 1) (1 9 2) (1 2 0) (4 0 0)"},
      {"X,-Y", false, 1, "(0 5 1) (1 9 2) (1 2 0) (4 0 0)"},
      {"-z", false, 1, "(1 9 2) (0 5 1) (1 2 0) (4 0 0)"},
      {"d", true, 1, "(4 0 0) (1 2 0) (0 5 1) (1 9 2)"},
      {"-D", true, 1, "(1 9 2) (0 5 1) (1 2 0) (4 0 0)"},
      {"d", false, 0, nullptr},
      {"x+", false, 0, nullptr},
      {"x ", false, 0, nullptr},
      {"", false, 0, nullptr},
      {"+-", false, 0, nullptr},
  };
  // Distances from here are 6 for (4 0 0), about 9.2 for (1 2 0), 11.2 for (0 5 1) and 12.9 for (1
  // 9 2).
  const double ref[3] = {10, 0, 0};
  for (const Case& c : cases) {
    KvRbChain list(points({{1, 9, 2}, {4, 0, 0}, {0, 5, 1}, {1, 2, 0}}));
    KvRbChain keys(kvutBuildList(RTSTR, c.keys, 0));
    KvRbChain reference(kvutBuildList(RT3DPOINT, ref, 0));
    resbuf* head = list.release();
    EXPECT_EQ(mvl_psort(&head, 4, keys.get(), c.withReference ? reference.get() : nullptr, mvl_psort_compare),
              c.result)
        << c.keys;
    // The chain takes back whatever node is now first, after a refusal too, since it gave up the
    // list before the call.
    list.reset(head);
    if (c.order) EXPECT_EQ(coords(head), c.order) << c.keys;
    else EXPECT_EQ(coords(head), "(1 9 2) (4 0 0) (0 5 1) (1 2 0)") << c.keys;  // untouched
  }
}

TEST(PointSort, OnePointNeedsNoKeysAndTheTableIsManaged) {
  KvRbChain one(points({{1, 2, 3}}));
  KvRbChain bad(kvutBuildList(RTSTR, "q-", 0));
  resbuf* head = one.release();
  // The same key list is refused at the end of the comparator calls below, so success here means
  // that a single point returns before its keys matter.
  EXPECT_EQ(mvl_psort(&head, 1, bad.get(), nullptr, mvl_psort_compare), 1);
  one.reset(head);

  KvRbChain keys(kvutBuildList(RTSTR, "-y", 0));
  // A null first argument turns the comparator into a setter: the second argument is then the key
  // list, kept for later comparisons.
  EXPECT_EQ(mvl_psort_compare(nullptr, keys.get()), 1);
  MvlPointSortRecord a{nullptr, 0}, b{nullptr, 0};
  KvRbChain pa(points({{0, 1, 0}})), pb(points({{0, 2, 0}}));
  a.node = pa.get();
  b.node = pb.get();
  // Descending y: a has 1 and b has 2, so a belongs after b and the answer is 1.
  EXPECT_EQ(mvl_psort_compare(&a, &b), 1);
  // Two nulls empty the key table.
  EXPECT_EQ(mvl_psort_compare(nullptr, nullptr), 1);
  EXPECT_EQ(mvl_psort_compare(&a, &b), 0);  // no keys left
  EXPECT_EQ(mvl_psort_compare(nullptr, bad.get()), 0);

  // Nodes that are not points are not sorted.
  KvRbChain mixed(kvutBuildList(RT3DPOINT, std::array<double, 3>{1, 0, 0}.data(), RTSTR, "p", 0));
  head = mixed.release();
  // The string node makes the whole call fail, though the keys are valid.
  EXPECT_EQ(mvl_psort(&head, 2, keys.get(), nullptr, mvl_psort_compare), 0);
  mixed.reset(head);
}
