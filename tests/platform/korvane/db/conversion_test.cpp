// Conversions: the arbitrary-axis rule for entity systems, the current UCS, numbers and
// angles to and from text, line intersections.
#include "db_test_util.h"

#include "korvane/db/kvdb_real_text.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
bool near3(const double* a, const double* b, double tol = 1e-9) { return dist3(a, b) <= tol; }
}  // namespace

class ConversionTest : public DbTest {};

TEST_F(ConversionTest, EcsFollowsTheArbitraryAxisRule) {
  const double s = std::sqrt(0.5);
  struct Case {
    double normal[3];
    double xAxis[3];  // world direction of the entity system's x axis
  } cases[] = {
      {{0, 0, 1}, {1, 0, 0}},
      {{0, 0, -1}, {-1, 0, 0}},
      {{1, 0, 0}, {0, 1, 0}},
      {{0, 1, 0}, {-1, 0, 0}},
      {{1, 1, 0}, {-s, s, 0}},
      // Near the z axis (within 1/64 in x and y) world y is crossed with the normal.
      {{0.01, 0, 1}, {0.99995000374968, 0, -0.0099995000374968}},
  };
  for (const Case& c : cases) {
    double x[3] = {1, 0, 0}, got[3], back[3];
    ASSERT_EQ(kvdbEcs2Wcs(x, got, c.normal, 1), RTNORM);
    EXPECT_TRUE(near3(got, c.xAxis, 1e-9)) << c.normal[0] << " " << c.normal[1] << " " << c.normal[2] << ": " << got[0]
                                           << " " << got[1] << " " << got[2];
    // A point goes there and back.
    double p[3] = {3, -2, 5};
    ASSERT_EQ(kvdbEcs2Wcs(p, got, c.normal, 0), RTNORM);
    ASSERT_EQ(kvdbWcs2Ecs(got, back, c.normal, 0), RTNORM);
    EXPECT_TRUE(near3(p, back));
    // The entity z axis is the normal.
    double z[3] = {0, 0, 1};
    ASSERT_EQ(kvdbEcs2Wcs(z, got, c.normal, 1), RTNORM);
    double n = std::sqrt(c.normal[0] * c.normal[0] + c.normal[1] * c.normal[1] + c.normal[2] * c.normal[2]);
    double unit[3] = {c.normal[0] / n, c.normal[1] / n, c.normal[2] / n};
    EXPECT_TRUE(near3(got, unit));
  }
  double zero[3] = {0, 0, 0}, p[3] = {1, 1, 1}, q[3];
  EXPECT_EQ(kvdbEcs2Wcs(p, q, zero, 0), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_BAD_TRANSFORM);
}

TEST_F(ConversionTest, UcsOfTheWorkingDatabase) {
  double p[3] = {1, 0, 0}, q[3], back[3];
  ASSERT_EQ(kvdbUcs2Wcs(p, q, 0), RTNORM);
  EXPECT_TRUE(near3(p, q));
  ASSERT_EQ(db->setUcs({10, 20, 0}, {0, 1, 0}, {-1, 0, 0}), Kv::eOk);
  ASSERT_EQ(kvdbUcs2Wcs(p, q, 0), RTNORM);
  double want[3] = {10, 21, 0};
  EXPECT_TRUE(near3(q, want));
  ASSERT_EQ(kvdbUcs2Wcs(p, q, 1), RTNORM);  // a displacement is only turned
  double dir[3] = {0, 1, 0};
  EXPECT_TRUE(near3(q, dir));
  ASSERT_EQ(kvdbUcs2Wcs(p, q, 0), RTNORM);
  ASSERT_EQ(kvdbWcs2Ucs(q, back, 0), RTNORM);
  EXPECT_TRUE(near3(p, back));
  KvGeMatrix3d m;
  ASSERT_TRUE(kvdbUcsMatrix(m));
  EXPECT_TRUE((m * KvGePoint3d(1, 0, 0)).isEqualTo({10, 21, 0}));
}

TEST_F(ConversionTest, RealsToText) {
  struct Case {
    double v;
    int unit, prec, dimzin;
    const char* text;
  } cases[] = {
      {12.5, 2, 4, 0, "12.5000"},   {12.5, 2, 4, 8, "12.5"},       {0.5, 2, 2, 4, ".50"},
      {-3.0, 2, 2, 8, "-3"},        {1234.5, 1, 3, 0, "1.234E+03"}, {15.5, 3, 2, 0, "1'-3.50\""},
      {15.5, 4, 2, 0, "1'-3 1/2\""}, {15.5, 5, 2, 0, "15 1/2"},     {0.75, 5, 3, 0, "3/4"},
      {2.0, 5, 2, 0, "2"},
      // Decimals too long for the text: exponent form, in the digits that read back as the value.
      {1.5e70, 2, 0, 0, "1.5E+70"}, {1e70, 2, 2, 8, "1.00E+70"},
      {-1.2345678901234568e70, 2, 0, 0, "-1.2345678901234568E+70"},
  };
  for (const Case& c : cases) {
    KvRbChain z(kvutBuildList(70, c.dimzin, RTNONE));
    db->setHeaderVar("$DIMZIN", z.get());
    char buf[64];
    ASSERT_EQ(kvdbRToS(c.v, c.unit, c.prec, buf), RTNORM);
    EXPECT_STREQ(buf, c.text) << c.v << " unit " << c.unit;
  }
  // Current units from the drawing; a huge value still fits the 64-character buffer.
  KvRbChain lunits(kvutBuildList(70, 2, RTNONE)), luprec(kvutBuildList(70, 1, RTNONE)), z(kvutBuildList(70, 0, RTNONE));
  db->setHeaderVar("$LUNITS", lunits.get());
  db->setHeaderVar("$LUPREC", luprec.get());
  db->setHeaderVar("$DIMZIN", z.get());
  char buf[64];
  ASSERT_EQ(kvdbRToS(2.25, -1, -1, buf), RTNORM);
  EXPECT_STREQ(buf, "2.2");
  ASSERT_EQ(kvdbRToS(1e300, 2, 8, buf), RTNORM);
  EXPECT_LT(std::strlen(buf), 64u);
  EXPECT_EQ(kvdbRToS(1.0, 9, 2, buf), RTERROR);
  // The exponent form that reads back: never fewer places than asked, fewer digits than read
  // back only where the characters run out.
  struct Exact {
    double v;
    int prec;
    size_t size;
    const char* text;  // null: refused
  } const exact[] = {{1.5e40, 0, 64, "1.5E+40"},
                     {1e40, 2, 64, "1.00E+40"},
                     {1.0 / 3, 0, 64, "3.333333333333333E-01"},
                     {0.1 + 0.2, 0, 64, "3.0000000000000004E-01"},
                     {-0.1, 0, 64, "-1E-01"},
                     {1.0 / 3, 0, 8, "3.3E-01"},
                     {1.0 / 3, 2, 9, "3.33E-01"},
                     {1.5e40, 3, 9, nullptr},
                     {HUGE_VAL, 0, 64, nullptr},
                     {1.0, 17, 64, nullptr}};
  for (const Exact& e : exact) {
    std::strcpy(buf, "untouched");
    EXPECT_EQ(kvdbRToSExact(e.v, e.prec, e.size, buf), e.text ? RTNORM : RTERROR) << e.v << " " << e.size;
    EXPECT_STREQ(buf, e.text ? e.text : "") << e.v << " " << e.size;
  }
  EXPECT_EQ(kvdbRToS(std::nan(""), 2, 2, buf), RTERROR);
}

TEST_F(ConversionTest, TextToDistancesAndAngles) {
  struct Dist {
    const char* text;
    double v;
  } dists[] = {{"12.5", 12.5}, {"-3", -3}, {"1'-3 1/2\"", 15.5}, {"1'3\"", 15}, {"2'", 24}, {"3/4", 0.75},
               {"15 1/2", 15.5}, {" 1e2 ", 100}};
  for (const Dist& d : dists) {
    double v = 0;
    ASSERT_EQ(kvdbDisToF(d.text, 2, &v), RTNORM) << d.text;
    EXPECT_NEAR(v, d.v, 1e-12) << d.text;
  }
  for (const char* bad : {"", "abc", "1..2", "1/0", "3'x"}) {
    double v = 7;
    EXPECT_EQ(kvdbDisToF(bad, 2, &v), RTERROR) << bad;
    EXPECT_EQ(v, 7);
  }
  struct Ang {
    const char* text;
    int unit;
    double v;
  } angs[] = {{"90", 0, kPi / 2},        {"45d30'", 1, (45.5) * kPi / 180}, {"100g", 2, kPi / 2},
              {"1.5r", 3, 1.5},          {"1.5", 3, 1.5},                   {"N 45d E", 4, kPi / 4},
              {"S45dW", 4, 5 * kPi / 4}, {"450", 0, kPi / 2},              {"-30", 0, 11 * kPi / 6}};
  for (const Ang& a : angs) {
    double v = 0;
    ASSERT_EQ(kvdbAngToF(a.text, a.unit, &v), RTNORM) << a.text;
    EXPECT_NEAR(v, a.v, 1e-12) << a.text;
  }
  double v;
  EXPECT_EQ(kvdbAngToF("north", 4, &v), RTERROR);
  char buf[64];
  ASSERT_EQ(kvdbAngToS(kPi / 2, 0, 2, buf), RTNORM);
  EXPECT_STREQ(buf, "90.00");
  ASSERT_EQ(kvdbAngToS(-kPi / 2, 0, 0, buf), RTNORM);
  EXPECT_STREQ(buf, "270");
}

// Angles are shown and typed in the drawing's convention: from ANGBASE, clockwise with ANGDIR
// 1; what is answered is the direction from east, counter-clockwise. A surveyor's bearing is a
// direction of its own; the text of an angle's size knows no convention.
TEST_F(ConversionTest, AnglesFollowAngbaseAndAngdir) {
  struct Case {
    double base;
    int16_t dir;
    const char* typed;
    int unit;
    double direction;  // degrees
    const char* shown;  // of the direction, unit 0, precision 1
  } cases[] = {
      {0, 0, "30", 0, 30, "30.0"},      {90, 0, "30", 0, 120, "30.0"},   {90, 1, "30", 0, 60, "30.0"},
      {90, 1, "-30", 0, 120, "330.0"},  {0, 1, "90", 0, 270, "90.0"},    {90, 0, "100g", 2, 180, "90.0"},
      {90, 1, "N 45d E", 4, 45, "45.0"}, {270, 1, "0", 0, 270, "0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " base " + std::to_string(c.base) + " dir " + std::to_string(c.dir));
    KvRbChain base(kvutBuildList(50, c.base * kPi / 180, RTNONE)), dir(kvutBuildList(70, c.dir, RTNONE));
    ASSERT_EQ(db->setHeaderVar("$ANGBASE", base.get()), Kv::eOk);
    ASSERT_EQ(db->setHeaderVar("$ANGDIR", dir.get()), Kv::eOk);
    double v = 0;
    ASSERT_EQ(kvdbAngToF(c.typed, c.unit, &v), RTNORM);
    EXPECT_NEAR(v, c.direction * kPi / 180, 1e-12);
    char buf[64];
    ASSERT_EQ(kvdbAngToS(v, 0, 1, buf), RTNORM);
    EXPECT_STREQ(buf, c.shown);
    // Shown and typed again, the same direction.
    ASSERT_EQ(kvdbAngToS(v, 3, 8, buf), RTNORM);
    double again = 0;
    ASSERT_EQ(kvdbAngToF(buf, 3, &again), RTNORM);
    EXPECT_NEAR(std::remainder(again - v, 2 * kPi), 0, 1e-7);
    // A size is shown as it is.
    ASSERT_EQ(kvdbAngleSizeToS(kPi / 6, 0, 0, buf), RTNORM);
    EXPECT_STREQ(buf, "30");
  }
}

TEST_F(ConversionTest, LineIntersections) {
  double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {5, -5, 0}, d[3] = {5, -1, 0}, r[3];
  ASSERT_EQ(kvdbInters(a, b, c, d, 0, r), RTNORM);
  double want[3] = {5, 0, 0};
  EXPECT_TRUE(near3(r, want));
  EXPECT_EQ(kvdbInters(a, b, c, d, 1, r), RTERROR);  // not on the second segment
  double e[3] = {0, 1, 0}, f[3] = {10, 1, 0};
  EXPECT_EQ(kvdbInters(a, b, e, f, 0, r), RTERROR);  // parallel
  double g[3] = {5, -5, 1}, h[3] = {5, 5, 1};
  EXPECT_EQ(kvdbInters(a, b, g, h, 0, r), RTERROR);  // skew
}
