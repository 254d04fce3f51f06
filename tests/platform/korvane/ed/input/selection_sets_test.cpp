#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "input_fixture.h"
#include "tests/support/numbered.h"

namespace {

// A small drawing: lines, a circle and a text in model space, one line in paper space and an
// erased line inside every window used below.
class Selection : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    make(line1, RTDXF0, "LINE", 8, "0", 10, a, 11, b);
    double c[3] = {20, 20, 0}, d[3] = {30, 30, 0};
    make(line2, RTDXF0, "LINE", 8, "A", 10, c, 11, d);
    double e[3] = {0, 4, 0}, f[3] = {10, 4, 0};
    make(line3, RTDXF0, "LINE", 8, "0", 10, e, 11, f);
    double cc[3] = {5, 5, 0};
    make(circle, RTDXF0, "CIRCLE", 8, "A", 62, 1, 10, cc, 40, 1.0);
    double g[3] = {1, 1, 0}, h[3] = {2, 2, 0};
    make(erased, RTDXF0, "LINE", 10, g, 11, h);
    ASSERT_EQ(kvdbEntDel(erased), RTNORM);
    double p[3] = {0, 0, 0}, q[3] = {1, 1, 0};
    make(paper, RTDXF0, "LINE", 67, 1, 10, p, 11, q);
    double t[3] = {0, 10, 0};
    make(text, RTDXF0, "TEXT", 10, t, 40, 1.0, 1, "abc");
  }

  // The members of a set, as entity ids in the set's order.
  std::vector<int64_t> inOrder(const kds_name ss) {
    std::vector<int64_t> out;
    int32_t n = 0;
    EXPECT_EQ(kvedSSLength(ss, &n), RTNORM);
    for (int32_t i = 0; i < n; ++i) {
      kds_name e;
      EXPECT_EQ(kvedSSName(ss, i, e), RTNORM);
      out.push_back(e[0]);
    }
    return out;
  }
  std::set<int64_t> members(const kds_name ss) {
    const std::vector<int64_t> ids = inOrder(ss);
    return std::set<int64_t>(ids.begin(), ids.end());
  }

  std::set<int64_t> select(const char* mode, const void* p1, const void* p2, const resbuf* filter = nullptr) {
    kds_name ss = {0, 0};
    if (kvedSSGet(mode, p1, p2, filter, ss) != RTNORM) return {};
    std::set<int64_t> m = members(ss);
    EXPECT_EQ(kvedSSFree(ss), RTNORM);
    return m;
  }

  kds_name line1, line2, line3, circle, erased, paper, text;
};

TEST_F(Selection, WindowsCrossingsPolygonsAndFences) {
  double w1[3] = {-1, -1, 0}, w2[3] = {11, 11.5, 0};
  EXPECT_EQ(select("_W", w1, w2), (std::set<int64_t>{line1[0], line3[0], circle[0], text[0]}));
  // Corners in any order.
  EXPECT_EQ(select("W", w2, w1), (std::set<int64_t>{line1[0], line3[0], circle[0], text[0]}));
  // A crossing window over the right end of both long lines only.
  double c1[3] = {9, -1, 0}, c2[3] = {12, 5, 0};
  EXPECT_EQ(select("C", c1, c2), (std::set<int64_t>{line1[0], line3[0]}));
  // A window inside the circle but off its outline touches nothing.
  double i1[3] = {4.8, 4.8, 0}, i2[3] = {5.2, 5.2, 0};
  EXPECT_TRUE(select("C", i1, i2).empty());
  // ... but one inside the text's box touches the text.
  double t1[3] = {1, 10.2, 0}, t2[3] = {1.5, 10.5, 0};
  EXPECT_EQ(select("C", t1, t2), (std::set<int64_t>{text[0]}));

  double sq[4][3] = {{3, 3.5, 0}, {7, 3.5, 0}, {7, 7, 0}, {3, 7, 0}};
  KvRbChain poly(kvutBuildList(RT3DPOINT, sq[0], RT3DPOINT, sq[1], RT3DPOINT, sq[2], RT3DPOINT, sq[3], 0));
  EXPECT_EQ(select("WP", poly.get(), nullptr), (std::set<int64_t>{circle[0]}));
  EXPECT_EQ(select("CP", poly.get(), nullptr), (std::set<int64_t>{circle[0], line3[0]}));
  poly.reset();

  double f[2][3] = {{5.3, -5, 0}, {5.3, 4.5, 0}};
  KvRbChain fence(kvutBuildList(RT3DPOINT, f[0], RT3DPOINT, f[1], 0));
  EXPECT_EQ(select("F", fence.get(), nullptr), (std::set<int64_t>{line1[0], line3[0], circle[0]}));
}

TEST_F(Selection, AllWithFiltersNeverTheErased) {
  EXPECT_EQ(select("X", nullptr, nullptr),
            (std::set<int64_t>{line1[0], line2[0], line3[0], circle[0], paper[0], text[0]}));
  KvRbChain f(kvutBuildList(8, "a", 0));
  EXPECT_EQ(select("_X", nullptr, nullptr, f.get()), (std::set<int64_t>{line2[0], circle[0]}));
  f.reset(kvutBuildList(67, 1, 0));
  EXPECT_EQ(select("X", nullptr, nullptr, f.get()), (std::set<int64_t>{paper[0]}));
  f.reset(kvutBuildList(-4, "<NOT", RTDXF0, "LINE", -4, "NOT>", 62, 256, 0));
  EXPECT_EQ(select("X", nullptr, nullptr, f.get()), (std::set<int64_t>{text[0]}));
  // Nothing found: an error and no set.
  f.reset(kvutBuildList(RTDXF0, "ARC", 0));
  kds_name ss = {0, 0};
  EXPECT_EQ(kvedSSGet("X", nullptr, nullptr, f.get(), ss), RTERROR);
  // A malformed filter is an error too.
  f.reset(kvutBuildList(-4, "<OR", 0));
  EXPECT_EQ(kvedSSGet("X", nullptr, nullptr, f.get(), ss), RTERROR);
}

TEST_F(Selection, PreviousLastAndPickFirst) {
  double w1[3] = {19, 19, 0}, w2[3] = {31, 31, 0};
  EXPECT_EQ(select("W", w1, w2), (std::set<int64_t>{line2[0]}));
  EXPECT_EQ(select("P", nullptr, nullptr), (std::set<int64_t>{line2[0]}));
  // A member erased since is not selected again.
  ASSERT_EQ(kvdbEntDel(line2), RTNORM);
  EXPECT_TRUE(select("P", nullptr, nullptr).empty());
  EXPECT_EQ(select("L", nullptr, nullptr), (std::set<int64_t>{text[0]}));

  kds_name ss;
  ASSERT_EQ(kvedSSAdd(circle, nullptr, ss), RTNORM);
  ASSERT_EQ(kvedSSSetFirst(ss, nullptr), RTNORM);
  EXPECT_EQ(select("I", nullptr, nullptr), (std::set<int64_t>{circle[0]}));
  KvRbChain g, p;
  ASSERT_EQ(kvedSSGetFirst(g.out(), p.out()), RTNORM);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->restype, RTPICKS);
  EXPECT_EQ(members(p->resval.name), (std::set<int64_t>{circle[0]}));
  kvedSSFree(g->resval.name);
  kvedSSFree(p->resval.name);
  ASSERT_EQ(kvedSSSetFirst(nullptr, nullptr), RTNORM);
  EXPECT_TRUE(select("I", nullptr, nullptr).empty());
  kvedSSFree(ss);
}

TEST_F(Selection, PicksAtAPointAndUnderThePoint) {
  double on1[3] = {5, 0, 0};
  EXPECT_EQ(select(nullptr, on1, nullptr), (std::set<int64_t>{line1[0]}));
  // The circle's bottom lies on line 3: a single pick takes one, ":E" both.
  double both[3] = {5, 4, 0};
  EXPECT_EQ(select(nullptr, both, nullptr).size(), 1u);
  EXPECT_EQ(select(":E", both, nullptr), (std::set<int64_t>{line3[0], circle[0]}));
  double none[3] = {50, 50, 0};
  EXPECT_TRUE(select(nullptr, none, nullptr).empty());
  // ":S" asks once: a pick from the queue.
  kvedInputQueueString("10,4");
  EXPECT_EQ(select("_:S", nullptr, nullptr), (std::set<int64_t>{line3[0]}));
  // The paper-space line is not seen from model space, the erased one never.
  double onErased[3] = {1.5, 1.5, 0};
  EXPECT_TRUE(select(nullptr, onErased, nullptr).empty());
}

TEST_F(Selection, InteractiveSelection) {
  // An explicit window, then remove mode and a pick, then Enter.
  kvedInputQueueText("W\n-1,-1\n11,11.5\nR\n5,0\n\n");
  EXPECT_EQ(select(nullptr, nullptr, nullptr), (std::set<int64_t>{line3[0], circle[0], text[0]}));
  EXPECT_NE(m_out.text().find("\nSelect objects: "), std::string::npos);
  EXPECT_NE(m_out.text().find("\nRemove objects: "), std::string::npos);
  // A miss opens a window: rightwards a window, leftwards a crossing.
  kvedInputQueueText("15,15\n35,35\n\n");
  EXPECT_EQ(select(nullptr, nullptr, nullptr), (std::set<int64_t>{line2[0]}));
  kvedInputQueueText("9.5,-0.5\n8,0.5\n\n");
  EXPECT_EQ(select(nullptr, nullptr, nullptr), (std::set<int64_t>{line1[0]}));
  // Picks, a set and a fence as answers; the filter applies to all of them.
  kds_name ss;
  ASSERT_EQ(kvedSSAdd(line2, nullptr, ss), RTNORM);
  double pk[3] = {1, 0, 0};
  kvedInputQueuePick(line1, pk);
  KvRbChain setAnswer(kvutBuildList(RTPICKS, ss, 0));
  kvedInputQueue(setAnswer.get());
  setAnswer.reset();
  kvedInputQueueText("F\n5,-1\n5,3\n\n\n");
  KvRbChain f(kvutBuildList(RTDXF0, "LINE", 0));
  EXPECT_EQ(select(nullptr, nullptr, nullptr, f.get()), (std::set<int64_t>{line1[0], line2[0]}));
  kvedSSFree(ss);
  // Enter with nothing selected, and a cancel.
  kds_name out = {0, 0};
  kvedInputQueueEnter();
  EXPECT_EQ(kvedSSGet(nullptr, nullptr, nullptr, nullptr, out), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), 52);
  kvedInputQueueText("W\n^C\n");
  EXPECT_EQ(kvedSSGet(nullptr, nullptr, nullptr, nullptr, out), RTCAN);
}

// Remove takes what its answer selects out at once; the members left keep the order they came in,
// and one added again goes to the end.
TEST_F(Selection, RemoveKeepsTheOrderOfTheRest) {
  kds_name gone;
  ASSERT_EQ(kvedSSAdd(circle, nullptr, gone), RTNORM);
  ASSERT_EQ(kvedSSAdd(line1, gone, gone), RTNORM);
  ASSERT_EQ(kvedSSAdd(paper, gone, gone), RTNORM);
  kvedInputQueueText("ALL\nR\n");
  KvRbChain answer(kvutBuildList(RTPICKS, gone, 0));
  kvedInputQueue(answer.get());
  kvedInputQueueText("A\n5,5\n-1,-1\n\n");  // a crossing over the circle and line 1 again
  kds_name ss = {0, 0};
  ASSERT_EQ(kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss), RTNORM);
  const std::vector<int64_t> order = inOrder(ss);
  std::vector<int64_t> expected{line2[0], line3[0], text[0]};
  std::vector<int64_t> again{line1[0], circle[0]};
  ASSERT_EQ(order.size(), expected.size() + again.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), order.begin()));
  EXPECT_TRUE(std::is_permutation(again.begin(), again.end(), order.begin() + 3));
  kvedSSFree(ss);
  kvedSSFree(gone);
}

TEST_F(Selection, SetFunctions) {
  kds_name ss;
  ASSERT_EQ(kvedSSAdd(nullptr, nullptr, ss), RTNORM);
  EXPECT_EQ(ss[1], KVED_SS_MARK);
  int32_t n = -1;
  ASSERT_EQ(kvedSSLength(ss, &n), RTNORM);
  EXPECT_EQ(n, 0);
  kds_name r;
  ASSERT_EQ(kvedSSAdd(line1, ss, r), RTNORM);
  EXPECT_EQ(r[0], ss[0]);
  ASSERT_EQ(kvedSSAdd(circle, ss, r), RTNORM);
  ASSERT_EQ(kvedSSAdd(line1, ss, r), RTNORM);  // once only
  ASSERT_EQ(kvedSSLength(ss, &n), RTNORM);
  EXPECT_EQ(n, 2);
  kds_name e;
  ASSERT_EQ(kvedSSName(ss, 1, e), RTNORM);
  EXPECT_EQ(e[0], circle[0]);
  EXPECT_EQ(kvedSSName(ss, 2, e), RTERROR);
  EXPECT_EQ(kvedSSName(ss, -1, e), RTERROR);
  EXPECT_EQ(kvedSSMemb(circle, ss), RTNORM);
  EXPECT_EQ(kvedSSMemb(line2, ss), RTERROR);
  EXPECT_EQ(kvedSSDel(circle, ss), RTNORM);
  EXPECT_EQ(kvedSSDel(circle, ss), RTERROR);
  EXPECT_EQ(kvedSSMemb(circle, ss), RTERROR);
  // Erased entities and names of nothing are refused.
  EXPECT_EQ(kvedSSAdd(erased, ss, r), RTERROR);
  kds_name bogus = {12345, 0};
  EXPECT_EQ(kvedSSAdd(bogus, ss, r), RTERROR);
  EXPECT_EQ(kvedSSFree(ss), RTNORM);
  EXPECT_EQ(kvedSSFree(ss), RTERROR);
  EXPECT_EQ(kvedSSLength(ss, &n), RTERROR);
  kds_name notASet = {ss[0], 0};
  EXPECT_EQ(kvedSSLength(notASet, &n), RTERROR);
}

// A set holds each entity once, in the order it came, however the set was made: a selection
// made whole, then members added (those it holds already changing nothing), taken out and added
// again (at the end).
TEST_F(Selection, SetsHoldEachEntityOnceInTheOrderItCame) {
  auto ordered = [](const kds_name ss) {
    std::vector<int64_t> out;
    int32_t n = 0;
    EXPECT_EQ(kvedSSLength(ss, &n), RTNORM);
    for (int32_t i = 0; i < n; ++i) {
      kds_name e;
      EXPECT_EQ(kvedSSName(ss, i, e), RTNORM);
      out.push_back(e[0]);
    }
    return out;
  };
  kds_name ss, r;
  ASSERT_EQ(kvedSSGet("_X", nullptr, nullptr, nullptr, ss), RTNORM);
  const std::vector<int64_t> all = ordered(ss);
  ASSERT_EQ(std::set<int64_t>(all.begin(), all.end()).size(), all.size());
  ASSERT_GE(all.size(), 4u);
  struct Step {
    enum { Add, Del } op;
    const int64_t* name;
    int status;
  };
  const Step steps[] = {
      {Step::Add, line2, RTNORM}, {Step::Add, circle, RTNORM}, {Step::Del, line2, RTNORM}, {Step::Del, line2, RTERROR},
      {Step::Add, line2, RTNORM}, {Step::Add, line2, RTNORM},  {Step::Del, line1, RTNORM}, {Step::Add, line1, RTNORM},
  };
  std::vector<int64_t> expected = all;
  for (const Step& st : steps) {
    const kds_name e = {st.name[0], 0};
    if (st.op == Step::Add) {
      EXPECT_EQ(kvedSSAdd(e, ss, r), st.status);
      if (std::find(expected.begin(), expected.end(), e[0]) == expected.end()) expected.push_back(e[0]);
    } else {
      EXPECT_EQ(kvedSSDel(e, ss), st.status);
      expected.erase(std::remove(expected.begin(), expected.end(), e[0]), expected.end());
    }
    EXPECT_EQ(ordered(ss), expected);
    for (int64_t m : all) {
      const kds_name q = {m, 0};
      const bool held = std::find(expected.begin(), expected.end(), m) != expected.end();
      EXPECT_EQ(kvedSSMemb(q, ss), held ? RTNORM : RTERROR);
    }
  }
  EXPECT_EQ(kvedSSFree(ss), RTNORM);
}

// Members taken out anywhere and added back keep the order of the rest: lengths, indices,
// membership and the description of the whole set answer as a list of the members would, in
// every pattern of taking out (a set emptied from the front as scripts do, from the back, from
// the middle out, a queue that takes from the front and adds at the back), through sets large
// enough to leave many slots empty before they close up.
TEST_F(Selection, TakingOutKeepsTheOrderOfTheRest) {
  std::vector<int64_t> lines;
  for (int i = 0; i < 80; ++i) {
    double a[3] = {0, i * 2.0, 0}, b[3] = {5, i * 2.0, 0};
    kds_name e;
    make(e, RTDXF0, "LINE", 10, a, 11, b);
    lines.push_back(e[0]);
  }
  // Each pattern: the member to take out next (an index into what the set holds), and whether
  // the entity taken out comes back at the end.
  struct Pattern {
    const char* name;
    size_t (*next)(size_t length, size_t step);
    bool requeue;
    size_t steps;
  };
  const Pattern patterns[] = {
      {"from the front", [](size_t, size_t) -> size_t { return 0; }, false, 80},
      {"from the back", [](size_t n, size_t) { return n - 1; }, false, 80},
      {"from the middle out", [](size_t n, size_t step) { return step % 2 ? n / 2 : (n - 1) / 2; }, false, 80},
      {"every third, wrapping", [](size_t n, size_t step) { return (step * 3) % n; }, false, 80},
      {"a queue", [](size_t, size_t) -> size_t { return 0; }, true, 200},
  };
  auto describeSet = [](const kds_name ss) {
    resbuf* rb = nullptr;
    EXPECT_EQ(kvedSSNameX(&rb, ss, -1, 0), RTNORM);
    KvRbChain owned(rb);
    std::vector<int64_t> out;
    for (const resbuf* p = rb; p; p = p->next)
      if (p->restype == RTENAME) out.push_back(p->resval.name[0]);
    return out;
  };
  for (const Pattern& pattern : patterns) {
    SCOPED_TRACE(pattern.name);
    kds_name ss = {0, 0}, r;
    for (int64_t id : lines) {
      const kds_name e = {id, 0};
      ASSERT_EQ(kvedSSAdd(e, ss[0] ? ss : nullptr, ss[0] ? r : ss), RTNORM);
    }
    std::vector<int64_t> expected = lines;
    for (size_t step = 0; step < pattern.steps && !expected.empty(); ++step) {
      const size_t at = pattern.next(expected.size(), step);
      kds_name e;
      ASSERT_EQ(kvedSSName(ss, static_cast<int32_t>(at), e), RTNORM);
      ASSERT_EQ(e[0], expected[at]);
      ASSERT_EQ(kvedSSDel(e, ss), RTNORM);
      EXPECT_EQ(kvedSSDel(e, ss), RTERROR);
      EXPECT_EQ(kvedSSMemb(e, ss), RTERROR);
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
      if (pattern.requeue) {
        ASSERT_EQ(kvedSSAdd(e, ss, r), RTNORM);
        expected.push_back(e[0]);
      }
      int32_t n = -1;
      ASSERT_EQ(kvedSSLength(ss, &n), RTNORM);
      ASSERT_EQ(static_cast<size_t>(n), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        kds_name m;
        ASSERT_EQ(kvedSSName(ss, static_cast<int32_t>(i), m), RTNORM);
        ASSERT_EQ(m[0], expected[i]) << "index " << i << " after step " << step;
      }
      EXPECT_EQ(kvedSSName(ss, n, e), RTERROR);
      // Every so often the whole set is described (which closes it up) and entities it holds
      // are added again (which changes nothing).
      if (step % 7 == 3) {
        EXPECT_EQ(describeSet(ss), expected);
        if (!expected.empty()) {
          const kds_name held = {expected.back(), 0};
          EXPECT_EQ(kvedSSMemb(held, ss), RTNORM);
          ASSERT_EQ(kvedSSAdd(held, ss, r), RTNORM);
        }
      }
    }
    EXPECT_EQ(describeSet(ss), expected);
    EXPECT_EQ(kvedSSFree(ss), RTNORM);
  }
}

// A description chain as text: lists in parentheses, entities as "e<id>", numbers as %g.
std::string describe(const resbuf* rb) {
  std::string out;
  char buf[96];
  for (; rb; rb = rb->next) {
    if (rb->restype == RTLE) {
      if (!out.empty() && out.back() == ' ') out.pop_back();
      out += ") ";
      continue;
    }
    switch (rb->restype) {
      case RTLB: out += "("; continue;
      case RTSHORT: std::snprintf(buf, sizeof buf, "%d ", rb->resval.i16); break;
      case RTENAME: std::snprintf(buf, sizeof buf, "e%lld ", static_cast<long long>(rb->resval.name[0])); break;
      case RT3DPOINT:
        std::snprintf(buf, sizeof buf, "(%g %g %g) ", rb->resval.point[0], rb->resval.point[1], rb->resval.point[2]);
        break;
      default: std::snprintf(buf, sizeof buf, "?%d ", rb->restype);
    }
    out += buf;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string id(const kds_name n) { return korvtest::numbered("e", n[0]); }

// Windows and polygons name their outline (its corners, numbered -1, -2, ... in the set), a fence
// tells where it crosses each entity, entities added without a place tell only that.
TEST_F(Selection, SelectionDescriptionsWithOutlinesAndCrossings) {
  double w1[3] = {-1, -1, 0}, w2[3] = {11, 1, 0};
  kds_name ss;
  ASSERT_EQ(kvedSSGet("C", w1, w2, nullptr, ss), RTNORM);
  KvRbChain d;
  ASSERT_EQ(kvedSSNameX(d.out(), ss, 0, 0), RTNORM);
  EXPECT_EQ(describe(d.get()), "(3 " + id(line1) + " 0 -1) (-1 (0 (-1 -1 0)) (0 (11 -1 0)) (0 (11 1 0)) (0 (-1 1 0)))");
  // A second crossing added to the set: its own outline, numbered after the first.
  double c1[3] = {4, 3, 0}, c2[3] = {6, 5, 0};
  kds_name more;
  ASSERT_EQ(kvedSSGet("C", c1, c2, nullptr, more), RTNORM);
  for (int32_t i = 0, n = 0; kvedSSLength(more, &n) == RTNORM && i < n; ++i) {
    kds_name m;
    ASSERT_EQ(kvedSSName(more, i, m), RTNORM);
    kds_name r;
    ASSERT_EQ(kvedSSAdd(m, ss, r), RTNORM);
  }
  ASSERT_EQ(kvedSSNameX(d.out(), ss, -1, 0), RTNORM);
  EXPECT_EQ(describe(d.get()), "(3 " + id(line1) + " 0 -1) (0 " + id(line3) + " 0) (0 " + id(circle) +
                         " 0) (-1 (0 (-1 -1 0)) (0 (11 -1 0)) (0 (11 1 0)) (0 (-1 1 0)))");
  EXPECT_EQ(kvedSSNameX(d.out(), ss, 3, 0), RTERROR);
  EXPECT_EQ(kvedSSNameX(d.out(), ss, -2, 0), RTERROR);
  kvedSSFree(ss);
  kvedSSFree(more);

  // A window polygon.
  KvRbChain poly(kvutBuildList(RT3DPOINT, w1, RT3DPOINT, w2, RT3DPOINT, c2, 0));
  ASSERT_EQ(kvedSSGet("CP", poly.get(), nullptr, nullptr, ss), RTNORM);
  poly.reset();
  ASSERT_EQ(kvedSSNameX(d.out(), ss, -1, 0), RTNORM);
  std::string all = describe(d.get());
  EXPECT_NE(all.find("(-1 (0 (-1 -1 0)) (0 (11 1 0)) (0 (6 5 0)))"), std::string::npos) << all;
  kvedSSFree(ss);

  // A fence over both horizontal lines: one crossing each.
  double f1[3] = {2, -1, 0}, f2[3] = {2, 5, 0};
  KvRbChain fence(kvutBuildList(RT3DPOINT, f1, RT3DPOINT, f2, 0));
  ASSERT_EQ(kvedSSGet("F", fence.get(), nullptr, nullptr, ss), RTNORM);
  fence.reset();
  ASSERT_EQ(kvedSSNameX(d.out(), ss, -1, 0), RTNORM);
  EXPECT_EQ(describe(d.get()), "(4 " + id(line1) + " 0 (0 (2 0 0))) (4 " + id(line3) + " 0 (0 (2 4 0)))");
  kvedSSFree(ss);

  ASSERT_EQ(kvedSSGet("X", nullptr, nullptr, nullptr, ss), RTNORM);
  ASSERT_EQ(kvedSSNameX(d.out(), ss, 0, 0), RTNORM);
  EXPECT_EQ(describe(d.get()), "(0 " + id(line1) + " 0)");
  kvedSSFree(ss);
}

TEST_F(Selection, PickDescriptions) {
  double on1[3] = {5, 0, 0};
  kds_name ss;
  ASSERT_EQ(kvedSSGet(nullptr, on1, nullptr, nullptr, ss), RTNORM);
  KvRbChain d;
  ASSERT_EQ(kvedSSNameX(d.out(), ss, 0, 0), RTNORM);
  // (1 <line> 0 (0 (5 0 0)))
  std::vector<int> types;
  for (resbuf* rb = d.get(); rb; rb = rb->next) types.push_back(rb->restype);
  EXPECT_EQ(types, (std::vector<int>{RTLB, RTSHORT, RTENAME, RTSHORT, RTLB, RTSHORT, RT3DPOINT, RTLE, RTLE}));
  EXPECT_EQ(d->next->resval.i16, 1);
  EXPECT_EQ(d->next->next->resval.name[0], line1[0]);
  kvedSSFree(ss);
  double w1[3] = {-1, -1, 0}, w2[3] = {11, 1, 0};
  ASSERT_EQ(kvedSSGet("W", w1, w2, nullptr, ss), RTNORM);
  ASSERT_EQ(kvedSSNameX(d.out(), ss, 0, 0), RTNORM);
  EXPECT_EQ(d->next->resval.i16, 2);
  kvedSSFree(ss);
}

TEST_F(Selection, EntityPicks) {
  kds_name e;
  double pt[3];
  kvedInputQueueString("10,2");  // nothing there
  EXPECT_EQ(kvedEntSel("\nSelect object: ", e, pt), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), 7);
  kvedInputQueueString("7,4");
  ASSERT_EQ(kvedEntSel("", e, pt), RTNORM);
  EXPECT_EQ(e[0], line3[0]);
  EXPECT_EQ(pt[0], 7.0);
  kvedInputQueueEnter();
  EXPECT_EQ(kvedEntSel("", e, pt), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), 52);
  // An entity named as the answer; an erased one is no pick.
  kvedInputQueuePick(circle, nullptr);
  ASSERT_EQ(kvedEntSel("", e, pt), RTNORM);
  EXPECT_EQ(e[0], circle[0]);
  kvedInputQueuePick(erased, nullptr);
  EXPECT_EQ(kvedEntSel("", e, pt), RTERROR);
  kvedInitGet(0, "Undo");
  kvedInputQueueString("u");
  EXPECT_EQ(kvedEntSel("", e, pt), RTKWORD);
}

TEST_F(Selection, NestedPicksInsideBlockReferences) {
  double o[3] = {0, 0, 0}, x1[3] = {1, 0, 0};
  kds_name e0;
  make(e0, RTDXF0, "BLOCK", 2, "B", 10, o, 70, 0);
  make(e0, RTDXF0, "LINE", 10, o, 11, x1);
  make(e0, RTDXF0, "CIRCLE", 10, o, 40, 0.5);
  make(e0, RTDXF0, "ENDBLK");
  double at10[3] = {10, 0, 0};
  make(e0, RTDXF0, "BLOCK", 2, "OUTER", 10, o, 70, 0);
  make(e0, RTDXF0, "INSERT", 2, "B", 10, at10);
  make(e0, RTDXF0, "ENDBLK");
  double at100[3] = {100, 0, 0}, at200[3] = {200, 0, 0};
  kds_name ins, outer;
  make(ins, RTDXF0, "INSERT", 2, "B", 10, at100, 41, 2.0, 42, 2.0, 43, 2.0);
  make(outer, RTDXF0, "INSERT", 2, "OUTER", 10, at200);

  kds_name e;
  double pt[3] = {101.5, 0, 0};
  double m[4][4];
  resbuf* stk = nullptr;
  ASSERT_EQ(kvedNEntSelP("", e, pt, 1, m, &stk), RTNORM);
  KvRbChain l(kvdbEntGet(e));
  ASSERT_NE(l, nullptr);
  bool isLine = false;
  for (resbuf* rb = l.get(); rb; rb = rb->next)
    if (rb->restype == 0 && rb->resval.str) isLine = std::string(rb->resval.str) == "LINE";
  EXPECT_TRUE(isLine);
  EXPECT_DOUBLE_EQ(m[0][0], 2.0);
  EXPECT_DOUBLE_EQ(m[0][3], 100.0);
  EXPECT_DOUBLE_EQ(m[3][3], 1.0);
  ASSERT_NE(stk, nullptr);
  EXPECT_EQ(stk->resval.name[0], ins[0]);
  EXPECT_EQ(stk->next, nullptr);
  kvutDropRbs(&stk, nullptr);
  // An invisible entity of the block is passed over.
  KvRbChain bl(kvdbTblSearch("BLOCK", "B", 0));
  ASSERT_NE(bl, nullptr);
  kds_name blockLine = {0, 0};
  for (resbuf* rb = bl.get(); rb; rb = rb->next)
    if (rb->restype == -2) {
      blockLine[0] = rb->resval.name[0];
      blockLine[1] = rb->resval.name[1];
    }
  KvRbChain hide(kvutBuildList(-1, blockLine, 60, 1, 0));
  ASSERT_EQ(kvdbEntMod(hide.get()), RTNORM);
  hide.reset();
  double onLine[3] = {101.5, 0, 0};
  EXPECT_EQ(kvedNEntSelP("", e, onLine, 1, m, &stk), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), 7);
  KvRbChain show(kvutBuildList(-1, blockLine, 60, 0, 0));
  ASSERT_EQ(kvdbEntMod(show.get()), RTNORM);
  show.reset();
  ASSERT_EQ(kvedNEntSelP("", e, onLine, 1, m, &stk), RTNORM);
  EXPECT_EQ(e[0], blockLine[0]);
  kvutDropRbs(&stk, nullptr);
  // entsel answers the reference itself.
  kvedInputQueueString("101.5,0");
  ASSERT_EQ(kvedEntSel("", e, pt), RTNORM);
  EXPECT_EQ(e[0], ins[0]);

  // Two levels: the containers come innermost first.
  double pt2[3] = {210.75, 0, 0};
  ASSERT_EQ(kvedNEntSelP("", e, pt2, 1, m, &stk), RTNORM);
  EXPECT_DOUBLE_EQ(m[0][3], 210.0);
  ASSERT_NE(stk, nullptr);
  ASSERT_NE(stk->next, nullptr);
  EXPECT_EQ(stk->next->resval.name[0], outer[0]);
  EXPECT_NE(stk->resval.name[0], outer[0]);
  EXPECT_EQ(stk->next->next, nullptr);
  kvutDropRbs(&stk, nullptr);
  // An old-style polyline answers the vertex that starts the picked segment; entsel the
  // polyline.
  kds_name pl, vtx;
  double a[3] = {40, 0, 0}, b[3] = {50, 0, 0}, c[3] = {50, 10, 0};
  make(pl, RTDXF0, "POLYLINE", 66, 1, 70, 0);
  make(vtx, RTDXF0, "VERTEX", 10, a);
  make(vtx, RTDXF0, "VERTEX", 10, b);
  make(vtx, RTDXF0, "VERTEX", 10, c);
  make(pl, RTDXF0, "SEQEND");
  ASSERT_EQ(kvdbEntLast(pl), RTNORM);
  double onSecond[3] = {50, 5, 0};
  ASSERT_EQ(kvedNEntSelP("", e, onSecond, 1, m, &stk), RTNORM);
  kds_name first, second;
  ASSERT_EQ(kvdbEntNext(pl, first), RTNORM);
  ASSERT_EQ(kvdbEntNext(first, second), RTNORM);
  EXPECT_EQ(e[0], second[0]);
  kvedInputQueuePoint(onSecond);
  ASSERT_EQ(kvedEntSel("", e, pt), RTNORM);
  EXPECT_EQ(e[0], pl[0]);
  // The 4x3 form asks for the pick: one row per block axis in the world, then the origin.
  kvedInputQueueString("101.5,0");
  double m43[4][3];
  ASSERT_EQ(kvedNEntSel("", e, pt, m43, &stk), RTNORM);
  EXPECT_EQ(e[0], blockLine[0]);
  const double want43[4][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {100, 0, 0}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(m43[r][c], want43[r][c]) << r << "," << c;
  ASSERT_NE(stk, nullptr);
  EXPECT_EQ(stk->resval.name[0], ins[0]);
  kvutDropRbs(&stk, nullptr);
  kvedInputQueueCancel();
  EXPECT_EQ(kvedNEntSel("", e, pt, m43, &stk), RTCAN);
  EXPECT_EQ(stk, nullptr);
  // A top-level entity: identity and no containers.
  double pt3[3] = {3, 0, 0};
  ASSERT_EQ(kvedNEntSelP("", e, pt3, 1, m, &stk), RTNORM);
  EXPECT_EQ(e[0], line1[0]);
  EXPECT_EQ(stk, nullptr);
  EXPECT_DOUBLE_EQ(m[0][3], 0.0);
}

}  // namespace
