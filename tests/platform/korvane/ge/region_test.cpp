// Plane regions on the kernel's faces: loops from curves, Boolean operations, areas, planes,
// transforms, boundary curves, and the faces stream with its header checks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "korvane/ge/kvge_nurb_curve3d.h"
#include "korvane/ge/kvge_region.h"

namespace {

const double kPi = 3.14159265358979323846;

using Curves = std::vector<std::unique_ptr<KvGeCurve3d>>;

void square(Curves& c, double x0, double y0, double side, double z = 0) {
  const KvGePoint3d p[] = {{x0, y0, z}, {x0 + side, y0, z}, {x0 + side, y0 + side, z}, {x0, y0 + side, z}};
  for (int i = 0; i < 4; ++i) c.push_back(std::make_unique<KvGeLineSeg3d>(p[i], p[(i + 1) % 4]));
}

// A regular polygon of n sides round the origin, of radius 100.
void polygon(Curves& c, int n) {
  auto at = [n](int i) { return KvGePoint3d(100 * std::cos(2 * kPi * i / n), 100 * std::sin(2 * kPi * i / n), 0); };
  for (int i = 0; i < n; ++i) c.push_back(std::make_unique<KvGeLineSeg3d>(at(i), at((i + 1) % n)));
}

void circle(Curves& c, double x, double y, double r) {
  c.push_back(std::make_unique<KvGeCircArc3d>(KvGePoint3d(x, y, 0), KvGeVector3d::kZAxis, r));
}

Kv::ErrorStatus make(const Curves& c, std::vector<KvGeRegion>& out) {
  KvArray<const KvGeCurve3d*> in;
  for (const auto& p : c) in.append(p.get());
  return KvGeRegion::fromCurves(in, out);
}

KvGeRegion one(const Curves& c) {
  std::vector<KvGeRegion> out;
  EXPECT_EQ(make(c, out), Kv::eOk);
  EXPECT_EQ(out.size(), 1u);
  return out.empty() ? KvGeRegion() : out[0];
}

TEST(GeRegion, LoopsFromCurves) {
  struct Case {
    const char* name;
    std::function<void(Curves&)> curves;
    size_t regions;
    double area;  // of the first region
  };
  const Case cases[] = {
      {"a square of segments given out of order, one turned round",
       [](Curves& c) {
         square(c, 0, 0, 10);
         std::swap(c[1], c[3]);
         c[2] = std::make_unique<KvGeLineSeg3d>(KvGePoint3d(0, 10, 0), KvGePoint3d(10, 10, 0));
       },
       1, 100},
      {"a circle", [](Curves& c) { circle(c, 5, 5, 2); }, 1, 4 * kPi},
      {"two loops apart", [](Curves& c) { square(c, 0, 0, 10); circle(c, 30, 0, 1); }, 2, 100},
      {"half an ellipse closed by its axis",
       [](Curves& c) {
         c.push_back(std::make_unique<KvGeEllipArc3d>(KvGePoint3d(0, 0, 0), KvGeVector3d(1, 0, 0),
                                                      KvGeVector3d(0, 1, 0), 4, 2, 0, kPi));
         c.push_back(std::make_unique<KvGeLineSeg3d>(KvGePoint3d(-4, 0, 0), KvGePoint3d(4, 0, 0)));
       },
       1, 4 * kPi},
      {"an ellipse given by conjugate semi-diameters",
       [](Curves& c) {
         c.push_back(std::make_unique<KvGeEllipArc3d>(KvGePoint3d(0, 0, 0), KvGeVector3d(1, 0, 0),
                                                      KvGeVector3d(1, 1, 0).normal(), 2, std::sqrt(2.0)));
       },
       1, 2 * kPi},  // the area is pi |a x b|
      {"a NURBS arch closed by a segment",
       [](Curves& c) {
         KvGePoint3dArray pts;
         for (auto [x, y] : {std::pair{0.0, 0.0}, {0.0, 4.0}, {4.0, 4.0}, {4.0, 0.0}}) pts.append({x, y, 0});
         const double k[] = {0, 0, 0, 0, 1, 1, 1, 1};
         c.push_back(std::make_unique<KvGeNurbCurve3d>(3, KvGeKnotVector(8, k), pts));
         c.push_back(std::make_unique<KvGeLineSeg3d>(KvGePoint3d(4, 0, 0), KvGePoint3d(0, 0, 0)));
       },
       1, 9.6},  // the integral of y dx along x = 12t^2 - 8t^3, y = 12t(1 - t)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Curves curves;
    c.curves(curves);
    std::vector<KvGeRegion> out;
    ASSERT_EQ(make(curves, out), Kv::eOk);
    ASSERT_EQ(out.size(), c.regions);
    EXPECT_NEAR(out[0].area(), c.area, 1e-6);
    KvGePlane plane;
    ASSERT_TRUE(out[0].getPlane(plane));
    EXPECT_TRUE(plane.normal().isEqualTo({0, 0, 1}));
  }
}

// Loops of many pieces make their faces in time that grows with the pieces: their pieces are
// chained by place and their edges checked against one another only where their boxes meet (the
// kernel's own checks of a face compare every edge and vertex with all the others: minutes for
// these). Pieces given in any order, and ends that overlap within the tolerance, alike.
TEST(GeRegion, LongLoopsTakeTimeInProportion) {
  struct Case {
    const char* name;
    std::function<void(Curves&)> curves;
    double area;
  };
  const int n = 10000, arcs = 3000;
  const Case cases[] = {
      {"a polygon of 10,000 sides", [&](Curves& c) { polygon(c, n); }, n / 2.0 * 1e4 * std::sin(2 * kPi / n)},
      {"3,000 half circles in a row, given in a shuffled order",
       [&](Curves& c) {
         for (int i = 0; i < arcs; ++i)
           c.push_back(std::make_unique<KvGeCircArc3d>(KvGePoint3d(2 * i + 1, 0, 0), KvGeVector3d::kZAxis,
                                                           KvGeVector3d::kXAxis, 1, 0, kPi));
         const KvGePoint3d p[] = {{0, 0, 0}, {0, -3, 0}, {2.0 * arcs, -3, 0}, {2.0 * arcs, 0, 0}};
         for (int i = 0; i < 3; ++i) c.push_back(std::make_unique<KvGeLineSeg3d>(p[i], p[i + 1]));
         for (size_t i = 0; i < c.size(); ++i) std::swap(c[i], c[(i * 7919) % c.size()]);
       },
       6.0 * arcs + arcs * kPi / 2},
      {"a side of 10,000 pieces whose ends overlap by half the tolerance",
       [&](Curves& c) {
         for (int i = 0; i < n; ++i)
           c.push_back(std::make_unique<KvGeLineSeg3d>(KvGePoint3d(i, 0, 0), KvGePoint3d(i + 1 + (i + 1 < n ? 5e-7 : 0), 0, 0)));
         const KvGePoint3d p[] = {{1.0 * n, 0, 0}, {1.0 * n, 1, 0}, {0, 1, 0}, {0, 0, 0}};
         for (int i = 0; i < 3; ++i) c.push_back(std::make_unique<KvGeLineSeg3d>(p[i], p[i + 1]));
       },
       1.0 * n},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Curves curves;
    c.curves(curves);
    const auto start = std::chrono::steady_clock::now();
    std::vector<KvGeRegion> out;
    ASSERT_EQ(make(curves, out), Kv::eOk);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].area(), c.area, 1e-6 * c.area);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
}

TEST(GeRegion, CurvesThatMakeNoRegion) {
  struct Case {
    const char* name;
    std::function<void(Curves&)> curves;
  };
  const Case cases[] = {
      {"an open chain", [](Curves& c) { square(c, 0, 0, 10); c.pop_back(); }},
      {"an edge shorter than the resolution",
       [](Curves& c) {
         square(c, 0, 0, 10);
         c[3] = std::make_unique<KvGeLineSeg3d>(KvGePoint3d(0, 10, 0), KvGePoint3d(0, 5e-5, 0));
         c.push_back(std::make_unique<KvGeLineSeg3d>(KvGePoint3d(0, 5e-5, 0), KvGePoint3d(0, 0, 0)));
       }},
      {"loops in two planes", [](Curves& c) { square(c, 0, 0, 10); square(c, 20, 0, 10, 1); }},
      {"a loop that crosses itself",
       [](Curves& c) {
         const KvGePoint3d p[] = {{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}};
         for (int i = 0; i < 4; ++i) c.push_back(std::make_unique<KvGeLineSeg3d>(p[i], p[(i + 1) % 4]));
       }},
      {"a long loop whose far pieces cross",
       [](Curves& c) {
         // A polygon of 2,000 sides, one corner pulled across the far side.
         polygon(c, 2000);
         c[1000] = std::make_unique<KvGeLineSeg3d>(c[1000]->evalPoint(0), KvGePoint3d(150, 0.5, 0));
         c[1001] = std::make_unique<KvGeLineSeg3d>(KvGePoint3d(150, 0.5, 0), c[1001]->evalPoint(1));
       }},
      {"a loop that runs back along itself",
       [](Curves& c) {
         square(c, 0, 0, 10);
         c[1] = std::make_unique<KvGeLineSeg3d>(KvGePoint3d(10, 0, 0), KvGePoint3d(10, 12, 0));
         c.insert(c.begin() + 2, std::make_unique<KvGeLineSeg3d>(KvGePoint3d(10, 12, 0), KvGePoint3d(10, 10, 0)));
       }},
      {"a null curve", [](Curves& c) { square(c, 0, 0, 10); c.push_back(nullptr); }},
      {"an unbounded line", [](Curves& c) { c.push_back(std::make_unique<KvGeLine3d>(KvGePoint3d(), KvGeVector3d(1, 0, 0))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Curves curves;
    c.curves(curves);
    std::vector<KvGeRegion> out;
    EXPECT_EQ(make(curves, out), Kv::eInvalidInput);
    EXPECT_TRUE(out.empty());
  }
}

TEST(GeRegion, BooleanOperations) {
  Curves sq, sq2, hole, far;
  square(sq, 0, 0, 10);
  square(sq2, 5, 5, 10);
  circle(hole, 5, 5, 2);
  square(far, 0, 0, 10, 3);
  const KvGeRegion a = one(sq), b = one(sq2), c = one(hole), raised = one(far);

  KvGeRegion r = a;
  ASSERT_EQ(r.booleanOper(KvGeRegion::kSubtract, c), Kv::eOk);
  EXPECT_NEAR(r.area(), 100 - 4 * kPi, 1e-6);
  EXPECT_NEAR(a.area(), 100, 1e-9) << "the operand keeps its faces";
  KvArray<KvGeCurve3d*> curves;
  ASSERT_EQ(r.getCurves(curves), Kv::eOk);
  ASSERT_EQ(curves.length(), 5);  // the outer square, then the hole
  EXPECT_EQ(curves[4]->type(), KvGe::kCircArc3d);
  for (KvGeCurve3d* k : curves) delete k;

  r = a;
  ASSERT_EQ(r.booleanOper(KvGeRegion::kUnite, b), Kv::eOk);
  EXPECT_NEAR(r.area(), 175, 1e-6);
  EXPECT_EQ(r.numFaces(), 1);
  r = a;
  ASSERT_EQ(r.booleanOper(KvGeRegion::kIntersect, b), Kv::eOk);
  EXPECT_NEAR(r.area(), 25, 1e-6);
  r = c;
  ASSERT_EQ(r.booleanOper(KvGeRegion::kSubtract, a), Kv::eOk);
  EXPECT_TRUE(r.isEmpty());

  // An empty region: uniting takes the other, the others leave it empty.
  KvGeRegion empty;
  ASSERT_EQ(empty.booleanOper(KvGeRegion::kUnite, c), Kv::eOk);
  EXPECT_NEAR(empty.area(), 4 * kPi, 1e-6);
  r = a;
  ASSERT_EQ(r.booleanOper(KvGeRegion::kSubtract, KvGeRegion()), Kv::eOk);
  EXPECT_NEAR(r.area(), 100, 1e-6);

  // Two disjoint faces explode into a region each.
  Curves apart;
  circle(apart, 30, 30, 1);
  r = a;
  ASSERT_EQ(r.booleanOper(KvGeRegion::kUnite, one(apart)), Kv::eOk);
  EXPECT_EQ(r.faces().size(), 2u);

  r = a;
  EXPECT_EQ(r.booleanOper(KvGeRegion::kUnite, raised), Kv::eInvalidInput) << "another plane";
  EXPECT_EQ(r.booleanOper(static_cast<KvGeRegion::BoolOperType>(3), c), Kv::eInvalidInput);
  EXPECT_NEAR(r.area(), 100, 1e-9);
}

TEST(GeRegion, Transforms) {
  Curves sq;
  square(sq, 0, 0, 10);
  circle(sq, 30, 5, 2);
  std::vector<KvGeRegion> made;
  ASSERT_EQ(make(sq, made), Kv::eOk);
  KvGeRegion r = made[0];
  KvGeMatrix3d scale;
  scale.entry[0][0] = scale.entry[1][1] = scale.entry[2][2] = 2;
  ASSERT_EQ(r.transformBy(scale), Kv::eOk);
  EXPECT_NEAR(r.area(), 400, 1e-6);
  // Rotated a quarter turn about the x axis: the plane turns, the normal follows its rule.
  KvGeMatrix3d turn;
  turn.entry[1][1] = 0, turn.entry[1][2] = -1, turn.entry[2][1] = 1, turn.entry[2][2] = 0;
  turn.entry[2][3] = 7;
  ASSERT_EQ(r.transformBy(turn), Kv::eOk);
  KvGePlane plane;
  ASSERT_TRUE(r.getPlane(plane));
  EXPECT_TRUE(plane.normal().isEqualTo({0, 1, 0}));
  // A circle stretched along x: an ellipse of twice the area.
  KvGeRegion c = made[1];
  KvGeMatrix3d stretch;
  stretch.entry[0][0] = 2;
  ASSERT_EQ(c.transformBy(stretch), Kv::eOk);
  EXPECT_NEAR(c.area(), 8 * kPi, 1e-5);
  KvGeMatrix3d flat;
  flat.entry[2][2] = 0;
  EXPECT_EQ(c.transformBy(flat), Kv::eInvalidInput);
  EXPECT_NEAR(c.area(), 8 * kPi, 1e-5);
}

// The stream of a 10 by 10 square less a circle of radius 2 (whose loop goes into hole).
std::vector<unsigned char> squareLessCircle(Curves& hole) {
  Curves sq;
  square(sq, 0, 0, 10);
  circle(hole, 5, 5, 2);
  KvGeRegion r = one(sq);
  EXPECT_EQ(r.booleanOper(KvGeRegion::kSubtract, one(hole)), Kv::eOk);
  return r.toStream();
}

TEST(GeRegion, StreamRoundTripAndRefusals) {
  Curves hole;
  const std::vector<unsigned char> stream = squareLessCircle(hole);
  ASSERT_GT(stream.size(), KvGeRegion::kStreamHeaderSize);
  EXPECT_EQ(std::string(stream.begin(), stream.begin() + 8), "KORVFACE");
  KvGeRegion back;
  ASSERT_EQ(KvGeRegion::fromStream(stream.data(), stream.size(), back), Kv::eOk);
  EXPECT_NEAR(back.area(), 100 - 4 * kPi, 1e-6);
  EXPECT_EQ(back.toStream(), stream) << "the same faces write the same stream";
  EXPECT_TRUE(KvGeRegion().toStream().empty());

  struct Case {
    const char* name;
    std::function<void(std::vector<unsigned char>&)> damage;
    const char* why;
  };
  auto setCrc = [](std::vector<unsigned char>& s) {
    const uint32_t crc = KvGeRegion::crc32(s.data() + 24, s.size() - 24);
    for (int i = 0; i < 4; ++i) s[20 + i] = static_cast<unsigned char>(crc >> (8 * i));
  };
  const Case cases[] = {
      {"no header", [](std::vector<unsigned char>& s) { s.resize(10); }, "no KORVFACE header"},
      {"another format", [](std::vector<unsigned char>& s) { s[0] = 'X'; }, "no KORVFACE header"},
      {"a later version", [](std::vector<unsigned char>& s) { s[8] = 2; }, "version"},
      {"cut short", [](std::vector<unsigned char>& s) { s.pop_back(); }, "length"},
      {"a changed byte", [](std::vector<unsigned char>& s) { s[s.size() / 2] ^= 0x40; }, "checksum"},
      {"data the kernel cannot read, its checksum right",
       [&](std::vector<unsigned char>& s) {
         for (size_t i = 24; i < s.size(); ++i) s[i] = static_cast<unsigned char>(i * 7);
         setCrc(s);
       },
       "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> s = stream;
    c.damage(s);
    KvGeRegion out = one(hole);
    std::string why;
    EXPECT_EQ(KvGeRegion::fromStream(s.data(), s.size(), out, &why), Kv::eInvalidInput);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_NEAR(out.area(), 4 * kPi, 1e-6) << "the region it was to fill is left alone";
  }
  EXPECT_EQ(KvGeRegion::crc32(reinterpret_cast<const unsigned char*>("123456789"), 9), 0xCBF43926u);
}

// Subtractions in a row are made together when the faces are next looked at: the same faces as
// one cut after another, for a copy taken while they are held too, and in order with a union
// between them.
TEST(GeRegion, SubtractionsInARowMakeTheSameFaces) {
  Curves sq;
  square(sq, 0, 0, 10);
  KvGeRegion r = one(sq);
  for (int i = 0; i < 3; ++i) {
    Curves c;
    circle(c, 2 + 3 * i, 5, 1);
    ASSERT_EQ(r.booleanOper(KvGeRegion::kSubtract, one(c)), Kv::eOk);
  }
  const KvGeRegion copy = r;
  EXPECT_NEAR(r.area(), 100 - 3 * kPi, 1e-6);
  EXPECT_NEAR(copy.area(), 100 - 3 * kPi, 1e-6);
  Curves island, more;
  circle(island, 5, 5, 0.5);
  circle(more, 5, 8.5, 1);
  ASSERT_EQ(r.booleanOper(KvGeRegion::kUnite, one(island)), Kv::eOk);
  ASSERT_EQ(r.booleanOper(KvGeRegion::kSubtract, one(more)), Kv::eOk);
  EXPECT_EQ(r.numFaces(), 2);
  EXPECT_NEAR(r.area(), 100 - 4 * kPi + 0.25 * kPi, 1e-6);
  const std::vector<unsigned char> stream = r.toStream();
  KvGeRegion back;
  ASSERT_EQ(KvGeRegion::fromStream(stream.data(), stream.size(), back), Kv::eOk);
  EXPECT_NEAR(back.area(), r.area(), 1e-9);
  // Cut away whole: empty.
  Curves big;
  square(big, -1, -1, 12);
  KvGeRegion gone = one(sq);
  ASSERT_EQ(gone.booleanOper(KvGeRegion::kSubtract, one(big)), Kv::eOk);
  EXPECT_TRUE(gone.isEmpty());
}

// The stream around shape data, its header sound (version, length and checksum right).
std::vector<unsigned char> sealed(const std::string& data) {
  std::vector<unsigned char> out = {'K', 'O', 'R', 'V', 'F', 'A', 'C', 'E'};
  auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  put(KvGeRegion::kStreamVersion, 4);
  put(data.size(), 8);
  put(KvGeRegion::crc32(bytes, data.size()), 4);
  out.insert(out.end(), bytes, bytes + data.size());
  return out;
}

std::string le(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}

// The kernel's reader sizes arrays by the counts of its data and follows its indexes unchecked:
// shape data under a sound header whose counts ask for more than the data holds, or whose
// indexes name what is not there, is refused before the kernel reads it (and fast: no count is
// allocated).
TEST(GeRegion, StreamShapeDataCheckedBeforeTheKernelReadsIt) {
  Curves hole;
  const std::vector<unsigned char> stream = squareLessCircle(hole);
  const std::string data(stream.begin() + KvGeRegion::kStreamHeaderSize, stream.end());
  // A section's count raised by the entries put after its header.
  auto section = [&](const std::string& name, const std::string& entries, int added = 1) {
    const size_t at = data.find(name + " ");
    EXPECT_NE(at, std::string::npos) << name;
    const size_t end = data.find('\n', at);
    const int count = std::stoi(data.substr(at + name.size() + 1));
    return data.substr(0, at) + name + " " + std::to_string(count + added) + "\n" + entries + data.substr(end + 1);
  };
  const std::string real(8, '\0'), point = real + real + real, unit("\0\0\0\0\0\0\xf0\x3f", 8);
  const std::string identity = unit + point + real + unit + point + real + unit + real;
  const std::string nan("\0\0\0\0\0\0\xf8\x7f", 8);
  std::string line = "\x01" + point + point;
  std::string deep = line;
  for (int i = 0; i < 40; ++i) deep = "\x08" + real + real + deep;
  const std::string referenceEnd = data.substr(0, data.size() - 8);

  struct Case {
    const char* name;
    std::string data;
    const char* why;
  };
  const Case cases[] = {
      {"a triangulation of two billion nodes",
       section("Triangulations", le(2000000000) + le(1) + std::string(2, '\0') + real), "exceeds the data"},
      {"a B-spline curve of two billion poles",
       section("Curves", std::string("\x07\0\0\x02\0", 5) + le(2000000000) + le(2)), "exceeds the data"},
      {"a polygon of a negative count of nodes", section("Polygon3D", le(-5) + std::string(1, '\0') + real), "no nodes"},
      {"trimmed curves nested forty deep", section("Curves", deep), "nest too deep"},
      {"a trimmed curve whose parameter is not a number", section("Curves", "\x08" + nan + real + line),
       "not a finite number"},
      {"a location raised to a millionth power",
       section("Locations", "\x01" + identity + "\x02" + le(1) + le(1000000) + le(0), 2),
       "compounded beyond reason"},
      // The reader makes a placement of a matrix by the cube root of its determinant.
      {"a location of a matrix of no volume", section("Locations", "\x01" + std::string(96, '\0')),
       "not a placement"},
      {"a location naming one not read before it", section("Locations", "\x02" + le(3) + le(1) + le(0)),
       "not read before"},
      {"the shape named past the table", referenceEnd + le(1000) + le(0), "not read before"},
      {"the shape placed at a location past the table", referenceEnd + le(1) + le(7), "location out of range"},
      {"cut short in the shapes", data.substr(0, data.size() - 20), "ends early"},
      {"no version line", data.substr(1, 10), "no version line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> s = sealed(c.data);
    KvGeRegion out = one(hole);
    std::string why;
    EXPECT_EQ(KvGeRegion::fromStream(s.data(), s.size(), out, &why), Kv::eInvalidInput);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_NEAR(out.area(), 4 * kPi, 1e-6);
  }
  // The streams of the fuzz target's seeds (regions of lines, arcs, ellipses and splines, with
  // holes and several faces) pass the check and read.
  int seeds = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::string(KORV_TEST_DATA) + "/../../fuzz/seeds/region")) {
    if (e.path().filename().string().rfind("payload_region", 0) != 0) continue;  // not the bodies
    SCOPED_TRACE(e.path().filename().string());
    ++seeds;
    std::ifstream seed(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
    const std::vector<unsigned char> s = sealed(bytes.substr(1));
    KvGeRegion out;
    std::string why;
    EXPECT_EQ(KvGeRegion::fromStream(s.data(), s.size(), out, &why), Kv::eOk) << why;
    EXPECT_GT(out.area(), 0);
  }
  EXPECT_GT(seeds, 0);
  // Inputs found by fuzzing, saved as the fuzz target takes them: a first byte 'K', then the
  // shape data under a sound header.
  const struct {
    const char* file;
    const char* why;
  } found[] = {
      // A triangulation asking the kernel for 42 GB; its section name "@Polygon3D" passes the
      // kernel's reader, not the check.
      {"region-stream-triangulation-count.bin", "lacks a section"},
      // An edge whose range lies off its B-spline: the kernel's wire check failed half-way
      // through the trimmed curve it builds and leaked.
      {"region-stream-edge-off-its-curve.bin", "outside its curve"},
      // A circle whose axis the reader made of degenerate values: the kernel's checks passed it
      // in one build (refused where it is not finite, or by those checks), and it wrote the faces
      // as data it could not read back.
      {"region-stream-circle-axis-not-finite.bin", "cannot read the faces stream"},
      // A line whose direction has no length: the kernel's edge check looped without end.
      {"region-stream-line-without-direction.bin", "not finite"},
      // A trimmed curve whose parameter is not a number: the kernel's reader looped without end.
      // Its data also places a shape by a location of scale 1.003, refused first (the value that
      // is not a number has a case of its own above).
      {"region-stream-trim-not-a-number.bin", "scales or mirrors"},
      // An edge without a curve in space: the kernel's validity check read through it and crashed.
      {"region-stream-edge-without-curve.bin", "no curve in space"},
      // Edges with an external vertex and no forward one: the kernel's wire check failed
      // half-way placing the vertices and leaked.
      {"region-stream-edge-without-ends.bin", "no two ends"},
      // An edge on a B-spline whose first knot is near 1e257: its range of length 1 is below that
      // knot's precision, and the kernel's wire check failed cutting the curve there and leaked.
      {"region-stream-spline-range-below-knot-precision.bin", "outside its curve"},
      // Edges the kernel cannot lay on their plane face (its projection of the curve in space,
      // trimmed to the edge's range, fails): its face and wire checks failed half-way.
      {"region-stream-edge-not-on-its-face.bin", "cannot be laid on its face"},
      // An edge whose range passed the check of its own curve but not of the curves that curve
      // stands on, or keeps no span once clipped to them.
      {"region-stream-range-off-the-trimmed-curve.bin", "outside its curve"},
      // A solid's faces (found through the body reader, first byte 'B') with a line near 1e277
      // off its plane face: laid on the plane it has no finite value, and the kernel's wire check
      // failed intersecting it with the face's lines and circle and leaked. The line was placed
      // there by a location of scale -4e74, now refused first.
      {"region-stream-edge-far-off-its-plane.bin", "scales or mirrors"},
      // A solid's faces (body reader) whose edges are placed by a matrix of finite entries up to
      // 6e228: the reader scales it by the cube root of its determinant into values that are not
      // numbers, and laying an edge on its plane the kernel trimmed the line to a range that is
      // no number and reversed it without end.
      {"region-stream-placement-not-finite.bin", "not a finite placement"},
      // A solid's faces (body reader) with a line placed by a mirroring scale of -5e72: laying it
      // on its plane the kernel projected it to a line of a range that is no number and reversed
      // that without end.
      {"region-stream-placement-scaling.bin", "scales or mirrors"},
  };
  for (const auto& f : found) {
    SCOPED_TRACE(f.file);
    std::ifstream in(std::string(KORV_TEST_DATA) + "/regions/fuzz/" + f.file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1u);
    const std::vector<unsigned char> s = sealed(bytes.substr(1));
    KvGeRegion out;
    std::string why;
    EXPECT_EQ(KvGeRegion::fromStream(s.data(), s.size(), out, &why), Kv::eInvalidInput);
    EXPECT_NE(why.find(f.why), std::string::npos) << why;
  }
}

}  // namespace

// ---------------------------------------------------------------- a run of operations at once

// Closed loops of the faces' boundary curves (chains of curves meeting end to end).
int loops(const KvGeRegion& r) {
  KvArray<KvGeCurve3d*> curves;
  if (r.getCurves(curves) != Kv::eOk) return -1;
  std::vector<std::pair<KvGePoint3d, KvGePoint3d>> ends;
  for (KvGeCurve3d* c : curves) {
    const KvGeInterval range = c->getInterval();
    ends.emplace_back(c->evalPoint(range.lowerBound()), c->evalPoint(range.upperBound()));
    delete c;
  }
  std::vector<int> root(ends.size());
  for (size_t i = 0; i < root.size(); ++i) root[i] = static_cast<int>(i);
  std::function<int(int)> find = [&](int i) { return root[i] == i ? i : root[i] = find(root[i]); };
  auto meet = [](const KvGePoint3d& p, const KvGePoint3d& q) { return p.distanceTo(q) < 1e-6; };
  for (size_t i = 0; i < ends.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (meet(ends[i].first, ends[j].first) || meet(ends[i].first, ends[j].second) ||
          meet(ends[i].second, ends[j].first) || meet(ends[i].second, ends[j].second))
        root[find(static_cast<int>(i))] = find(static_cast<int>(j));
  int n = 0;
  for (size_t i = 0; i < root.size(); ++i) n += find(static_cast<int>(i)) == static_cast<int>(i);
  return n;
}

// The operands of the runs: two overlapping squares, one touching the first along an edge, an
// island, an island nested in it, a square far off and one in another plane.
std::vector<KvGeRegion> operands() {
  std::vector<Curves> c(7);
  square(c[0], 0, 0, 10);
  square(c[1], 5, 5, 10);
  square(c[2], 10, 0, 5);
  circle(c[3], 5, 5, 2);
  circle(c[4], 5, 5, 1);
  square(c[5], 30, 30, 2);
  square(c[6], 0, 0, 10, 3);
  std::vector<KvGeRegion> out;
  for (const Curves& k : c) out.push_back(one(k));
  return out;
}

struct Step {
  char op;  // 'u', 'i', 's', or 'x' (exclusive or, as the hatch conversion makes it)
  int operand;
};

// The run from operand 0, each step's answer appended; each operation evaluated at once when
// eager (an area asked after it), else the whole run when the result is first looked at.
KvGeRegion run(const std::vector<Step>& steps, bool eager, std::vector<Kv::ErrorStatus>& answers) {
  const std::vector<KvGeRegion> in = operands();
  KvGeRegion r = in[0];
  auto apply = [&](KvGeRegion& target, KvGeRegion::BoolOperType op, const KvGeRegion& other) {
    const Kv::ErrorStatus es = target.booleanOper(op, other);
    if (eager) target.area();
    return es;
  };
  for (const Step& s : steps) {
    const KvGeRegion& other = in[s.operand];
    if (s.op != 'x') {
      const auto op = s.op == 'u' ? KvGeRegion::kUnite : s.op == 'i' ? KvGeRegion::kIntersect : KvGeRegion::kSubtract;
      answers.push_back(apply(r, op, other));
      continue;
    }
    KvGeRegion common = other;
    const KvGeRegion before = r;
    answers.push_back(apply(common, KvGeRegion::kIntersect, before));
    answers.push_back(apply(r, KvGeRegion::kUnite, other));
    answers.push_back(apply(r, KvGeRegion::kSubtract, common));
  }
  return r;
}

TEST(GeRegion, ARunAtOnceMakesWhatOneOperationAfterTheOtherMakes) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    double area;  // negative: not checked against a known area
    int faces, loops;
  };
  const double pi = kPi;
  const Case cases[] = {
      {"unites, overlapping, touching and apart", {{'u', 1}, {'u', 2}, {'u', 5}}, 175 + 25 + 4, 2, 2},
      {"intersections", {{'i', 1}, {'i', 3}}, -1, 1, 1},
      {"subtractions, the hole opening into the notch", {{'s', 3}, {'s', 1}}, 75 - 3 * pi, 1, 1},
      {"island, then a nested island: exclusive or", {{'x', 3}, {'x', 4}}, 100 - 4 * pi + pi, 2, 3},
      {"exclusive or of overlapping squares (meeting at two corners)", {{'x', 1}}, 150, 2, 1},
      {"touching edge, then cut", {{'u', 2}, {'s', 1}}, 125 - 25 + 0, 1, 1},
      {"unite, subtract, unite again, exclusive or apart", {{'u', 4}, {'s', 3}, {'u', 4}, {'x', 5}}, 100 - 4 * pi + pi + 4, 3, 4},
      {"empty result, then filled again", {{'i', 5}, {'s', 1}, {'u', 3}}, 4 * pi, 1, 1},
      {"cut away whole", {{'u', 1}, {'s', 1}, {'s', 0}}, 0, 0, 0},
      {"another plane is refused", {{'u', 1}, {'u', 6}, {'s', 3}}, 175 - 4 * pi, 1, 2},
      {"another plane after the faces went: taken", {{'s', 0}, {'u', 6}}, 100, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Kv::ErrorStatus> lazyAnswers, eagerAnswers;
    const KvGeRegion lazy = run(c.steps, false, lazyAnswers), eager = run(c.steps, true, eagerAnswers);
    EXPECT_EQ(lazyAnswers, eagerAnswers);
    EXPECT_NEAR(lazy.area(), eager.area(), 1e-6);
    if (c.area >= 0) {
      EXPECT_NEAR(lazy.area(), c.area, 1e-6);
    }
    EXPECT_EQ(lazy.numFaces(), eager.numFaces());
    EXPECT_EQ(lazy.numFaces(), c.faces);
    EXPECT_EQ(loops(lazy), loops(eager));
    EXPECT_EQ(loops(lazy), c.loops);
    KvGePlane pl, pe;
    EXPECT_EQ(lazy.getPlane(pl), eager.getPlane(pe));
  }
  std::vector<Kv::ErrorStatus> answers;
  run({{'u', 1}, {'u', 6}}, false, answers);
  EXPECT_EQ(answers, (std::vector<Kv::ErrorStatus>{Kv::eOk, Kv::eInvalidInput}));
}

TEST(GeRegion, CopiesAndTransformsOfAPendingRun) {
  const std::vector<KvGeRegion> in = operands();
  KvGeRegion r = in[0];
  ASSERT_EQ(r.booleanOper(KvGeRegion::kSubtract, in[3]), Kv::eOk);
  const KvGeRegion before = r;  // taken with the subtraction pending
  ASSERT_EQ(r.booleanOper(KvGeRegion::kUnite, in[1]), Kv::eOk);
  KvGeRegion later = r;
  ASSERT_EQ(later.booleanOper(KvGeRegion::kSubtract, in[5]), Kv::eOk);
  // The quarter of the hole inside the second square is filled again.
  EXPECT_NEAR(r.area(), 175 - 3 * kPi, 1e-6);
  EXPECT_NEAR(before.area(), 100 - 4 * kPi, 1e-6);
  EXPECT_NEAR(later.area(), 175 - 3 * kPi, 1e-6);
  ASSERT_EQ(later.booleanOper(KvGeRegion::kIntersect, in[2]), Kv::eOk);
  EXPECT_NEAR(later.area(), 0, 1e-6) << "touching along an edge only";
  EXPECT_NEAR(r.area(), 175 - 3 * kPi, 1e-6);

  // Transforms of pending runs: a similarity and a stretch.
  KvGeRegion scaled = in[0], stretched = in[0];
  for (KvGeRegion* t : {&scaled, &stretched}) ASSERT_EQ(t->booleanOper(KvGeRegion::kSubtract, in[3]), Kv::eOk);
  KvGeMatrix3d twice, wide;
  twice.setToScaling(2.0, KvGePoint3d(1, 1, 0));
  wide.entry[0][0] = 3;
  ASSERT_EQ(scaled.transformBy(twice), Kv::eOk);
  ASSERT_EQ(stretched.transformBy(wide), Kv::eOk);
  EXPECT_NEAR(scaled.area(), 4 * (100 - 4 * kPi), 1e-6);
  EXPECT_NEAR(stretched.area(), 3 * (100 - 4 * kPi), 1e-5);
  EXPECT_EQ(loops(stretched), 2);

  // A long run of one region with itself stays bounded and right.
  KvGeRegion self = in[0];
  for (int i = 0; i < 10000; ++i)
    ASSERT_EQ(self.booleanOper(i % 2 ? KvGeRegion::kIntersect : KvGeRegion::kUnite, KvGeRegion(self)), Kv::eOk);
  EXPECT_NEAR(self.area(), 100, 1e-6);
}
