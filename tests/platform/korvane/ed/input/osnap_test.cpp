// The object-snap engine (built-in and custom modes, overrides, OSMODE), the custom mode
// manager, the input-point manager's filter, monitors and input-context events, and the
// candidates under the aperture as the drawing changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ge/kvge_kernel.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void setShort(const char* name, int v) {
  resbuf rb;
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(v);
  ASSERT_EQ(kvedSetVar(name, &rb), RTNORM) << name;
}

// A point for kvutBuildList.
struct P {
  double v[3];
  P(double x, double y, double z = 0) : v{x, y, z} {}
};

void expectPoint(const KvGePoint3d& p, double x, double y, const std::string& what) {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
}

// A mode whose information records its calls and offers the point (pick x, -5) and a segment,
// from (0,-8) to (100,-8) unless set.
struct Recorded {
  int64_t entity;
  int64_t marker;
  KvGePoint3d last;
};
std::vector<Recorded> g_calls;

class TestInfo : public KvDbCustomOsnapInfo {
 public:
  Kv::ErrorStatus getOsnapInfo(KvDbEntity* ent, int64_t marker, const KvGePoint3d& pick, const KvGePoint3d& last,
                               const KvGeMatrix3d&, std::vector<KvGePoint3d>& points, std::vector<int64_t>&,
                               std::vector<KvGeCurve3d*>& curves, std::vector<int64_t>&) override {
    g_calls.push_back({ent->objectId().asOldId(), marker, last});
    if (offerPoint) points.push_back(KvGePoint3d(pick.x, -5, 0));
    if (offerCurve) curves.push_back(&m_seg);
    return Kv::eOk;
  }
  bool offerPoint = true;
  bool offerCurve = false;
  void setCurve(const KvGePoint3d& from, const KvGePoint3d& to) { m_seg.set(from, to); }

 private:
  KvGeLineSeg3d m_seg{KvGePoint3d(0, -8, 0), KvGePoint3d(100, -8, 0)};
};

class TestGlyph : public KvGiGlyph {
 public:
  Kv::ErrorStatus setLocation(const KvGePoint3d& p) override {
    at = p;
    return Kv::eOk;
  }
  void subViewportDraw(KvGiViewportDraw* vd) override {
    KvGePoint2d ppu;
    vd->viewport().getNumPixelsInUnitSquare(at, ppu);
    KvGePoint3d pts[2] = {at, at + KvGeVector3d(3 / ppu.x, 0, 0)};  // three pixels long
    vd->geometry().polyline(2, pts);
  }
  KvGePoint3d at;
};

class TestMode : public KvDbCustomOsnapMode {
 public:
  explicit TestMode(const KvRxClass* cls) : m_cls(cls) {}
  const char* localModeString() const override { return "TESTPt"; }
  const char* globalModeString() const override { return "_TESTPt"; }
  const KvRxClass* entityOsnapClass() const override { return m_cls; }
  KvGiGlyph* glyph() const override { return const_cast<TestGlyph*>(&m_glyph); }
  const char* tooltipString() const override { return "Test point"; }
  TestGlyph m_glyph;

 private:
  const KvRxClass* m_cls;
};

// Records the input-context events it hears.
class EventLog : public KvEdInputContextReactor {
 public:
  void beginQuiescentState() override { events.push_back("begin quiescent"); }
  void endQuiescentState() override { events.push_back("end quiescent"); }
  void beginGetPoint(const KvGePoint3d* base, const char*, int, const char*) override {
    events.push_back(base ? "begin point with base" : "begin point");
  }
  void endGetPoint(int status, const KvGePoint3d&, const char*) override { end("point", status); }
  void beginGetDistance(const KvGePoint3d* base, const char*, int, const char*) override {
    events.push_back(base ? "begin distance with base" : "begin distance");
  }
  void endGetDistance(int status, double, const char*) override { end("distance", status); }
  void beginGetAngle(const KvGePoint3d*, const char*, int, const char*) override { events.push_back("begin angle"); }
  void endGetAngle(int status, double, const char*) override { end("angle", status); }
  void beginGetCorner(const KvGePoint3d*, const char*, int, const char*) override { events.push_back("begin corner"); }
  void endGetCorner(int status, const KvGePoint3d&, const char*) override { end("corner", status); }
  void beginGetInteger(const int*, const char*, int, const char*) override { events.push_back("begin integer"); }
  void endGetInteger(int status, int, const char*) override { end("integer", status); }
  void beginGetReal(const double*, const char*, int, const char*) override { events.push_back("begin real"); }
  void endGetReal(int status, double, const char*) override { end("real", status); }
  void beginGetString(const char*, int) override { events.push_back("begin string"); }
  void endGetString(int status, const char* text) override { end(std::string("string ") + text, status); }
  void beginGetKeyword(const char*, int, const char* kws) override { events.push_back(std::string("begin keyword ") + kws); }
  void endGetKeyword(int status, const char* kw) override { end(std::string("keyword ") + kw, status); }
  void beginEntsel(const char*, int, const char*) override { events.push_back("begin entsel"); }
  void endEntsel(int status, int64_t entity, const KvGePoint3d&, const char*) override {
    end(entity ? "entsel of an entity" : "entsel", status);
  }
  void endNentsel(int status, int64_t, const KvGeMatrix3d& xform, const std::vector<int64_t>& containers,
                  const char*) override {
    end("nested pick in " + std::to_string(containers.size()) + " scaled " + std::to_string(int(xform(0, 0))), status);
  }
  void beginNentsel(const char*, bool, int, const char*) override { events.push_back("begin nested pick"); }
  void beginSSGet(const char*, int, const char*, const char*) override { events.push_back("begin selection"); }
  void endSSGet(int status, const std::vector<int64_t>&) override { end("selection", status); }
  void end(const std::string& what, int status) {
    events.push_back("end " + what + (status == RTNORM ? "" : status == RTCAN ? " cancelled" : " other"));
  }
  std::vector<std::string> events;
};

// Records the computed points.
class PointLog : public KvEdInputPointMonitor {
 public:
  Kv::ErrorStatus monitorInputPoint(bool& append, std::string& tip, const KvEdInputPoint& in) override {
    seen.push_back(in);
    append = true;
    tip = "seen";
    return Kv::eOk;
  }
  std::vector<KvEdInputPoint> seen;
};

// Moves every computed point up by one; counts its revoke notices.
class LiftFilter : public KvEdInputPointFilter {
 public:
  void revokeNotice() override { ++revoked; }
  int revoked = 0;
  Kv::ErrorStatus processInputPoint(bool& changed, KvGePoint3d& p, bool&, bool&, std::string&,
                                    const KvEdInputPoint& in) override {
    p = in.computedPoint + KvGeVector3d(0, 1, 0);
    changed = true;
    return Kv::eOk;
  }
};

class Osnap : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    m_doc = kvDocManagerPtr()->newDocument();
    ASSERT_NE(m_doc, nullptr);
    // A view 100 units high: the aperture (APERTURE 10 of 1000 pixels) is 1 unit.
    KvEdView v;
    v.height = 100;
    kvedSetView(v);
    g_calls.clear();
  }
  void TearDown() override {
    if (m_cls) {
      KvDbEntity::desc()->delX(m_cls);
      kvrxDeleteClass(m_cls);
    }
    if (m_mode) kvdbCustomOsnapManager()->removeCustomOsnapMode(m_mode.get());
    if (m_doc) kvDocManagerPtr()->closeDocument(m_doc);
  }
  int64_t add(KvDbEntity* e) {
    KvDbBlockTableRecord* ms = nullptr;
    EXPECT_EQ(kvdbOpenObject(ms, m_doc->database()->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    KvDbObjectId id;
    EXPECT_EQ(ms->appendKvDbEntity(id, e), Kv::eOk);
    e->close();
    ms->close();
    return id.asOldId();
  }
  // An entity made from a list (taken over); its name, or that of the complex entity it ends.
  static int64_t make(resbuf* list) {
    KvRbChain held(list);
    EXPECT_EQ(kvdbEntMake(held.get()), RTNORM);
    kds_name e = {0, 0};
    kvdbEntLast(e);
    return e[0];
  }
  // The answer of a point prompt to the queued texts.
  KvGePoint3d getPoint(const char* texts, const double* base = nullptr) {
    kvedInputQueueText(texts);
    double r[3] = {0, 0, 0};
    EXPECT_EQ(kvedGetPoint(base, "", r), RTNORM) << texts;
    return KvGePoint3d(r);
  }
  // The answer of a point prompt to a point picked there.
  KvGePoint3d pick(double x, double y, const double* base = nullptr) {
    const double at[3] = {x, y, 0};
    kvedInputQueuePoint(at);
    double r[3] = {0, 0, 0};
    EXPECT_EQ(kvedGetPoint(base, "", r), RTNORM) << x << "," << y;
    return KvGePoint3d(r);
  }
  void registerTestMode() {
    m_cls = kvrxNewClass("KvTestOsnapInfo", "KvDbCustomOsnapInfo", nullptr);
    ASSERT_NE(m_cls, nullptr);
    KvDbEntity::desc()->addX(m_cls, &m_info);
    m_mode = std::make_unique<TestMode>(m_cls);
    ASSERT_EQ(kvdbCustomOsnapManager()->addCustomOsnapMode(m_mode.get()), Kv::eOk);
  }
  KvApDocument* m_doc = nullptr;
  KvRxClass* m_cls = nullptr;
  TestInfo m_info;
  std::unique_ptr<TestMode> m_mode;
  KvHostOutputCapture m_out;
};

TEST_F(Osnap, BuiltinModesOverridesAndOsmode) {
  add(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(10, 0, 0)));
  add(new KvDbCircle(KvGePoint3d(20, 0, 0), KvGeVector3d::kZAxis, 2));
  auto* pl = new KvDbPolyline;
  pl->addVertexAt(0, KvGePoint2d(0, 10));
  pl->addVertexAt(1, KvGePoint2d(10, 10), 1.0);  // a half circle up to (10,20)... bulge 1
  pl->addVertexAt(2, KvGePoint2d(10, 20));
  add(pl);
  struct Case {
    const char* what;
    int osmode;
    const char* typed;  // override and point, one a line
    double x, y;
  } cases[] = {
      {"END override", 0, "_END\n9.8,0.3", 10, 0},
      {"MID override replaces the running END", kKvOsEnd, "_MID\n5.2,0.3", 5, 0},
      {"CEN of a circle", 0, "_cen\n22,0.2", 20, 0},
      {"NEA", 0, "_NEA\n3,0.4", 3, 0},
      {"two modes typed", 0, "_END,_MID\n5.3,0.2", 5, 0},
      {"running END leaves typed coordinates in place", kKvOsEnd, "9.8,0.3", 9.8, 0.3},
      {"running snaps off with 0x4000", kKvOsEnd | kKvOsOff, "9.8,0.3", 9.8, 0.3},
      {"NON override with running END", kKvOsEnd, "_NON\n9.8,0.3", 9.8, 0.3},
      {"nothing within the aperture", 0, "_END\n9.8,1.5", 9.8, 1.5},
      {"polyline end", 0, "_END\n10.3,19.8", 10, 20},
      {"centre of a bulged polyline segment", 0, "_CEN\n15.1,15", 10, 15},
  };
  for (const Case& c : cases) {
    setShort("OSMODE", c.osmode);
    expectPoint(getPoint(c.typed), c.x, c.y, c.what);
  }
  // The override lasts one point.
  setShort("OSMODE", 0);
  expectPoint(getPoint("_END\n9.8,0.3"), 10, 0, "override");
  expectPoint(getPoint("9.8,0.3"), 9.8, 0.3, "the point after it");
  // A keyword of the prompt wins over a mode of the same name.
  kvedInitGet(0, "End");
  kvedInputQueueText("END");
  double r[3];
  EXPECT_EQ(kvedGetPoint(nullptr, "", r), RTKWORD);
  // The same modes asked without a prompt.
  double at[3] = {9.8, 0.3, 0}, snapped[3];
  ASSERT_EQ(kvedOsnap(at, "_END", snapped), RTNORM);
  expectPoint(KvGePoint3d(snapped), 10, 0, "osnap END");
  ASSERT_EQ(kvedOsnap(at, "_mid,_cen", snapped), RTNORM);
  expectPoint(KvGePoint3d(snapped), 5, 0, "osnap MID");
  EXPECT_EQ(kvedOsnap(at, "_NON", snapped), RTERROR);
  EXPECT_EQ(kvedOsnap(at, "_NOSUCH", snapped), RTERROR);
  at[1] = 5;
  EXPECT_EQ(kvedOsnap(at, "_END", snapped), RTERROR);  // nothing under the aperture
  // The decision is recorded: candidates, offers and the winner.
  getPoint("_END\n0.2,0.1");
  const KvEdOsnapDecision& d = kvedOsnapLastDecision();
  EXPECT_TRUE(d.isOverride);
  EXPECT_EQ(d.builtinModes, kKvOsEnd);
  ASSERT_EQ(d.candidates.size(), 1u);
  EXPECT_EQ(d.offers.size(), 2u);
  ASSERT_TRUE(d.snapped);
  EXPECT_EQ(d.winner.mode, "_END");
  expectPoint(d.winner.point, 0, 0, "winner");
}

// The modes that aim at the geometry near the pick: where curves meet (in the space, inside
// references, between both), quadrants, perpendiculars and tangents from the last point, points
// and insertion points; each case far from the others.
TEST_F(Osnap, IntersectionsQuadrantsPerpendicularsTangentsNodesAndInsertions) {
  // Two lines crossing at (30, 15); the same two crossing only in plan, 5 apart in z.
  add(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(60, 30, 0)));
  add(new KvDbLine(KvGePoint3d(0, 30, 0), KvGePoint3d(60, 0, 0)));
  add(new KvDbLine(KvGePoint3d(800, 0, 0), KvGePoint3d(820, 20, 0)));
  add(new KvDbLine(KvGePoint3d(800, 20, 5), KvGePoint3d(820, 0, 5)));
  // A circle of radius 10 about (100, 0) on a line through its centre; two circles meeting at
  // (206, +-8).
  add(new KvDbCircle(KvGePoint3d(100, 0, 0), KvGeVector3d::kZAxis, 10));
  add(new KvDbLine(KvGePoint3d(80, 0, 0), KvGePoint3d(120, 0, 0)));
  add(new KvDbCircle(KvGePoint3d(200, 0, 0), KvGeVector3d::kZAxis, 10));
  add(new KvDbCircle(KvGePoint3d(212, 0, 0), KvGeVector3d::kZAxis, 10));
  // An ellipse of semi-axes 20 and 10 about (300, 0), crossed by x = 310 at y = +-5 sqrt 3.
  add(new KvDbEllipse(KvGePoint3d(300, 0, 0), KvGeVector3d::kZAxis, KvGeVector3d(20, 0, 0), 0.5));
  add(new KvDbLine(KvGePoint3d(310, -20, 0), KvGePoint3d(310, 20, 0)));
  // A quadratic spline y = -10 + 60 t - 60 t^2, x = 400 + 20 t, crossed by y = 0 at
  // t = 1/2 -+ sqrt(1/12).
  KvGeDoubleArray knots;
  for (double k : {0, 0, 0, 1, 1, 1}) knots.append(k);
  add(new KvDbSpline(2, false, false, false,
                     KvGePoint3dArray{KvGePoint3d(400, -10, 0), KvGePoint3d(410, 20, 0), KvGePoint3d(420, -10, 0)},
                     knots, KvGeDoubleArray(), 0, 0));
  add(new KvDbLine(KvGePoint3d(395, 0, 0), KvGePoint3d(425, 0, 0)));
  // A block of two lines crossing at (2, 2), placed at (500, 0) turned a quarter and scaled 2:
  // they cross at (496, 4).
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "CROSS", 70, 0, 10, P(0, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 10, P(0, 0).v, 11, P(4, 4).v, RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 10, P(0, 4).v, 11, P(4, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  make(kvutBuildList(RTDXF0, "INSERT", 2, "CROSS", 10, P(500, 0).v, 41, 2.0, 42, 2.0, 43, 2.0, 50, kPi / 2, RTNONE));
  // A block of a circle of radius 5, placed at (600, 0) scaled 2 along x: an ellipse of
  // semi-axes 10 and 5, which the line x = 600 of the space crosses at (600, +-5).
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "RING", 70, 0, 10, P(0, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "CIRCLE", 10, P(0, 0).v, 40, 5.0, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  make(kvutBuildList(RTDXF0, "INSERT", 2, "RING", 10, P(600, 0).v, 41, 2.0, 42, 1.0, 43, 1.0, RTNONE));
  add(new KvDbLine(KvGePoint3d(600, -20, 0), KvGePoint3d(600, 20, 0)));
  // A polyline with a corner at (710, 0); an arc from 0 to 80 degrees about (900, 0).
  auto* pl = new KvDbPolyline;
  pl->addVertexAt(0, KvGePoint2d(700, 0));
  pl->addVertexAt(1, KvGePoint2d(710, 0));
  pl->addVertexAt(2, KvGePoint2d(710, 10));
  add(pl);
  add(new KvDbArc(KvGePoint3d(900, 0, 0), 10, 0, 80 * kPi / 180));
  // Below: what the last point (0, -50) or (x, -50) aims at.
  add(new KvDbLine(KvGePoint3d(0, -100, 0), KvGePoint3d(60, -100, 0)));
  add(new KvDbCircle(KvGePoint3d(100, -100, 0), KvGeVector3d::kZAxis, 10));
  add(new KvDbEllipse(KvGePoint3d(200, -100, 0), KvGeVector3d::kZAxis, KvGeVector3d(20, 0, 0), 0.5));
  // A point, texts and a reference.
  add(new KvDbPoint(KvGePoint3d(0, -200, 0)));
  add(new KvDbText(KvGePoint3d(100, -200, 0), "ABC", 2, 0));
  // Centred on (150, -200): its first point a half width to the left, where it is drawn from.
  make(kvutBuildList(RTDXF0, "TEXT", 10, P(147, -200).v, 11, P(150, -200).v, 40, 2.0, 1, "ABC", 72, 1, RTNONE));
  auto* mt = new KvDbMText;
  mt->setLocation(KvGePoint3d(200, -200, 0));
  mt->setContents("ABC");
  add(mt);

  const double root = std::sqrt(1.0 / 12);
  struct Case {
    const char* what;
    const char* modes;
    double x, y;      // the pick
    double lx, ly;    // the last point
    double ex, ey;    // the point answered
  } cases[] = {
      {"lines crossing", "_INT", 30.3, 15.15, 0, 0, 30, 15},
      {"one line: nothing to meet", "_INT", 10, 5.3, 0, 0, 10, 5.3},
      {"lines crossing only in plan", "_INT", 810.2, 10.3, 0, 0, 810.2, 10.3},
      {"a circle and a line", "_INT", 110.3, 0.2, 0, 0, 110, 0},
      {"two circles", "_INT", 206.2, 8.3, 0, 0, 206, 8},
      {"an ellipse and a line", "_INT", 310.2, 8.4, 0, 0, 310, 5 * std::sqrt(3.0)},
      {"a spline and a line", "_INT", 404.4, 0.3, 0, 0, 410 - 20 * root, 0},
      {"lines in a turned and scaled reference", "_INT", 496.3, 4.2, 0, 0, 496, 4},
      {"a circle in a reference scaled along x and a line", "_INT", 600.2, 5.3, 0, 0, 600, 5},
      {"a polyline's corner", "_INT", 709.8, 0.3, 0, 0, 710, 0},
      {"end of a spline: its own, not a chord's", "_END", 400.3, -9.3, 0, 0, 400, -10},
      {"middle of a spline, halfway along it", "_MID", 410.3, 4.8, 0, 0, 410, 5},
      {"quadrant of a circle", "_QUA", 100.3, 9.8, 0, 0, 100, 10},
      {"quadrant of an ellipse", "_QUA", 300.2, 9.8, 0, 0, 300, 10},
      {"quadrant of a circle in a reference scaled along x", "_QUA", 609.8, 0.3, 0, 0, 610, 0},
      {"an arc offers only the quadrants on it", "_QUA", 900.9, 9.95, 0, 0, 910, 0},
      {"perpendicular to a line", "_PER", 25, -99.7, 20, -50, 20, -100},
      {"perpendicular to a line, the foot off it", "_PER", 25, -99.7, 80, -50, 25, -99.7},
      {"perpendicular to a circle, the far foot", "_PER", 100.3, -109.8, 100, -50, 100, -110},
      {"perpendicular to an ellipse", "_PER", 200.3, -90.2, 200, -50, 200, -90},
      {"tangent to a circle", "_TAN", 109.5, -98.3, 100, -50, 100 + std::sqrt(96.0), -98},
      {"tangent to an ellipse", "_TAN", 219.4, -98.3, 200, -50, 200 + 2 * std::sqrt(96.0), -98},
      {"tangent from inside a circle", "_TAN", 109.5, -98.3, 100, -100, 109.5, -98.3},
      {"node", "_NOD", 0.3, -199.8, 0, 0, 0, -200},
      {"insertion of a text", "_INS", 101, -199.5, 0, 0, 100, -200},
      {"insertion of a centred text: its alignment point", "_INS", 148, -199.5, 0, 0, 150, -200},
      {"insertion of a multiline text", "_INS", 200.5, -200.5, 0, 0, 200, -200},
      {"insertion of a reference", "_INS", 496.3, 4.2, 0, 0, 500, 0},
  };
  setShort("OSMODE", 0);
  for (const Case& c : cases) {
    const double last[3] = {c.lx, c.ly, 0};
    const std::string typed = std::string(c.modes) + "\n" + std::to_string(c.x) + "," + std::to_string(c.y);
    expectPoint(getPoint(typed.c_str(), last), c.ex, c.ey, c.what);
  }
  // The running modes of a new drawing (OSMODE 4133) hold INT: a point picked near the crossing
  // snaps to it; the same point asked of the engine without a prompt.
  setShort("OSMODE", 4133);
  expectPoint(pick(30.3, 15.15), 30, 15, "running INT");
  EXPECT_EQ(kvedOsnapLastDecision().winner.mode, "_INT");
  const double at[3] = {30.3, 15.15, 0};
  double r[3];
  ASSERT_EQ(kvedOsnap(at, "_INT", r), RTNORM);
  expectPoint(KvGePoint3d(r), 30, 15, "osnap INT");
  // Modes the engine does not find are named when asked for, and leave the point as given.
  setShort("OSMODE", 0);
  m_out.clear();
  expectPoint(getPoint("_APP\n30.3,15.15"), 30.3, 15.15, "APP");
  EXPECT_NE(m_out.text().find("Object snap APP is not available: the point is taken as given."), std::string::npos)
      << m_out.text();
  m_out.clear();
  expectPoint(getPoint("_EXT,_PAR,_INT\n30.3,15.15"), 30, 15, "EXT and PAR with INT");
  EXPECT_NE(m_out.text().find("Object snap EXT, PAR are not available: the other modes apply."), std::string::npos)
      << m_out.text();
}

// Leaves the entities of one handle out of the snaps and records what it was asked.
class ExcludeOne : public PointLog {
 public:
  bool excludeFromOsnapCalculation(const std::vector<KvDbObjectId>& path, int64_t marker) override {
    asked.push_back({path, marker});
    return !path.empty() && path.back() == excluded;
  }
  KvDbObjectId excluded;
  std::vector<std::pair<std::vector<KvDbObjectId>, int64_t>> asked;
};

TEST_F(Osnap, MonitorsLeaveCandidatesOutAndSeeTheTypedModes) {
  KvEdInputPointManager* ipm = kvedInputPointManager(m_doc);
  const KvDbObjectId near = KvDbObjectId::fromOldId(add(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(10, 0, 0))));
  add(new KvDbLine(KvGePoint3d(10, 0.5, 0), KvGePoint3d(20, 0.5, 0)));
  ExcludeOne monitor;
  monitor.excluded = near;
  ASSERT_EQ(ipm->addPointMonitor(&monitor), Kv::eOk);
  setShort("OSMODE", 0);
  // The nearer end is left out: the other line's end wins.
  expectPoint(getPoint("_END,_MID\n9.8,0.3"), 10, 0.5, "the end of the line not left out");
  EXPECT_EQ(kvedOsnapLastDecision().excluded, std::vector<int64_t>{near.asOldId()});
  ASSERT_EQ(monitor.asked.size(), 2u);
  EXPECT_EQ(monitor.asked[0].first, std::vector<KvDbObjectId>{near});
  ASSERT_EQ(monitor.seen.size(), 1u);
  EXPECT_EQ(monitor.seen[0].osnapOverrides, kKvOsEnd | kKvOsMid);
  // Running modes are no override.
  setShort("OSMODE", kKvOsEnd);
  setShort("OSNAPCOORD", 0);
  getPoint("9.8,0.3");
  EXPECT_EQ(monitor.seen.back().osnapOverrides, 0);
  EXPECT_TRUE(monitor.seen.back().customOsnapOverrides.empty());
  setShort("OSNAPCOORD", 2);
  EXPECT_EQ(ipm->removePointMonitor(&monitor), Kv::eOk);
}

// OSNAPCOORD: 0 the running snaps win, 1 typed coordinates win, 2 they win when typed at the
// keyboard (the terminal, queued answers) but not when a script gives them (a command's
// arguments); a point given as a point always snaps.
TEST_F(Osnap, TypedCoordinatesKeepTheirPlaceAsOsnapcoordSays) {
  add(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(10, 0, 0)));
  setShort("OSMODE", kKvOsEnd);
  enum Source { Typed, Script, Point };
  struct Case {
    int coord;
    Source from;
    bool snaps;
  } cases[] = {
      {0, Typed, true},   {0, Script, true},  {0, Point, true},  {1, Typed, false}, {1, Script, false},
      {1, Point, true},   {2, Typed, false},  {2, Script, true}, {2, Point, true},
  };
  for (const Case& c : cases) {
    setShort("OSNAPCOORD", c.coord);
    double at[3] = {9.8, 0.3, 0};
    resbuf arg{};
    arg.restype = RTSTR;
    arg.resval.str = const_cast<char*>("9.8,0.3");
    if (c.from == Typed) kvedInputQueueText("9.8,0.3");
    else if (c.from == Script) ASSERT_EQ(kvedInputPushArgs(&arg), RTNORM);
    else kvedInputQueuePoint(at);
    double r[3];
    ASSERT_EQ(kvedGetPoint(nullptr, "", r), RTNORM);
    std::string what = "OSNAPCOORD " + std::to_string(c.coord) + " source " + std::to_string(c.from);
    expectPoint(KvGePoint3d(r), c.snaps ? 10 : 9.8, c.snaps ? 0 : 0.3, what.c_str());
  }
  setShort("OSNAPCOORD", 2);
}

TEST_F(Osnap, LightweightPolylineSegmentsAreEdgeSubentities) {
  auto* pl = new KvDbPolyline;
  pl->addVertexAt(0, KvGePoint2d(0, 0));
  pl->addVertexAt(1, KvGePoint2d(10, 0), 1.0);
  pl->addVertexAt(2, KvGePoint2d(20, 0), -1.0);
  pl->setClosed(true);
  int64_t id = add(pl);
  KvDbObjectPointer<KvDbPolyline> p(KvDbObjectId::fromOldId(id), KvDb::kForRead);
  ASSERT_TRUE(p);
  struct Case {
    int64_t marker;
    bool ok;
    const char* kind;
    KvGePoint3d a, b;  // line ends, or an arc's centre and start point
  } cases[] = {
      {0, true, "LINE", {0, 0, 0}, {10, 0, 0}},
      {1, true, "ARC", {15, 0, 0}, {10, 0, 0}},  // counter-clockwise from (10,0) below the chord
      {2, true, "ARC", {10, 0, 0}, {0, 0, 0}},   // clockwise from (20,0) to (0,0): the arc runs from (0,0)
      {3, false, "", {}, {}},
      {-1, false, "", {}, {}},
  };
  for (const Case& c : cases) {
    int n = 0;
    KvDbFullSubentPath* paths = nullptr;
    Kv::ErrorStatus es = p->getSubentPathsAtGsMarker(KvDb::kEdgeSubentType, c.marker, KvGePoint3d(), KvGeMatrix3d(),
                                                     n, paths);
    ASSERT_EQ(es == Kv::eOk, c.ok) << c.marker;
    if (!c.ok) {
      EXPECT_EQ(paths, nullptr);
      continue;
    }
    ASSERT_EQ(n, 1);
    KvDbEntity* sub = p->subentPtr(paths[0]);
    delete[] paths;
    ASSERT_NE(sub, nullptr);
    if (auto* l = KvDbLine::cast(sub)) {
      EXPECT_STREQ(c.kind, "LINE");
      expectPoint(l->startPoint(), c.a.x, c.a.y, "line start");
      expectPoint(l->endPoint(), c.b.x, c.b.y, "line end");
    } else if (auto* a = KvDbArc::cast(sub)) {
      EXPECT_STREQ(c.kind, "ARC");
      expectPoint(a->center(), c.a.x, c.a.y, "arc centre");
      KvGePoint3d s;
      ASSERT_EQ(a->getStartPoint(s), Kv::eOk);
      expectPoint(s, c.b.x, c.b.y, "arc start");
    } else {
      ADD_FAILURE() << "marker " << c.marker;
    }
    delete sub;
  }
}

TEST_F(Osnap, CustomModesAreAskedPerCandidate) {
  registerTestMode();
  KvDbCustomOsnapManager* mgr = kvdbCustomOsnapManager();
  // Statuses of the manager.
  EXPECT_EQ(mgr->addCustomOsnapMode(m_mode.get()), Kv::eDuplicateKey);
  EXPECT_EQ(mgr->modeIsActive("_TESTPt"), 0);
  EXPECT_EQ(mgr->modeIsActive("_NOSUCH"), -1);
  EXPECT_EQ(mgr->activateOsnapMode("_NOSUCH"), 22);
  EXPECT_EQ(mgr->activateOsnapMode("_testpt"), Kv::eOk);
  EXPECT_EQ(mgr->activateOsnapMode("_TESTPt"), 20051);
  EXPECT_EQ(mgr->modeIsActive("_TESTPt"), 1);

  int64_t line = add(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(10, 0, 0)));
  auto* pl = new KvDbPolyline;
  pl->addVertexAt(0, KvGePoint2d(0, 20));
  pl->addVertexAt(1, KvGePoint2d(10, 20));
  pl->addVertexAt(2, KvGePoint2d(10, 30));
  int64_t poly = add(pl);
  setShort("OSMODE", 0);

  // Active: asked for the line with the request's base point as last point; its point wins.
  double base[3] = {1, 2, 0};
  expectPoint(pick(4, 0.5, base), 4, -5, "custom point");
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].entity, line);
  expectPoint(g_calls[0].last, 1, 2, "last point");
  const KvEdOsnapDecision& d = kvedOsnapLastDecision();
  EXPECT_EQ(d.winner.mode, "_TESTPt");
  // Its glyph is drawn at the snapped place (display system; three pixels of 10 per unit).
  ASSERT_EQ(d.glyph.size(), 1u);
  expectPoint(m_mode->m_glyph.at, 4, -5, "glyph location");
  EXPECT_NEAR(d.glyph[0][1].x - d.glyph[0][0].x, 0.3, 1e-9);

  // The polyline's second segment: marker 1; a curve's nearest point competes with points, and
  // counts only within the aperture (1 unit here), as the entities under it do.
  g_calls.clear();
  m_info.offerPoint = false;
  m_info.offerCurve = true;
  m_info.setCurve(KvGePoint3d(0, 25.6, 0), KvGePoint3d(100, 25.6, 0));
  expectPoint(pick(10.2, 25), 10.2, 25.6, "nearest point of the curve");
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].entity, poly);
  EXPECT_EQ(g_calls[0].marker, 1);
  m_info.setCurve(KvGePoint3d(0, -8, 0), KvGePoint3d(100, -8, 0));
  expectPoint(pick(10.2, 25), 10.2, 25, "the curve's nearest point outside the aperture");
  EXPECT_FALSE(kvedOsnapLastDecision().snapped);
  EXPECT_EQ(g_calls.size(), 2u);
  m_info.offerPoint = true;
  expectPoint(pick(10.2, 25), 10.2, -5, "a snap point is the mode's answer wherever it lies");

  // Deactivated: running snaps do not ask it, a typed override does; OSMODE 0x4000 does not
  // stop an override.
  EXPECT_EQ(mgr->deactivateOsnapMode("_TESTPt"), Kv::eOk);
  EXPECT_EQ(mgr->deactivateOsnapMode("_TESTPt"), 20052);
  g_calls.clear();
  expectPoint(pick(4, 0.5), 4, 0.5, "inactive");
  EXPECT_TRUE(g_calls.empty());
  setShort("OSMODE", kKvOsOff);
  expectPoint(getPoint("_TESTPt\n4,0.5"), 4, -5, "override by global name");
  expectPoint(getPoint("TESTPt\n4,0.5"), 4, -5, "override by local name");
  EXPECT_EQ(g_calls.size(), 2u);

  // Removed: no longer known, neither running nor typed.
  EXPECT_EQ(mgr->activateOsnapMode("_TESTPt"), Kv::eOk);
  EXPECT_EQ(mgr->removeCustomOsnapMode(m_mode.get()), Kv::eOk);
  EXPECT_EQ(mgr->removeCustomOsnapMode(m_mode.get()), Kv::eKeyNotFound);
  EXPECT_EQ(mgr->modeIsActive("_TESTPt"), -1);
  setShort("OSMODE", 0);
  g_calls.clear();
  kvedInputQueueText("_TESTPt\n4,0.5");
  double r[3];
  EXPECT_EQ(kvedGetPoint(nullptr, "", r), RTNORM);  // the name is no mode now: refused, then the point
  expectPoint(KvGePoint3d(r), 4, 0.5, "removed");
  EXPECT_TRUE(g_calls.empty());
  m_mode.reset();
}

TEST_F(Osnap, FilterMonitorsAndContextEvents) {
  KvEdInputPointManager* ipm = kvedInputPointManager(m_doc);
  ASSERT_NE(ipm, nullptr);
  EXPECT_EQ(kvedCurInputPointManager(), ipm);
  add(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(10, 0, 0)));
  setShort("OSMODE", kKvOsEnd);
  PointLog monitor;
  LiftFilter filter, other;
  EventLog events;
  ASSERT_EQ(ipm->addPointMonitor(&monitor), Kv::eOk);
  EXPECT_EQ(ipm->addPointMonitor(&monitor), Kv::eDuplicateKey);
  // A second registration takes the place and the first filter hears it; so does a revoke.
  ASSERT_EQ(ipm->registerPointFilter(&other), Kv::eOk);
  ASSERT_EQ(ipm->registerPointFilter(&filter), Kv::eOk);
  EXPECT_EQ(other.revoked, 1);
  EXPECT_EQ(ipm->currentPointFilter(), &filter);
  EXPECT_EQ(ipm->revokePointFilter(&other), Kv::eKeyNotFound);
  EXPECT_EQ(other.revoked, 1);
  ASSERT_EQ(ipm->addInputContextReactor(&events), Kv::eOk);

  // The filter moves the snapped point; the monitor sees every stage (the running snaps win
  // over typed coordinates with OSNAPCOORD 0).
  setShort("OSNAPCOORD", 0);
  expectPoint(getPoint("9.8,0.3"), 10, 1, "snapped and filtered");
  setShort("OSNAPCOORD", 2);
  ASSERT_EQ(monitor.seen.size(), 1u);
  const KvEdInputPoint& in = monitor.seen[0];
  EXPECT_TRUE(in.pointComputed);
  EXPECT_EQ(in.history, kKvPtFromKeyboard);
  EXPECT_EQ(in.osnapMode, "_END");
  expectPoint(in.rawPoint, 9.8, 0.3, "raw");
  expectPoint(in.osnappedPoint, 10, 0, "object-snapped");
  expectPoint(in.computedPoint, 10, 1, "computed");
  EXPECT_EQ(kvedOsnapLastDecision().tooltips, std::vector<std::string>{"seen"});
  EXPECT_EQ(ipm->revokePointFilter(&filter), Kv::eOk);
  EXPECT_EQ(ipm->currentPointFilter(), nullptr);
  EXPECT_EQ(filter.revoked, 1);

  // Each prompt kind announces its beginning and end, also when cancelled; a distance without
  // base point asks both points inside its own request.
  events.events.clear();
  monitor.seen.clear();
  double r[3], v = 0;
  int i = 0;
  char text[64];
  kvedInputQueueText("1,3\n4,7");
  EXPECT_EQ(kvedGetDist(nullptr, "", &v), RTNORM);
  EXPECT_DOUBLE_EQ(v, 5);
  EXPECT_EQ(monitor.seen.size(), 2u);
  kvedInputQueueCancel();
  EXPECT_EQ(kvedGetPoint(r, "", r), RTCAN);
  kvedInputQueueText("7");
  EXPECT_EQ(kvedGetInt("", &i), RTNORM);
  kvedInputQueueText("2.5");
  EXPECT_EQ(kvedGetReal("", &v), RTNORM);
  kvedInputQueueText("hello");
  EXPECT_EQ(kvedGetString(1, "", text, sizeof text), RTNORM);
  kvedInitGet(0, "Yes No");
  kvedInputQueueText("n");
  EXPECT_EQ(kvedGetKword("", text, sizeof text), RTNORM);
  r[0] = r[1] = r[2] = 0;
  kvedInputQueueText("3,3");
  EXPECT_EQ(kvedGetCorner(r, "", r), RTNORM);
  kvedInputQueueText("0,1");
  EXPECT_EQ(kvedGetAngle(r, "", &v), RTNORM);
  kds_name ent, ss;
  kvedInputQueueText("5,0");
  EXPECT_EQ(kvedEntSel("", ent, r), RTNORM);
  kvedInputQueueCancel();
  EXPECT_EQ(kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss), RTCAN);
  // The end of a nested pick carries the block references that hold the entity.
  auto make = [](const resbuf* list) {
    kds_name n;
    EXPECT_EQ(kvdbEntMakeX(list, n), RTNORM);
  };
  double o[3] = {0, 0, 0}, x1[3] = {1, 0, 0}, at100[3] = {100, 0, 0};
  make(KvRbChain(kvutBuildList(RTDXF0, "BLOCK", 2, "B", 10, o, 70, 0, 0)).get());
  make(KvRbChain(kvutBuildList(RTDXF0, "LINE", 10, o, 11, x1, 0)).get());
  make(KvRbChain(kvutBuildList(RTDXF0, "ENDBLK", 0)).get());
  make(KvRbChain(kvutBuildList(RTDXF0, "INSERT", 2, "B", 10, at100, 41, 2.0, 42, 2.0, 43, 2.0, 0)).get());
  double onLine[3] = {101.5, 0, 0};
  EXPECT_EQ(kvedNEntSelP("", ent, onLine, 1, nullptr, nullptr), RTNORM);
  // Selections that ask nobody announce nothing.
  ASSERT_EQ(kvedSSGet("X", nullptr, nullptr, nullptr, ss), RTNORM);
  kvedSSFree(ss);
  std::vector<std::string> want = {
      "begin distance", "end distance",  "begin point with base", "end point cancelled",
      "begin integer",  "end integer",   "begin real",            "end real",
      "begin string",   "end string hello", "begin keyword Yes No", "end keyword No",
      "begin corner",   "end corner",    "begin angle",           "end angle",
      "begin entsel",   "end entsel of an entity", "begin selection", "end selection cancelled",
      "begin nested pick", "end nested pick in 1 scaled 2",
  };
  EXPECT_EQ(events.events, want);

  // Removed reactors and monitors hear nothing more.
  EXPECT_EQ(ipm->removeInputContextReactor(&events), Kv::eOk);
  EXPECT_EQ(ipm->removeInputContextReactor(&events), Kv::eKeyNotFound);
  EXPECT_EQ(ipm->removePointMonitor(&monitor), Kv::eOk);
  events.events.clear();
  monitor.seen.clear();
  getPoint("1,1");
  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(monitor.seen.empty());

  // Forced picking nests; the mouse-moved answer is the host's.
  EXPECT_EQ(ipm->turnOnForcedPick(), Kv::eOk);
  ipm->turnOnForcedPick();
  ipm->turnOffForcedPick();
  EXPECT_EQ(ipm->forcedPickCount(), 1);
  ipm->turnOffForcedPick();
  ipm->turnOffForcedPick();
  EXPECT_EQ(ipm->forcedPickCount(), 0);
  EXPECT_EQ(ipm->mouseHasMoved(), 0);
}

TEST_F(Osnap, OldStylePolylinesAreOfferedThroughTheVertexEndingTheSegment) {
  registerTestMode();
  ASSERT_EQ(kvdbCustomOsnapManager()->activateOsnapMode("_TESTPt"), Kv::eOk);
  setShort("OSMODE", 0);
  KvDbBlockTableRecord* ms = nullptr;
  ASSERT_EQ(kvdbOpenObject(ms, m_doc->database()->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
  auto* pl = new KvDb2dPolyline;
  KvDbObjectId plId;
  ASSERT_EQ(ms->appendKvDbEntity(plId, pl), Kv::eOk);
  ms->close();
  KvDbObjectId v[3];
  const KvGePoint3d at[3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(pl->appendVertex(v[i], new KvDb2dVertex(at[i])), Kv::eOk);
  ASSERT_EQ(pl->setClosed(true), Kv::eOk);
  pl->close();
  struct Case {
    double x, y;
    int vertex;
  } cases[] = {{5, 0.3, 1}, {10.3, 5, 2}, {4, 4.3, 0}};  // the closing segment ends at the first
  for (const Case& c : cases) {
    g_calls.clear();
    pick(c.x, c.y);
    ASSERT_EQ(g_calls.size(), 1u) << c.x << "," << c.y;
    EXPECT_EQ(g_calls[0].entity, v[c.vertex].asOldId()) << c.x << "," << c.y;
    ASSERT_EQ(kvedOsnapLastDecision().candidates.size(), 1u);
    EXPECT_EQ(kvedOsnapLastDecision().candidates[0].entity, plId.asOldId());
  }
}

// Entities inside block references are candidates through their references' transforms:
// nested ones, attributes, the references themselves; monitors are asked with the path from the
// outermost reference down; custom modes answer in the block's coordinates.
TEST_F(Osnap, EntitiesInsideBlockReferences) {
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "INNER", 70, 0, 10, P(0, 0, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 10, P(0, 0, 0).v, 11, P(3, 0, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "PART", 70, 2, 10, P(0, 0, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 10, P(0, 5, 0).v, 11, P(10, 5, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "INSERT", 2, "INNER", 10, P(0, -10, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "ATTDEF", 10, P(0, -20, 0).v, 40, 1.0, 1, "", 2, "TAG", 3, "Tag", 70, 0, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  // Turned a quarter and scaled 2 about (100, 100): (x, y) of the block is (100 - 2y, 100 + 2x).
  make(kvutBuildList(RTDXF0, "INSERT", 2, "PART", 66, 1, 10, P(100, 100, 0).v, 41, 2.0, 42, 2.0, 43, 2.0,
                     50, kPi / 2, RTNONE));
  make(kvutBuildList(RTDXF0, "ATTRIB", 10, P(140, 100, 0).v, 40, 2.0, 1, "A1", 2, "TAG", 70, 0, RTNONE));
  make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
  kds_name last;
  ASSERT_EQ(kvdbEntLast(last), RTNORM);
  // The reference, its attribute, the nested reference and the lines in both blocks.
  int64_t ref = 0, attrib = 0;
  for (kds_name e = {0, 0}; kvdbEntNext(e[0] ? e : nullptr, e) == RTNORM;) {
    KvRbChain l(kvdbEntGet(e));
    const std::string type = l && l->restype == -1 && l->next ? l->next->resval.str : "";
    if (type == "INSERT") ref = e[0];
    if (type == "ATTRIB") attrib = e[0];
  }
  ASSERT_TRUE(ref && attrib);
  setShort("OSMODE", 0);
  ExcludeOne monitor;
  KvEdInputPointManager* ipm = kvedInputPointManager(m_doc);
  ASSERT_EQ(ipm->addPointMonitor(&monitor), Kv::eOk);

  // The end of the line of PART, (10, 5) in the block: (90, 120).
  expectPoint(getPoint("_END\n90.3,119.8"), 90, 120, "end in the reference");
  // The end of INNER's line, (3, -10) in PART: (120, 106).
  expectPoint(getPoint("_END\n120.2,106.3"), 120, 106, "end in the nested reference");
  const KvEdOsnapDecision& d = kvedOsnapLastDecision();
  ASSERT_EQ(d.candidates.size(), 3u);
  EXPECT_EQ(d.candidates[0].entity, ref);
  EXPECT_TRUE(d.candidates[0].containers.empty());
  const int64_t inner = d.candidates[1].entity, line = d.candidates[2].entity;
  EXPECT_EQ(d.candidates[1].containers, std::vector<int64_t>{ref});
  EXPECT_EQ(d.candidates[2].containers, (std::vector<int64_t>{ref, inner}));
  expectPoint(d.candidates[2].xform * KvGePoint3d(3, 0, 0), 120, 106, "the nested line's transform");
  // The monitor heard each path from the outermost reference down, the innermost entity last.
  const std::vector<KvDbObjectId> path{KvDbObjectId::fromOldId(ref), KvDbObjectId::fromOldId(inner),
                                       KvDbObjectId::fromOldId(line)};
  bool heard = false;
  for (const auto& [asked, marker] : monitor.asked) heard = heard || asked == path;
  EXPECT_TRUE(heard);
  // Left out by the monitor: nothing else there to snap to.
  monitor.excluded = KvDbObjectId::fromOldId(line);
  expectPoint(getPoint("_END\n120.2,106.3"), 120.2, 106.3, "the nested line left out");
  EXPECT_EQ(kvedOsnapLastDecision().excluded, std::vector<int64_t>{line});
  monitor.excluded = KvDbObjectId();

  // The attribute, where the reference's parent has it, with the reference as its container.
  getPoint("_NEA\n139.8,101");
  bool attribute = false;
  for (const KvEdOsnapDecision::Candidate& c : kvedOsnapLastDecision().candidates)
    attribute = attribute || (c.entity == attrib && c.containers == std::vector<int64_t>{ref});
  EXPECT_TRUE(attribute);

  // A custom mode is asked in the block's coordinates and answers there: the pick (90.3, 119.8)
  // is (9.9, 4.85) in PART; the point (9.9, -5) it offers lies at (110, 119.8).
  registerTestMode();
  ASSERT_EQ(kvdbCustomOsnapManager()->activateOsnapMode("_TESTPt"), Kv::eOk);
  g_calls.clear();
  expectPoint(pick(90.3, 119.8), 110, 119.8, "custom point carried out of the block");
  bool asked = false;
  for (const KvEdOsnapDecision::Call& c : kvedOsnapLastDecision().calls)
    if (c.entity != ref) {
      asked = true;
      expectPoint(c.pickPoint, 9.9, 4.85, "pick in the block");
    }
  EXPECT_TRUE(asked);
  // Its curve, the segment y = 4.5 of the block, is x = 91 in the world.
  m_info.offerPoint = false;
  m_info.offerCurve = true;
  m_info.setCurve(KvGePoint3d(0, 4.5, 0), KvGePoint3d(100, 4.5, 0));
  expectPoint(pick(90.3, 119.8), 91, 119.8, "custom curve carried out of the block");
  m_info.offerPoint = true;
  m_info.offerCurve = false;
  EXPECT_EQ(ipm->removePointMonitor(&monitor), Kv::eOk);
}

// A reference of a block that holds a spline is tested against the aperture by its block's
// box, the spline boxed by its control points: snapping into it bounds no curve, so that a
// drawing of splines of definition data leaves the geometry kernel unloaded.
TEST_F(Osnap, ABlockOfASplineIsBoxedWithoutBoundingTheCurve) {
  // The kernel stays loaded once a test before this one in the same process loaded it.
  const bool kernelBefore = kvgeKernelLoaded();
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "WAVE", 70, 0, 10, P(0, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "SPLINE", 70, 8, 71, 3, 72, 8, 73, 4, 40, 0.0, 40, 0.0, 40, 0.0, 40, 0.0, 40, 1.0, 40,
                     1.0, 40, 1.0, 40, 1.0, 10, P(0, 0).v, 10, P(3, 6).v, 10, P(6, -6).v, 10, P(9, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 10, P(9, 0).v, 11, P(20, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  make(kvutBuildList(RTDXF0, "INSERT", 2, "WAVE", 10, P(100, 0).v, 50, 0.3, RTNONE));
  make(kvutBuildList(RTDXF0, "INSERT", 2, "WAVE", 10, P(200, 0).v, RTNONE));
  setShort("OSMODE", 0);
  expectPoint(getPoint("_END\n219.8,0.3"), 220, 0, "the line's end in the second reference");
  expectPoint(getPoint("_END\n200.2,0.3"), 200, 0, "the spline's start in the second reference");
  if (!kernelBefore) {
    EXPECT_FALSE(kvgeKernelLoaded());
  }
}

// Every cell of a grid of references (MINSERT) is snapped to, each through its own transform:
// the cells are the first one moved along the reference's turned axes by the spacings, which
// its scale does not scale; in the space, and nested in another reference.
TEST_F(Osnap, EveryCellOfAGridOfReferences) {
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "CELL", 70, 0, 10, P(0, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 10, P(0, 0).v, 11, P(3, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  // 3 rows 10 apart, 4 columns 20 apart, turned a quarter and scaled 2 at (100, 100): the line of
  // the cell in row r and column c runs from (100 - 10 r, 100 + 20 c) up by 6.
  const int64_t grid = make(kvutBuildList(RTDXF0, "INSERT", 2, "CELL", 10, P(100, 100).v, 41, 2.0, 42, 2.0, 43, 2.0,
                                          50, kPi / 2, 70, 4, 71, 3, 44, 20.0, 45, 10.0, RTNONE));
  // The same grid unturned in a block, placed at (0, 500): the line of row r, column c runs
  // from (20 c, 500 + 10 r) to the right by 6.
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "HOLDER", 70, 0, 10, P(0, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "INSERT", 2, "CELL", 10, P(0, 0).v, 41, 2.0, 42, 2.0, 43, 2.0, 70, 4, 71, 3, 44, 20.0,
                     45, 10.0, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  const int64_t holder = make(kvutBuildList(RTDXF0, "INSERT", 2, "HOLDER", 10, P(0, 500).v, RTNONE));
  setShort("OSMODE", 0);
  struct Case {
    const char* what;
    double x, y, ex, ey;
  } cases[] = {
      {"first cell", 100.2, 106.3, 100, 106},
      {"row 2, column 3", 80.3, 159.8, 80, 160},
      {"row 1, column 2", 89.8, 140.2, 90, 140},
      {"nested: first cell", 6.3, 500.2, 6, 500},
      {"nested: row 2, column 3", 66.2, 519.7, 66, 520},
  };
  for (const Case& c : cases)
    expectPoint(getPoint(("_END\n" + std::to_string(c.x) + "," + std::to_string(c.y)).c_str()), c.ex, c.ey, c.what);
  // Between the cells there is nothing to snap to.
  expectPoint(getPoint("_END\n95,120"), 95, 120, "between the cells");
  // Each cell is a candidate of its own transform, the grid its container.
  getPoint("_END\n80.3,159.8");
  const KvEdOsnapDecision& d = kvedOsnapLastDecision();
  ASSERT_EQ(d.candidates.size(), 2u);
  EXPECT_EQ(d.candidates[0].entity, grid);
  EXPECT_EQ(d.candidates[1].containers, std::vector<int64_t>{grid});
  expectPoint(d.candidates[1].xform * KvGePoint3d(0, 0, 0), 80, 160, "the cell's transform");
  getPoint("_END\n66.2,519.7");
  ASSERT_FALSE(kvedOsnapLastDecision().candidates.empty());
  EXPECT_EQ(kvedOsnapLastDecision().candidates[0].entity, holder);
  // A custom mode is asked in the block's coordinates of the cell picked.
  registerTestMode();
  ASSERT_EQ(kvdbCustomOsnapManager()->activateOsnapMode("_TESTPt"), Kv::eOk);
  g_calls.clear();
  pick(80.3, 159.8);
  bool asked = false;
  for (const KvEdOsnapDecision::Call& c : kvedOsnapLastDecision().calls)
    if (c.entity != grid) {
      asked = true;
      expectPoint(c.pickPoint, -0.1, -0.15, "pick in the cell's block");
    }
  EXPECT_TRUE(asked);
}

// The candidates of a pick are the entities within the aperture (1 unit here) and no others,
// whatever finds them: each kind just inside and just outside it, each case far from the others.
TEST_F(Osnap, CandidatesJustInsideAndJustOutsideTheAperture) {
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "EDGE", 70, 2, 10, P(0, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 10, P(0, 0).v, 11, P(5, 0).v, RTNONE));
  make(kvutBuildList(RTDXF0, "ATTDEF", 10, P(0, -50).v, 40, 0.5, 1, "", 2, "TAG", 3, "Tag", 70, 0, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  enum Kind { Line, Circle, Text, InBlock, TurnedBlock, Attribute };
  struct Case {
    const char* what;
    Kind kind;
    bool offers;  // a curve, which the nearest point is offered for
  } kinds[] = {{"line", Line, true},
               {"circle", Circle, true},
               {"text", Text, false},
               {"line in a reference", InBlock, true},
               {"line in a turned and scaled reference", TurnedBlock, true},
               {"attribute of a reference", Attribute, false}};
  setShort("OSMODE", 0);
  double x = 0;
  for (const Case& c : kinds)
    for (double d : {1 - 1e-7, 1 + 1e-7}) {
      x += 100;
      // Each entity's nearest point lies d from the pick (x, 0).
      int64_t made = 0;
      switch (c.kind) {
        case Line: made = make(kvutBuildList(RTDXF0, "LINE", 10, P(x - 3, d).v, 11, P(x + 4, d).v, RTNONE)); break;
        case Circle: made = make(kvutBuildList(RTDXF0, "CIRCLE", 10, P(x - 5 - d, 0).v, 40, 5.0, RTNONE)); break;
        case Text: made = make(kvutBuildList(RTDXF0, "TEXT", 10, P(x - 0.5, d).v, 40, 0.5, 1, "AB", RTNONE)); break;
        case InBlock: made = make(kvutBuildList(RTDXF0, "INSERT", 2, "EDGE", 10, P(x - 2, -d).v, RTNONE)); break;
        case TurnedBlock:
          // The block's line runs up from (x + d, -5) to (x + d, 5).
          made = make(kvutBuildList(RTDXF0, "INSERT", 2, "EDGE", 10, P(x + d, -5).v, 41, 2.0, 42, 2.0, 43, 2.0, 50,
                                    kPi / 2, RTNONE));
          break;
        case Attribute:
          make(kvutBuildList(RTDXF0, "INSERT", 2, "EDGE", 66, 1, 10, P(x, 60).v, RTNONE));
          make(kvutBuildList(RTDXF0, "ATTRIB", 10, P(x - 0.5, -d - 0.5).v, 40, 0.5, 1, "AB", 2, "TAG", 70, 0, RTNONE));
          made = make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));  // the reference, made whole
          break;
      }
      const bool inside = d < 1;
      const std::string where = std::string(c.what) + (inside ? " just inside" : " just outside");
      getPoint(("_NEA\n" + std::to_string(x) + ",0").c_str());
      const KvEdOsnapDecision& dec = kvedOsnapLastDecision();
      ASSERT_EQ(dec.candidates.empty(), !inside) << where;
      if (inside) {
        EXPECT_EQ(dec.candidates.front().entity, made) << where;
      }
      EXPECT_EQ(dec.snapped, inside && c.offers) << where;
    }
}

// Snaps see the drawing as it is now: after an erase and its undo, a move and its undo, a change
// of a block's definition, and in a drawing read from a file.
TEST_F(Osnap, CandidatesFollowTheDrawing) {
  auto eval = [this](const std::string& expr) {
    std::string printed;
    EXPECT_TRUE(m_doc->lispEnv()->evaluate(expr.c_str(), &printed)) << expr;
    return printed;
  };
  setShort("OSMODE", 0);
  eval("(setvar \"CMDECHO\" 0)");
  auto endNear = [](double x, double y) {
    const double at[3] = {x, y, 0};
    double r[3] = {NAN, NAN, NAN};
    return kvedOsnap(at, "_END", r) == RTNORM ? KvGePoint3d(r) : KvGePoint3d(NAN, NAN, NAN);
  };
  auto expectEnd = [&](double x, double y, double ex, double ey, const std::string& what) {
    const KvGePoint3d p = endNear(x, y);
    EXPECT_NEAR(p.x, ex, 1e-9) << what;
    EXPECT_NEAR(p.y, ey, 1e-9) << what;
  };
  auto expectNothing = [&](double x, double y, const std::string& what) {
    EXPECT_TRUE(std::isnan(endNear(x, y).x)) << what;
  };
  eval("(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 10.0 0.0 0.0)))");
  eval("(setq l (entlast))");
  expectEnd(10.3, 0.2, 10, 0, "a line made");
  eval("(command \"_.ERASE\" l \"\")");
  expectNothing(10.3, 0.2, "the line erased");
  eval("(command \"_.U\")");
  expectEnd(10.3, 0.2, 10, 0, "the erase undone");
  eval("(command \"_.MOVE\" l \"\" \"0,0\" \"0,50\")");
  expectNothing(10.3, 0.2, "the line moved away");
  expectEnd(10.3, 50.2, 10, 50, "the line where it went");
  eval("(command \"_.U\")");
  expectEnd(10.3, 0.2, 10, 0, "the move undone");
  expectNothing(10.3, 50.2, "nothing left where it went");
  eval("(entmod (subst '(11 30.0 0.0 0.0) (assoc 11 (entget l)) (entget l)))");
  expectEnd(30.2, 0.1, 30, 0, "the line's end changed by its list");
  // A reference whose block's line then grows to reach the pick.
  eval("(entmake '((0 . \"BLOCK\") (2 . \"GROWS\") (70 . 0) (10 0.0 0.0 0.0)))");
  eval("(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)))");
  eval("(entmake '((0 . \"ENDBLK\")))");
  eval("(entmake '((0 . \"INSERT\") (2 . \"GROWS\") (10 100.0 100.0 0.0)))");
  expectNothing(120.2, 100.1, "the block's line short of the pick");
  eval("(setq m (cdr (assoc -2 (tblsearch \"BLOCK\" \"GROWS\"))))");
  eval("(entmod (subst '(11 20.0 0.0 0.0) (assoc 11 (entget m)) (entget m)))");
  expectEnd(120.2, 100.1, 120, 100, "the block's line grown");

  // A drawing read from a file.
  std::string error;
  const std::string path = ::testing::TempDir() + "osnap_read_" + std::to_string(::getpid()) + ".dxf";
  {
    KvDbDatabase made;
    KvDbBlockTableRecord* ms = nullptr;
    ASSERT_EQ(kvdbOpenObject(ms, made.modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    for (int i = 0; i < 200; ++i) {
      auto* ln = new KvDbLine(KvGePoint3d(i * 10, 0, 0), KvGePoint3d(i * 10 + 5, 5, 0));
      ASSERT_EQ(ms->appendKvDbEntity(ln), Kv::eOk);
      ln->close();
    }
    ms->close();
    ASSERT_TRUE(kvdxfWriteFile(&made, path, error)) << error;
  }
  KvApDocument* read = kvDocManagerPtr()->openDocument(path.c_str());
  ASSERT_NE(read, nullptr);
  KvEdView v;
  v.height = 100;
  kvedSetView(v);
  expectEnd(1505.2, 4.9, 1505, 5, "an end of a line of the file");
  expectNothing(1507.5, 2.5, "between the lines of the file");
  kvDocManagerPtr()->closeDocument(read);
  std::remove(path.c_str());
}

TEST_F(Osnap, CommandsLeaveAndReenterTheQuiescentState) {
  EventLog events;
  ASSERT_EQ(kvedInputPointManager(m_doc)->addInputContextReactor(&events), Kv::eOk);
  ASSERT_TRUE(kvDocManagerPtr()->sendStringToExecute(
      m_doc, "(defun c:pk () (getpoint \"P: \") (getdist \"D: \") (princ))\n", false));
  kvDocManagerPtr()->runPendingStrings();
  events.events.clear();
  // Answered, then cancelled at its second prompt: each prompt inside the command, and the
  // quiescent state again after it.
  kvedInputQueueText("1,1\n5");
  ASSERT_TRUE(kvDocManagerPtr()->sendStringToExecute(m_doc, "pk\n", false));
  kvDocManagerPtr()->runPendingStrings();
  kvedInputQueueText("1,1");
  kvedInputQueueCancel();
  ASSERT_TRUE(kvDocManagerPtr()->sendStringToExecute(m_doc, "pk\n", false));
  kvDocManagerPtr()->runPendingStrings();
  std::vector<std::string> want = {
      "end quiescent", "begin point", "end point", "begin distance", "end distance",           "begin quiescent",
      "end quiescent", "begin point", "end point", "begin distance", "end distance cancelled", "begin quiescent",
  };
  EXPECT_EQ(events.events, want);
  kvedInputPointManager(m_doc)->removeInputContextReactor(&events);
}

}  // namespace
