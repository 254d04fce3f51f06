// Solids from XML part descriptions: the vocabulary, the sweeps and their extents, threads as the
// drafting standard asks for them, the order and ids of the parts, and failures that leave the
// caller's list as it was and no solid behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_standard_mgr.h"
#include "mavren/mv_system.h"
#include "win/kvwin_system.h"

namespace {

constexpr double kPi = std::numbers::pi;

XmlNodePtr load(const std::string& name) { return XmlNode::loadFile(KORV_TEST_DATA "/xml/solids/" + name + ".xml"); }

struct Solids {
  KvArray<RscPart> parts;
  Solids() = default;
  Solids(const Solids&) = delete;
  ~Solids() {
    for (RscPart& p : parts)
      for (KvDb3dSolid* s : p.solids) delete s;
  }
};

double volumeOf(const KvDb3dSolid* s) {
  double v = -1;
  EXPECT_EQ(s->getVolume(v), Kv::eOk);
  return v;
}

void expectNear(double actual, double expected, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-6 * std::max(1.0, std::fabs(expected))) << what;
}

class XmlSolidsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvwinResetDialogs();
    MvSystem::standardMgr().reset();
  }
  void TearDown() override {
    XmlNode::failAccessAt(0);
    MvSystem::standardMgr().reset();
    kvwinResetDialogs();
  }
  // Sets the thread types of the standard in force.
  static void threadTypes(int outer, int inner) {
    MvStandardMgr& m = MvSystem::standardMgr();
    m.setThreadType(1, m.currentSetting(), outer);
    m.setThreadType(0, m.currentSetting(), inner);
  }
  // The volume of the one part a document gives.
  static double singleVolume(const std::string& name) {
    Solids s;
    EXPECT_EQ(rscGenerateSolids(load(name), s.parts), 0) << name;
    if (s.parts.length() != 1) {
      ADD_FAILURE() << name << ": " << s.parts.length() << " parts";
      return -1;
    }
    return volumeOf(s.parts[0].solids[0]);
  }
};

struct ExpectedPart {
  std::vector<std::string> ids;
  double volume;
};
struct Case {
  const char* doc;
  std::vector<ExpectedPart> parts;
  double zmin = NAN, zmax = NAN;  // of the first part, when given
};

const double kRing = kPi * (16 - 4) * 3;  // the section 2..4 x 0..3 turned a full turn

const Case kCases[] = {
    {"ok_height", {{{"b1"}, 500}}, 0, 5},
    {"ok_height_negative", {{{"b1"}, 500}}, -5, 0},
    {"ok_mid_height", {{{"b1"}, 1000}}, -5, 5},
    {"ok_height_before_to_plane", {{{"b1"}, 500}}, 0, 5},
    {"ok_no_extent", {{{"b1"}, 500}}},
    {"ok_boolean_union_joins", {{{"b1"}, 1000}}},
    {"ok_cut_feature", {{{"b1"}, 500 - 20 * kPi}}},
    {"ok_intersect_feature", {{{"b1"}, 125}}},
    // The section narrows by a tenth of the height each side: the integral of (10 - 0.2 z)^2.
    {"ok_taper", {{{"b1"}, (1000 - 729) / 0.6}}, 0, 5},
    {"ok_to_plane_ahead", {{{"b1"}, 700}}, 0, 7},
    {"ok_to_plane_behind", {{{"b1"}, 300}}, -3, 0},
    {"ok_to_plane_tilted", {{{"b1"}, 400}}, 0, 5},
    {"ok_from_to_ahead", {{{"b1"}, 400}}, 2, 6},
    {"ok_from_to_ahead_reversed", {{{"b1"}, 400}}, 2, 6},
    {"ok_from_to_behind", {{{"b1"}, 300}}, -4, -1},
    {"ok_from_to_behind_reversed", {{{"b1"}, 300}}, -4, -1},
    {"ok_from_to_around", {{{"b1"}, 500}}, -2, 3},
    {"ok_from_to_around_reversed", {{{"b1"}, 500}}, -2, 3},
    {"ok_from_to_in_first", {{{"b1"}, 400}}, 0, 4},
    {"ok_from_to_in_second", {{{"b1"}, 300}}, -3, 0},
    {"ok_rot_angle", {{{"b1"}, kRing / 4}}},
    {"ok_rot_full", {{{"b1"}, kRing}}},
    {"ok_mid_rot_angle", {{{"b1"}, kRing / 2}}},
    {"ok_revolve_to_plane", {{{"b1"}, kRing / 4}}},
    {"ok_revolve_to_own_plane", {{{"b1"}, kRing}}},
    {"ok_revolve_from_to_same", {{{"b1"}, kRing / 4}}},
    {"ok_revolve_from_to_between", {{{"b1"}, kRing * 3 / 8}}},
    {"ok_revolve_from_to_outside", {{{"b1"}, kRing / 8}}},
    {"ok_revolve_from_to_in_first", {{{"b1"}, kRing / 4}}},
    {"ok_two_assembled", {{{"a"}, 100}, {{"b"}, 200}}},
    {"ok_nested_join", {{{"outer", "inner"}, 300}}},
    {"ok_nested_assemble", {{{"A", "C"}, 400}, {{"B"}, 200}, {{"D"}, 400}}},
    {"ok_body_root", {{{"solo"}, 500}}},
    {"ok_ids_depth_first", {{{"a", "a1", "a2", "b"}, 400}}},
    {"ok_cut_body", {{{"plate", "hole"}, 500 - 20 * kPi}}},
    {"ok_extrude_under_part3d_ignored", {{{"b1"}, 200}}},
    {"ok_empty_assembled_dropped", {{{"b1"}, 200}}},
};

}  // namespace

TEST_F(XmlSolidsTest, DocumentsGiveTheirPartsIdsVolumesAndExtents) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.doc);
    Solids s;
    ASSERT_EQ(rscGenerateSolids(load(c.doc), s.parts), 0);
    ASSERT_EQ(s.parts.length(), static_cast<int>(c.parts.size()));
    for (size_t i = 0; i < c.parts.size(); ++i) {
      const RscPart& p = s.parts[static_cast<int>(i)];
      ASSERT_EQ(p.solids.length(), 1);
      EXPECT_EQ(std::vector<std::string>(p.ids.begin(), p.ids.end()), c.parts[i].ids);
      expectNear(volumeOf(p.solids[0]), c.parts[i].volume, "volume of part " + std::to_string(i));
    }
    if (!std::isnan(c.zmin)) {
      KvDbExtents ext;
      ASSERT_EQ(s.parts[0].solids[0]->getGeomExtents(ext), Kv::eOk);
      EXPECT_NEAR(ext.minPoint().z, c.zmin, 1e-6);
      EXPECT_NEAR(ext.maxPoint().z, c.zmax, 1e-6);
    }
  }
  EXPECT_TRUE(kvwinMessageBoxes().empty());
}

TEST_F(XmlSolidsTest, HalfTurnSplitsEvenlyAboutTheRegion) {
  Solids s;
  ASSERT_EQ(rscGenerateSolids(load("ok_mid_rot_angle"), s.parts), 0);
  KvDbExtents ext;
  ASSERT_EQ(s.parts[0].solids[0]->getGeomExtents(ext), Kv::eOk);
  // The section at x 2..4 turned a quarter turn each way about z: the half with x >= 0.
  EXPECT_NEAR(ext.minPoint().x, 0, 1e-6);
  EXPECT_NEAR(ext.maxPoint().x, 4, 1e-6);
  EXPECT_NEAR(ext.minPoint().y, -4, 1e-6);
  EXPECT_NEAR(ext.maxPoint().y, 4, 1e-6);
}

TEST_F(XmlSolidsTest, BadDocumentsFailAndLeaveTheListAsItWas) {
  const char* kBad[] = {
      "bad_no_id", "bad_no_assemble_op", "bad_assemble_op_union", "bad_no_boolean_op", "bad_no_region",
      "bad_height_number", "bad_revolve_no_extent", "bad_revolve_no_line", "bad_to_plane_two_planes",
      "bad_from_to_one_plane", "bad_to_plane_parallel", "bad_from_to_same_planes", "bad_revolve_axis_off_plane",
      "bad_nested_failure", "bad_thread_type", "bad_thread_pitch_zero", "bad_thread_pitch_text",
      "bad_thread_groove_count", "bad_thread_zero_normal", "bad_thread_empty_outer",
      // Loops that double back on themselves: regions without area, refused before any sweep.
      "bad_revolve_region_without_area", "bad_extrude_region_without_area",
      // A loop that does not close.
      "bad_open_chain",
  };
  KvDb3dSolid* kept = new KvDb3dSolid;
  Solids s;
  s.parts.append(RscPart{{kept}, {"kept"}});
  for (const char* doc : kBad) {
    SCOPED_TRACE(doc);
    EXPECT_EQ(rscGenerateSolids(load(doc), s.parts), 1);
    ASSERT_EQ(s.parts.length(), 1);
    EXPECT_EQ(s.parts[0].solids[0], kept);
  }
  EXPECT_EQ(rscGenerateSolids(nullptr, s.parts), 1);
  EXPECT_EQ(s.parts.length(), 1);
}

TEST_F(XmlSolidsTest, ResultGoesInFrontOfWhatTheListHeld) {
  Solids s;
  s.parts.append(RscPart{{new KvDb3dSolid}, {"earlier"}});
  ASSERT_EQ(rscGenerateSolids(load("ok_nested_assemble"), s.parts), 0);
  ASSERT_EQ(s.parts.length(), 4);
  EXPECT_EQ(s.parts[0].ids.first(), "A");
  EXPECT_EQ(s.parts[1].ids.first(), "earlier");
  EXPECT_EQ(s.parts[2].ids.first(), "B");
  EXPECT_EQ(s.parts[3].ids.first(), "D");
}

// Every node access of a request failing in turn: the request fails, shows the error and leaves
// nothing behind, whether the failure comes at a body's child, a feature's name or inside the
// geometry the framework decodes.
TEST_F(XmlSolidsTest, DocumentErrorsAreShownAndFailTheRequest) {
  const XmlNodePtr doc = load("ok_nested_join");
  int n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 2000);
    kvwinResetDialogs();
    Solids s;
    XmlNode::failAccessAt(n);
    const int rc = rscGenerateSolids(doc, s.parts);
    XmlNode::failAccessAt(0);
    if (rc == 0) break;
    SCOPED_TRACE(n);
    EXPECT_TRUE(s.parts.isEmpty());
    const std::vector<std::string> boxes = kvwinMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("[mv_korv] CATCHED ERROR: ", 0), 0u) << boxes[0];
  }
  EXPECT_GT(n, 20);
}

TEST_F(XmlSolidsTest, MembersRefuseUnusableInput) {
  RscPart none;
  KvArray<RscPart> list;
  const XmlNodePtr doc = load("ok_height");
  EXPECT_EQ(MvKorvXMLCast::createBodies(nullptr, none, list), 3);
  EXPECT_EQ(MvKorvXMLCast::createBodies(doc, none, list), 3);
  KvDb3dSolid body;
  EXPECT_EQ(MvKorvXMLCast::extrude(nullptr, body), 3);
  EXPECT_EQ(MvKorvXMLCast::revolve(nullptr, body), 3);
  EXPECT_EQ(MvKorvXMLCast::thread(nullptr, body), 3);
  // A feature member handed another element fails.
  EXPECT_EQ(MvKorvXMLCast::extrude(doc, body), 1);
  EXPECT_EQ(MvKorvXMLCast::fromBody(doc), nullptr);
}

// ---------------------------------------------------------------- threads

namespace {

struct Pt {
  double x, y;
};

// The ends of the region's boundary curves, and its extents.
void boundary(const KvDbRegion* region, std::vector<Pt>& ends, KvDbExtents& ext) {
  KvArray<KvDbEntity*> curves;
  ASSERT_EQ(region->explode(curves), Kv::eOk);
  for (KvDbEntity* e : curves) {
    const KvDbCurve* c = KvDbCurve::cast(e);
    ASSERT_NE(c, nullptr);
    KvGePoint3d a, b;
    ASSERT_EQ(c->getStartPoint(a), Kv::eOk);
    ASSERT_EQ(c->getEndPoint(b), Kv::eOk);
    ends.push_back({a.x, a.y});
    ends.push_back({b.x, b.y});
    delete e;
  }
  ASSERT_EQ(region->getGeomExtents(ext), Kv::eOk);
}

void expectCorners(const std::vector<Pt>& ends, const std::vector<Pt>& corners) {
  for (const Pt& want : corners) {
    bool found = false;
    for (const Pt& p : ends) found = found || (std::fabs(p.x - want.x) < 1e-9 && std::fabs(p.y - want.y) < 1e-9);
    EXPECT_TRUE(found) << want.x << "," << want.y;
  }
  for (const Pt& p : ends) {
    bool known = false;
    for (const Pt& want : corners) known = known || (std::fabs(p.x - want.x) < 1e-9 && std::fabs(p.y - want.y) < 1e-9);
    EXPECT_TRUE(known) << p.x << "," << p.y;
  }
}

}  // namespace

TEST_F(XmlSolidsTest, ThreadProfilesArePointForPoint) {
  const double p = 1.5, r = 5, a = kPi / 6;
  // The ring: always 30 degrees, whatever flank angle is given.
  const double h = 5.0 / 16 * std::sqrt(3.0) * p + 0.0001, x3 = h * std::tan(kPi / 6);
  for (bool outer : {true, false}) {
    KvDbRegion* region = nullptr;
    ASSERT_EQ(MvKorvXMLCast::createThreadRegion(region, outer, p, 0.1, r), 0);
    std::unique_ptr<KvDbRegion> owned(region);
    std::vector<Pt> ends;
    KvDbExtents ext;
    boundary(region, ends, ext);
    expectCorners(ends, {{0, r - h}, {0, r}, {x3, outer ? r : r - h}});
  }
  // The detailed grooves.
  const double hd = 0.625 * (p / 2) / std::tan(a);
  {
    KvDbRegion* region = nullptr;
    ASSERT_EQ(MvKorvXMLCast::createDetailedThreadRegion(region, true, p, a, r), 0);
    std::unique_ptr<KvDbRegion> owned(region);
    std::vector<Pt> ends;
    KvDbExtents ext;
    boundary(region, ends, ext);
    expectCorners(ends, {{p / 16, r}, {3 * p / 8, r - hd}, {5 * p / 8, r - hd}, {15 * p / 16, r}});
    // The root rounded below the flanks' meeting depth.
    EXPECT_NEAR(ext.minPoint().y, r - hd + p * std::tan(a) / 8 - p / (8 * std::cos(a)), 1e-9);
    EXPECT_NEAR(ext.maxPoint().y, r, 1e-9);
  }
  {
    KvDbRegion* region = nullptr;
    ASSERT_EQ(MvKorvXMLCast::createDetailedThreadRegion(region, false, p, a, r), 0);
    std::unique_ptr<KvDbRegion> owned(region);
    std::vector<Pt> ends;
    KvDbExtents ext;
    boundary(region, ends, ext);
    const double low = r - hd - 0.0001;
    expectCorners(ends, {{p / 8, low}, {7 * p / 16, r}, {9 * p / 16, r}, {7 * p / 8, low}});
    // The crest rounded above the major radius.
    EXPECT_NEAR(ext.maxPoint().y, r - p * std::tan(a) / 16 + p / (16 * std::cos(a)), 1e-9);
  }
  {
    KvDbRegion* region = nullptr;
    ASSERT_EQ(MvKorvXMLCast::createCollisionThreadRegion(region, r), 0);
    std::unique_ptr<KvDbRegion> owned(region);
    double area = 0;
    ASSERT_EQ(region->getArea(area), Kv::eOk);
    EXPECT_NEAR(area, kPi * r * r, 1e-9);
    KvGePlane plane;
    ASSERT_EQ(region->getPlane(plane), Kv::eOk);
    EXPECT_NEAR(std::fabs(plane.normal().x), 1, 1e-12);
  }
}

TEST_F(XmlSolidsTest, ThreadTypeChoosesTheRepresentation) {
  const double shaft = kPi * 25 * 20, nut = kPi * (64 - 16) * 10;
  // Type 0 builds nothing; type 3 nothing for an outer thread.
  threadTypes(0, 0);
  expectNear(singleVolume("ok_thread_outer"), shaft, "type 0");
  threadTypes(3, 3);
  expectNear(singleVolume("ok_thread_outer"), shaft, "type 3 outer");
  // Type 3 on an inner thread: the cylinder of radius r and length L from the origin along the
  // axis ("true" reads as 0: an inner thread).
  expectNear(singleVolume("ok_thread_true_is_inner"), shaft - kPi * 25 * 10, "type 3 inner");
  expectNear(singleVolume("ok_thread_inner"), nut - kPi * (4.8 * 4.8 - 16) * 6, "type 3 inner nut");
  // Types 1 and any other: the ring; 2 and 4 the grooves.
  threadTypes(1, 1);
  const double ring = shaft - singleVolume("ok_thread_outer");
  EXPECT_GT(ring, 0);
  threadTypes(7, 7);
  expectNear(shaft - singleVolume("ok_thread_outer"), ring, "type 7");
  threadTypes(2, 2);
  const double grooves = shaft - singleVolume("ok_thread_outer");
  threadTypes(4, 4);
  expectNear(shaft - singleVolume("ok_thread_outer"), grooves, "type 4");
  EXPECT_GT(grooves, ring);
}

// One groove per pitch: floor(10 / 1.5) = 6 grooves, and one for a length below the pitch.
TEST_F(XmlSolidsTest, DetailedThreadCountsItsGrooves) {
  threadTypes(2, 2);
  const double shaft = kPi * 25 * 20;
  const double one = shaft - singleVolume("ok_thread_one_groove");
  EXPECT_GT(one, 0);
  expectNear(shaft - singleVolume("ok_thread_outer"), 6 * one, "six grooves");
}

// ---------------------------------------------------------------- bounds

namespace {

// A body of a 10 x 10 x 5 box whose square's sides are each cut into n pieces along the side.
std::string slicedSquare(int n) {
  std::string loop;
  const double corners[5][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  for (int side = 0; side < 4; ++side)
    for (int i = 0; i < n; ++i) {
      auto at = [&](int k) {
        const double f = static_cast<double>(k) / n;
        const double x = corners[side][0] + (corners[side + 1][0] - corners[side][0]) * f;
        const double y = corners[side][1] + (corners[side + 1][1] - corners[side][1]) * f;
        return "<Point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" z=\"0\"/>";
      };
      loop += "<Segment>" + at(i) + at(i + 1) + "</Segment>";
    }
  return "<Body id=\"b\" assembleOp=\"join\"><Extrude booleanOp=\"join\"><Region><Plane><Point x=\"0\" y=\"0\" "
         "z=\"0\"/><Vector x=\"0\" y=\"0\" z=\"1\"/></Plane><Loop>" +
         loop + "</Loop></Region><Height><Length l=\"5\"/></Height></Extrude></Body>";
}

// The description fails, makes nothing and says, in one message, that it is refused and why.
void expectRefused(const std::string& doc, const char* says) {
  kvwinResetDialogs();
  Solids s;
  EXPECT_EQ(rscGenerateSolids(XmlNode::loadString(doc), s.parts), 1);
  EXPECT_TRUE(s.parts.isEmpty());
  const std::vector<std::string> boxes = kvwinMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("The part description is refused: "), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find(says), std::string::npos) << boxes[0];
}

std::string nested(const char* element, int depth, const std::string& inner) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += std::string("<") + element + (std::string(element) == "Body" ? " id=\"n\" assembleOp=\"join\">" : ">");
    close += std::string("</") + element + ">";
  }
  return open + inner + close;
}

}  // namespace

// Descriptions that would make the request unbounded are refused with a message that says why:
// nesting of bodies, parts or loops past a fixed depth (100,000 levels: beyond what the fuzz
// target's inputs reach), a thread of more grooves than a fixed count, and threads of more
// grooves in all, nested bodies' threads counted too (refused before any thread is cut). A depth
// within the bound still builds, and so do threads that are not cut groove by groove.
TEST_F(XmlSolidsTest, UnboundedDescriptionsAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    std::string doc;
    const char* says;
  };
  const std::string box = slicedSquare(1);
  // A shaft with threads of the lengths given (pitch 1.5: a groove every 1.5), starting 2 apart,
  // with the elements given nested in it, and a description of one.
  const auto threadedBody = [](std::initializer_list<int> lengths, const std::string& inner = "") {
    std::string body =
        "<Body id=\"shaft\" assembleOp=\"join\"><Extrude booleanOp=\"join\"><Region><Plane><Point x=\"0\" y=\"0\" "
        "z=\"0\"/><Vector x=\"1\" y=\"0\" z=\"0\"/></Plane><Loop><Circle r=\"5\"><Point x=\"0\" y=\"0\" "
        "z=\"0\"/></Circle></Loop></Region><Height><Length l=\"20\"/></Height></Extrude>";
    int at = 0;
    for (int l : lengths)
      body += "<Thread type=\"angular\" isOuter=\"1\" pitch=\"1.5\"><Length l=\"" + std::to_string(l) +
              "\"/><Angle a=\"0.5235987755982988\"/><Radius r=\"5\"/><OriginPoint><Point x=\"" + std::to_string(2 * at++) +
              "\" y=\"0\" z=\"0\"/></OriginPoint><Normal><Vector x=\"1\" y=\"0\" z=\"0\"/></Normal></Thread>";
    return body + inner + "</Body>";
  };
  const auto threaded = [&](std::initializer_list<int> lengths) { return "<Part3d>" + threadedBody(lengths) + "</Part3d>"; };
  // Ten threads of 498 grooves each: each within the bound of one thread.
  const auto tenThreads = threaded({747, 747, 747, 747, 747, 747, 747, 747, 747, 747});
  // A body whose region's loops are nested depth deep.
  const auto deepLoops = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<Loop><Circle r=\"1\"><Point x=\"0\" y=\"0\"/></Circle>";
      close += "</Loop>";
    }
    return "<Part3d><Body id=\"b\" assembleOp=\"join\"><Extrude booleanOp=\"join\"><Region><Plane><Point x=\"0\" "
           "y=\"0\" z=\"0\"/><Vector x=\"0\" y=\"0\" z=\"1\"/></Plane>" +
           open + close + "</Region><Height><Length l=\"5\"/></Height></Extrude></Body></Part3d>";
  };
  const Case cases[] = {
      {"Part3d 100,000 deep", nested("Part3d", 100000, box), "nested more than 64 deep"},
      {"Body 100,000 deep", "<Part3d>" + nested("Body", 100000, box) + "</Part3d>", "nested more than 64 deep"},
      {"a body 65 deep", nested("Part3d", 64, box), "nested more than 64 deep"},
      {"Loop 100,000 deep", deepLoops(100000), "loops are nested more than 64 deep"},
      {"loops 65 deep", deepLoops(65), "loops are nested more than 64 deep"},
      {"a thread of 2,000 grooves", threaded({3000}), "a thread of 2000 grooves (at most 500)"},
      {"a thread of 2,000 grooves after a short one", threaded({1, 3000}), "a thread of 2000 grooves (at most 500)"},
      {"threads of 1 and 500 grooves", threaded({1, 750}), "its threads have 501 grooves in all (at most 500)"},
      {"ten threads of 498 grooves", tenThreads, "its threads have 4980 grooves in all (at most 500)"},
      {"threads of 300 grooves in a body and in a part nested in it",
       "<Part3d>" + threadedBody({450}, "<Part3d>" + threadedBody({450}) + "</Part3d>") + "</Part3d>",
       "its threads have 600 grooves in all (at most 500)"},
  };
  threadTypes(2, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefused(c.doc, c.says);
  }
  // The deep seeds of the fuzz target (within its inputs' length) fail the same way.
  for (const char* seed : {"deep_part3d", "deep_body", "deep_loops"}) {
    SCOPED_TRACE(seed);
    Solids s;
    EXPECT_EQ(rscGenerateSolids(XmlNode::loadFile(KORV_TEST_DATA "/xml/deep/" + std::string(seed) + ".xml"), s.parts),
              1);
    EXPECT_TRUE(s.parts.isEmpty());
  }
  // A body built on its own bounds its threads together too.
  kvwinResetDialogs();
  EXPECT_EQ(MvKorvXMLCast::fromBody(XmlNode::loadString(threadedBody({600, 600}))), nullptr);
  ASSERT_EQ(kvwinMessageBoxes().size(), 1u);
  EXPECT_NE(kvwinMessageBoxes()[0].find("its threads have 800 grooves in all (at most 500)"), std::string::npos);
  // A body 64 deep is built.
  Solids s;
  ASSERT_EQ(rscGenerateSolids(XmlNode::loadString(nested("Part3d", 63, box)), s.parts), 0);
  ASSERT_EQ(s.parts.length(), 1);
  expectNear(volumeOf(s.parts[0].solids[0]), 500, "64 levels");
  // Threads drawn as a ring cut no grooves: the ten are built.
  threadTypes(1, 1);
  Solids rings;
  ASSERT_EQ(rscGenerateSolids(XmlNode::loadString(tenThreads), rings.parts), 0);
  EXPECT_EQ(rings.parts.length(), 1);
}

// A description refused for what it describes says why: a malformed region (an open chain, two
// chains in one loop, a point off its plane, an element that is no curve, no area), a thread's
// pitch that gives no grooves, and the bounds of what the kernel is asked to join in one body
// (features of a body, solids at one place, pieces of a loop), each counted before the kernel
// builds what passes it.
TEST_F(XmlSolidsTest, MalformedAndBoundedDescriptionsSayWhy) {
  struct Case {
    const char* what;
    std::string doc;
    const char* says;
  };
  // A body extruding each loop given (the inside of its Loop element) on the plane z = 0.
  const auto extruded = [](std::initializer_list<std::string> loops) {
    std::string body = "<Part3d><Body id=\"b\" assembleOp=\"join\">";
    for (const std::string& loop : loops)
      body += "<Extrude booleanOp=\"join\"><Region><Plane><Point x=\"0\" y=\"0\" z=\"0\"/><Vector x=\"0\" y=\"0\" "
              "z=\"1\"/></Plane><Loop>" + loop + "</Loop></Region><Height><Length l=\"5\"/></Height></Extrude>";
    return body + "</Body></Part3d>";
  };
  const auto segment = [](double x0, double y0, double x1, double y1, double z = 0) {
    const auto p = [&](double x, double y) {
      return "<Point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" z=\"" + std::to_string(z) + "\"/>";
    };
    return "<Segment>" + p(x0, y0) + p(x1, y1) + "</Segment>";
  };
  const auto circle = [](double x, double r) {
    return "<Circle r=\"" + std::to_string(r) + "\"><Point x=\"" + std::to_string(x) + "\" y=\"0\"/></Circle>";
  };
  // A shaft with one-groove threads of the pitch given, all at its start.
  const auto threads = [](int count, const char* pitch) {
    std::string body =
        "<Part3d><Body id=\"shaft\" assembleOp=\"join\"><Extrude booleanOp=\"join\"><Region><Plane><Point x=\"0\" "
        "y=\"0\" z=\"0\"/><Vector x=\"1\" y=\"0\" z=\"0\"/></Plane><Loop><Circle r=\"5\"><Point x=\"0\" y=\"0\" "
        "z=\"0\"/></Circle></Loop></Region><Height><Length l=\"20\"/></Height></Extrude>";
    for (int i = 0; i < count; ++i)
      body += std::string("<Thread type=\"angular\" isOuter=\"1\" pitch=\"") + pitch +
              "\"><Length l=\"1\"/><Angle a=\"0.5235987755982988\"/><Radius r=\"5\"/><OriginPoint><Point x=\"0\" "
              "y=\"0\" z=\"0\"/></OriginPoint><Normal><Vector x=\"1\" y=\"0\" z=\"0\"/></Normal></Thread>";
    return body + "</Body></Part3d>";
  };
  const std::string square = segment(0, 0, 1, 0) + segment(1, 0, 1, 1) + segment(1, 1, 0, 1) + segment(0, 1, 0, 0);
  std::string cylinders = "<Part3d><Body id=\"b\" assembleOp=\"join\">";
  for (int i = 0; i < 129; ++i)
    cylinders += "<Extrude booleanOp=\"join\"><Region><Plane><Point x=\"0\" y=\"0\" z=\"" + std::to_string(i) +
                 "\"/><Vector x=\"0\" y=\"0\" z=\"1\"/></Plane><Loop><Circle r=\"1\"><Point x=\"0\" y=\"0\" z=\"" +
                 std::to_string(i) + "\"/></Circle></Loop></Region><Height><Length l=\"2\"/></Height></Extrude>";
  cylinders += "</Body></Part3d>";
  // A zigzag of 99,998 pieces closed by three: 100,001 pieces, none along the line of the next.
  std::string zigzag = segment(99998, 0, 99998, -3) + segment(99998, -3, 0, -3) + segment(0, -3, 0, 0);
  for (int i = 0; i < 99998; ++i) zigzag += segment(i, i % 2, i + 1, (i + 1) % 2);
  const Case cases[] = {
      {"an open chain", extruded({segment(0, 0, 1, 0) + segment(1, 0, 1, 1)}), "a loop is an open chain"},
      {"two chains in one loop", extruded({circle(0, 1) + circle(5, 1)}), "a loop holds 2 closed chains"},
      {"a point off the plane", extruded({segment(0, 0, 1, 0) + segment(1, 0, 0, 0, 1)}),
       "a point lies off the region's plane"},
      {"an element that is no curve", extruded({square + "<Spline/>"}), "a loop holds a Spline element"},
      {"a loop without a curve", extruded({""}), "a loop has no curve"},
      {"a loop that runs back along itself", extruded({segment(0, 0, 1, 0) + segment(1, 0, 0, 0)}),
       "a region has no area"},
      {"a second feature's open chain", extruded({square, segment(0, 0, 1, 0)}), "a loop is an open chain"},
      {"a pitch of 0", threads(1, "0"), "a thread's pitch is 0 or less"},
      {"a pitch below 0", threads(1, "-1.5"), "a thread's pitch is 0 or less"},
      {"an infinite pitch", threads(1, "inf"), "a thread's pitch is not finite"},
      {"a pitch that is not a number", threads(1, "nan"), "a thread's pitch is not a number"},
      {"20 threads at one place", threads(20, "1"), "features and grooves of a body lie at one place (at most 10)"},
      {"129 features in one body", cylinders, "a body of 129 features (at most 128)"},
      {"a loop of 100,001 pieces", extruded({zigzag}), "a loop of 100001 pieces (at most 100000)"},
  };
  threadTypes(2, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefused(c.doc, c.says);
  }
  // Within the bounds: nine one-groove threads at one place on the shaft (ten solids there), and
  // 128 features, are built.
  for (const std::string& doc : {threads(9, "1"), cylinders.substr(0, cylinders.rfind("<Extrude")) + "</Body></Part3d>"}) {
    kvwinResetDialogs();
    Solids s;
    EXPECT_EQ(rscGenerateSolids(XmlNode::loadString(doc), s.parts), 0);
    EXPECT_TRUE(kvwinMessageBoxes().empty());
  }
}

// A loop whose sides are cut into thousands of pieces along them is the square it describes,
// built in the time of a square: the pieces along one line are one edge for the kernel.
TEST_F(XmlSolidsTest, PiecesAlongOneLineAreOneEdge) {
  const auto start = std::chrono::steady_clock::now();
  Solids s;
  ASSERT_EQ(rscGenerateSolids(XmlNode::loadString("<Part3d>" + slicedSquare(1250) + "</Part3d>"), s.parts), 0);
  ASSERT_EQ(s.parts.length(), 1);
  expectNear(volumeOf(s.parts[0].solids[0]), 500, "5,000 pieces");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
