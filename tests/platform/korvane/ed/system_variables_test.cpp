// System variables: the host's types and defaults, refusals that change nothing, per-drawing
// values kept in the drawing (and its DXF header), change notifications.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/editor_fixture.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ge/kvge_kernel.h"

namespace {

using SysVars = EditorTest;

int16_t typeOf(const char* name) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM) return 0;
  if (rb.restype == RTSTR) std::free(rb.resval.str);
  return rb.restype;
}

int getShort(const char* name) {
  resbuf rb{};
  EXPECT_EQ(kvedGetVar(name, &rb), RTNORM) << name;
  EXPECT_EQ(rb.restype, RTSHORT) << name;
  return rb.resval.i16;
}

double getReal(const char* name) {
  resbuf rb{};
  EXPECT_EQ(kvedGetVar(name, &rb), RTNORM) << name;
  EXPECT_EQ(rb.restype, RTREAL) << name;
  return rb.resval.real;
}

std::string getText(const char* name) {
  resbuf rb{};
  EXPECT_EQ(kvedGetVar(name, &rb), RTNORM) << name;
  EXPECT_EQ(rb.restype, RTSTR) << name;
  std::string s = rb.resval.str ? rb.resval.str : "";
  std::free(rb.resval.str);
  return s;
}

int setShort(const char* name, int v) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(v);
  return kvedSetVar(name, &rb);
}

int setReal(const char* name, double v) {
  resbuf rb{};
  rb.restype = RTREAL;
  rb.resval.real = v;
  return kvedSetVar(name, &rb);
}

int setText(const char* name, const char* v) {
  resbuf rb{};
  rb.restype = RTSTR;
  rb.resval.str = const_cast<char*>(v);
  return kvedSetVar(name, &rb);
}

TEST_F(SysVars, TypesAreTheHosts) {
  struct Case {
    const char* name;
    int16_t type;
  } cases[] = {
      {"CMDECHO", RTSHORT},  {"OSMODE", RTSHORT},   {"CMDACTIVE", RTSHORT}, {"UNDOCTL", RTSHORT},
      {"DBMOD", RTSHORT},    {"ERRNO", RTSHORT},    {"TILEMODE", RTSHORT},  {"CELWEIGHT", RTSHORT},
      {"CLAYER", RTSTR},     {"CECOLOR", RTSTR},    {"CMDNAMES", RTSTR},    {"DWGNAME", RTSTR},
      {"USERS1", RTSTR},     {"MODEMACRO", RTSTR},  {"CDATE", RTREAL},      {"TEXTSIZE", RTREAL},
      {"LTSCALE", RTREAL},   {"LIMMIN", RTPOINT},   {"LIMMAX", RTPOINT},    {"GRIDUNIT", RTPOINT},
      {"SNAPUNIT", RTPOINT}, {"EXTMIN", RT3DPOINT}, {"UCSORG", RT3DPOINT},  {"UCSXDIR", RT3DPOINT},
      {"VIEWCTR", RT3DPOINT}, {"LASTPOINT", RT3DPOINT}, {"VIEWSIZE", RTREAL},
  };
  for (const Case& c : cases) EXPECT_EQ(typeOf(c.name), c.type) << c.name;
  EXPECT_EQ(typeOf("NOSUCHVAR"), 0);
  EXPECT_EQ(getShort("OSMODE"), 4133);
  EXPECT_EQ(getShort("UNDOCTL") & (KV_UNDOCTL_ON | KV_UNDOCTL_GROUP), KV_UNDOCTL_ON);
  EXPECT_EQ(getText("CLAYER"), "0");
  EXPECT_EQ(getText("DWGNAME"), doc->docTitle());
  EXPECT_EQ(getShort("DWGTITLED"), 0);
  // CDATE reads as yyyymmdd.hhmmss.
  double cdate = getReal("CDATE");
  EXPECT_GT(cdate, 20000101.0);
  EXPECT_LT(cdate, 30000101.0);
}

TEST_F(SysVars, NamesAreCaseInsensitiveAndWritesKeepTheirValue) {
  ASSERT_EQ(setShort("cmdecho", 0), RTNORM);
  EXPECT_EQ(getShort("CmdEcho"), 0);
  ASSERT_EQ(setShort("CMDECHO", 1), RTNORM);
  ASSERT_EQ(setText("users1", "hello"), RTNORM);
  EXPECT_EQ(getText("USERS1"), "hello");
  // A long fits a short variable; an integer fits a real one.
  resbuf rb{};
  rb.restype = RTLONG;
  rb.resval.i32 = 3;
  ASSERT_EQ(kvedSetVar("PDMODE", &rb), RTNORM);
  EXPECT_EQ(getShort("PDMODE"), 3);
  ASSERT_EQ(setShort("PDSIZE", 2), RTNORM);
  EXPECT_DOUBLE_EQ(getReal("PDSIZE"), 2.0);
  // A colour is kept in the host's form.
  ASSERT_EQ(setText("CECOLOR", "red"), RTNORM);
  EXPECT_EQ(getText("CECOLOR"), "1");
  ASSERT_EQ(setText("CECOLOR", "bylayer"), RTNORM);
  EXPECT_EQ(getText("CECOLOR"), "BYLAYER");
  // ERRNO lives in the database layer.
  ASSERT_EQ(setShort("ERRNO", 0), RTNORM);
  kvdbSetErrno(35);
  EXPECT_EQ(getShort("ERRNO"), 35);
}

TEST_F(SysVars, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    resbuf value;
  };
  auto shortRb = [](int v) { resbuf r{}; r.restype = RTSHORT; r.resval.i16 = static_cast<int16_t>(v); return r; };
  auto realRb = [](double v) { resbuf r{}; r.restype = RTREAL; r.resval.real = v; return r; };
  auto textRb = [](const char* v) { resbuf r{}; r.restype = RTSTR; r.resval.str = const_cast<char*>(v); return r; };
  Case cases[] = {
      {"CDATE", realRb(1.0)},          // read-only
      {"CMDACTIVE", shortRb(0)},       // read-only
      {"DWGNAME", textRb("x.dxf")},    // read-only
      {"UNDOCTL", shortRb(0)},         // read-only
      {"DBMOD", shortRb(1)},           // read-only
      {"NOSUCHVAR", shortRb(1)},       // unknown
      {"CMDECHO", realRb(1.0)},        // wrong type
      {"CMDECHO", textRb("1")},        // wrong type
      {"CMDECHO", shortRb(2)},         // out of range
      {"OSMODE", shortRb(-1)},         // out of range
      {"TEXTSIZE", realRb(0.0)},       // must be positive
      {"TEXTSIZE", textRb("2")},       // wrong type
      {"LIMMIN", realRb(1.0)},         // a point is needed
      {"CLAYER", textRb("NOLAYER")},   // no such layer
      {"CECOLOR", textRb("300")},      // no such colour
      {"TEXTSTYLE", textRb("NOSTYLE")},
  };
  EventLog log;
  RecordingEditorReactor r(log);
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &r);
  for (const Case& c : cases) {
    resbuf before{};
    int had = kvedGetVar(c.name, &before);
    EXPECT_EQ(kvedSetVar(c.name, &c.value), RTERROR) << c.name;
    resbuf after{};
    EXPECT_EQ(kvedGetVar(c.name, &after), had) << c.name;
    if (had == RTNORM && before.restype != RTREAL) {  // CDATE moves on by itself
      EXPECT_EQ(after.restype, before.restype) << c.name;
      if (before.restype == RTSTR) {
        EXPECT_STREQ(after.resval.str, before.resval.str) << c.name;
      } else if (before.restype == RTSHORT) {
        EXPECT_EQ(after.resval.i16, before.resval.i16) << c.name;
      }
    }
    if (before.restype == RTSTR) std::free(before.resval.str);
    if (after.restype == RTSTR) std::free(after.resval.str);
  }
  EXPECT_TRUE(log.lines.empty());  // a refused value announces no change
  EXPECT_EQ(kvedSetVar("CMDECHO", nullptr), RTERROR);
  EXPECT_EQ(kvedGetVar(nullptr, nullptr), RTERROR);
}

TEST_F(SysVars, AcceptedChangesAreAnnounced) {
  EventLog log;
  RecordingEditorReactor r(log);
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &r);
  ASSERT_EQ(setShort("orthomode", 1), RTNORM);
  std::vector<std::string> want = {"sysVarWillChange(ORTHOMODE)", "sysVarChanged(ORTHOMODE,1)"};
  EXPECT_EQ(log.lines, want);
}

TEST_F(SysVars, DrawingValuesStayWithTheirDrawing) {
  ASSERT_EQ(setReal("TEXTSIZE", 3.5), RTNORM);
  ASSERT_EQ(setShort("CMDECHO", 0), RTNORM);  // a session value
  // The value is the drawing's header variable.
  const resbuf* h = doc->database()->headerVar("$TEXTSIZE");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->restype, 40);
  EXPECT_DOUBLE_EQ(h->resval.real, 3.5);

  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  EXPECT_DOUBLE_EQ(getReal("TEXTSIZE"), 0.2);
  EXPECT_EQ(getShort("CMDECHO"), 0);
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc));
  EXPECT_DOUBLE_EQ(getReal("TEXTSIZE"), 3.5);
  ASSERT_EQ(setShort("CMDECHO", 1), RTNORM);
}

TEST_F(SysVars, DrawingValuesSurviveSavingAndReopening) {
  ASSERT_EQ(setReal("TEXTSIZE", 2.5), RTNORM);
  ASSERT_EQ(setShort("LUPREC", 2), RTNORM);
  ASSERT_EQ(setText("CECOLOR", "5"), RTNORM);
  resbuf lim{};
  lim.restype = RTPOINT;
  lim.resval.point[0] = 420;
  lim.resval.point[1] = 297;
  ASSERT_EQ(kvedSetVar("LIMMAX", &lim), RTNORM);
  // An entity on a new layer brings the layer with it.
  double p1[3] = {0, 0, 0}, p2[3] = {1, 0, 0};
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 8, "PARTS", 10, p1, 11, p2, 0));
  int made = kvdbEntMake(line.get());
  line.reset();
  ASSERT_EQ(made, RTNORM);
  ASSERT_EQ(setText("CLAYER", "PARTS"), RTNORM);
  std::string path = ::testing::TempDir() + "sysvars_saved.dxf";
  ASSERT_EQ(kvDocManagerPtr()->saveDocument(doc, path.c_str()), RTNORM);
  kvDocManagerPtr()->closeAll();
  doc = kvDocManagerPtr()->openDocument(path.c_str());
  ASSERT_NE(doc, nullptr);
  EXPECT_DOUBLE_EQ(getReal("TEXTSIZE"), 2.5);
  EXPECT_EQ(getShort("LUPREC"), 2);
  EXPECT_EQ(getText("CECOLOR"), "5");
  resbuf got{};
  ASSERT_EQ(kvedGetVar("LIMMAX", &got), RTNORM);
  EXPECT_DOUBLE_EQ(got.resval.point[0], 420);
  EXPECT_DOUBLE_EQ(got.resval.point[1], 297);
  EXPECT_EQ(getText("CLAYER"), "PARTS");
  EXPECT_EQ(getShort("DWGTITLED"), 1);
  EXPECT_EQ(getText("DWGNAME"), "sysvars_saved.dxf");
  EXPECT_EQ(getText("DWGPREFIX") + "sysvars_saved.dxf", doc->fileName());
  EXPECT_EQ(getText("DWGPREFIX").front(), '/');
  std::remove(path.c_str());
}

// EXTMIN and EXTMAX bound a spline exactly only where its control points reach past the other
// entities: splines of definition data within a frame of lines leave the geometry kernel
// unloaded, and one that reaches out counts with its curve's bound, not its control points'.
// Each entity's extents are kept until it changes: a move of the one that reached out counts.
TEST_F(SysVars, ExtentsBoundASplineOnlyWhereItReachesPastTheRest) {
  // The kernel stays loaded once a test before this one in the same process loaded it.
  const bool kernelBefore = kvgeKernelLoaded();
  KvDbDatabase* db = doc->database();
  auto add = [&](KvDbEntity* e) {
    KvDbBlockTableRecord* space = nullptr;
    EXPECT_EQ(kvdbOpenObject(space, db->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    KvDbObjectId id;
    EXPECT_EQ(space->appendKvDbEntity(id, e), Kv::eOk);
    e->close();
    space->close();
    return id;
  };
  auto point = [](const char* name) {
    resbuf rb{};
    EXPECT_EQ(kvedGetVar(name, &rb), RTNORM) << name;
    return KvGePoint3d(rb.resval.point[0], rb.resval.point[1], rb.resval.point[2]);
  };
  const KvGeDoubleArray bezier{0, 0, 0, 0, 1, 1, 1, 1};
  add(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(100, 0, 0)));
  add(new KvDbLine(KvGePoint3d(100, 0, 0), KvGePoint3d(100, 50, 0)));
  add(new KvDbLine(KvGePoint3d(100, 50, 0), KvGePoint3d(0, 50, 0)));
  for (int i = 0; i < 20; ++i)
    add(new KvDbSpline(3, false, false, false, {{10.0 + i, 10, 0}, {20.0 + i, 45, 0}, {30.0 + i, 5, 0}, {40.0 + i, 30, 0}},
                       bezier, {}, 0, 0));
  EXPECT_EQ(point("EXTMIN"), KvGePoint3d(0, 0, 0));
  EXPECT_EQ(point("EXTMAX"), KvGePoint3d(100, 50, 0));
  if (!kernelBefore) {
    EXPECT_FALSE(kvgeKernelLoaded());
  }
  // An arch over the frame: its control points reach 90 high, its curve 80.
  const KvDbObjectId arch =
      add(new KvDbSpline(3, false, false, false, {{40, 50, 0}, {45, 90, 0}, {55, 90, 0}, {60, 50, 0}}, bezier, {}, 0, 0));
  EXPECT_NEAR(point("EXTMAX").y, 80, 1e-9);
  EXPECT_EQ(point("EXTMIN"), KvGePoint3d(0, 0, 0));
  KvDbEntity* e = nullptr;
  ASSERT_EQ(kvdbOpenObject(e, arch, KvDb::kForWrite), Kv::eOk);
  EXPECT_EQ(e->transformBy(KvGeMatrix3d::translation(KvGeVector3d(0, -45, 0))), Kv::eOk);
  e->close();
  EXPECT_EQ(point("EXTMAX"), KvGePoint3d(100, 50, 0));
}

}  // namespace
