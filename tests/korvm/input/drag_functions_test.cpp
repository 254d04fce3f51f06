// Drag functions driven through the point input: for scripted cursor samples each draws its
// preview (and erases it by drawing it again), snap drag functions move the point, and the
// transforming functions run the host's commands.
#include "korvm/input/drag_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/input/drag_records.h"
#include "tests/support/module_fixture.h"

namespace {

// Fixture for tests that feed scripted cursor samples and points to mvl_getpoint and then read
// back the vectors logged by the graphics system. The expected end points of construction lines
// depend on the view set here.
class DragFunctions : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    // A view 30 units high on a 4:3 screen: its diagonal is 50, the construction length 500.
    KvEdView v = kvedGetView();
    // Only the height changes; the rest of the current view is kept. The 500 in the expected lines
    // is ten times the diagonal that follows from it, so another height would break those numbers.
    v.height = 30;
    kvedSetView(v);
  }
  // A reference to the live log, not a copy: clearing the log also empties what an earlier call
  // returned.
  const std::vector<KvEdGrVector>& vectors() { return kvedGraphicsLog().vectors; }
};

// An expected vector in x and y. The order of the ends counts, and z is left to separate checks.
struct Line {
  double x1, y1, x2, y2;
  bool highlight;
};

// Serves both the failure messages and the search for repeated previews. %g rounds to six
// significant digits, and z and colour are left out, so vectors differing only there give the same
// text.
std::string text(const KvEdGrVector& v) {
  char b[160];
  std::snprintf(b, sizeof b, "(%g,%g)-(%g,%g)%s", v.from[0], v.from[1], v.to[0], v.to[1], v.highlight ? " hl" : "");
  return b;
}

// Compares from with from and to with to, so a line drawn the other way round does not match. The
// highlight must be equal.
bool near(const KvEdGrVector& v, const Line& l) {
  const double t = 1e-6;
  return std::fabs(v.from[0] - l.x1) < t && std::fabs(v.from[1] - l.y1) < t && std::fabs(v.to[0] - l.x2) < t &&
         std::fabs(v.to[1] - l.y2) < t && v.highlight == l.highlight;
}

TEST_F(DragFunctions, EachDrawsItsPreviewAndErasesItByDrawingAgain) {
  const double o[3] = {0, 0, 0}, b10[3] = {10, 0, 0}, b12[3] = {1, 2, 0}, v[3] = {0, 2, 0};
  const double s1[3] = {3.5, 4, 0}, s2[3] = {10, 10, 0}, east[3] = {10, 0, 0};
  // The bisector between the x axis and a cursor straight up lies at 45 degrees, so a length of
  // 500 gives about 353.55 in each direction.
  const double h = 500 / std::sqrt(2.0);
  // Some rows traced: for mvl_xline_xray the cursor (3, 4) is 5 from the base, so the direction
  // (0.6, 0.8) times 500 ends at (300, 400). For mvl_mitlinkreuz the same distance 5 plus 1 gives
  // arms of 6. For mvl_rubb_ptstop the stop point (3.5, 4) is 0.5 from the cursor, within the
  // distance 1, and replaces it as the end.
  const struct Case {
    const char* mode;
    resbuf* args;
    double cursor[2];
    std::vector<Line> lines;
  } cases[] = {
      {"mvl_lot_hline", kvutBuildList(RT3DPOINT, o, RT3DPOINT, b10, RTT, 0), {3, 4}, {{3, 500, 3, 0, true}}},
      // On the line: towards its right-hand side.
      {"mvl_lot_hline", kvutBuildList(RT3DPOINT, o, RT3DPOINT, b10, RTT, 0), {3, 0}, {{3, -500, 3, 0, true}}},
      {"mvl_angle_hline", kvutBuildList(RTREAL, 0.0, RTT, 0), {3, 4}, {{503, 4, 3, 4, true}}},
      {"mvl_vector_hline", kvutBuildList(RT3DPOINT, v, RTNIL, 0), {3, 4}, {{3, 1004, 3, -996, true}}},
      {"mvl_xline_xray", kvutBuildList(RT3DPOINT, o, RTT, 0), {3, 4}, {{300, 400, 0, 0, true}}},
      {"mvl_cross_hline", kvutBuildList(RTSTR, "x", RTSHORT, 3, RTSHORT, 1, 0), {3, 4},
       {{-497, 4, 3, 4, true}, {3, -496, 3, 4, true}}},
      {"mvl_circtan_hline", kvutBuildList(RT3DPOINT, o, RTREAL, 1.0, RTT, 0), {0, 5},
       {{1, 500, 1, 0, true}, {-1, 500, -1, 0, true}}},
      {"mvl_halfangle_hline", kvutBuildList(RT3DPOINT, o, RT3DPOINT, b10, RTT, RTT, 0), {0, 5},
       {{0, 0, h, h, true}, {0, 0, 0, 5, false}}},
      {"mvl_lot_on_point_hline", kvutBuildList(RT3DPOINT, o, RTNIL, RTT, 0), {5, 0},
       {{0, 500, 0, -500, true}, {0, 0, 5, 0, false}}},
      {"mvl_mitlinkreuz", kvutBuildList(RT3DPOINT, o, RTREAL, 1.0, RTSHORT, 1, 0), {3, 4},
       {{6, 0, -6, 0, true}, {0, 6, 0, -6, true}}},
      {"mvl_rectangle", kvutBuildList(RT3DPOINT, o, RTSHORT, 2, RTSHORT, 1, 0), {2, 1},
       {{-2, -1, 2, -1, true}, {2, -1, 2, 1, true}, {2, 1, -2, 1, true}, {-2, 1, -2, -1, true}}},
      // Without a half-height: a rectangle symmetric about the horizontal through the base.
      {"mvl_trapez", kvutBuildList(RT3DPOINT, o, RTSTR, "a", RTSTR, "b", 0), {4, 1},
       {{4, 1, 0, 1, false}, {0, 1, 0, -1, false}, {0, -1, 4, -1, false}, {4, -1, 4, 1, false}}},
      {"mvl_trapez", kvutBuildList(RT3DPOINT, o, RTSTR, "a", RTSTR, "b", RTSHORT, 3, 0), {4, 1},
       {{4, 1, 0, 3, false}, {0, 3, 0, -3, false}, {0, -3, 4, -1, false}, {4, -1, 4, 1, false}}},
      {"mvl_ucscorner", kvutBuildList(RT3DPOINT, o, 0), {2, 1},
       {{0, 0, 2, 0, false}, {2, 0, 2, 1, false}, {2, 1, 0, 1, false}, {0, 1, 0, 0, false}}},
      {"mvl_rubber", kvutBuildList(RT3DPOINT, b12, 0), {3, 4}, {{1, 2, 3, 4, false}}},
      {"mvl_mycursor", kvutBuildList(RTREAL, 1.0, 0), {3, 4}, {{3, 4, 3.72, 3.73, false}}},
      {"mvl_move", kvutBuildList(RT3DPOINT, o, RTNIL, RTT, RTREAL, 1.0, RTNIL, 0), {3, 4}, {{0, 0, 3, 4, false}}},
      {"mvl_rotate", kvutBuildList(RT3DPOINT, o, RTSHORT, 2, RTNIL, RTREAL, 0.0, 0), {3, 4}, {{0, 0, 3, 4, false}}},
      // The nearest stop point within the distance ends the rubber line.
      {"mvl_rubb_ptstop", kvutBuildList(RT3DPOINT, o, RTSHORT, 1, RTLB, RT3DPOINT, s1, RT3DPOINT, s2, RTLE, 0),
       {3, 4}, {{0, 0, 3.5, 4, false}}},
      // Onto the ray through a stop point; no stop point near: highlighted.
      {"mvl_ortho_ptstop", kvutBuildList(RT3DPOINT, o, RTREAL, 0.1, RTLB, RT3DPOINT, east, RTLE, 0), {3, 4},
       {{0, 0, 3, 0, true}}},
  };
  for (const Case& c : cases) {
    KvRbChain args(c.args);
    // Both checks below start at index 0, so the vectors of the previous mode must be gone.
    kvedGraphicsLogClearVectors();
    MvlGetPointDesc desc;
    desc.dragMode = c.mode;
    desc.dragArgs = args.get();
    const double first[3] = {c.cursor[0], c.cursor[1], 0};
    // One unit off in both directions, so that the second preview differs from the first and a
    // repeat of the first can be recognised.
    const double second[3] = {c.cursor[0] + 1, c.cursor[1] + 1, 0};
    kvedInputQueueMove(first);
    kvedInputQueueMove(second);
    // The input is queued in full before mvl_getpoint is called: two moves to make previews, then
    // the point that ends the request.
    kvedInputQueuePoint(first);
    ASSERT_EQ(mvl_getpoint(&desc), RT3DPOINT) << c.mode;
    const std::vector<KvEdGrVector>& got = vectors();
    std::string all;
    for (const auto& g : got) all += text(g) + " ";
    // At least two whole previews must be there. Being an ASSERT, it also keeps the indexing of
    // the next check within the log.
    ASSERT_GE(got.size(), 2 * c.lines.size()) << c.mode << ": " << all;
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_TRUE(near(got[i], c.lines[i])) << c.mode << " " << i << ": " << all;
    // The second sample first draws the first preview again: that erases it.
    const size_t n = c.lines.size();
    bool erased = false;
    // Looks for the first n vectors again, in the same order, at a later place. Starting at 1
    // keeps the preview from matching itself, and k + n bounds the window: with n = 2 and 8
    // vectors, k runs from 1 to 6.
    for (size_t k = 1; k + n <= got.size() && !erased; ++k) {
      // Set anew for each start position; one differing vector makes it false, and the first full
      // match ends the search.
      erased = true;
      for (size_t i = 0; i < n; ++i) erased = erased && text(got[k + i]) == text(got[i]);
    }
    EXPECT_TRUE(erased) << c.mode << ": " << all;
  }
}

// The drag function is called directly here, in the order first, accepted, end. One record serves
// all the calls, and valid in it tells whether the last projection worked.
TEST_F(DragFunctions, TheCentreDragShowsThePerpendicularsAndTakesTheProjection) {
  // Two lines in the plane z = 5, seen from above: the cursor goes down onto that plane.
  mvldrag::CentreDragRec rec;
  // The lines run along x and y through (0, 0, 5), so the feet of the perpendiculars from (3, 4)
  // are (3, 0) and (0, 4).
  const double a1[3] = {0, 0, 5}, b1[3] = {10, 0, 5}, a2[3] = {0, 0, 5}, b2[3] = {0, 10, 5}, n[3] = {0, 0, 1};
  std::memcpy(rec.a1, a1, sizeof a1);
  std::memcpy(rec.b1, b1, sizeof b1);
  std::memcpy(rec.a2, a2, sizeof a2);
  std::memcpy(rec.b2, b2, sizeof b2);
  // The plane is given by a point and a normal; a1 can be the point because both lines pass
  // through it.
  std::memcpy(rec.origin, a1, sizeof a1);
  std::memcpy(rec.normal, n, sizeof n);
  kvedGraphicsLogClearVectors();
  double p[3] = {3, 4, 0};
  EXPECT_EQ(mvl_centre_drag(p, nullptr, nullptr, kMvlDragFirst, &rec), 5100);
  ASSERT_EQ(vectors().size(), 2u);
  EXPECT_TRUE(near(vectors()[0], {3, 0, 3, 4, false})) << text(vectors()[0]);
  EXPECT_TRUE(near(vectors()[1], {0, 4, 3, 4, false})) << text(vectors()[1]);
  // near() ignores z, so this checks apart that the preview ends at the projected point and not at
  // the cursor's own z of 0.
  EXPECT_DOUBLE_EQ(vectors()[0].to[2], 5);
  // Accepting writes the projection back into p: (3, 4, 0) becomes (3, 4, 5).
  EXPECT_EQ(mvl_centre_drag(p, nullptr, nullptr, kMvlDragAccepted, &rec), 1);
  EXPECT_TRUE(rec.valid);
  EXPECT_DOUBLE_EQ(p[2], 5);
  EXPECT_EQ(mvl_centre_drag(p, nullptr, nullptr, kMvlDragEnd, &rec), 1);
  EXPECT_EQ(vectors().size(), 4u);  // erased by drawing it again

  // A plane seen edge-on: no projection, nothing drawn, the point left as it is.
  rec.normal[2] = 0;
  // The normal is now (0, 1, 0), at right angles to the viewing direction, so a line along the
  // view through the cursor never meets the plane.
  rec.normal[1] = 1;
  kvedGraphicsLogClearVectors();
  double q[3] = {3, 4, 0};
  // A failed projection does not end the drag: the return values are the same as before, and only
  // valid shows the difference.
  EXPECT_EQ(mvl_centre_drag(q, nullptr, nullptr, kMvlDragFirst, &rec), 5100);
  EXPECT_TRUE(vectors().empty());
  EXPECT_EQ(mvl_centre_drag(q, nullptr, nullptr, kMvlDragAccepted, &rec), 1);
  // The same record was valid after the first pass, so this also shows that the flag is reset.
  EXPECT_FALSE(rec.valid);
  EXPECT_DOUBLE_EQ(q[1], 4);
}

TEST_F(DragFunctions, SnapDragFunctionsMoveThePoint) {
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, off[3] = {0, 5, 0}, on[3] = {-2, 0, 0};
  const double cursor[3] = {3, 4, 0};
  // For mvl_line_snap_base from (0, 5), the ray through (3, 4) falls by 1 for every 3 in x and so
  // reaches y = 0 at x = 15. From (-2, 0) the ray would meet the line only in the base point
  // itself, hence the foot (3, 0). The row in capitals shows that names are found without regard
  // to case.
  const struct {
    const char* mode;
    resbuf* args;
    double x, y;
  } cases[] = {
      {"mvl_line_snap", kvutBuildList(RT3DPOINT, a, RT3DPOINT, b, RTSHORT, 0, 0), 3, 0},
      {"MVL_LINE_SNAP", kvutBuildList(RT3DPOINT, a, RT3DPOINT, b, RTSHORT, 1, 0), 3, 0},
      // The ray from the base point through the cursor meets the line.
      {"mvl_line_snap_base", kvutBuildList(RT3DPOINT, a, RT3DPOINT, b, RT3DPOINT, off, 0), 15, 0},
      // A base point on the line: the perpendicular foot.
      {"mvl_line_snap_base", kvutBuildList(RT3DPOINT, a, RT3DPOINT, b, RT3DPOINT, on, 0), 3, 0},
  };
  // Built once and lent to every pass, so it has to outlive the loop.
  KvRbChain rubber(kvutBuildList(RT3DPOINT, off, 0));
  for (const auto& c : cases) {
    KvRbChain args(c.args);
    MvlGetPointDesc desc;
    desc.dragMode = "mvl_rubber";
    desc.dragArgs = rubber.get();
    desc.snapDragMode = c.mode;
    desc.snapDragArgs = args.get();
    kvedGraphicsLogClearVectors();
    kvedInputQueueMove(cursor);
    kvedInputQueuePoint(cursor);
    ASSERT_EQ(mvl_getpoint(&desc), RT3DPOINT) << c.mode;
    EXPECT_NEAR(desc.resultPoint[0], c.x, 1e-9) << c.mode;
    EXPECT_NEAR(desc.resultPoint[1], c.y, 1e-9) << c.mode;
    // The preview follows the moved point.
    bool followed = false;
    // The rubber line starts at (0, 5) and must end at the x of the moved point: in the third case
    // 15, where the cursor is at 3.
    for (const KvEdGrVector& g : vectors())
      followed = followed || (g.from[0] == 0 && g.from[1] == 5 && std::fabs(g.to[0] - c.x) < 1e-9);
    EXPECT_TRUE(followed) << c.mode;
    EXPECT_EQ(desc.snapDragFunction, nullptr) << c.mode;
  }
}

// Each row spoils the arguments of one function; mvl_getpoint must then answer 0 instead of taking
// the queued point.
TEST_F(DragFunctions, BadArgumentsFailTheInput) {
  const double p[3] = {1, 1, 0};
  // Exactly one of mode and snapMode is set in a row, and args belongs to that one.
  const struct {
    const char* mode;
    const char* snapMode;
    resbuf* args;
  } cases[] = {
      {nullptr, "mvl_line_snap", kvutBuildList(RT3DPOINT, p, RT3DPOINT, p, RTSHORT, 0, 0)},  // equal points
      {nullptr, "mvl_line_snap_base", kvutBuildList(RT3DPOINT, p, RT3DPOINT, p, RT3DPOINT, p, 0)},
      {"mvl_rubb_ptstop", nullptr, kvutBuildList(RT3DPOINT, p, RTREAL, 1.0, RT3DPOINT, p, 0)},  // no list
      {"mvl_rubb_ptstop", nullptr, kvutBuildList(RT3DPOINT, p, RTREAL, 1.0, RTLB, RTLE, 0)},     // empty list
      {"mvl_ortho_ptstop", nullptr, kvutBuildList(RT3DPOINT, p, RTREAL, 1.0, RTLB, RT3DPOINT, p, RTSTR, "x", RTLE, 0)},
      {"mvl_move", nullptr, kvutBuildList(RT3DPOINT, p, RTT, RTT, RTREAL, 1.0, 0)},  // missing flag
      {"mvl_angle_hline", nullptr, kvutBuildList(RTSHORT, 1, RTT, 0)},               // an integer
      {"mvl_trapez", nullptr, kvutBuildList(RT3DPOINT, p, RTSTR, "a", RTSTR, "b", RTSTR, "c", 0)},
      {"mvl_cross_hline", nullptr, kvutBuildList(RTREAL, 1.0, RTSHORT, 1, RTSHORT, 1, 0)},
  };
  for (const auto& c : cases) {
    KvRbChain args(c.args);
    MvlGetPointDesc desc;
    // When a snap function is tested, a rubber line with good arguments is the drag function, so
    // the failure can only come from the snap arguments.
    desc.dragMode = c.mode ? c.mode : "mvl_rubber";
    desc.dragArgs = c.mode ? args.get() : nullptr;
    // Declared outside the if because the descriptor holds a bare pointer into it until
    // mvl_getpoint has returned.
    KvRbChain rubber(kvutBuildList(RT3DPOINT, p, 0));
    if (!c.mode) {
      desc.dragArgs = rubber.get();
      desc.snapDragMode = c.snapMode;
      desc.snapDragArgs = args.get();
    }
    kvedInputQueuePoint(p);
    EXPECT_EQ(mvl_getpoint(&desc), 0) << (c.mode ? c.mode : c.snapMode);
    EXPECT_EQ(desc.dragFunction, nullptr);
    // The refused request may leave its point in the queue, where the next case would read it.
    kvedInputClearQueue();
  }
}

// An entity's first point, in the world.
void startOf(const kds_name ent, double* p) {
  // Group 10 holds the start point of a LINE. Without such a group p keeps its old values.
  KvRbChain data(kvdbEntGet(ent));
  for (const resbuf* rb = data.get(); rb; rb = rb->next)
    if (rb->restype == 10)
      for (int i = 0; i < 3; ++i) p[i] = rb->resval.point[i];
}

TEST_F(DragFunctions, MoveAndRotateRunTheHostCommands) {
  const double s[3] = {1, 0, 0}, e[3] = {2, 0, 0}, o[3] = {0, 0, 0}, to[3] = {3, 4, 0};
  // The line starts at (1, 0). Moving by (3, 4) gives (4, 4); scaling that by 2 about (3, 4)
  // doubles the offset (1, 0) and gives (5, 4). The flags differ from those in the preview test,
  // where the same functions only draw a rubber line.
  const struct {
    const char* mode;
    resbuf* args;
    double x, y;
  } cases[] = {
      {"mvl_move", kvutBuildList(RT3DPOINT, o, RTT, RTNIL, RTREAL, 1.0, RTNIL, 0), 4, 4},
      // Moved, then scaled by 2 about the accepted point.
      {"mvl_move", kvutBuildList(RT3DPOINT, o, RTT, RTNIL, RTREAL, 2.0, RTNIL, 0), 5, 4},
      // Turned by the angle of the cursor from the base point less the base angle (90 degrees).
      {"mvl_rotate", kvutBuildList(RT3DPOINT, o, RTSHORT, 2, RTT, RTREAL, 0.0, 0), 0, 1},
  };
  const double up[3] = {0, 5, 0};
  for (const auto& c : cases) {
    KvRbChain args(c.args);
    // A new line for each pass, since the command changes the entity itself.
    KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, s, 11, e, 0));
    kds_name ent, ss;
    ASSERT_EQ(kvdbEntMakeX(line.get(), ent), RTNORM);
    ASSERT_EQ(kvedSSAdd(ent, nullptr, ss), RTNORM);
    MvlGetPointDesc desc;
    desc.dragMode = c.mode;
    desc.dragArgs = args.get();
    // A kds_name is an array and cannot be assigned whole, so its two parts are copied.
    desc.dragSet[0] = ss[0];
    desc.dragSet[1] = ss[1];
    kvedInputQueuePoint(std::strcmp(c.mode, "mvl_rotate") == 0 ? up : to);
    ASSERT_EQ(mvl_getpoint(&desc), RT3DPOINT) << c.mode;
    double moved[3];
    startOf(ent, moved);
    EXPECT_NEAR(moved[0], c.x, 1e-9) << c.mode;
    EXPECT_NEAR(moved[1], c.y, 1e-9) << c.mode;
    // Freed only after the input is over, because the descriptor refers to the set by name.
    kvedSSFree(ss);
  }
}

TEST_F(DragFunctions, DrawnCursorSizeShapeAndHighlight) {
  // An ASSERT inside a lambda leaves only the lambda, so the test goes on after a failed setting.
  auto setShort = [](const char* name, int16_t v) {
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.i16 = v;
    ASSERT_EQ(kvedSetVar(name, &rb), RTNORM) << name;
  };
  // CURSORSIZE percent of the screen width (the framework's 1920 pixels) at every size:
  // VIEWSIZE 30 shown on 768 pixels; 100 is the whole width, not a thousand times it.
  const struct {
    int16_t size;
    // The length of a whole cross line in drawing units. For 5: 5 percent of 1920 is 96 pixels,
    // and at 30 / 768 units a pixel that is 3.75.
    double scale;
  } sizes[] = {{5, 3.75}, {99, 74.25}, {100, 75.0}};
  setShort("OSMODE", 0);
  for (const auto& c : sizes) {
    // Set before mvl_create_cursor, which already works out the scale checked right after it.
    setShort("CURSORSIZE", c.size);
    MvlDrawnCursor cursor;
    ASSERT_EQ(mvl_create_cursor(&cursor), 1);
    EXPECT_NEAR(cursor.scale, c.scale, 1e-9) << c.size;
    const double at[3] = {2, 3, 0};
    ASSERT_EQ(mvl_move_cursor(at, &cursor), 1);
    kvedGraphicsLogClearVectors();
    ASSERT_EQ(mvl_draw_cursor(&cursor, 1), 1);
    ASSERT_EQ(vectors().size(), 2u);  // the cross (no snap modes: no aperture box)
    for (const KvEdGrVector& v : vectors()) EXPECT_NEAR(kvutDistance(v.from, v.to), c.scale, 1e-9) << c.size;
    EXPECT_EQ(mvl_delete_cursor(&cursor), 1);
  }
  // The isometric top plane's cross; highlighted and coloured on request; the aperture box with
  // snap modes on.
  setShort("SNAPSTYL", 1);
  setShort("SNAPISOPAIR", 1);
  setShort("OSMODE", 1);
  MvlDrawnCursor cursor;
  ASSERT_EQ(mvl_create_cursor(&cursor), 1);
  EXPECT_EQ(cursor.shape, cursor.shapes[3].get());
  const double at[3] = {0, 0, 0};
  mvl_move_cursor(at, &cursor);
  EXPECT_GT(cursor.aperture, 0);
  mvl_highlight_cursor(1, &cursor);
  mvl_colored_cursor(1, &cursor);
  kvedGraphicsLogClearVectors();
  ASSERT_EQ(mvl_draw_cursor(&cursor, 1), 1);
  // Two lines of the cross and four sides of the aperture box; the cross comes first, so the
  // checks below look at entries 0 and 1.
  ASSERT_EQ(vectors().size(), 6u);
  EXPECT_TRUE(vectors()[0].highlight);
  EXPECT_EQ(vectors()[0].color, 1);
  // Both lines slant: neither is vertical.
  EXPECT_GT(std::fabs(vectors()[0].to[0] - vectors()[0].from[0]), 1e-6);
  EXPECT_GT(std::fabs(vectors()[1].to[0] - vectors()[1].from[0]), 1e-6);
  mvl_delete_cursor(&cursor);
  // The isometric plane stays set to another value while the style goes back to 0: the plain shape
  // must be chosen whatever the plane says.
  setShort("SNAPISOPAIR", 2);
  setShort("SNAPSTYL", 0);
  ASSERT_EQ(mvl_create_cursor(&cursor), 1);
  EXPECT_EQ(cursor.shape, cursor.shapes[0].get());
  mvl_delete_cursor(&cursor);
}

}  // namespace

namespace {

// Every value MODEMACRO takes.
class ModemacroValues : public KvEditorReactor {
 public:
  // Is told only the name of the variable, so it reads the value itself. The string from
  // kvedGetVar belongs to the caller: it is copied first and then freed, and a null string is kept
  // as an empty one.
  void sysVarChanged(const char* name, bool) override {
    if (std::string(name) != "MODEMACRO") return;
    resbuf rb{};
    if (kvedGetVar("MODEMACRO", &rb) == RTNORM && rb.restype == RTSTR) {
      values.emplace_back(rb.resval.str ? rb.resval.str : "");
      std::free(rb.resval.str);
    }
  }
  std::vector<std::string> values;
};

}  // namespace

TEST_F(DragFunctions, TheTrapeziumShowsItsDistancesInTheStatusLineWhileItIsDragged) {
  const double o[3] = {0, 0, 0};
  KvRbChain args(kvutBuildList(RT3DPOINT, o, RTSTR, "Width", RTSTR, "Side", 0));
  ModemacroValues seen;
  // Registered before the input starts, so that values set only during the drag are seen.
  kvedEditor()->addReactor(&seen);
  MvlGetPointDesc desc;
  desc.dragMode = "mvl_trapez";
  desc.dragArgs = args.get();
  const double sample[3] = {4, 1, 0};
  kvedInputQueueMove(sample);
  kvedInputQueuePoint(sample);
  // EXPECT and not ASSERT: the test must go on to removeReactor, or the editor would keep a
  // pointer to a local object that is gone.
  EXPECT_EQ(mvl_getpoint(&desc), RT3DPOINT);
  kvedEditor()->removeReactor(&seen);
  bool shown = false;
  // With the cursor at (4, 1) the width is 4 and the side runs from -1 to 1, which makes 2. The
  // text may be in any of the values, since others can be set before and after it.
  for (const std::string& v : seen.values) shown = shown || v.find("| Width: 4.0000 Side: 2.0000 |") != std::string::npos;
  EXPECT_TRUE(shown);
  // back() on an empty vector is undefined, so the test stops here if nothing was recorded.
  ASSERT_FALSE(seen.values.empty());
  EXPECT_EQ(seen.values.back().find("Width"), std::string::npos);  // the section is gone afterwards
}
