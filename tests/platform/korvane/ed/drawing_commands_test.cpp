// The host's drawing commands driven through their prompts: what each makes, that a cancel at
// any prompt leaves the drawing as it was (LINE, PLINE and 3DPOLY keep the segments drawn), that
// each is one undo step, that refused input makes nothing, and that new entities take the
// current properties and the user system.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/editor_fixture.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_viewports.h"
#include "korvane/ge/kvge.h"

namespace {

using DrawingCommands = EditorTest;
constexpr double kPi = std::numbers::pi;

// Runs a command with answers typed at its prompts, one each ("" Enter, "^C" cancel).
int run(const char* name, const std::vector<std::string>& answers) {
  // All the answers are queued before the command starts, which then takes one at each prompt
  // without waiting for anyone.
  for (const std::string& a : answers) kvedInputQueueString(a.c_str());
  int st = kvedCommand(RTSTR, name, RTNONE);
  // Answers left over when a command ends early would otherwise be taken by the prompts of the
  // next command.
  kvedInputClearQueue();
  return st;
}

// The drawing's entities (sub-entities included) by handle and type.
std::vector<std::string> drawing() {
  std::vector<std::string> out;
  kds_name e = {0, 0};
  // A null name starts the walk at the first entity. After that e is both the entity to go on from
  // and the place for the next one.
  for (int st = kvdbEntNext(nullptr, e); st == RTNORM; st = kvdbEntNext(e, e)) {
    KvRbChain list(kvdbEntGet(e));
    std::string type, handle;
    for (const resbuf* rb = list.get(); rb; rb = rb->next) {
      if (rb->restype == 0) type = rb->resval.str;
      if (rb->restype == 5) handle = rb->resval.str;
    }
    // With the handle in the line, two drawings compare equal only if they hold the same entities,
    // not just the same types in the same order.
    out.push_back(handle + " " + type);
  }
  return out;
}

// Relies on new entities coming after the old ones in the walk, so the count taken before is the
// index of the first new one. The type is what follows the first blank: "2F LINE" gives "LINE".
std::vector<std::string> typesAfter(size_t before) {
  std::vector<std::string> all = drawing(), out;
  for (size_t i = before; i < all.size(); ++i) out.push_back(all[i].substr(all[i].find(' ') + 1));
  return out;
}

int dbmod() {
  resbuf rb{};
  kvedGetVar("DBMOD", &rb);
  return rb.resval.i16;
}

// The last entity's list.
KvRbChain last() {
  kds_name e = {0, 0};
  kvdbEntLast(e);
  return KvRbChain(kvdbEntGet(e));
}

// The nth group of a code, counted from 0: nth goes down only when the code matches, as the second
// test is skipped otherwise. The pointer returned belongs to the list and must not outlive it;
// null means there are too few.
const resbuf* group(const KvRbChain& list, int code, int nth = 0) {
  for (const resbuf* rb = list.get(); rb; rb = rb->next)
    if (rb->restype == code && nth-- == 0) return rb;
  return nullptr;
}
// A missing group gives NAN, which is near no number, so the expectation fails instead of the test
// reading through a null pointer. The same goes for point below.
double real(const KvRbChain& list, int code) { return group(list, code) ? group(list, code)->resval.real : NAN; }
KvGePoint3d point(const KvRbChain& list, int code, int nth = 0) {
  const resbuf* rb = group(list, code, nth);
  return rb ? KvGePoint3d(rb->resval.point) : KvGePoint3d(NAN, NAN, NAN);
}

void expectPoint(const KvGePoint3d& p, double x, double y, double z, const std::string& what) {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

struct Case {
  // One way through a command: answers has to carry it to its normal end, and made lists the types
  // it adds in walk order, so a POLYLINE is followed by its vertices and SEQEND.
  const char* command;
  std::vector<std::string> answers;
  std::vector<std::string> made;
  // The command keeps what it drew as it goes (LINE, PLINE, 3DPOLY): a cancel keeps it.
  bool keepsDrawn = false;
};

const std::vector<Case>& cases() {
  // In the first row three points and _C give three lines, the last one back to 0,0. In the
  // second, _U takes the second line away and 0,5 draws another from 5,0, so two remain.
  static const std::vector<Case> c = {
      {"_.LINE", {"0,0", "5,0", "5,5", "_C"}, {"LINE", "LINE", "LINE"}, true},
      {"_.LINE", {"0,0", "5,0", "5,5", "_U", "0,5", ""}, {"LINE", "LINE"}, true},
      {"_.PLINE", {"0,0", "_W", "0.5", "", "5,0", "_A", "5,5", "_L", "0,5", "_C"}, {"LWPOLYLINE"}, true},
      {"_.PLINE", {"0,0", "_A", "_CE", "0,1", "0,2", "_S", "1,3", "2,2", "_A", "90", "3,3", ""}, {"LWPOLYLINE"}, true},
      {"_.3DPOLY", {"0,0,0", "1,1,1", "2,0,2", ""}, {"POLYLINE", "VERTEX", "VERTEX", "VERTEX", "SEQEND"}, true},
      {"_.ARC", {"0,0", "1,1", "2,0"}, {"ARC"}},
      {"_.ARC", {"_C", "0,0", "1,0", "_A", "90"}, {"ARC"}},
      {"_.ARC", {"1,0", "_E", "-1,0", "_R", "1"}, {"ARC"}},
      {"_.CIRCLE", {"3,3", "_D", "4"}, {"CIRCLE"}},
      {"_.CIRCLE", {"_3P", "0,0", "4,0", "2,2"}, {"CIRCLE"}},
      {"_.CIRCLE", {"_2P", "0,0", "4,0"}, {"CIRCLE"}},
      {"_.ELLIPSE", {"_A", "0,0", "4,0", "1", "0", "90"}, {"ELLIPSE"}},
      {"_.ELLIPSE", {"_C", "0,0", "1,0", "3"}, {"ELLIPSE"}},
      {"_.SPLINE", {"0,0", "1,1", "2,0", "3,1", "", "", ""}, {"SPLINE"}},
      {"_.POINT", {"7,7"}, {"POINT"}},
      {"_.RAY", {"0,0", "1,1", "1,-1", ""}, {"RAY", "RAY"}},
      {"_.XLINE", {"_B", "0,0", "1,0", "0,1", ""}, {"XLINE"}},
      {"_.TRACE", {"0.2", "0,0", "5,0", "5,5", ""}, {"TRACE", "TRACE"}},
      {"_.TEXT", {"1,1", "0.5", "0", "Hello", "World", ""}, {"TEXT", "TEXT"}},
      {"_.TEXT", {"_J", "_A", "0,0", "4,0", "Aligned", ""}, {"TEXT"}},
      {"_.MTEXT", {"0,10", "_J", "_MC", "5,8", "Line one", "Line two", ""}, {"MTEXT"}},
      {"_.ATTDEF", {"_I", "", "tag1", "Prompt?", "def", "_J", "_BR", "2,2", "0.3", "0"}, {"ATTDEF"}},
  };
  return c;
}

// A cancel at any prompt leaves the drawing as it was; the commands that keep what they drew
// (LINE, PLINE, 3DPOLY) keep it, and one U takes the whole command back.
TEST_F(DrawingCommands, ACancelAtEveryPromptLeavesTheDrawingAsItWasAndEachCommandIsOneUndoStep) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.command + (" " + c.answers.front()));
    const std::vector<std::string> before = drawing();
    const int mod = dbmod();
    // Each round gives the first k answers and then the cancel. A row of four answers is cancelled
    // after 0, 1, 2 and 3 of them, so the cancel reaches the first prompt as well as the last.
    for (size_t k = 0; k < c.answers.size(); ++k) {
      std::vector<std::string> prefix(c.answers.begin(), c.answers.begin() + static_cast<long>(k));
      prefix.push_back("^C");
      EXPECT_EQ(run(c.command, prefix), RTCAN) << "cancelled after " << k << " answers";
      // U is run only if something was kept. A cancel before the first segment leaves nothing to
      // undo, and a U there would take back an earlier step instead.
      if (c.keepsDrawn && drawing() != before) {
        ASSERT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);
        EXPECT_EQ(drawing(), before) << "cancelled after " << k << " answers, then U";
        continue;
      }
      EXPECT_EQ(drawing(), before) << "cancelled after " << k << " answers";
      // A cancelled command must not mark the drawing as changed either. This is compared only
      // where nothing was drawn, since a kept segment and its undo leave by the branch above.
      EXPECT_EQ(dbmod(), mod) << "cancelled after " << k << " answers";
    }
    const std::vector<std::string> now = drawing();
    ASSERT_EQ(run(c.command, c.answers), RTNORM);
    EXPECT_EQ(typesAfter(now.size()), c.made);
    // One U has to remove everything the row made, for instance all three lines of the first LINE,
    // or a POLYLINE with its vertices.
    ASSERT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);
    EXPECT_EQ(drawing(), now);
  }
}

// LINE, PLINE and 3DPOLY keep the segments drawn when a prompt is cancelled (only the segment
// being dragged goes): what was drawn is what the drawing holds, and one U takes it back.
TEST_F(DrawingCommands, ACancelKeepsTheSegmentsDrawn) {
  struct Row {
    const char* command;
    std::vector<std::string> answers;  // a cancel follows
    std::vector<std::string> kept;     // the types of the entities kept
    std::vector<KvGePoint3d> points;   // the kept points, in order (the lines' ends, the vertices)
  } rows[] = {
      {"_.LINE", {"0,0", "10,0", "10,10"}, {"LINE", "LINE"}, {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}}},
      {"_.LINE", {"0,0", "10,0", "10,10", "_U"}, {"LINE"}, {{0, 0, 0}, {10, 0, 0}}},
      {"_.LINE", {"0,0", "10,0", "_U"}, {}, {}},
      {"_.PLINE", {"0,0", "10,0", "10,10"}, {"LWPOLYLINE"}, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}},
      {"_.PLINE", {"0,0", "10,0", "10,10", "_U"}, {"LWPOLYLINE"}, {{0, 0, 0}, {10, 0, 0}}},
      {"_.PLINE", {"0,0", "10,0", "_U"}, {}, {}},
      {"_.3DPOLY", {"0,0,0", "1,1,1", "2,0,2"}, {"POLYLINE", "VERTEX", "VERTEX", "VERTEX", "SEQEND"},
       {{0, 0, 0}, {1, 1, 1}, {2, 0, 2}}},
      {"_.3DPOLY", {"0,0,0", "1,1,1", "2,0,2", "_U", "3,0,0"}, {"POLYLINE", "VERTEX", "VERTEX", "VERTEX", "SEQEND"},
       {{0, 0, 0}, {1, 1, 1}, {3, 0, 0}}},
  };
  // The rows share one drawing, so each takes its own picture of it first and, if anything was
  // kept, undoes it at the end before the next row begins.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command + (" " + std::to_string(r.answers.size())));
    const std::vector<std::string> before = drawing();
    std::vector<std::string> answers = r.answers;
    answers.push_back("^C");
    EXPECT_EQ(run(r.command, answers), RTCAN);
    EXPECT_EQ(typesAfter(before.size()), r.kept);
    std::vector<KvGePoint3d> points;
    kds_name e = {0, 0};
    // The index i counts entities along the walk, so those that were there before the command are
    // passed over.
    for (int st = kvdbEntNext(nullptr, e), i = 0; st == RTNORM; st = kvdbEntNext(e, e), ++i) {
      if (i < static_cast<int>(before.size())) continue;
      KvRbChain list(kvdbEntGet(e));
      // A line gives its start from group 10 and its end from group 11, so the corner between two
      // lines appears twice in the wanted points. The POLYLINE header has a group 10 too, but it
      // is no vertex and is left out.
      for (const resbuf* rb = list.get(); rb; rb = rb->next)
        if (rb->restype == 10 && std::string(group(list, 0)->resval.str) != "POLYLINE")
          points.emplace_back(rb->resval.point[0], rb->resval.point[1], rb->resval.point[2]);
        else if (rb->restype == 11)
          points.emplace_back(rb->resval.point[0], rb->resval.point[1], rb->resval.point[2]);
    }
    // The sizes have to agree before the loop below, which indexes both lists by the same number.
    ASSERT_EQ(points.size(), r.points.size());
    for (size_t i = 0; i < points.size(); ++i) expectPoint(points[i], r.points[i].x, r.points[i].y, r.points[i].z, "point " + std::to_string(i));
    // With no entity kept there is no step to take back, and U would reach past this row.
    if (r.kept.empty()) continue;
    ASSERT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);
    EXPECT_EQ(drawing(), before);
  }
}

TEST_F(DrawingCommands, RefusedInputGetsTheHostsMessageAndMakesNothing) {
  struct Refusal {
    const char* command;
    std::vector<std::string> answers;
    const char* message;
  } rows[] = {
      {"_.LINE", {"1,1", "1,1"}, "A line needs two different points."},
      {"_.CIRCLE", {"0,0", "0"}, "The value must not be zero."},
      {"_.CIRCLE", {"0,0", "-2"}, "The value must not be negative."},
      {"_.CIRCLE", {"_3P", "0,0", "1,1", "2,2"}, "The three points lie in a line"},
      {"_.ARC", {"0,0", "1,1", "2,2"}, "The three points lie in a line"},
      {"_.TEXT", {"0,0", "0"}, "The value must not be zero."},
      {"_.PLINE", {"0,0", "0,0"}, "The point is the same as the last one."},
      {"_.ATTDEF", {"", "TWO WORDS"}, "Tag names cannot contain spaces."},
      {"_.TEXT", {"_S", "NOSUCHSTYLE"}, "Cannot find text style \"NOSUCHSTYLE\"."},
  };
  for (const Refusal& r : rows) {
    SCOPED_TRACE(std::string(r.command) + " " + r.message);
    const std::vector<std::string> before = drawing();
    // Clearing the output first ties the message to this row, as some messages are shared by
    // several rows.
    output.clear();
    std::vector<std::string> answers = r.answers;
    // A refused answer does not end the command, which goes on asking; the cancel is what ends it,
    // hence RTCAN below.
    answers.push_back("^C");
    EXPECT_EQ(run(r.command, answers), RTCAN);
    // The text is searched, not compared whole, because the prompts are written there too and some
    // rows give only the beginning of the message.
    EXPECT_NE(output.text().find(r.message), std::string::npos) << output.text();
    EXPECT_EQ(drawing(), before);
  }
}

TEST_F(DrawingCommands, ArcsAndCirclesOfEveryFormHaveTheirGeometry) {
  // Arcs are held counterclockwise, so the three points give 0 to 180 in either direction. A
  // negative chord or radius picks the longer arc: a chord of 1.414 on radius 1 spans 90 degrees,
  // and with the minus sign 270. An included angle of -90 runs back from 0, giving 270 to 0.
  struct Row {
    const char* command;
    std::vector<std::string> answers;
    double cx, cy, r, start, end;  // degrees; a circle has no angles (NAN)
  } rows[] = {
      {"_.ARC", {"0,0", "1,1", "2,0"}, 1, 0, 1, 0, 180},
      {"_.ARC", {"2,0", "1,1", "0,0"}, 1, 0, 1, 0, 180},
      {"_.ARC", {"1,0", "_C", "0,0", "0,1"}, 0, 0, 1, 0, 90},
      {"_.ARC", {"1,0", "_C", "0,0", "_L", "-1.4142135623730951"}, 0, 0, 1, 0, 270},
      {"_.ARC", {"_C", "0,0", "1,0", "_A", "-90"}, 0, 0, 1, 270, 0},
      {"_.ARC", {"1,0", "_E", "0,1", "_A", "90"}, 0, 0, 1, 0, 90},
      {"_.ARC", {"1,0", "_E", "0,1", "_R", "-1"}, 1, 1, 1, 270, 180},
      {"_.ARC", {"1,0", "_E", "0,1", "0,0"}, 0, 0, 1, 0, 90},
      {"_.CIRCLE", {"3,4", "2"}, 3, 4, 2, NAN, NAN},
      {"_.CIRCLE", {"3,4", "_D", "2"}, 3, 4, 1, NAN, NAN},
      {"_.CIRCLE", {"3,4", ""}, 3, 4, 1, NAN, NAN},  // the last radius is the default
      {"_.CIRCLE", {"_2P", "0,0", "0,4"}, 0, 2, 2, NAN, NAN},
      {"_.CIRCLE", {"_3P", "0,0", "4,0", "2,2"}, 2, 0, 2, NAN, NAN},
  };
  // The rows must stay in order: the circle answered with Enter takes its radius from the row
  // before, where a diameter of 2 left a radius of 1.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command + (" " + r.answers[0] + " " + r.answers[1]));
    ASSERT_EQ(run(r.command, r.answers), RTNORM);
    KvRbChain l = last();
    expectPoint(point(l, 10), r.cx, r.cy, 0, "centre");
    EXPECT_NEAR(real(l, 40), r.r, 1e-9);
    // Circles have no groups 50 and 51. The arcs' angles are in radians in the list, so the
    // degrees of the table are converted.
    if (!std::isnan(r.start)) {
      EXPECT_NEAR(real(l, 50), r.start * kPi / 180, 1e-9);
      EXPECT_NEAR(real(l, 51), r.end * kPi / 180, 1e-9);
    }
  }
}

TEST_F(DrawingCommands, TangentCirclesTouchThePickedCurvesOrDoNotExist) {
  // Makes a line and hands back its name. A kds_name is an array and cannot be returned by value,
  // so its two numbers travel in a vector, whose data() then serves as the name for a pick.
  auto line = [](double x0, double y0, double x1, double y1) {
    double a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
    KvRbChain l(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, RTNONE));
    kds_name e = {0, 0};
    kvdbEntMakeX(l.get(), e);
    return std::vector<int64_t>{e[0], e[1]};
  };
  std::vector<int64_t> h = line(0, 0, 10, 0), v = line(0, 0, 0, 10), far = line(0, 10, 10, 10);
  // Each pick point lies on its line. The points matter as well as the lines: crossing lines have
  // four tangent circles of one radius, and the picks choose among them.
  double p1[3] = {5, 0, 0}, p2[3] = {0, 5, 0}, p3[3] = {5, 10, 0};
  kvedInputQueueText("_T");
  kvedInputQueuePick(h.data(), p1);
  kvedInputQueuePick(v.data(), p2);
  kvedInputQueueReal(2);
  ASSERT_EQ(kvedCommand(RTSTR, "_.CIRCLE", RTNONE), RTNORM);
  KvRbChain c = last();
  ASSERT_STREQ(group(c, 0)->resval.str, "CIRCLE");
  // A circle of radius 2 touching both axes has its centre 2 away from each. The picks at 5,0 and
  // 0,5 select the one at 2,2 and not, say, the one at 2,-2.
  expectPoint(point(c, 10), 2, 2, 0, "tangent to both lines, near the picks");
  // Two parallel lines 10 apart hold no circle of radius 1.
  const std::vector<std::string> before = drawing();
  output.clear();
  kvedInputQueueText("_T");
  kvedInputQueuePick(h.data(), p1);
  kvedInputQueuePick(far.data(), p3);
  kvedInputQueueReal(1);
  // Unlike refused input, this ends the command normally with nothing made, so no cancel is
  // queued. Only a radius of 5 would touch both lines.
  EXPECT_EQ(kvedCommand(RTSTR, "_.CIRCLE", RTNONE), RTNORM);
  EXPECT_NE(output.text().find("Circle does not exist."), std::string::npos);
  EXPECT_EQ(drawing(), before);
}

TEST_F(DrawingCommands, PolylinesKeepBulgesAndWidths) {
  ASSERT_EQ(run("_.PLINE", {"0,0", "_W", "0.5", "0.1", "5,0", "_A", "5,5", "_L", "0,5", "_C"}), RTNORM);
  KvRbChain l = last();
  // Group 70 is 1 because _C closed the polyline, and group 90 counts four vertices: closing adds
  // a segment back to the first vertex but no fifth one.
  EXPECT_EQ(group(l, 70)->resval.i16, 1);
  EXPECT_EQ(group(l, 90)->resval.i32, 4);
  // The first segment tapers, then the end width holds; the arc leaves along the line.
  EXPECT_DOUBLE_EQ(real(l, 40), 0.5);
  EXPECT_DOUBLE_EQ(real(l, 41), 0.1);
  EXPECT_DOUBLE_EQ(group(l, 40, 1)->resval.real, 0.1);
  EXPECT_DOUBLE_EQ(group(l, 42, 0)->resval.real, 0.0);
  // The bulge is the tangent of a quarter of the arc's angle. The arc leaves 5,0 along x and ends
  // straight above at 5,5, which takes a turn of 180 degrees, so the bulge is tan(45 degrees), or
  // 1.
  EXPECT_NEAR(group(l, 42, 1)->resval.real, std::tan(kPi / 4), 1e-12);  // a half circle
  expectPoint(point(l, 10, 2), 5, 5, 0, "the arc's end");
  expectPoint(point(l, 10, 3), 0, 5, 0, "the last vertex");
  resbuf rb{};
  kvedGetVar("PLINEWID", &rb);
  // The last width given stays as the default for later polylines: the end width of 0.1, not the
  // start width of 0.5.
  EXPECT_DOUBLE_EQ(rb.resval.real, 0.1);
}

TEST_F(DrawingCommands, EntitiesTakeTheCurrentPropertiesElevationAndUserSystem) {
  // The layer is made first so that CLAYER has an existing layer to name.
  KvRbChain layer(kvutBuildList(RTDXF0, "LAYER", 2, "PARTS", 70, 0, 62, 3, 6, "Continuous", RTNONE));
  ASSERT_EQ(kvdbEntMake(layer.get()), RTNORM);
  // The value is taken by copy, so the same resbuf can be refilled for the next variable. An
  // ASSERT inside a lambda leaves only the lambda: a failed set is reported, but the test runs on.
  auto set = [](const char* name, resbuf value) { ASSERT_EQ(kvedSetVar(name, &value), RTNORM) << name; };
  resbuf text{}, shortv{}, realv{};
  text.restype = RTSTR;
  text.resval.str = const_cast<char*>("PARTS");
  set("CLAYER", text);
  text.resval.str = const_cast<char*>("1");
  set("CECOLOR", text);
  text.resval.str = const_cast<char*>("BYBLOCK");
  set("CELTYPE", text);
  shortv.restype = RTSHORT;
  shortv.resval.i16 = 50;
  set("CELWEIGHT", shortv);
  realv.restype = RTREAL;
  realv.resval.real = 2;
  set("THICKNESS", realv);
  realv.resval.real = 3;
  set("ELEVATION", realv);
  ASSERT_EQ(run("_.LINE", {"0,0", "5,0", ""}), RTNORM);
  KvRbChain l = last();
  EXPECT_STREQ(group(l, 8)->resval.str, "PARTS");
  // The colour goes into CECOLOR as the text "1" and comes back in the entity as the number 1.
  EXPECT_EQ(group(l, 62)->resval.i16, 1);
  EXPECT_STREQ(group(l, 6)->resval.str, "BYBLOCK");
  EXPECT_EQ(group(l, 370)->resval.i16, 50);
  EXPECT_DOUBLE_EQ(real(l, 39), 2);
  expectPoint(point(l, 10), 0, 0, 3, "start at the elevation");
  // A user system turned a quarter about z: points and angles are the user's.
  KvGeMatrix3d turned = KvGeMatrix3d::rotation(kPi / 2, KvGeVector3d::kZAxis);
  ASSERT_EQ(kvedSetCurrentUCS(turned), Kv::eOk);
  // The elevation goes back to zero because the points checked from here on are expected at z 0.
  realv.resval.real = 0;
  set("ELEVATION", realv);
  ASSERT_EQ(run("_.LINE", {"0,0", "1,0", ""}), RTNORM);
  expectPoint(point(last(), 11), 0, 1, 0, "user x is world y");
  ASSERT_EQ(run("_.ARC", {"_C", "0,0", "1,0", "_A", "90"}), RTNORM);
  // The arc is drawn from 0 to 90 degrees in the user system; the quarter turn makes that 90 to
  // 180 in the angles stored. In the same way the text typed at angle 0 below is stored at 90.
  EXPECT_NEAR(real(last(), 50), kPi / 2, 1e-9);
  EXPECT_NEAR(real(last(), 51), kPi, 1e-9);
  ASSERT_EQ(run("_.TEXT", {"0,0", "1", "0", "Up", ""}), RTNORM);
  EXPECT_NEAR(real(last(), 50), kPi / 2, 1e-9);
}

TEST_F(DrawingCommands, JustifiedTextsKeepTheirPointAndStartWhereTheMetricSays) {
  ASSERT_EQ(run("_.TEXT", {"_J", "_R", "10,0", "1", "0", "ABC", ""}), RTNORM);
  KvRbChain l = last();
  EXPECT_EQ(group(l, 72)->resval.i16, 2);
  expectPoint(point(l, 11), 10, 0, 0, "alignment point");
  KvRbChain probe(kvutBuildList(RTDXF0, "TEXT", 1, "ABC", 40, 1.0, RTNONE));
  double lo[3], hi[3];
  ASSERT_EQ(kvedTextBox(probe.get(), lo, hi), RTNORM);
  // The probe has the same string and height, so hi[0] is its width when measured from the origin.
  // A text that ends at x 10 therefore starts at 10 minus that width, whatever the font's metric
  // gives.
  expectPoint(point(l, 10), 10 - hi[0], 0, 0, "start of the baseline");
  // MTEXT's attachment point is the box's corner, side or centre its justification names.
  ASSERT_EQ(run("_.MTEXT", {"0,10", "_J", "_MC", "4,8", "Box", ""}), RTNORM);
  KvRbChain m = last();
  // Attachment 5 is the middle centre asked for with _MC. The corners 0,10 and 4,8 make a box 4
  // wide and 2 high, so its centre is 2,9 and group 41 holds the width of 4.
  EXPECT_EQ(group(m, 71)->resval.i16, 5);
  expectPoint(point(m, 10), 2, 9, 0, "centre of the box");
  EXPECT_DOUBLE_EQ(real(m, 41), 4);
}

TEST_F(DrawingCommands, AnswersAreNotedInTheCommandLog) {
  // Earlier entries are dropped so that the circle is the only one and can be read at index 0.
  kvedCmdLogClear();
  ASSERT_EQ(run("_.CIRCLE", {"1,2", "_D", "3"}), RTNORM);
  ASSERT_EQ(kvedCmdLog().size(), 1u);
  const KvCmdLogEntry& e = kvedCmdLog()[0];
  EXPECT_EQ(e.name, "CIRCLE");
  // The answers form a chain in the order given, owned by the log entry; each link is checked for
  // null before the next is read.
  const resbuf* a = e.answers.get();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->restype, RT3DPOINT);
  ASSERT_NE(a->next, nullptr);
  // The option is noted by its full name although only _D was typed. The number after it is the 3
  // as answered, the diameter, not the radius of 1.5 that the circle gets.
  EXPECT_STREQ(a->next->resval.str, "Diameter");
  ASSERT_NE(a->next->next, nullptr);
  EXPECT_DOUBLE_EQ(a->next->next->resval.real, 3);
}

}  // namespace
