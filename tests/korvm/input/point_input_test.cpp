// Typed input over the input toolkit: keyword strings, the four inputs with queued answers,
// drag controls driving drag functions, the texts of OSMODE values, yes/no questions, the
// per-document input state and view state; and the reference point that mode 4 of
// mvl_point_per_line asks for.
#include "korvm/input/prompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/host_output.h"
#include "korvane/ui/kdsw.h"
#include "mavren/mvl_heap.h"
#include "korvm/app/config_schema.h"
#include "korvm/base/matrix.h"
#include "mavren/cfg/mvl_cfg.h"
#include "tests/support/module_fixture.h"

namespace {

class PointInput : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    // A user system away from the world: origin (100, 0), turned by 90 degrees.
    ASSERT_EQ(kvdbWorkingDatabase()->setUcs({100, 0, 0}, {0, 1, 0}, {-1, 0, 0}), Kv::eOk);
  }
  static void queue(const std::vector<const char*>& answers) {
    for (const char* a : answers) {
      if (!*a) kvedInputQueueEnter();
      else if (std::strcmp(a, "^C") == 0) kvedInputQueueCancel();
      else kvedInputQueueString(a);
    }
  }
  static int16_t shortVar(const char* name) {
    resbuf rb{};
    kvedGetVar(name, &rb);
    return rb.resval.i16;
  }
  static void setShort(const char* name, int16_t v) {
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.i16 = v;
    ASSERT_EQ(kvedSetVar(name, &rb), RTNORM) << name;
  }
  const std::vector<KvEdGrVector>& vectors() { return kvedGraphicsLog().vectors; }
  KvHostOutputCapture output;
};

TEST_F(PointInput, KeywordStringsInTheirThreeForms) {
  const struct {
    const char* text;
    std::vector<std::string> entries;  // empty with an error
    const char* error;
  } cases[] = {
      {"", {}, nullptr},
      {"Yes _Yes/No _NO", {"Yes _Yes", "No _NO"}, nullptr},
      {" Yes _Yes / / No _NO ", {"Yes _Yes", "No _NO"}, nullptr},
      {"Left _Left", {"Left _Left"}, nullptr},
      {"Left _Left Right _Right", {"Left _Left", "Right _Right"}, nullptr},
      {"Yes/No", {}, "The keyword (Yes) contains no language independ keyword"},
      {"_Yes _Yes/No _NO", {}, "starts with an underline - this is not allowed!"},
      {"A _B _C/No _NO", {}, "contains more than one language independ keywords."},
      {"Left _Left Right", {"Left _Left Right"}, nullptr},  // one pair: taken whole
      {"Left Right _Right Up _Up", {}, "The language independ keyword is missing for the keyword Left!"},
      {"_Left _Left Right _Right", {}, "The keyword (_Left) starts with an underline! The pair"},
      {"Left _Left Right _Right Up", {}, "The language independ keyword is missing for the keyword Up!"},
  };
  for (const auto& c : cases) {
    output.clear();
    std::vector<KwEntry> list{{"Old _Old"}};
    int r = mvl_kw_parse(c.text, list);
    std::vector<std::string> got;
    for (const KwEntry& e : list) got.push_back(e.text);
    if (c.error) {
      EXPECT_EQ(r, 0) << c.text;
      EXPECT_TRUE(got.empty()) << c.text;  // a failure empties the whole list
      EXPECT_NE(output.text().find(c.error), std::string::npos) << c.text << ": " << output.text();
    } else {
      EXPECT_EQ(r, 1) << c.text;
      std::vector<std::string> want{"Old _Old"};
      want.insert(want.end(), c.entries.begin(), c.entries.end());
      EXPECT_EQ(got, want) << c.text;
    }
  }
}

TEST_F(PointInput, InitgetAppliesToExactlyOneInput) {
  ASSERT_EQ(mvl_initget(1, "Alpha _Alpha"), 1);
  ASSERT_EQ(mvl_initget(128, "Beta _Beta"), 1);
  ASSERT_EQ(mvl_addKeyword("Gamma _Gamma"), 1);
  MvlInputDocState* state = mvl_input_state();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->options, 128);
  ASSERT_EQ(state->keywords.size(), 3u);
  queue({"ga"});
  int value = 0;
  EXPECT_EQ(mvl_getint(&value, "Number", nullptr, 0, nullptr, 0), RTKWORD);
  EXPECT_STREQ(mvl_get_mvl_keyword(), "Gamma _Gamma");
  EXPECT_EQ(state->options, 0);
  EXPECT_TRUE(state->keywords.empty());
  // The next input has neither keywords nor arbitrary input.
  queue({"ga", "7"});
  EXPECT_EQ(mvl_getint(&value, "Number", nullptr, 0, nullptr, 0), RTSHORT);
  EXPECT_EQ(value, 7);
}

TEST_F(PointInput, NumbersWithDefaultsKeywordsAndRanges) {
  int value = 0, kept = 42;
  int* last = &kept;
  // Enter takes **lastRef before the default value; the answer becomes the next default.
  queue({""});
  EXPECT_EQ(mvl_getint(&value, "Count [More/Less] <42>: ", &last, 5, nullptr, 0), RTSHORT);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(last, &value);
  EXPECT_NE(output.text().find("\nCount <42>: "), std::string::npos) << output.text();
  // "" as keyword default: no default at all, and option 1 refuses Enter.
  ASSERT_EQ(mvl_initget(1, nullptr), 1);
  queue({"", "40000", "-3"});
  EXPECT_EQ(mvl_getint(&value, "[Only brackets]", nullptr, 5, "", 0), RTSHORT);
  EXPECT_EQ(value, -3);
  // Without a default the input ends without input (5000).
  queue({""});
  EXPECT_EQ(mvl_getint(&value, "Count", nullptr, 5, "", 0), RTNONE);
  // With a default value option 1 does not refuse Enter.
  ASSERT_EQ(mvl_initget(1, nullptr), 1);
  queue({""});
  EXPECT_EQ(mvl_getint(&value, "Count", nullptr, 5, nullptr, 0), RTSHORT);
  EXPECT_EQ(value, 5);
  // A keyword default answers Enter with the keyword pair.
  ASSERT_EQ(mvl_initget(0, "More _More/Less _Less"), 1);
  queue({""});
  EXPECT_EQ(mvl_getint(&value, "Count", nullptr, 5, "Less _Less", 0), RTKWORD);
  EXPECT_STREQ(mvl_get_mvl_keyword(), "Less _Less");
  // Arbitrary text, and a default text with option 128.
  ASSERT_EQ(mvl_initget(128, nullptr), 1);
  queue({"free"});
  EXPECT_EQ(mvl_getint(&value, "Count", nullptr, 5, nullptr, 0), RTSTR);
  EXPECT_STREQ(mvl_get_mvl_keyword(), "free");
  ASSERT_EQ(mvl_initget(128, nullptr), 1);
  queue({""});
  EXPECT_EQ(mvl_getint(&value, "Count", nullptr, 5, "Last", 0), RTSTR);
  EXPECT_STREQ(mvl_get_mvl_keyword(), "Last");

  double real = 0;
  queue({"99999999.5", "-2.5"});
  EXPECT_EQ(mvl_getreal(&real, "Length", nullptr, 1.0, nullptr, 0), RTREAL);
  EXPECT_EQ(real, -2.5);
  queue({"0"});
  EXPECT_EQ(mvl_getreal(&real, "Length", nullptr, 1.0, nullptr, 0), RTREAL);
  EXPECT_EQ(real, 0.0);
  queue({"^C"});
  EXPECT_EQ(mvl_getreal(&real, "Length", nullptr, 1.0, nullptr, 0), RTCAN);
}

TEST_F(PointInput, StringsWithAndWithoutKeywords) {
  char out[512];
  char* last = nullptr;
  queue({"two words"});
  EXPECT_EQ(mvl_getstring(out, "Name", &last, "dflt", 0, 1, 0), RTSTR);
  EXPECT_STREQ(out, "two words");
  EXPECT_EQ(last, out);
  queue({""});
  EXPECT_EQ(mvl_getstring(out, "Name", &last, "dflt", 0, 1, 0), RTSTR);  // *lastRef is the default
  EXPECT_STREQ(out, "two words");
  queue({""});
  EXPECT_EQ(mvl_getstring(out, "Name", nullptr, "", 0, 0, 0), RTNONE);
  EXPECT_STREQ(out, "");
  // A long text is cut to what the 512-byte buffers hold.
  std::string longText(700, 'x');
  queue({longText.c_str()});
  EXPECT_EQ(mvl_getstring(out, "Name", nullptr, nullptr, 0, 0, 0), RTSTR);
  EXPECT_EQ(std::strlen(out), 511u);
  // Never inside a character: the two bytes of "\303\244" at 510 and 511 go together.
  std::string wide = std::string(510, 'x') + "\303\244y";
  queue({wide.c_str()});
  EXPECT_EQ(mvl_getstring(out, "Name", nullptr, nullptr, 0, 0, 0), RTSTR);
  EXPECT_EQ(std::strlen(out), 510u);

  // With keywords only a keyword is taken; the default must be one (empty: the first).
  ASSERT_EQ(mvl_initget(0, "Red _Red/Green _Green"), 1);
  queue({"somewhere", "gr"});
  EXPECT_EQ(mvl_getstring(out, "Colour [Red/Green]", nullptr, nullptr, 0, 0, 0), RTKWORD);
  EXPECT_STREQ(out, "Green _Green");
  ASSERT_EQ(mvl_initget(0, "Red _Red/Green _Green"), 1);
  queue({""});
  EXPECT_EQ(mvl_getstring(out, "Colour", nullptr, "", 0, 0, 0), RTKWORD);
  EXPECT_STREQ(out, "Red _Red");
  ASSERT_EQ(mvl_initget(0, "Red _Red/Green _Green"), 1);
  EXPECT_EQ(mvl_getstring(out, "Colour", nullptr, "Blue", 0, 0, 0), 0);
  ASSERT_EQ(mvl_initget(128, "Red _Red"), 1);
  EXPECT_EQ(mvl_getstring(out, "Colour", nullptr, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(mvl_input_state()->keywords.size(), 0u);  // consumed by the refused input too
}

TEST_F(PointInput, YesNoQuestions) {
  const struct {
    const char* answer;
    int defaultYes;
    int expected;
  } cases[] = {{"No", 1, -1}, {"y", 0, 1}, {"", 1, 1}, {"", 0, -1}, {"_NO", 1, -1}, {"^C", 1, RTCAN}};
  for (const auto& c : cases) {
    queue({c.answer});
    EXPECT_EQ(mvl_yesno("\nGo on? ", c.defaultYes), c.expected) << c.answer;
  }
}

TEST_F(PointInput, OsmodeTexts) {
  char out[200];
  const struct {
    int osmode, extras;
    int16_t status;
    const char* text;
  } named[] = {
      {0x4003, 7, 1, ""},
      {0x8000, 0, 0, ""},
      {-1, 0, 0, ""},
      {5, 1, 1, "Endpoint,Center,ArcRadial"},
      {0x2000, 6, 1, "Parallel,ArcTangnt,Symmetry"},
      {0, 4, 1, "Symmetry"},
  };
  for (const auto& c : named) {
    EXPECT_EQ(mvl_ofstr(c.osmode, out, c.extras), c.status) << c.osmode;
    EXPECT_STREQ(out, c.text) << c.osmode;
  }
  // Every name fits the 170 bytes callers provide.
  ASSERT_EQ(mvl_ofstr(0x3FFF, out, 7), 1);
  EXPECT_LT(std::strlen(out), 170u);

  const struct {
    int osmode;
    int status;
    const char* text;
  } host[] = {{8195, 1, "_PAR,_MID,_END"}, {0x4001, 1, ""}, {0x8000, 0, ""}, {0, 1, ""}};
  for (const auto& c : host) {
    EXPECT_EQ(mvl_osnapstring(c.osmode, out), c.status) << c.osmode;
    EXPECT_STREQ(out, c.text) << c.osmode;
  }
}

// Configured for the numeric form (2), the text is OSMODE as a number, and the extras after a
// comma when there are any; switched-off and bad values as in the named form.
TEST_F(PointInput, OsmodeTextsInTheirNumericForm) {
  ASSERT_EQ(mvl_cfgapp_reg("mvl", mvl_cfg_schema), 1);
  const int16_t numeric = 2;
  ASSERT_EQ(mvl_cfgset(nullptr, "MVL@OSWIZ@OSMODESTRINGFORMAT", &numeric), 1);
  const struct {
    int osmode, extras;
    int16_t status;
    const char* text;
  } cases[] = {
      {5, 0, 1, "5"},       {0, 0, 1, ""},      {5, 6, 1, "5,6"},  {0, 4, 1, "0,4"},
      {0x2001, 9, 1, "8193,1"}, {0x4005, 3, 1, ""}, {0x8000, 0, 0, ""}, {-1, 1, 0, ""},
  };
  char out[200];
  for (const auto& c : cases) {
    EXPECT_EQ(mvl_ofstr(c.osmode, out, c.extras), c.status) << c.osmode << " " << c.extras;
    EXPECT_STREQ(out, c.text) << c.osmode << " " << c.extras;
  }
  mvl_cfgapp_term("mvl");
}

TEST_F(PointInput, PointsInTheUserSystemWithDefaultsAndKeywords) {
  const double answer[3] = {4, 5, 0};
  const double before[3] = {9, 9, 9};
  ASSERT_EQ(kvedSetLastPoint(before), RTNORM);
  MvlGetPointDesc desc;
  desc.prompt = "\nPoint [Undo] <last>: ";
  double* last = nullptr;
  desc.lastPointRef = &last;
  kvedInputQueuePoint(answer);
  ASSERT_EQ(mvl_getpoint(&desc), RT3DPOINT);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(desc.resultPoint[i], answer[i], 1e-12);
  EXPECT_EQ(last, desc.resultPoint);
  EXPECT_NE(output.text().find("\nPoint: "), std::string::npos) << output.text();

  // Enter: the point lastPointRef reaches, else the default.
  double kept[3] = {7, 7, 7};
  double* ref = kept;
  desc.lastPointRef = &ref;
  kvedInputQueueEnter();
  ASSERT_EQ(mvl_getpoint(&desc), RTNONE);
  EXPECT_EQ(desc.resultPoint[0], 7);
  MvlGetPointDesc plain;
  plain.defaultPoint[0] = 3;
  kvedInputQueueEnter();
  ASSERT_EQ(mvl_getpoint(&plain), RTNONE);
  EXPECT_EQ(plain.resultPoint[0], 3);
  // Option 1 refuses Enter, unless the default is a keyword.
  ASSERT_EQ(mvl_initget(1, nullptr), 1);
  kvedInputQueueEnter();
  kvedInputQueuePoint(answer);
  EXPECT_EQ(mvl_getpoint(&plain), RT3DPOINT);
  ASSERT_EQ(mvl_initget(1, "Undo _Undo/Close _Close"), 1);
  plain.keywordDefault = "Close _Close";
  kvedInputQueueEnter();
  EXPECT_EQ(mvl_getpoint(&plain), RTKWORD);
  EXPECT_STREQ(mvl_get_mvl_keyword(), "Close _Close");
  EXPECT_EQ(plain.resultPoint[0], 0);
  plain.keywordDefault = nullptr;
  kvedInputQueueCancel();
  EXPECT_EQ(mvl_getpoint(&plain), RTCAN);

  // The input moves neither LASTPOINT nor DRAGMODE.
  resbuf lp{};
  ASSERT_EQ(kvedGetVar("LASTPOINT", &lp), RTNORM);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(lp.resval.point[i], before[i], 1e-12);
  EXPECT_EQ(shortVar("DRAGMODE"), 2);
  setShort("DRAGMODE", 0);
  int16_t during = -1;
  struct Probe {
    static int fn(double*, double[4][4], const int64_t*, int state, void* data) {
      if (state == kMvlDragStart) *static_cast<int16_t*>(data) = shortVar("DRAGMODE");
      return 1;
    }
  };
  MvlGetPointDesc probe;
  probe.dragFunction = Probe::fn;
  probe.dragData = &during;
  kvedInputQueuePoint(answer);
  EXPECT_EQ(mvl_getpoint(&probe), RT3DPOINT);
  EXPECT_EQ(during, 2);
  EXPECT_EQ(shortVar("DRAGMODE"), 0);
}

TEST_F(PointInput, RefusedDescriptors) {
  resbuf notAPoint{};
  notAPoint.restype = RTREAL;
  notAPoint.resval.real = 1;
  const struct {
    const char* what;
    const char* mode;
    resbuf* args;
    int32_t snapModes;
  } cases[] = {
      {"rubber without a point", "rubber", &notAPoint, 32768},
      {"corner without arguments", "corner", nullptr, 32768},
      {"a drag mode that names nothing", "mvl_no_such_mode", nullptr, 32768},
      {"a drag mode with bad arguments", "mvl_rubber", &notAPoint, 32768},
      {"snap modes out of range", nullptr, nullptr, 32769},
      {"snap modes out of range below", nullptr, nullptr, -32769},
  };
  for (const auto& c : cases) {
    MvlGetPointDesc desc;
    desc.dragMode = c.mode;
    desc.dragArgs = c.args;
    desc.snapModes = c.snapModes;
    kvedInputQueuePoint(desc.defaultPoint);
    EXPECT_EQ(mvl_getpoint(&desc), 0) << c.what;
    kvedInputClearQueue();
  }
  EXPECT_EQ(mvl_getpoint(nullptr), 0);
  EXPECT_EQ(mvl_initget(0, "A _B C _D E"), 0);
}

// Records the state codes a drag function gets, with its point's x.
struct Recorder {
  std::vector<int> codes;
  int answerAtStart = 1;
  int answerAtTransform = 5000;
  int answerAt6008 = 1;
  static int fn(double* p, double[4][4], const int64_t*, int state, void* data) {
    auto* r = static_cast<Recorder*>(data);
    r->codes.push_back(state);
    if (state == kMvlDragStart) return r->answerAtStart;
    if (state == kMvlDragFirst || state == kMvlDragFurther) return r->answerAtTransform;
    if (state == kMvlDragAccepted) return r->answerAt6008;
    (void)p;
    return 1;
  }
};

TEST_F(PointInput, DragFunctionsGetTheStateCodesInOrder) {
  const double a[3] = {1, 1, 0}, b[3] = {2, 2, 0}, c[3] = {3, 3, 0};
  const struct {
    const char* what;
    std::vector<int> answers;  // 0 point, 1 move, 2 Enter, 3 cancel, 4 text
    int16_t result;
    std::vector<int> codes;
  } cases[] = {
      {"a point after two samples", {1, 1, 0}, RT3DPOINT, {-6000, -6001, -6002, -6002, -6003, -6008, -6010}},
      {"a point at once", {0}, RT3DPOINT, {-6000, -6001, -6003, -6008, -6010}},
      {"Enter", {1, 2}, RTNONE, {-6000, -6001, -6003, -6007, -6010}},
      {"a cancel", {3}, RTCAN, {-6000, -6009, -6010}},
      {"a keyword", {4}, RTKWORD, {-6000, -6006, -6010}},
  };
  for (const auto& k : cases) {
    Recorder rec;
    MvlGetPointDesc desc;
    desc.dragFunction = Recorder::fn;
    desc.dragData = &rec;
    desc.dragMode = "mvl_rubber";  // the caller's own function wins: the name is not looked at
    ASSERT_EQ(mvl_initget(0, "Undo _Undo"), 1);
    for (int x : k.answers) {
      if (x == 0) kvedInputQueuePoint(c);
      if (x == 1) kvedInputQueueMove(rec.codes.size() % 2 ? a : b);
      if (x == 2) kvedInputQueueEnter();
      if (x == 3) kvedInputQueueCancel();
      if (x == 4) kvedInputQueueString("U");
    }
    EXPECT_EQ(mvl_getpoint(&desc), k.result) << k.what;
    EXPECT_EQ(rec.codes, k.codes) << k.what;
    EXPECT_EQ(desc.dragFunction, &Recorder::fn);  // the caller's own stays
  }
  // An answer other than 1 to a closing call fails the input; so does a failed start.
  Recorder refusing;
  refusing.answerAt6008 = 0;
  MvlGetPointDesc desc;
  desc.dragFunction = Recorder::fn;
  desc.dragData = &refusing;
  kvedInputQueuePoint(c);
  EXPECT_EQ(mvl_getpoint(&desc), 0);
  Recorder noStart;
  noStart.answerAtStart = 0;
  desc.dragData = &noStart;
  kvedInputQueuePoint(c);
  EXPECT_EQ(mvl_getpoint(&desc), 0);
  EXPECT_EQ(noStart.codes, (std::vector<int>{-6000, -6010}));
  kvedInputClearQueue();
}

TEST_F(PointInput, RubberAndCornerPreviews) {
  const double base[3] = {1, 2, 0}, cursor[3] = {4, 6, 0};
  resbuf from{};
  from.restype = RTPOINT;
  from.resval.point[0] = base[0];
  from.resval.point[1] = base[1];
  const struct {
    const char* mode;
    size_t lines;
  } cases[] = {{"rubber", 1}, {"corner", 4}, {"MVL_RUBBER", 1}};
  for (const auto& c : cases) {
    kvedGraphicsLogClearVectors();
    MvlGetPointDesc desc;
    desc.dragMode = c.mode;
    desc.dragArgs = &from;
    kvedInputQueueMove(cursor);
    kvedInputQueuePoint(cursor);
    ASSERT_EQ(mvl_getpoint(&desc), RT3DPOINT) << c.mode;
    ASSERT_GE(vectors().size(), c.lines) << c.mode;
    double lowX = 1e9, highY = -1e9;
    for (size_t i = 0; i < c.lines; ++i) {
      lowX = std::min({lowX, vectors()[i].from[0], vectors()[i].to[0]});
      highY = std::max({highY, vectors()[i].from[1], vectors()[i].to[1]});
    }
    EXPECT_NEAR(lowX, 1, 1e-9) << c.mode;
    EXPECT_NEAR(highY, 6, 1e-9) << c.mode;
    // What the mode selection chose does not stay in the caller's descriptor.
    EXPECT_EQ(desc.dragFunction, nullptr) << c.mode;
    EXPECT_EQ(desc.dragData, nullptr) << c.mode;
  }
}

TEST_F(PointInput, ViewStateAndTheLastDistanceAnglePoints) {
  MvlViewState view;
  EXPECT_EQ(mvl_viewstat(&view), 1);  // a fresh record
  EXPECT_EQ(mvl_viewstat(&view), 0);
  setShort("GRIDMODE", 1);
  EXPECT_EQ(mvl_viewstat(&view), 0);  // the grid coming on repaints nothing
  setShort("GRIDMODE", 0);
  EXPECT_EQ(mvl_viewstat(&view), 1);
  EXPECT_EQ(mvl_viewstat(&view), 0);
  KvEdView v = kvedGetView();
  v.height *= 2;
  kvedSetView(v);
  EXPECT_EQ(mvl_viewstat(&view), 1);
  for (const char* redraw : {"_.REDRAW", "_.REDRAWALL"}) {
    ASSERT_EQ(kvedCommand(RTSTR, redraw, RTNONE), RTNORM);
    EXPECT_EQ(mvl_viewstat(&view), 1) << redraw;
    EXPECT_EQ(mvl_viewstat(&view), 0) << redraw;
  }
  // Each document has its own input state and redraw watch.
  MvlInputDocState* first = mvl_input_state();
  KvApDocument* other = kvDocManagerPtr()->newDocument();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(mvl_input_state(), nullptr);
  EXPECT_NE(mvl_input_state(), first);
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc));
  EXPECT_EQ(mvl_input_state(), first);

  double p[3], q[3];
  ASSERT_EQ(mvl_getdistangle_pts(p, q), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i] + q[i], -2);
}

TEST_F(PointInput, PerpendicularPointsAskForTheSideInTheUserSystem) {
  // The line along the world's x axis; the reference is picked below it (world y < 0). In the
  // user system the world point (5, -3) is (-3, 95).
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
  double p[3] = {3, 4, 0};
  const double onLine[3] = {0, 90, 0};  // world (10, 0): on the line, asked again
  const double below[3] = {-3, 95, 0};
  kvedInputQueuePoint(onLine);
  kvedInputQueueMove(below);
  kvedInputQueuePoint(below);
  double points[2][3];
  int16_t count = -1;
  ASSERT_EQ(mvl_point_per_line(a, b, p, nullptr, 4, 2.0, points, &count), 1);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(points[0][0], 3, 1e-12);
  EXPECT_NEAR(points[0][1], -2, 1e-12);
  EXPECT_NEAR(p[1], 0, 1e-12);  // P replaced by its foot
  // The rubber band starts at the foot, in the user system: world (3, 0) is (0, 97); dashed.
  ASSERT_FALSE(vectors().empty());
  EXPECT_NEAR(vectors().back().from[0], 0, 1e-12);
  EXPECT_NEAR(vectors().back().from[1], 97, 1e-12);
  EXPECT_TRUE(vectors().back().highlight);
  EXPECT_NE(output.text().find("Side of the line"), std::string::npos);
  // A cancel ends it; a reference given on the line counts as none and is asked for too.
  kvedInputQueueCancel();
  double q[3] = {3, 4, 0};
  EXPECT_EQ(mvl_point_per_line(a, b, q, b, 4, 2.0, points, &count), 0);
}

}  // namespace

namespace {

TEST_F(PointInput, TextOfTheCommandLine) {
  CWnd* edit = kdsw_korvCommandLineEdit();
  CWnd* commandLine = edit->GetParent();
  ASSERT_NE(commandLine, nullptr);
  char* text = nullptr;
  int16_t status = 0;
  edit->SetWindowText("");
  EXPECT_EQ(mvl_GetStringFromCmdLine(&text, &status), 0);
  EXPECT_EQ(status, -2);
  edit->SetWindowText("LINE 1,2");
  ASSERT_EQ(mvl_GetStringFromCmdLine(&text, &status), 1);
  EXPECT_STREQ(text, "LINE 1,2");
  mvl_free(text);

  // A window not found at the first look stays not found until the module is loaded again.
  auto reload = [] {
    mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleUnload);
    mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleStart);
  };
  reload();
  commandLine->SetParent(nullptr);
  EXPECT_EQ(mvl_GetStringFromCmdLine(&text, &status), 0);
  EXPECT_EQ(status, -1);
  commandLine->SetParent(kdsw_korvMainWnd());
  EXPECT_EQ(mvl_GetStringFromCmdLine(&text, &status), 0);
  EXPECT_EQ(status, -1);
  reload();
  ASSERT_EQ(mvl_GetStringFromCmdLine(&text, &status), 1);
  mvl_free(text);
  edit->SetWindowText("");
}

}  // namespace
