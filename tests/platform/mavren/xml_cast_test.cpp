// XML document nodes and the framework's XML geometry: loading (parse errors name the byte),
// children in document order, the one exception type of node failures (and the test switch that
// makes the n-th access fail); the decoders on small documents, good and bad.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "mavren/mv_standard_mgr.h"
#include "mavren/mv_system.h"
#include "mavren/mv_xml_cast.h"

namespace {

// The sample documents are read from the source tree, so the build has to define KORV_SOURCE_DIR.
const std::string kData = std::string(KORV_SOURCE_DIR) + "/tests/data/xml/";

TEST(XmlNode, LoadsAndWalksDocuments) {
  // Declared outside the block so that it outlives root, the only other holder of the document.
  XmlNodePtr child;
  {
    XmlNodePtr root = XmlNode::loadString("<a x=\"1\"><!-- note -->text<b/><c y=\"2\"/><b/></a>");
    EXPECT_EQ(root->nodeName(), "a");
    // Only elements count: the comment and the text are skipped, which leaves b, c and b, with c
    // at index 1.
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(1)->nodeName(), "c");
    std::string v;
    EXPECT_TRUE(root->getAttribute("x", v));
    EXPECT_EQ(v, "1");
    EXPECT_FALSE(root->getAttribute("X", v));  // names are case-sensitive
    EXPECT_THROW(root->child(3), KvComError);
    EXPECT_THROW(root->child(-1), KvComError);
    child = root->childNodes()[1];
  }
  // A child keeps its document alive.
  std::string v;
  EXPECT_TRUE(child->getAttribute("y", v));
  EXPECT_EQ(v, "2");

  // A mismatched end tag, an empty text, a text without a root element and an unquoted attribute
  // value.
  for (const char* bad : {"<a><b></a>", "", "just text", "<a x=1/>"}) {
    try {
      XmlNode::loadString(bad);
      // Reached only if no exception came, so a document accepted by mistake does not pass
      // unnoticed.
      ADD_FAILURE() << bad;
    } catch (const KvComError& e) {
      EXPECT_FALSE(e.Description().empty()) << bad;
      // Text that cannot be parsed reports E_INVALIDARG, whereas a failing node access reports
      // E_FAIL in the test further down.
      EXPECT_EQ(e.Error(), E_INVALIDARG) << bad;
    }
  }
  try {
    XmlNode::loadFile(kData + "malformed.xml");
    ADD_FAILURE();
  } catch (const KvComError& e) {
    EXPECT_NE(e.Description().find("at byte 1"), std::string::npos) << e.Description();
  }
  EXPECT_THROW(XmlNode::loadFile(kData + "no such file.xml"), KvComError);
}

TEST(XmlNode, TheTestSwitchFailsTheNthAccess) {
  XmlNodePtr root = XmlNode::loadString("<a><b/></a>");
  // Counting starts here: nodeName() is the first access and childCount() the second, which
  // throws. The switch then disarms itself, so the same call succeeds right after.
  XmlNode::failAccessAt(2);
  EXPECT_EQ(root->nodeName(), "a");
  EXPECT_THROW(root->childCount(), KvComError);
  EXPECT_EQ(root->childCount(), 1);  // once only
  XmlNode::failAccessAt(1);
  // 0 cancels a pending failure. The switch is static and not tied to a node, so a test that
  // leaves it armed would disturb the next one.
  XmlNode::failAccessAt(0);
  EXPECT_EQ(root->nodeName(), "a");
}

TEST(MvXMLCast, NumbersPointsVectorsAndPlanes) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // Blanks around the number, a plus sign and an exponent are fine. "nan", "inf" and "0x10" are
  // forms that strtod would accept, so the decoder has to refuse them itself, along with the
  // overflowing 1e999.
  const Case numbers[] = {{"5", true, 5},      {" \t-2.5e1 \n", true, -25}, {"+0.125", true, 0.125},
                          {"", false, 0},      {" ", false, 0},             {"5x", false, 0},
                          {"1,5", false, 0},   {"nan", false, 0},           {"inf", false, 0},
                          {"1e999", false, 0}, {"0x10", false, 0},          {"- 1", false, 0}};
  for (const Case& c : numbers) {
    XmlNodePtr root = XmlNode::loadString(std::string("<r><Length l=\"") + c.text + "\"/></r>");
    double v = -1;
    // The refused texts answer 1, the same code as a missing child or attribute; a null node
    // answers 3.
    EXPECT_EQ(MvXMLCast::getDoubleChild(root, "Length", "l", v), c.ok ? 0 : 1) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  // The children are deliberately mixed: lookups go by element name, not by position, and planes
  // are collected across the Other element between them.
  XmlNodePtr root = XmlNode::loadString(
      "<r><Vector x=\"0\" y=\"0\" z=\"2\"/><Point x=\"1\" y=\"2\"/><Point x=\"9\" y=\"9\" z=\"9\"/>"
      "<Plane><Point x=\"0\" y=\"0\" z=\"3\"/><Vector x=\"0\" y=\"0\" z=\"-1\"/></Plane><Other/>"
      "<Plane><Point x=\"1\" y=\"0\"/><Vector x=\"1\" y=\"0\"/></Plane></r>");
  double v;
  EXPECT_EQ(MvXMLCast::getDoubleChild(root, "Missing", "l", v), 1);
  EXPECT_EQ(MvXMLCast::getDoubleChild(root, "Point", "q", v), 1);
  EXPECT_EQ(MvXMLCast::getDoubleChild(nullptr, "Point", "x", v), 3);
  MvPoint p;
  ASSERT_EQ(MvXMLCast::getPointChild(root, p), 0);
  EXPECT_TRUE(p.isEqualTo(MvPoint(1, 2, 0), MvTol()));  // the first Point; z left out is 0
  MvVector n;
  ASSERT_EQ(MvXMLCast::getVectorChild(root, n), 0);
  // The vector comes back as written, with length 2, not normalised.
  EXPECT_TRUE(n.isEqualTo(MvVector(0, 0, 2), MvTol()));
  MvVariant text;
  ASSERT_EQ(MvXMLCast::getAttribute(root->child(1), "y", text), 0);
  EXPECT_STREQ(text.asString().c_str(), "2");
  // The root has no y attribute, and its children are not searched for one.
  EXPECT_EQ(MvXMLCast::getAttribute(root, "y", text), 1);
  EXPECT_EQ(MvXMLCast::namedChild(root, "Nothing"), nullptr);
  MvArray<MvPlane> planes;
  ASSERT_EQ(MvXMLCast::getPlaneChildren(root, planes), 0);
  ASSERT_EQ(planes.count(), 2);
  // The distance is positive on the side the normal points to. The first plane lies at z = 3 and
  // faces down, so the origin gives (0 - 3) * -1 = 3. The second passes through x = 1, so (3, 0,
  // 0) gives 3 - 1 = 2.
  EXPECT_NEAR(planes[0].signedDistanceTo(MvPoint(0, 0, 0)), 3, 1e-12);
  EXPECT_NEAR(planes[1].signedDistanceTo(MvPoint(3, 0, 0)), 2, 1e-12);
  // A plane without a normal, or with a zero one, fails them all.
  for (const char* bad : {"<r><Plane><Point x=\"0\" y=\"0\"/></Plane></r>",
                          "<r><Plane><Point x=\"0\" y=\"0\"/><Vector x=\"0\" y=\"0\"/></Plane></r>"}) {
    // A plane is put in first so that the array is not empty by chance: a failed call has to clear
    // what it was given.
    planes.append(MvPlane());
    EXPECT_EQ(MvXMLCast::getPlaneChildren(XmlNode::loadString(bad), planes), 1) << bad;
    EXPECT_TRUE(planes.empty());
  }
  // Only z may be left out; a point without y is refused.
  EXPECT_EQ(MvXMLCast::getPointChild(XmlNode::loadString("<r><Point x=\"1\"/></r>"), p), 1);
}

TEST(MvXMLCast, LinesAndRegions) {
  // The caller owns the result, and a null pointer means that the element was refused.
  std::unique_ptr<MvDbXLine> line(MvXMLCast::toXLine(
      XmlNode::loadString("<Line><Point x=\"1\" y=\"2\" z=\"3\"/><Vector x=\"0\" y=\"0\" z=\"5\"/></Line>")));
  ASSERT_TRUE(line);
  // In turn: no direction, a zero direction, and good content under an element of the wrong name.
  for (const char* bad : {"<Line><Point x=\"1\" y=\"2\"/></Line>", "<Line><Point x=\"1\" y=\"2\"/><Vector x=\"0\" y=\"0\"/></Line>",
                          "<Ray><Point x=\"1\" y=\"2\"/><Vector x=\"1\" y=\"0\"/></Ray>"})
    EXPECT_EQ(std::unique_ptr<MvDbXLine>(MvXMLCast::toXLine(XmlNode::loadString(bad))), nullptr) << bad;

  // The slotted plate: one outer loop of segments and arcs (one arc running the other way round
  // is fine), a round hole inside it.
  XmlNodePtr part = XmlNode::loadFile(kData + "part_slot.xml");
  XmlNodePtr extrude = MvXMLCast::namedChild(MvXMLCast::namedChild(part, "Body"), "Extrude");
  std::unique_ptr<MvDbRegion> region(MvXMLCast::toRegion(MvXMLCast::namedChild(extrude, "Region")));
  ASSERT_TRUE(region);
  // Nesting in the document becomes the tree: the outer loop hangs from the root 0, and the hole
  // hangs from the outer loop and is marked as not outer.
  ASSERT_EQ(region->numSubLoops(0), 1);
  const unsigned outer = region->loopAt(0, 0);
  ASSERT_EQ(region->loopData(outer)->numCurves(), 4);
  EXPECT_TRUE(region->loopData(outer)->isOuter());
  ASSERT_EQ(region->numSubLoops(outer), 1);
  EXPECT_FALSE(region->loopData(region->loopAt(outer, 0))->isOuter());
  MvExtents ext;
  ASSERT_EQ(region->getGeomExtents(ext), 0);
  EXPECT_NEAR(ext.minPoint().x, -2, 1e-9);
  EXPECT_NEAR(ext.maxPoint().x, 12, 1e-9);
  double h;
  EXPECT_EQ(MvXMLCast::getDoubleChild(MvXMLCast::namedChild(extrude, "Height"), "Length", "l", h), 0);
  EXPECT_EQ(h, 5);

  // Shared good parts, so that each document below differs from a valid region in what its reason
  // names.
  const std::string plane = "<Plane><Point x=\"0\" y=\"0\"/><Vector x=\"0\" y=\"0\" z=\"1\"/></Plane>";
  const std::string circle = "<Circle r=\"1\"><Point x=\"0\" y=\"0\"/></Circle>";
  const char* refused[] = {
      "region_off_plane.xml", "region_open_loop.xml",
  };
  for (const char* file : refused)
    EXPECT_EQ(std::unique_ptr<MvDbRegion>(MvXMLCast::toRegion(XmlNode::loadFile(kData + file))), nullptr) << file;
  // Each refused with its reason.
  const std::pair<std::string, const char*> bad[] = {
      {"<Region>" + plane + "</Region>", "a region has no loop"},
      {"<Region><Loop>" + circle + "</Loop></Region>", "a region has no plane that can be read"},
      {"<Area>" + plane + "<Loop>" + circle + "</Loop></Area>", "an Area element is no region"},
      {"<Region>" + plane + "<Loop></Loop></Region>", "a loop has no curve"},
      {"<Region>" + plane + "<Loop>" + circle + circle + "</Loop></Region>", "a loop holds 2 closed chains"},
      {"<Region>" + plane + "<Loop>" + circle + "<Spline/></Loop></Region>", "a loop holds a Spline element"},
      {"<Region>" + plane + "<Loop><Circle r=\"-1\"><Point x=\"0\" y=\"0\"/></Circle></Loop></Region>",
       "a Circle element has no radius above 0 that can be read"},
      {"<Region>" + plane + "<Loop><Circle r=\"1\"><Point x=\"0\" y=\"0\" z=\"1\"/></Circle></Loop></Region>",
       "a point lies off the region's plane"},
      {"<Region>" + plane + "<Loop><Circle r=\"1\"/></Loop></Region>", "a Circle element has no point that can be read"},
      {"<Region>" + plane + "<Loop><Arc r=\"1\" a0=\"0\"><Point x=\"0\" y=\"0\"/></Arc></Loop></Region>",
       "an Arc element has no angles that can be read"},
      {"<Region>" + plane + "<Loop><Segment><Point x=\"0\" y=\"0\"/></Segment></Loop></Region>",
       "a Segment element is not two points that can be read"},
      {"<Region>" + plane +
           "<Loop><Segment><Point x=\"0\" y=\"0\"/><Point x=\"1\" y=\"0\"/></Segment><Segment><Point x=\"1\" "
           "y=\"0\"/><Point x=\"1\" y=\"1\"/></Segment></Loop></Region>",
       "a loop is an open chain"},
  };
  for (const auto& [doc, reason] : bad) {
    std::string refusal;
    // The reason goes out through an optional pointer; the calls above that leave it out get only
    // the null result.
    EXPECT_EQ(std::unique_ptr<MvDbRegion>(MvXMLCast::toRegion(XmlNode::loadString(doc), &refusal)), nullptr) << doc;
    EXPECT_EQ(refusal, reason) << doc;
  }
  // Loops nested beyond any drawing's need are refused, not followed.
  std::string deep = "<Region>" + plane;
  // The loops stay open here, so each one nests in the one before, and the next line closes all
  // 200. The radii shrink from 1000 to 801, so each circle lies inside its parent and only the
  // depth can cause the refusal.
  for (int i = 0; i < 200; ++i) deep += "<Loop><Circle r=\"" + std::to_string(1000 - i) + "\"><Point x=\"0\" y=\"0\"/></Circle>";
  for (int i = 0; i < 200; ++i) deep += "</Loop>";
  EXPECT_EQ(std::unique_ptr<MvDbRegion>(MvXMLCast::toRegion(XmlNode::loadString(deep + "</Region>"))), nullptr);
  EXPECT_EQ(MvXMLCast::toRegion(nullptr), nullptr);
}

// Every node access of a decoder may fail: the failure reaches the caller as the one exception
// type and nothing is left behind (the sanitizer build checks for leaks).
TEST(MvXMLCast, NodeFailuresRaiseTheOneException) {
  // Loading and finding the region come before the switch is armed, so that only the accesses made
  // by toRegion are counted.
  XmlNodePtr part = XmlNode::loadFile(kData + "part_slot.xml");
  XmlNodePtr region = MvXMLCast::namedChild(MvXMLCast::namedChild(MvXMLCast::namedChild(part, "Body"), "Extrude"), "Region");
  int failures = 0;
  // Fails the first access, then the second, and so on. The loop ends once n exceeds the number of
  // accesses a whole conversion makes, because then nothing throws and a region comes back.
  for (int n = 1;; ++n) {
    XmlNode::failAccessAt(n);
    try {
      std::unique_ptr<MvDbRegion> r(MvXMLCast::toRegion(region));
      // On success the failure is still pending, so it must be cancelled before other code touches
      // a node.
      XmlNode::failAccessAt(0);
      // A decoder that swallowed the exception and returned null would end up here and fail,
      // rather than pass as a success.
      ASSERT_TRUE(r);
      break;
    } catch (const KvComError& e) {
      EXPECT_EQ(e.Error(), E_FAIL);
      ++failures;
    }
  }
  // Guards the test itself: if the switch stopped working, the first round would succeed and the
  // loop would prove nothing.
  EXPECT_GT(failures, 10);
}

TEST(MvStandardMgr, ThreadTypesPerSetting) {
  MvStandardMgr& mgr = MvSystem::standardMgr();
  // The manager is shared by the whole process, so the test resets it before relying on defaults
  // and again at the end, for whatever runs next.
  mgr.reset();
  EXPECT_EQ(mgr.currentSetting(), 0);
  EXPECT_EQ(mgr.threadType(1, 0), MvStandardMgr::kThreadDetailed);
  // A setting that was never written answers with the default rather than an error.
  EXPECT_EQ(mgr.threadType(0, 7), MvStandardMgr::kThreadDetailed);
  EXPECT_EQ(mgr.setThreadType(0, 7, 3), 0);
  EXPECT_EQ(mgr.setThreadType(1, 7, 5), 3);
  EXPECT_EQ(mgr.setThreadType(1, 7, -1), 3);
  EXPECT_EQ(mgr.threadType(0, 7), MvStandardMgr::kThreadCollision);
  // The values 5 and -1 were refused without being stored, and the change made for 0 does not
  // spill over to 1 under the same setting.
  EXPECT_EQ(mgr.threadType(1, 7), MvStandardMgr::kThreadDetailed);
  mgr.setCurrentSetting(7);
  EXPECT_EQ(mgr.currentSetting(), 7);
  mgr.reset();
  EXPECT_EQ(mgr.threadType(0, 7), MvStandardMgr::kThreadDetailed);
}

}  // namespace
