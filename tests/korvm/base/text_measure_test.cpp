// Text boxes against the host's text metric (characters x height x width factor, the box's
// bottom at -0.25 x height when a letter descends), text lengths, fitting, "text{number}" and
// reals as texts.
#include "korvm/base/text_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "chain_test_util.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/rb_list.h"
#include "tests/support/host_vars.h"

namespace {

using korvtest::setShortVar;
using korvtest::shortVar;

constexpr double kPi = 3.14159265358979323846;

class TextMeasure : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  }
  void TearDown() override {
    kvDocManagerPtr()->closeAll();
    delete mvl_disp_get();
  }
};

struct Point {
  double x, y, z;
};

// The four corners of mvl_textbox, or nothing when it fails.
std::vector<Point> boxOf(resbuf* list, int16_t margin) {
  double corners[4][3];
  MvlTextBoxReq request{list, corners, margin, 0};
  if (mvl_textbox(&request) != 1) return {};
  std::vector<Point> out;
  for (const auto& c : corners) out.push_back({c[0], c[1], c[2]});
  return out;
}

void expectCorners(const std::vector<Point>& box, const std::vector<Point>& expected, const std::string& what) {
  ASSERT_EQ(box.size(), 4u) << what;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(box[i].x, expected[i].x, 1e-9) << what << " corner " << i;
    EXPECT_NEAR(box[i].y, expected[i].y, 1e-9) << what << " corner " << i;
    EXPECT_NEAR(box[i].z, expected[i].z, 1e-9) << what << " corner " << i;
  }
}

KvRbChain text(const char* value, const double* at, double height, double rotation) {
  return KvRbChain(kvutBuildList(RTDXF0, "TEXT", 1, value, 10, at, 40, height, 50, rotation, RTNONE));
}

KvRbChain mtext(const double* at, const double* direction, int attachment, double width, double height) {
  return KvRbChain(kvutBuildList(RTDXF0, "MTEXT", 1, "x", 10, at, 11, direction, 40, 2.5, 71, attachment, 42,
                             width, 43, height, RTNONE));
}

}  // namespace

TEST_F(TextMeasure, TextBoxTurnedAndPlaced) {
  const double at[3] = {1, 2, 0};
  // "ABCD" of height 2: a box of 8 by 2 from the insertion point.
  KvRbChain plain = text("ABCD", at, 2.0, 0.0);
  expectCorners(boxOf(plain.get(), 0), {{1, 2, 0}, {9, 2, 0}, {9, 4, 0}, {1, 4, 0}}, "plain");
  KvRbChain turned = text("ABCD", at, 2.0, kPi / 2);
  expectCorners(boxOf(turned.get(), 0), {{1, 2, 0}, {1, 10, 0}, {-1, 10, 0}, {-1, 2, 0}}, "turned");
  // Margin 1: a sixth of the smaller extent (2 / 6); margin 2: a quarter of the height.
  const double m = 1.0 / 3.0;
  expectCorners(boxOf(plain.get(), 1), {{1 - m, 2 - m, 0}, {9 + m, 2 - m, 0}, {9 + m, 4 + m, 0}, {1 - m, 4 + m, 0}},
                "margin 1");
  expectCorners(boxOf(plain.get(), 2), {{0.5, 1.5, 0}, {9.5, 1.5, 0}, {9.5, 4.5, 0}, {0.5, 4.5, 0}}, "margin 2");
  // A descending letter lowers the box by a quarter of the height.
  KvRbChain low = text("gy", at, 2.0, 0.0);
  expectCorners(boxOf(low.get(), 0), {{1, 1.5, 0}, {5, 1.5, 0}, {5, 4, 0}, {1, 4, 0}}, "descender");
  // In its own system (normal -Z: x runs to world -x) at elevation 3.
  const double own[3] = {1, 2, 3}, down[3] = {0, 0, -1};
  KvRbChain flipped(kvutBuildList(RTDXF0, "TEXT", 1, "AB", 10, own, 40, 1.0, 210, down, RTNONE));
  expectCorners(boxOf(flipped.get(), 0), {{-1, 2, -3}, {-3, 2, -3}, {-3, 3, -3}, {-1, 3, -3}}, "own system");

  KvRbChain circle(kvutBuildList(RTDXF0, "CIRCLE", 10, at, 40, 1.0, RTNONE));
  double corners[4][3];
  MvlTextBoxReq request{circle.get(), corners, 0, 0};
  EXPECT_EQ(mvl_textbox(&request), RTERROR);
  EXPECT_EQ(mvl_textbox(nullptr), RTERROR);
}

TEST_F(TextMeasure, MtextBoxByAttachment) {
  const double at[3] = {100, 50, 0}, right[3] = {1, 0, 0};
  // A box of 10 by 4: its lower-left corner by attachment point (top, middle, bottom rows of
  // left, centre, right).
  const Point lowerLeft[] = {{100, 46, 0}, {95, 46, 0}, {90, 46, 0}, {100, 48, 0}, {95, 48, 0},
                             {90, 48, 0},  {100, 50, 0}, {95, 50, 0}, {90, 50, 0}};
  for (int a = 1; a <= 9; ++a) {
    KvRbChain list = mtext(at, right, a, 10, 4);
    const Point& ll = lowerLeft[a - 1];
    expectCorners(boxOf(list.get(), 0),
                  {ll, {ll.x + 10, ll.y, 0}, {ll.x + 10, ll.y + 4, 0}, {ll.x, ll.y + 4, 0}},
                  "attachment " + std::to_string(a));
  }
  // Running up the Y axis, the text's "down" is world +x.
  const double up[3] = {0, 1, 0};
  KvRbChain upward = mtext(at, up, 1, 10, 4);
  expectCorners(boxOf(upward.get(), 0), {{104, 50, 0}, {104, 60, 0}, {100, 60, 0}, {100, 50, 0}}, "upward");
  // Margins keep a centred box centred: 1 adds a third of the smaller extent, 2 half the text
  // height (2.5).
  KvRbChain centred = mtext(at, right, 5, 10, 4);
  for (int margin : {1, 2}) {
    const double t = margin == 1 ? 4.0 / 3.0 : 1.25;
    const double w = 10 + t, h = 4 + t;
    expectCorners(boxOf(centred.get(), static_cast<int16_t>(margin)),
                  {{100 - w / 2, 50 - h / 2, 0}, {100 + w / 2, 50 - h / 2, 0}, {100 + w / 2, 50 + h / 2, 0},
                   {100 - w / 2, 50 + h / 2, 0}},
                  "margin " + std::to_string(margin));
  }
  // An attachment the host never writes counts as the first.
  KvRbChain odd = mtext(at, right, 12, 10, 4);
  expectCorners(boxOf(odd.get(), 0), {{100, 46, 0}, {110, 46, 0}, {110, 50, 0}, {100, 50, 0}}, "attachment 12");
}

TEST_F(TextMeasure, TextLengths) {
  const double at[3] = {0, 0, 0};
  KvRbChain plain = text("ABCD", at, 2.0, 0.7);
  MvlTextLenReq request{plain.get(), -1};
  ASSERT_EQ(mvl_texlen(&request), 1);
  EXPECT_DOUBLE_EQ(request.length, 8.0);
  KvRbChain empty = text("", at, 2.0, 0.0);
  request = {empty.get(), -1};
  ASSERT_EQ(mvl_texlen(&request), 1);
  EXPECT_DOUBLE_EQ(request.length, 0.0);
  KvRbChain other = mtext(at, at, 1, 10, 4);
  request = {other.get(), -1};
  EXPECT_EQ(mvl_texlen(&request), 0);
}

TEST_F(TextMeasure, FittingNarrowsTheText) {
  const double first[3] = {1, 2, 0}, second[3] = {9, 2, 0};
  struct Case {
    const char* what;
    const char* type;
    int alignment;    // group 72
    double maxFactor;
    double widthFactor;
    double expected;  // group 41 afterwards; 0: none
  } cases[] = {
      {"too long", "TEXT", 0, 3, 0, 0.75},       // 8 long, 6 allowed
      {"own width factor", "TEXT", 0, 3, 2, 0.75},  // 16 long with factor 2
      {"short enough", "TEXT", 0, 10, 0, 0},     // untouched: no group 41 made
      {"short with factor", "TEXT", 0, 10, 0.5, 0.5},
      {"aligned keeps its factor", "TEXT", 3, 1, 0, 0},
      {"fit", "TEXT", 5, 3, 0, 0.75},
      {"attribute definition", "ATTDEF", 0, 2, 0, 0.5},  // measured as a TEXT
  };
  for (const Case& c : cases) {
    resbuf* list = kvutBuildList(RTDXF0, c.type, 1, "ABCD", 10, first, 11, second, 40, 2.0, 72, c.alignment, RTNONE);
    int fit = mvl_txcorr(&list, c.maxFactor, c.widthFactor);
    KvRbChain fitted(list);
    ASSERT_EQ(fit, 1) << c.what;
    resbuf* factor = mvl_entassoc(41, list);
    if (c.expected == 0) {
      EXPECT_EQ(factor, nullptr) << c.what;
    } else {
      ASSERT_NE(factor, nullptr) << c.what;
      EXPECT_NEAR(factor->resval.real, c.expected, 1e-12) << c.what;
    }
    if (c.alignment == 5) {
      // Left-aligned at its first point.
      EXPECT_EQ(mvl_entassoc(72, list)->resval.i16, 0);
      EXPECT_EQ(mvl_entassoc(11, list)->resval.point[0], 1.0);
    }
  }
  // Without an alignment group nothing changes; the caller keeps its list.
  KvRbChain bare(kvutBuildList(RTDXF0, "TEXT", 1, "ABCD", 10, first, 40, 2.0, RTNONE));
  resbuf* kept = bare.get();
  EXPECT_EQ(mvl_txcorr(bare.inout(), 3, 0), 0);
  EXPECT_EQ(bare.get(), kept);
  // A factor of 0 or an empty text: a copy of the list comes back.
  EXPECT_EQ(mvl_txcorr(bare.inout(), 0, 0), 1);
  EXPECT_NE(bare.get(), kept);
  EXPECT_EQ(mvl_entassoc(41, bare.get()), nullptr);
  EXPECT_EQ(mvl_txcorr(bare.inout(), -1, 0), 0);
}

TEST(TextNumbers, TextAndNumberInBraces) {
  struct Case {
    const char* text;
    size_t size;
    const char* before;
    double number;
  } cases[] = {
      {"Part{12.5}", 64, "Part", 12.5},   {"Part", 64, "Part", 0},        {"{3}", 64, "", 3},
      {"a{b}", 64, "a", 0},               {"MVL-REV-NR{2}", 64, "MVL-REV-NR", 2},
      {"\xC3\x9C{2", 64, "\xC3\x9C", 2},  // no closing brace: the rest counts
      {"\xC3\x9C" "bung{1}", 2, "", 1},   // never half a character
      {"\xC3\x9C" "bung{1}", 3, "\xC3\x9C", 1},
  };
  for (const Case& c : cases) {
    char before[64];
    double number = -1;
    EXPECT_EQ(mvl_txmax(c.text, before, c.size, &number), 1);
    EXPECT_STREQ(before, c.before) << c.text;
    EXPECT_EQ(number, c.number) << c.text;
  }
}

TEST_F(TextMeasure, RealsWithFixedZeroSuppression) {
  setShortVar("DIMZIN", 4);
  char out[64];
  ASSERT_EQ(mvl_rtos(1.5, 2, 4, out), RTNORM);
  EXPECT_STREQ(out, "1.5000");
  ASSERT_EQ(mvl_rtos(0.5, 2, 2, out), RTNORM);
  EXPECT_STREQ(out, "0.50");
  ASSERT_EQ(mvl_rtos2(1.5, 2, 4, out), RTNORM);
  EXPECT_STREQ(out, "1.5");
  ASSERT_EQ(mvl_rtos2(0.5, 2, 2, out), RTNORM);
  EXPECT_STREQ(out, "0.5");
  EXPECT_EQ(shortVar("DIMZIN"), 4);  // put back
  setShortVar("LUPREC", 1);
  ASSERT_EQ(mvl_rtos(2.0, -1, -1, out), RTNORM);
  EXPECT_STREQ(out, "2.0");
  EXPECT_EQ(mvl_rtos(1.0, 2, 9, out), -1);
  EXPECT_EQ(mvl_rtos2(1.0, 2, 2, nullptr), -1);
  EXPECT_EQ(shortVar("DIMZIN"), 4);
}
