// Location fields and drag controls: the protocol a scripted input runs, rubber bands, snap
// settings.
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/kvrx.h"
#include "tests/platform/zor/zor_fixture.h"

namespace {

// Feeds location fields with queued cursor samples, points and typed text, and checks what they
// pass on to drag controls, the graphics log and the snap service. Small classes derived from the
// toolkit's and the product's interfaces either write each call into a list of strings, which is
// compared with the expected order, or read the settings in dragEnd, while the input is still
// running. Answers have to be queued before input() runs, since it takes them from the queue. A
// service or custom snap mode that a test registers is taken out again at its end, because it is
// registered outside the field.
std::string at(const char* what, const double* p) {
  char b[96];
  std::snprintf(b, sizeof b, "%s %g,%g", what, p[0], p[1]);
  return b;
}

// Records every call of the protocol; refuses the positions it is told to.
class RecordingDrag : public ZO_DragControl {
 public:
  RecordingDrag() : ZO_DragControl(0, 0) {}
  std::vector<std::string> calls;
  // Positions are matched as exact doubles, so a refusal works for values that arrive unchanged,
  // such as 9,9.
  std::set<std::pair<double, double>> refuseTransform, refuseValidate;

  void dragBegin(const double* c) override { calls.push_back(at("begin", c)); }
  void adjustCurrentPosition(double* p) override { calls.push_back(at("adjust", p)); }
  int transform(double* p, double m[4][4]) override {
    // Recorded before the refusal is decided, so a refused position still appears in the list.
    calls.push_back(at("transform", p));
    if (refuseTransform.count({p[0], p[1]})) return kRefuse;
    return ZO_DragControl::transform(p, m);
  }
  void feedback(const double* p, bool draw) override {
    calls.push_back(at(draw ? "draw" : "undraw", p));
    // The base class still gives its own feedback; recording does not replace it.
    ZO_DragControl::feedback(p, draw);
  }
  bool validateDragPoint(const double* p) override {
    calls.push_back(at("validate", p));
    return !refuseValidate.count({p[0], p[1]});
  }
  void dragEnd() override { calls.push_back("end"); }
};

class Drags : public ZorTest {
 protected:
  // "M x,y" a cursor sample, "P x,y" a point, anything else typed.
  void queueAnswers(const std::vector<std::string>& answers) {
    for (const std::string& a : answers) {
      double x = 0, y = 0;
      // The letter is tested before the text behind it is read, so an empty answer falls through
      // to queue() and becomes Enter. Both numbers must scan: a word such as "Mid" starts with M
      // but yields no pair and is queued as typed text.
      if (a[0] == 'M' && std::sscanf(a.c_str() + 2, "%lf,%lf", &x, &y) == 2) move(x, y);
      else if (a[0] == 'P' && std::sscanf(a.c_str() + 2, "%lf,%lf", &x, &y) == 2) point(x, y);
      else queue({a.c_str()});
    }
  }
};

// A sample runs adjust, transform and draw; a point runs adjust, transform and validate, then
// undraw and end. The lists are compared whole, so an additional, missing or reordered call fails
// the row. After a point is refused the next drag begins at the refused position: "P 5,5" fails
// validation and "begin 5,5" follows.
TEST_F(Drags, ScriptedInputRunsTheProtocolInOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // "M x,y" a cursor sample, "P x,y" a point, else typed
    int status;
    std::vector<std::string> calls;
  } cases[] = {
      {"samples then a point",
       {"M 1,1", "M 2,2", "P 3,3"},
       RTNORM,
       {"begin 0,0", "adjust 1,1", "transform 1,1", "draw 1,1", "adjust 2,2", "transform 2,2", "draw 2,2",
        "adjust 3,3", "transform 3,3", "validate 3,3", "undraw 3,3", "end"}},
      {"typed coordinates are not adjusted",
       {"4,5"},
       RTNORM,
       {"begin 0,0", "transform 4,5", "validate 4,5", "undraw 4,5", "end"}},
      {"transform refuses: no preview, the point is not taken and a new drag begins",
       {"M 9,9", "P 9,9", "P 4,4"},
       RTNORM,
       {"begin 0,0", "adjust 9,9", "transform 9,9", "adjust 9,9", "transform 9,9", "undraw 9,9", "end",
        "begin 9,9", "adjust 4,4", "transform 4,4", "validate 4,4", "undraw 4,4", "end"}},
      {"validation fails",
       {"P 5,5", "P 6,6"},
       RTNORM,
       {"begin 0,0", "adjust 5,5", "transform 5,5", "validate 5,5", "undraw 5,5", "end", "begin 5,5",
        "adjust 6,6", "transform 6,6", "validate 6,6", "undraw 6,6", "end"}},
      {"keyword", {"M 1,2", "Close"}, RTKWORD, {"begin 0,0", "adjust 1,2", "transform 1,2", "draw 1,2", "undraw 1,2", "end"}},
      {"cancel", {"M 7,7", "^C"}, RTCAN, {"begin 0,0", "adjust 7,7", "transform 7,7", "draw 7,7", "undraw 7,7", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cursor starts at the origin: a sample taken by tracking puts it there.
    move(0, 0);
    int type = 0;
    resbuf where{};
    // This read takes the sample off the queue. Left there, the field would take it as its first
    // sample and record calls for 0,0 that no row expects.
    ASSERT_EQ(kvedGrRead(1, &type, &where), RTNORM);
    queueAnswers(c.answers);
    RecordingDrag drag;
    // The same refusals hold for all rows, so a row triggers one just by using 9,9 or 5,5.
    drag.refuseTransform = {{9, 9}};
    drag.refuseValidate = {{5, 5}};
    ZO_Member close("Close _Close");
    ZO_LocationSet loc("Point", "myLocationSet _myLocationSet", 0, 1, false, "");
    loc.setDragControl(&drag);
    loc.setRubberBand(ZO_LocationSet::kDragPreview, nullptr);
    // The field runs inside a keyword list so that "Close" can end the drag with RTKWORD.
    ZO_ListEx list("Keywords _Keywords", "");
    list.addMember(&close);
    list.addField(&loc);
    EXPECT_EQ(list.input(), c.status);
    EXPECT_EQ(drag.calls, c.calls);
    EXPECT_EQ(kvedInputQueuedCount(), 0);
  }
}

TEST_F(Drags, RubberBandsGoToTheGraphicsLogAndSamplesMoveTheCursor) {
  struct Case {
    int flag;
    bool control;
    // One vector for each sample; the point that ends the input adds none.
    size_t vectors;  // drawn for the two samples
  } cases[] = {{ZO_LocationSet::kRubberLine, false, 2},
               {ZO_LocationSet::kDragPreview, true, 2},
               {ZO_LocationSet::kNoRubberBand, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    kvedRedraw(nullptr, 0);  // a regeneration empties the log
    queueAnswers({"M 2,2", "M 3,1", "P 4,4"});
    RecordingDrag drag;
    double origin[3] = {1, 1, 0};
    ZO_LocationSet loc("Point", "p _p", 0, 1, false, "");
    loc.setRubberBand(c.flag, origin);
    if (c.control) loc.setDragControl(&drag);
    ASSERT_EQ(loc.input(), RTNORM);
    const auto& log = kvedGraphicsLog().vectors;
    ASSERT_EQ(log.size(), c.vectors);
    if (c.vectors) {
      // Entry 1 belongs to the second sample, "M 3,1": the band runs from the base point 1,1 to
      // 3,1.
      EXPECT_EQ(log[1].from[0], 1);
      EXPECT_EQ(log[1].from[1], 1);
      EXPECT_EQ(log[1].to[0], 3);
      EXPECT_EQ(log[1].to[1], 1);
      EXPECT_EQ(log[1].color, -1);
    }
    double w[3], cur[3];
    ASSERT_TRUE(loc.getPoint(0, w));
    EXPECT_EQ(w[0], 4);
    ASSERT_EQ(kvedGetCursor(cur), RTNORM);
    // The point moves the cursor too, from the last sample at 3,1 to 4,4.
    EXPECT_EQ(cur[0], 4);
    EXPECT_EQ(cur[1], 4);
  }
  // Samples alone, outside any field, only move the cursor.
  move(6, 7);
  queue({"8"});
  int n = 0;
  // The integer prompt passes over the queued sample and takes "8" as its answer.
  ASSERT_EQ(kvedGetInt("N: ", &n), RTNORM);
  EXPECT_EQ(n, 8);
  int type = 0;
  resbuf where{};
  // The sample is already used up here, so 6,7 is the cursor position it left behind.
  ASSERT_EQ(kvedGrRead(1, &type, &where), RTNORM);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(where.resval.point[0], 6);
  EXPECT_EQ(where.resval.point[1], 7);
}

// With the base point 0,0, ortho keeps the larger offset and drops the other: 5,1 becomes 5,0 and
// 1,4 becomes 0,4. With auto adjust off the control gets the raw positions 5,1 and 1,4.
TEST_F(Drags, AutoAdjustFollowsOrthoModeBeforeTheControlAdjusts) {
  resbuf ortho{};
  ortho.restype = RTSHORT;
  ortho.resval.i16 = 1;
  ASSERT_EQ(kvedSetVar("ORTHOMODE", &ortho), RTNORM);
  for (bool autoAdjust : {true, false}) {
    queueAnswers({"M 5,1", "P 1,4"});
    RecordingDrag drag;
    drag.setAutoAdjust(autoAdjust);
    double origin[3] = {0, 0, 0};
    ZO_LocationSet loc("Point", "p _p", 0, 1, false, "");
    loc.setDragControl(&drag);
    loc.setRubberBand(ZO_LocationSet::kDragPreview, origin);
    ASSERT_EQ(loc.input(), RTNORM);
    std::vector<std::string> adjusted;
    // rfind with position 0 can match only at the start, so this keeps the adjust calls and drops
    // the rest of the protocol.
    for (const std::string& call : drag.calls)
      if (call.rfind("adjust", 0) == 0) adjusted.push_back(call);
    const std::vector<std::string> want =
        autoAdjust ? std::vector<std::string>{"adjust 5,0", "adjust 0,4"} : std::vector<std::string>{"adjust 5,1", "adjust 1,4"};
    EXPECT_EQ(adjusted, want);
    double w[3];
    ASSERT_TRUE(loc.getPoint(0, w));
    // The point taken follows the same rule: x is 0 when ortho was applied, and stays 1 when it
    // was not.
    EXPECT_EQ(w[0], autoAdjust ? 0 : 1);
  }
  // ORTHOMODE is not part of the field, so it is switched off here to keep it from bending points
  // in later inputs.
  ortho.resval.i16 = 0;
  kvedSetVar("ORTHOMODE", &ortho);
}

TEST_F(Drags, SeveralPointsMinimumAndDefaultText) {
  // The first Enter comes after one point and is refused; the second comes after two and ends the
  // input.
  queueAnswers({"P 1,1", "", "P 2,2", ""});
  ZO_LocationSet loc("Points", "p _p", 2, 0, false, "");
  ASSERT_EQ(loc.input(), RTNORM);  // Enter after one point is refused: two are needed
  EXPECT_EQ(loc.getAmount(), 2);
  queue({""});
  ZO_LocationSet withText("Point", "p _p", 0, 1, true, "Last");
  // Enter on a field with a default text counts as a text answer, not as a point, hence RTKWORD.
  EXPECT_EQ(withText.input(), RTKWORD);
  EXPECT_STREQ(withText.getText(), "Last");
  queue({"", "^C"});
  ZO_LocationSet needed("Point", "p _p", 0, 1, false, "");
  // Option 1 refuses Enter, so the input goes on to the cancel behind it.
  needed.setOptions(1);
  EXPECT_EQ(needed.input(), RTCAN);
  queue({"somewhere"});
  ZO_LocationSet arbitrary("Point", "p _p", 0, 1, true, "");
  // With arbitrary input on, text that is no coordinate is handed back as it was typed instead of
  // being refused.
  EXPECT_EQ(arbitrary.input(), RTKWORD);
  EXPECT_STREQ(arbitrary.getText(), "somewhere");
}

// The product's snap service, recording what the toolkit asks of it.
struct RecordingHandler : KvNvSSSHandler {
  // Points to the list of the service that made the handler and is not owned, so the service has
  // to outlive its handlers.
  std::vector<std::string>* calls;
  explicit RecordingHandler(std::vector<std::string>* c) : calls(c) {}
  ~RecordingHandler() override { calls->push_back("delete"); }
  void begin() override { calls->push_back("begin"); }
  void end() override { calls->push_back("end"); }
};

class RecordingSnapService : public KvNvSSSHandlerSrv {
 public:
  std::vector<std::string> calls;
  KvNvSSSHandler* createHandler(const resbuf* list) override {
    // Only the first entry of the list is recorded; a null list or a first entry that is no string
    // shows as "?".
    calls.push_back(std::string("create ") + (list && list->restype == RTSTR ? list->resval.str : "?"));
    // The caller takes over the handler. The "delete" entry at the end of the expected calls
    // proves that it is freed.
    return new RecordingHandler(&calls);
  }
  void restoreSnapSettings(int32_t osmode, int32_t mode, int32_t allOff, kvnv_snapwizardex_par* rec) override {
    calls.push_back("restore " + std::to_string(osmode) + " " + std::to_string(mode) + " " + std::to_string(allOff) +
                    (rec ? " record" : ""));
    if (osmode == 32768) return;  // no modes given: the record says what applies
    resbuf v{};
    v.restype = RTSHORT;
    v.resval.i16 = static_cast<int16_t>(osmode);
    // OSMODE is really changed, so the test can read it during the input. Nothing in this class
    // puts it back, so the return to 4133 is the field's work.
    kvedSetVar("OSMODE", &v);
  }
};

int osmode() {
  resbuf v{};
  kvedGetVar("OSMODE", &v);
  return v.resval.i16;
}

TEST_F(Drags, SnapSettingsAndSysvarListGoThroughTheSnapService) {
  resbuf v{};
  v.restype = RTSHORT;
  v.resval.i16 = 4133;
  ASSERT_EQ(kvedSetVar("OSMODE", &v), RTNORM);
  KvRbChain sysvars(kvutBuildList(RTSTR, "ORTHOMODE", RTSHORT, 1, 0));

  // Without the service nothing happens.
  queueAnswers({"P 1,1"});
  ZO_LocationSet unserved("Point", "p _p", 0, 1, false, "");
  unserved.setSnapSettings(512, -1, true, nullptr);
  unserved.setSysvarList(sysvars.get());
  ASSERT_EQ(unserved.input(), RTNORM);

  auto* service = new RecordingSnapService;
  // A null result shows that no other service was registered under this name.
  ASSERT_EQ(kvrxServiceDictionary()->atPut(KVNV_SSSHANDLER_SNAP_SERVICE, service), nullptr);
  struct Cases {
    int32_t modes;
    bool record;
    bool sysvars;
    std::vector<std::string> calls;
    // 512 in the first row, where the service sets it; 4133 in the others, because 32768 leaves
    // the variable alone.
    int osmodeDuring;
  } cases[] = {
      {512, false, true, {"restore 512 -1 1", "create ORTHOMODE", "begin", "end", "delete"}, 512},
      {32768, false, false, {}, 4133},  // no settings carried
      {32768, true, false, {"restore 32768 -1 1 record"}, 4133},
  };
  for (const auto& c : cases) {
    service->calls.clear();
    // The point answers while the settings apply: OSMODE is read then.
    int during = -1;
    // After input() returns, OSMODE is 4133 again, so the value in force has to be read from
    // dragEnd. The start value of -1 makes a row fail if dragEnd is not called.
    struct Peek : ZO_DragControl {
      int* seen;
      explicit Peek(int* s) : ZO_DragControl(0, 0), seen(s) {}
      void dragEnd() override { *seen = osmode(); }
    } peek(&during);
    queueAnswers({"P 1,1"});
    ZO_LocationSet loc("Point", "p _p", 0, 1, false, "");
    loc.setDragControl(&peek);
    // The service here only checks the record for null and never reads it, so any non-null address
    // will do.
    loc.setSnapSettings(c.modes, -1, true, c.record ? reinterpret_cast<kvnv_snapwizardex_par*>(&during) : nullptr);
    if (c.sysvars) loc.setSysvarList(sysvars.get());
    ASSERT_EQ(loc.input(), RTNORM);
    EXPECT_EQ(service->calls, c.calls);
    EXPECT_EQ(during, c.osmodeDuring);
    EXPECT_EQ(osmode(), 4133);  // put back after the input
  }
  // Taken out of the dictionary first, then freed, so that no entry is left pointing to a deleted
  // service.
  delete kvrxServiceDictionary()->remove(KVNV_SSSHANDLER_SNAP_SERVICE);
}

}  // namespace

namespace {

// A custom mode that is only switched on and off.
struct NamedMode : KvDbCustomOsnapMode {
  // Only the pointer is kept, so the string has to live as long as the mode.
  const char* name;
  explicit NamedMode(const char* n) : name(n) {}
  // Skips the leading underscore: "_TSTON" gives "TSTON". A name without one would lose its first
  // letter.
  const char* localModeString() const override { return name + 1; }
  const char* globalModeString() const override { return name; }
  const KvRxClass* entityOsnapClass() const override { return nullptr; }
  KvGiGlyph* glyph() const override { return nullptr; }
  const char* tooltipString() const override { return name; }
};

// Settings that switch one custom mode on and another off.
class SwitchingSnapService : public KvNvSSSHandlerSrv {
 public:
  KvNvSSSHandler* createHandler(const resbuf*) override { return nullptr; }
  // Ignores its arguments and does not undo the switch, so the modes can only come back through
  // the field.
  void restoreSnapSettings(int32_t, int32_t, int32_t, kvnv_snapwizardex_par*) override {
    kvdbCustomOsnapManager()->activateOsnapMode("_TSTON");
    kvdbCustomOsnapManager()->deactivateOsnapMode("_TSTOFF");
  }
};

TEST_F(Drags, PointsGoThroughTheObjectSnapsAndCustomModesComeBack) {
  KvEdView view;
  view.height = 100;  // the aperture is 1 unit
  kvedSetView(view);
  kds_name l;
  line(l, 0, 0, 10, 0);
  resbuf v{};
  v.restype = RTSHORT;
  v.resval.i16 = kKvOsEnd;
  ASSERT_EQ(kvedSetVar("OSMODE", &v), RTNORM);
  // 9.6,0.3 is 0.5 from the line's end at 10,0, inside the aperture, and snaps to it. 2,0.2 is
  // about 3 units from the midpoint 5,0 but only 0.2 from the line, which is enough to find it.
  // 4,4 is 4 units away and stays.
  struct {
    std::vector<std::string> answers;
    double x, y;
  } cases[] = {
      {{"P 9.6,0.3"}, 10, 0},         // the running mode
      {{"_MID", "P 2,0.2"}, 5, 0},    // a mode typed for the next point
      {{"9.6,0.3"}, 9.6, 0.3},        // typed coordinates keep their place (OSNAPCOORD 2)
      {{"P 4,4"}, 4, 4},              // nothing under the aperture
  };
  for (const auto& c : cases) {
    queueAnswers(c.answers);
    ZO_LocationSet loc("Point", "p _p", 0, 1, false, "");
    ASSERT_EQ(loc.input(), RTNORM) << c.answers.back();
    double w[3];
    ASSERT_TRUE(loc.getPoint(0, w));
    EXPECT_NEAR(w[0], c.x, 1e-9) << c.answers.back();
    EXPECT_NEAR(w[1], c.y, 1e-9) << c.answers.back();
  }
  // Coordinates a script gives (a command's arguments) go through the running snaps.
  {
    resbuf arg{};
    arg.restype = RTSTR;
    // resval.str is not const, hence the cast; the literal must not be written through it.
    arg.resval.str = const_cast<char*>("9.6,0.3");
    ASSERT_EQ(kvedInputPushArgs(&arg), RTNORM);
    ZO_LocationSet loc("Point", "p _p", 0, 1, false, "");
    ASSERT_EQ(loc.input(), RTNORM);
    double w[3];
    ASSERT_TRUE(loc.getPoint(0, w));
    // The same text typed by the user stays at 9.6,0.3 in the rows above; as a command argument it
    // snaps to the end point.
    EXPECT_NEAR(w[0], 10, 1e-9);
    EXPECT_NEAR(w[1], 0, 1e-9);
  }

  NamedMode on("_TSTON"), off("_TSTOFF");
  KvDbCustomOsnapManager* manager = kvdbCustomOsnapManager();
  ASSERT_EQ(manager->addCustomOsnapMode(&on), Kv::eOk);
  ASSERT_EQ(manager->addCustomOsnapMode(&off), Kv::eOk);
  // Starts with _TSTOFF active and _TSTON not, the opposite of what the service sets, so both
  // modes have to change and change back.
  ASSERT_EQ(manager->activateOsnapMode("_TSTOFF"), Kv::eOk);
  auto* service = new SwitchingSnapService;
  ASSERT_EQ(kvrxServiceDictionary()->atPut(KVNV_SSSHANDLER_SNAP_SERVICE, service), nullptr);
  // -1 is neither result of modeIsActive, so it shows when dragEnd did not run.
  int seenOn = -1, seenOff = -1;
  struct Peek : ZO_DragControl {
    int *a, *b;
    Peek(int* x, int* y) : ZO_DragControl(0, 0), a(x), b(y) {}
    void dragEnd() override {
      *a = kvdbCustomOsnapManager()->modeIsActive("_TSTON");
      *b = kvdbCustomOsnapManager()->modeIsActive("_TSTOFF");
    }
  } peek(&seenOn, &seenOff);
  queueAnswers({"P 4,4"});
  ZO_LocationSet loc("Point", "p _p", 0, 1, false, "");
  loc.setDragControl(&peek);
  // The service switches the same modes whatever it is given; the settings are there to have it
  // called.
  loc.setSnapSettings(1, -1, false, nullptr);
  EXPECT_EQ(loc.input(), RTNORM);
  EXPECT_EQ(seenOn, 1);
  EXPECT_EQ(seenOff, 0);
  EXPECT_EQ(manager->modeIsActive("_TSTON"), 0);
  EXPECT_EQ(manager->modeIsActive("_TSTOFF"), 1);
  delete kvrxServiceDictionary()->remove(KVNV_SSSHANDLER_SNAP_SERVICE);
  // Both modes are local variables, so the manager has to let go of them before the function
  // returns.
  manager->removeCustomOsnapMode(&on);
  manager->removeCustomOsnapMode(&off);
}

}  // namespace
