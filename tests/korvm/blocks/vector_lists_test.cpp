// Temporary vector lists of lines and curves: chord counts, the order in which the primitives
// and their placeholders stand, and the drawing of the list.
#include "korvm/blocks/vector_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ge/kvge_curves.h"
#include "tests/support/module_fixture.h"

namespace {

using VectorLists = korvtest::ModuleComponentsTest;

constexpr double kPi = 3.14159265358979323846;

int length(const resbuf* rb) {
  int n = 0;
  for (; rb; rb = rb->next) ++n;
  return n;
}

KvGeEllipArc3d ellipse(double start, double end) {
  return KvGeEllipArc3d(KvGePoint3d(0, 0, 0), KvGeVector3d(1, 0, 0), KvGeVector3d(0, 1, 0), 4, 2, start, end);
}

TEST_F(VectorLists, CurvesGiveSixtyChordsATurnAndNeverFewerThanThirty) {
  const struct {
    double start, end;
    int chords;
  } cases[] = {
      {0, 2 * kPi, 60},            // a full ellipse
      {0, kPi / 2, 30},            // a quarter: 15 by the turn, raised to the floor
      {0, 1.5 * kPi + 0.01, 45},   // three quarters
      {0.25, 0.25 + 1e-3, 30},     // a sliver
  };
  for (const auto& c : cases) {
    const KvGeEllipArc3d arc = ellipse(c.start, c.end);
    resbuf* list = nullptr;
    ASSERT_EQ(mvl_ellipse_drawrb(&arc, &list), 1);
    KvRbChain keep(list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->restype, RTSHORT);
    EXPECT_EQ(list->resval.i16, -256);
    EXPECT_EQ(length(list), 1 + 2 * c.chords) << c.end;
    // The chords stand last to first: the list ends with the curve's start point, and each
    // pair's start is the end of the pair behind it.
    const resbuf* last = list;
    while (last->next) last = last->next;
    const KvGePoint3d s = arc.evalPoint(arc.getInterval().lowerBound());
    EXPECT_NEAR(last->resval.point[0], arc.evalPoint(arc.getInterval().lowerBound() +
                                                     (arc.getInterval().length() / c.chords)).x, 1e-9);
    const resbuf* firstStart = list->next;
    const resbuf* secondEnd = firstStart->next->next->next;
    EXPECT_NEAR(firstStart->resval.point[0], secondEnd->resval.point[0], 1e-12);
    EXPECT_NEAR(firstStart->resval.point[1], secondEnd->resval.point[1], 1e-12);
    const resbuf* lastStart = list;
    for (int i = 0; i < 2 * c.chords - 1; ++i) lastStart = lastStart->next;
    EXPECT_NEAR(lastStart->resval.point[0], s.x, 1e-12);
    EXPECT_NEAR(lastStart->resval.point[1], s.y, 1e-12);
  }
}

TEST_F(VectorLists, EachPrimitiveStandsInFrontOfTheOnesBefore) {
  resbuf* list = nullptr;
  const double a[3] = {1, 2, 0}, b[3] = {3, 4, 0};
  ASSERT_EQ(mvl_line_drawrb(a, b, &list), 1);
  const KvGeEllipArc3d arc = ellipse(0, 2 * kPi);
  ASSERT_EQ(mvl_ellipse_drawrb(&arc, &list), 1);
  KvRbChain keep(list);
  // The ellipse's placeholder, its sixty chords, then the line's placeholder and points.
  std::vector<int> types;
  for (const resbuf* rb = list; rb; rb = rb->next) types.push_back(rb->restype);
  ASSERT_EQ(types.size(), 1u + 120 + 3);
  EXPECT_EQ(types[0], RTSHORT);
  for (int i = 1; i <= 120; ++i) ASSERT_EQ(types[i], RT3DPOINT) << i;
  EXPECT_EQ(types[121], RTSHORT);
  const resbuf* line = list;
  for (int i = 0; i < 121; ++i) line = line->next;
  EXPECT_EQ(line->resval.i16, -256);
  EXPECT_EQ(line->next->resval.point[0], 1);
  EXPECT_EQ(line->next->next->resval.point[1], 4);

  // Drawn in one call: the first node takes colour x factor, and the host draws every pair.
  kvedGraphicsLogClearVectors();
  EXPECT_EQ(mvl_draw_rb(list, 3, 2, 1), 1);
  EXPECT_EQ(list->resval.i16, 6);
  EXPECT_EQ(kvedGraphicsLog().vectors.size(), 61u);
  kvedGraphicsLogClearVectors();
  EXPECT_EQ(mvl_draw_rb(list, 5, 1, 0), 1);
  EXPECT_EQ(kvedGraphicsLog().vectors.size(), 61u);
  // Drawing answers 1 whatever the drawing did.
  EXPECT_EQ(mvl_draw_rb(nullptr, 1, 1, 1), 1);
}

TEST_F(VectorLists, UnboundedCurvesAndMissingArgumentsAddNothing) {
  resbuf* list = nullptr;
  const KvGeLine3d line(KvGePoint3d(0, 0, 0), KvGeVector3d(1, 0, 0));
  EXPECT_EQ(mvl_ellipse_drawrb(&line, &list), 1);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(mvl_ellipse_drawrb(nullptr, &list), 0);
  const double a[3] = {0, 0, 0};
  EXPECT_EQ(mvl_line_drawrb(a, nullptr, &list), 0);
  EXPECT_EQ(mvl_line_drawrb(a, a, nullptr), 0);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
