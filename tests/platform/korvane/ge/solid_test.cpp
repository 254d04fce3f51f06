// Solid bodies on the kernel: sweeps, tapered sweeps, revolutions, Boolean operations, slices
// and transforms checked by their mass properties; the body stream and its checks.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "korvane/ge/kvge_region.h"
#include "korvane/ge/kvge_shape_stream.h"
#include "korvane/ge/kvge_solid.h"

namespace {

const double kPi = 3.14159265358979323846;

// A rectangle [x0, x1] x [y0, y1] in the plane z = 0.
KvGeRegion rectangle(double x0, double y0, double x1, double y1) {
  const KvGePoint3d p[] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  std::vector<std::unique_ptr<KvGeCurve3d>> owned;
  KvArray<const KvGeCurve3d*> curves;
  for (int i = 0; i < 4; ++i) {
    owned.push_back(std::make_unique<KvGeLineSeg3d>(p[i], p[(i + 1) % 4]));
    curves.append(owned.back().get());
  }
  std::vector<KvGeRegion> out;
  EXPECT_EQ(KvGeRegion::fromCurves(curves, out), Kv::eOk);
  return out.empty() ? KvGeRegion() : out[0];
}

KvGeSolid box(double x0, double y0, double x1, double y1, double height) {
  KvGeSolid s;
  EXPECT_EQ(s.extrude(rectangle(x0, y0, x1, y1), height), Kv::eOk);
  return s;
}

void expectExtents(const KvGeSolid& s, KvGePoint3d min, KvGePoint3d max) {
  KvGePoint3d lo, hi;
  ASSERT_TRUE(s.getExtents(lo, hi));
  EXPECT_NEAR(lo.x, min.x, 1e-6);
  EXPECT_NEAR(lo.y, min.y, 1e-6);
  EXPECT_NEAR(lo.z, min.z, 1e-6);
  EXPECT_NEAR(hi.x, max.x, 1e-6);
  EXPECT_NEAR(hi.y, max.y, 1e-6);
  EXPECT_NEAR(hi.z, max.z, 1e-6);
}

TEST(GeSolid, SweepsBySignedHeightsAndTapers) {
  // A narrowing taper keeps the square's corners sharp (a frustum of a pyramid); a widening one
  // rounds them as the section grows, as an offset of the square does.
  struct Case {
    double height, taper;
  };
  const Case cases[] = {{5, 0}, {-5, 0}, {2, 0.1}, {-2, 0.1}, {2, -0.1}, {-3, -0.2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("height " + std::to_string(c.height) + " taper " + std::to_string(c.taper));
    const double h = std::fabs(c.height), d = h * std::tan(std::fabs(c.taper));
    double volume, farArea, grow = 0;
    if (c.taper >= 0) {
      const double top = 10 - 2 * d;
      volume = h / 3 * (100 + top * top + 10 * top);
      farArea = top * top;
    } else {
      volume = 100 * h + 40 * d * h / 2 + kPi * d * d * h / 3;
      farArea = 100 + 40 * d + kPi * d * d;
      grow = d;
    }
    KvGeSolid s;
    ASSERT_EQ(s.extrude(rectangle(0, 0, 10, 10), c.height, c.taper), Kv::eOk);
    EXPECT_NEAR(s.volume(), volume, 1e-6);
    expectExtents(s, {-grow, -grow, std::min(0.0, c.height)}, {10 + grow, 10 + grow, std::max(0.0, c.height)});
    // The far section: a thin slab cut off the far end has about its area.
    KvGeSolid tip(s);
    const double eps = 1e-4, sign = c.height > 0 ? 1 : -1;
    ASSERT_EQ(tip.slice(KvGePlane({0, 0, c.height - sign * eps}, {0, 0, sign})), Kv::eOk);
    EXPECT_NEAR(tip.volume() / eps, farArea, 0.05);
  }
}

TEST(GeSolid, RevolutionsFollowPappus) {
  // The rectangle [2, 4] x [0, 3] about the y axis: area 6, centroid 3 from the axis.
  struct Case {
    double angle, volume;
    KvGePoint3d min, max;
  };
  const Case cases[] = {
      {2 * kPi, 6 * 3 * 2 * kPi, {-4, 0, -4}, {4, 3, 4}},
      {kPi / 2, 6 * 3 * kPi / 2, {0, 0, -4}, {4, 3, 0}},
      {-kPi / 2, 6 * 3 * kPi / 2, {0, 0, 0}, {4, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("angle " + std::to_string(c.angle));
    KvGeSolid s;
    ASSERT_EQ(s.revolve(rectangle(2, 0, 4, 3), {0, 0, 0}, {0, 1, 0}, c.angle), Kv::eOk);
    EXPECT_NEAR(s.volume(), c.volume, 1e-6);
    expectExtents(s, c.min, c.max);
  }
}

TEST(GeSolid, BooleansAndSlices) {
  const KvGeSolid a = box(0, 0, 10, 10, 10), b = box(5, 0, 15, 10, 10), far = box(50, 0, 60, 10, 10);
  struct Case {
    KvGeSolid::BoolOperType op;
    const KvGeSolid* other;
    double volume;
    bool empty;
  };
  const Case cases[] = {
      {KvGeSolid::kUnite, &b, 1500, false},     {KvGeSolid::kIntersect, &b, 500, false},
      {KvGeSolid::kSubtract, &b, 500, false},   {KvGeSolid::kIntersect, &far, 0, true},
      {KvGeSolid::kSubtract, &a, 0, true},      {KvGeSolid::kUnite, &far, 2000, false},
  };
  for (const Case& c : cases) {
    KvGeSolid s(a);
    ASSERT_EQ(s.booleanOper(c.op, *c.other), Kv::eOk) << c.op;
    EXPECT_NEAR(s.volume(), c.volume, 1e-6) << c.op;
    EXPECT_EQ(s.isEmpty(), c.empty) << c.op;
  }
  EXPECT_NEAR(a.volume(), 1000, 1e-6);  // operands stay as they were
  EXPECT_EQ(KvGeSolid(a).booleanOper(static_cast<KvGeSolid::BoolOperType>(3), b), Kv::eInvalidInput);

  // A slice keeps the side the normal points to; the other half only when asked.
  KvGeSolid kept(a), other;
  ASSERT_EQ(kept.slice(KvGePlane({0, 0, 3}, {0, 0, 1}), &other), Kv::eOk);
  EXPECT_NEAR(kept.volume(), 700, 1e-6);
  EXPECT_NEAR(other.volume(), 300, 1e-6);
  expectExtents(kept, {0, 0, 3}, {10, 10, 10});
  KvGeSolid tilted(a);
  ASSERT_EQ(tilted.slice(KvGePlane({10, 0, 0}, {-1, 0, -1})), Kv::eOk);
  EXPECT_NEAR(tilted.volume(), 500, 1e-6);
  // A plane beside the body keeps all or nothing.
  KvGeSolid all(a), none(a), rest;
  ASSERT_EQ(all.slice(KvGePlane({0, 0, -1}, {0, 0, 1}), &rest), Kv::eOk);
  EXPECT_NEAR(all.volume(), 1000, 1e-6);
  EXPECT_TRUE(rest.isEmpty());
  ASSERT_EQ(none.slice(KvGePlane({0, 0, 11}, {0, 0, 1})), Kv::eOk);
  EXPECT_TRUE(none.isEmpty());
}

TEST(GeSolid, TransformsCopiesAndEmptySolids) {
  KvGeSolid s = box(0, 0, 10, 10, 10);
  ASSERT_EQ(s.transformBy(KvGeMatrix3d::translation({1, 2, 3})), Kv::eOk);
  expectExtents(s, {1, 2, 3}, {11, 12, 13});
  ASSERT_EQ(s.transformBy(KvGeMatrix3d::scaling(2)), Kv::eOk);
  EXPECT_NEAR(s.volume(), 8000, 1e-6);
  KvGeMatrix3d shear;
  shear.entry[0][1] = 1;
  EXPECT_EQ(s.transformBy(shear), Kv::eInvalidInput);
  EXPECT_NEAR(s.volume(), 8000, 1e-6);
  // A copy is its own: moving it leaves the original.
  KvGeSolid copy(s);
  ASSERT_EQ(copy.transformBy(KvGeMatrix3d::translation({100, 0, 0})), Kv::eOk);
  expectExtents(s, {2, 4, 6}, {22, 24, 26});

  KvGeSolid empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.transformBy(KvGeMatrix3d::translation({1, 0, 0})), Kv::eOk);
  KvGeSolid emptyCopy(empty);
  EXPECT_TRUE(emptyCopy.isEmpty());
  EXPECT_EQ(empty.volume(), 0);
  KvGePoint3d lo, hi;
  EXPECT_FALSE(empty.getExtents(lo, hi));
  EXPECT_TRUE(empty.toStream().empty());
  // An empty operand: a union gives the other, a subtraction from it stays empty.
  ASSERT_EQ(empty.booleanOper(KvGeSolid::kSubtract, s), Kv::eOk);
  EXPECT_TRUE(empty.isEmpty());
  ASSERT_EQ(empty.booleanOper(KvGeSolid::kUnite, s), Kv::eOk);
  EXPECT_NEAR(empty.volume(), 8000, 1e-6);
}

// Runs of subtractions, and of unions, are held back and made in one operation when the body is
// next needed: each sequence is run so (no query between its operations) and one operation at a
// time (the body asked for after each), and both must give the known volume.
TEST(GeSolid, HeldBackRunsAsOneAtATime) {
  // Slots through the box [0, 10]^3 along y, 1 wide, 5 deep from its bottom face.
  auto slot = [](double x) { return box(x, -1, x + 1, 11, 5); };
  using Op = KvGeSolid::BoolOperType;
  struct Case {
    const char* name;
    std::function<void(KvGeSolid&, const std::function<void(KvGeSolid&, Op, const KvGeSolid&)>&)> run;
    double volume;
  };
  const Case cases[] = {
      {"several subtractions",
       [&](KvGeSolid& s, auto op) {
         for (double x : {1, 3, 5}) op(s, KvGeSolid::kSubtract, slot(x));
       },
       850},
      {"tools that overlap",
       [&](KvGeSolid& s, auto op) {
         op(s, KvGeSolid::kSubtract, box(1, 1, 6, 6, 20));
         op(s, KvGeSolid::kSubtract, box(4, 4, 9, 9, 20));
       },
       540},
      {"the same tool twice",
       [&](KvGeSolid& s, auto op) {
         const KvGeSolid t = slot(1);
         op(s, KvGeSolid::kSubtract, t);
         op(s, KvGeSolid::kSubtract, t);
       },
       950},
      {"a tool missing the body",
       [&](KvGeSolid& s, auto op) {
         op(s, KvGeSolid::kSubtract, box(50, 50, 60, 60, 5));
         op(s, KvGeSolid::kSubtract, slot(1));
       },
       950},
      {"an empty tool",
       [&](KvGeSolid& s, auto op) {
         op(s, KvGeSolid::kSubtract, slot(1));
         op(s, KvGeSolid::kSubtract, KvGeSolid());
       },
       950},
      {"subtraction then unite",
       [&](KvGeSolid& s, auto op) {
         op(s, KvGeSolid::kSubtract, slot(1));
         op(s, KvGeSolid::kUnite, box(10, 0, 20, 10, 10));
         op(s, KvGeSolid::kSubtract, slot(11));
       },
       1900},
      {"subtraction then intersect",
       [&](KvGeSolid& s, auto op) {
         op(s, KvGeSolid::kSubtract, slot(1));
         op(s, KvGeSolid::kIntersect, box(0, 0, 5, 10, 10));
       },
       450},
      {"an empty result, then more",
       [&](KvGeSolid& s, auto op) {
         op(s, KvGeSolid::kSubtract, slot(1));
         op(s, KvGeSolid::kSubtract, box(-1, -1, 11, 11, 20));
         op(s, KvGeSolid::kSubtract, slot(3));
         EXPECT_TRUE(s.isEmpty());
         op(s, KvGeSolid::kUnite, box(0, 0, 1, 1, 1));
       },
       1},
      {"a tool moved after it was subtracted",
       [&](KvGeSolid& s, auto op) {
         KvGeSolid t = slot(1);
         for (int i = 0; i < 4; ++i) {
           op(s, KvGeSolid::kSubtract, t);
           ASSERT_EQ(t.transformBy(KvGeMatrix3d::translation({2, 0, 0})), Kv::eOk);
         }
       },
       800},
      {"a move of a held-back body",
       [&](KvGeSolid& s, auto op) {
         op(s, KvGeSolid::kSubtract, slot(1));
         ASSERT_EQ(s.transformBy(KvGeMatrix3d::translation({0, 0, 100})), Kv::eOk);
         expectExtents(s, {0, 0, 100}, {10, 10, 110});
         KvGeSolid t = slot(3);
         ASSERT_EQ(t.transformBy(KvGeMatrix3d::translation({0, 0, 100})), Kv::eOk);
         op(s, KvGeSolid::kSubtract, t);
       },
       900},
      {"a slice of a held-back body",
       [&](KvGeSolid& s, auto op) {
         op(s, KvGeSolid::kSubtract, slot(1));
         op(s, KvGeSolid::kSubtract, box(3, -1, 4, 11, 7));
         KvGeSolid upper;
         ASSERT_EQ(s.slice(KvGePlane({0, 0, 5}, {0, 0, -1}), &upper), Kv::eOk);
         EXPECT_NEAR(upper.volume(), 480, 1e-6);
       },
       400},
      {"several unions, overlapping each other and the body",
       [&](KvGeSolid& s, auto op) {
         for (double x : {8, 12, 16}) op(s, KvGeSolid::kUnite, box(x, 0, x + 4, 10, 10));
       },
       2000},
      {"unions, subtractions, unions",
       [&](KvGeSolid& s, auto op) {
         op(s, KvGeSolid::kUnite, box(10, 0, 20, 10, 10));
         op(s, KvGeSolid::kUnite, box(20, 0, 30, 10, 10));
         op(s, KvGeSolid::kSubtract, slot(1));
         op(s, KvGeSolid::kSubtract, slot(25));
         op(s, KvGeSolid::kUnite, box(0, 0, 30, 10, 20));
       },
       6000},
      {"a union with a tool inside the body, and the same tool twice",
       [&](KvGeSolid& s, auto op) {
         const KvGeSolid t = box(10, 0, 12, 10, 10);
         op(s, KvGeSolid::kUnite, box(2, 2, 4, 4, 4));
         op(s, KvGeSolid::kUnite, t);
         op(s, KvGeSolid::kUnite, t);
       },
       1200},
      {"the stream of a held-back body",
       [&](KvGeSolid& s, auto op) {
         op(s, KvGeSolid::kSubtract, slot(1));
         op(s, KvGeSolid::kSubtract, slot(3));
         const std::vector<unsigned char> stream = s.toStream();
         KvGeSolid back;
         ASSERT_EQ(KvGeSolid::fromStream(stream.data(), stream.size(), back), Kv::eOk);
         EXPECT_NEAR(back.volume(), 900, 1e-6);
         op(s, KvGeSolid::kSubtract, slot(5));
       },
       850},
  };
  for (const Case& c : cases) {
    for (const bool eager : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (eager ? ", one at a time" : ", held back"));
      KvGeSolid s = box(0, 0, 10, 10, 10);
      c.run(s, [eager](KvGeSolid& body, Op op, const KvGeSolid& tool) {
        ASSERT_EQ(body.booleanOper(op, tool), Kv::eOk);
        if (eager) body.volume();
      });
      EXPECT_NEAR(s.volume(), c.volume, 1e-6);
      EXPECT_EQ(s.isEmpty(), c.volume == 0);
    }
  }
}

// A run longer than a body holds back is made in parts, each joining what came before: 300
// bars, each overlapping the next, joined to a box.
TEST(GeSolid, LongRunsHeldBackInParts) {
  KvGeSolid s = box(0, 0, 10, 10, 10);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(s.booleanOper(KvGeSolid::kUnite, box(9 + i, 0, 11 + i, 1, 1)), Kv::eOk);
  EXPECT_NEAR(s.volume(), 1000 + 300, 1e-6);
  KvGePoint3d lo, hi;
  ASSERT_TRUE(s.getExtents(lo, hi));
  EXPECT_NEAR(hi.x, 310, 1e-6);
}

// A copy of a body that holds subtractions back is its own: what either does next leaves the
// other, and the tools stay as they were.
TEST(GeSolid, CopiesOfHeldBackBodies) {
  KvGeSolid s = box(0, 0, 10, 10, 10);
  const KvGeSolid tool = box(1, -1, 2, 11, 5);
  ASSERT_EQ(s.booleanOper(KvGeSolid::kSubtract, tool), Kv::eOk);
  KvGeSolid copy(s);
  KvGeSolid assigned;
  assigned = s;
  ASSERT_EQ(s.booleanOper(KvGeSolid::kSubtract, box(3, -1, 4, 11, 5)), Kv::eOk);
  ASSERT_EQ(copy.booleanOper(KvGeSolid::kSubtract, box(0, 0, 10, 10, 5)), Kv::eOk);
  ASSERT_EQ(assigned.transformBy(KvGeMatrix3d::translation({0, 0, 50})), Kv::eOk);
  EXPECT_NEAR(s.volume(), 900, 1e-6);
  EXPECT_NEAR(copy.volume(), 500, 1e-6);
  EXPECT_NEAR(assigned.volume(), 950, 1e-6);
  expectExtents(s, {0, 0, 0}, {10, 10, 10});
  expectExtents(assigned, {0, 0, 50}, {10, 10, 60});
  EXPECT_NEAR(tool.volume(), 60, 1e-6);
  // A move leaves what it moved from behind.
  KvGeSolid moved(std::move(copy));
  EXPECT_NEAR(moved.volume(), 500, 1e-6);
}

TEST(GeSolid, RefusesBadSweeps) {
  const KvGeRegion r = rectangle(0, 0, 10, 10);
  KvGeSolid s;
  EXPECT_EQ(s.extrude(KvGeRegion(), 5), Kv::eInvalidInput);
  EXPECT_EQ(s.extrude(r, 0), Kv::eInvalidInput);
  EXPECT_EQ(s.extrude(r, NAN), Kv::eInvalidInput);
  EXPECT_EQ(s.extrude(r, 5, kPi / 2), Kv::eInvalidInput);
  // A taper that closes the section before the height is the kernel's refusal.
  EXPECT_NE(s.extrude(r, 100, 1.0), Kv::eOk);
  EXPECT_EQ(s.revolve(r, {0, 0, 0}, {0, 0, 0}, kPi), Kv::eInvalidInput);
  EXPECT_EQ(s.revolve(r, {0, 0, 0}, {0, 1, 0}, 0), Kv::eInvalidInput);
  EXPECT_EQ(s.revolve(r, {0, 0, 0}, {0, 1, 0}, 7), Kv::eInvalidInput);
  // An axis through the inside would make a body through itself.
  EXPECT_EQ(s.revolve(r, {5, 0, 0}, {0, 1, 0}, kPi), Kv::eInvalidInput);
  EXPECT_TRUE(s.isEmpty());
}

TEST(GeSolid, StreamRoundTripAndChecks) {
  KvGeSolid s;
  ASSERT_EQ(s.revolve(rectangle(2, 0, 4, 3), {0, 0, 0}, {0, 1, 0}, kPi), Kv::eOk);
  const std::vector<unsigned char> stream = s.toStream();
  ASSERT_GT(stream.size(), KvGeSolid::kStreamHeaderSize);
  EXPECT_EQ(std::string(stream.begin(), stream.begin() + 8), "KORVBODY");
  KvGeSolid back;
  ASSERT_EQ(KvGeSolid::fromStream(stream.data(), stream.size(), back), Kv::eOk);
  EXPECT_NEAR(back.volume(), s.volume(), 1e-9);

  auto refused = [](std::vector<unsigned char> bytes, const char* why) {
    KvGeSolid out = box(0, 0, 1, 1, 1);
    std::string reason;
    EXPECT_EQ(KvGeSolid::fromStream(bytes.data(), bytes.size(), out, &reason), Kv::eInvalidInput) << why;
    EXPECT_FALSE(reason.empty()) << why;
    EXPECT_NEAR(out.volume(), 1, 1e-9) << why;  // out unchanged
  };
  std::vector<unsigned char> bad = stream;
  bad[stream.size() / 2] ^= 0x40;
  refused(bad, "a flipped byte fails the checksum");
  refused(std::vector<unsigned char>(stream.begin(), stream.end() - 1), "a cut stream");
  bad = stream;
  bad[8] = 2;
  refused(bad, "another version");
  refused(rectangle(0, 0, 1, 1).toStream(), "a region's faces stream is no body");
  refused({}, "nothing");
  // Shape data whose counts ask the kernel for far more than the stream holds (found by fuzzing
  // the faces stream; the body stream goes to the same reader) is refused before the kernel
  // reads it. The file is as the fuzz target takes it: a first byte, then the shape data.
  std::ifstream in(std::string(KORV_TEST_DATA) + "/regions/fuzz/region-stream-triangulation-count.bin",
                   std::ios::binary);
  const std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(found.size(), 1u);
  refused(kvgestream::frame({'K', 'O', 'R', 'V', 'B', 'O', 'D', 'Y'}, KvGeSolid::kStreamVersion, found.substr(1)),
          "counts beyond the data");
  // A body whose edge has no curve in space (found by fuzzing): the kernel's validity check read
  // through the missing curve and crashed.
  std::ifstream noCurve(std::string(KORV_TEST_DATA) + "/regions/fuzz/body-stream-edge-without-curve.bin",
                        std::ios::binary);
  const std::string edgeWithoutCurve((std::istreambuf_iterator<char>(noCurve)), std::istreambuf_iterator<char>());
  ASSERT_GT(edgeWithoutCurve.size(), 1u);
  refused(kvgestream::frame({'K', 'O', 'R', 'V', 'B', 'O', 'D', 'Y'}, KvGeSolid::kStreamVersion,
                            edgeWithoutCurve.substr(1)),
          "an edge without a curve in space");
  // The bodies of the fuzz target's seeds pass the check and read.
  int seeds = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::string(KORV_TEST_DATA) + "/../../fuzz/seeds/region")) {
    if (e.path().filename().string().rfind("payload_body", 0) != 0) continue;
    SCOPED_TRACE(e.path().filename().string());
    ++seeds;
    std::ifstream seed(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
    const std::vector<unsigned char> framed =
        kvgestream::frame({'K', 'O', 'R', 'V', 'B', 'O', 'D', 'Y'}, KvGeSolid::kStreamVersion, bytes.substr(1));
    KvGeSolid out;
    std::string why;
    EXPECT_EQ(KvGeSolid::fromStream(framed.data(), framed.size(), out, &why), Kv::eOk) << why;
    EXPECT_GT(out.volume(), 0);
  }
  EXPECT_GT(seeds, 0);
}

}  // namespace
