// Point markers: matched by their exact name (without regard to case), and shown or hidden in
// the drawing or in a block definition.
#include "korvm/blocks/point_markers.h"

#include <gtest/gtest.h>

#include <string>

#include "korvane/db/kvdb.h"
#include "korvm/base/rb_list.h"
#include "tests/support/module_fixture.h"

namespace {

// Texts whose string begins with !MVLTITLE- are recognised in hand-built lists that never enter
// the drawing, then switched in a drawing and in block definitions. The switch's last argument
// ends up in group 60, where 1 hides and 0 shows, and the checks read it back from there. In the
// second test each expectation rests on the values the earlier calls left, so the order of calls
// matters.
const double kO[3] = {0, 0, 0};

class PointMarkers : public korvtest::ModuleComponentsTest {
 protected:
  void text(const char* value, kds_name out = nullptr) {
    make(kvutBuildList(RTDXF0, "TEXT", 10, kO, 40, 1.0, 1, value, RTNONE), out);
  }
  // Group 60 of the entity; -1 without one.
  int visibility(const kds_name e) {
    // The -1 keeps an entity never switched apart from one explicitly shown, which holds 0.
    KvRbChain list(kvdbEntGet(e));
    const resbuf* vis = mvl_entassoc(60, list.get());
    return vis ? vis->resval.i16 : -1;
  }
};

TEST_F(PointMarkers, MatchedByExactName) {
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kO, RTNONE));
  KvRbChain noText(kvutBuildList(RTDXF0, "TEXT", 10, kO, RTNONE));
  KvRbChain noType(kvutBuildList(1, "!MVLTITLE-A", RTNONE));
  // A null or empty name accepts any marker, but the bare prefix is none: something must follow
  // the dash. AB against A and A against AB both fail, so a partial match does not count.
  struct Case {
    const char* text;
    const char* name;
    int marker;
  } cases[] = {
      {"!MVLTITLE-A", "A", 1},  {"!mvltitle-a", "A", 1},  {"!MVLTITLE-AB", "A", 0}, {"!MVLTITLE-A", "AB", 0},
      {"!MVLTITLE-AB", nullptr, 1}, {"!MVLTITLE-AB", "", 1}, {"!MVLTITLE-", nullptr, 0}, {"MVLTITLE-A", "A", 0},
      {"!MVLTITLE-Ä", "ä", 0},  // names are compared as the host compares names: ASCII letters
  };
  for (const Case& c : cases) {
    KvRbChain list(kvutBuildList(RTDXF0, "TEXT", 10, kO, 1, c.text, RTNONE));
    // Starting at -1 makes a call that never writes the flag fail, whichever answer is expected.
    int marker = -1;
    EXPECT_EQ(mvl_ispointmarkertext(list.get(), c.name, &marker), 1) << c.text;
    EXPECT_EQ(marker, c.marker) << c.text << " " << (c.name ? c.name : "(null)");
  }
  // A LINE is a valid question with the answer no: status 1, flag 0. A text without group 1, or a
  // list without its type, gives status 0.
  int marker = -1;
  EXPECT_EQ(mvl_ispointmarkertext(line.get(), nullptr, &marker), 1);
  EXPECT_EQ(marker, 0);
  EXPECT_EQ(mvl_ispointmarkertext(noText.get(), nullptr, &marker), 0);
  EXPECT_EQ(mvl_ispointmarkertext(noType.get(), nullptr, &marker), 0);
}

TEST_F(PointMarkers, ShownAndHiddenInTheDrawingAndInBlocks) {
  EXPECT_EQ(mvl_setpointmarkervis(nullptr, nullptr, 1), 1);  // a drawing without entities
  kds_name a = {0, 0}, b = {0, 0}, plain = {0, 0};
  text("!MVLTITLE-A", a);
  // The line between the markers makes the walk pass an entity that is no text.
  make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kO, RTNONE));
  text("!MVLTITLE-B", b);
  text("no marker", plain);
  // A block with two markers of one name: with the name only the first is changed.
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "TITLE", 70, 0, 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "TEXT", 10, kO, 40, 1.0, 1, "!MVLTITLE-C", RTNONE));
  make(kvutBuildList(RTDXF0, "TEXT", 10, kO, 40, 1.0, 1, "!MVLTITLE-C", RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));

  EXPECT_EQ(mvl_setpointmarkervis("b", nullptr, 1), 1);
  EXPECT_EQ(visibility(a), -1);
  EXPECT_EQ(visibility(b), 1);
  EXPECT_EQ(mvl_setpointmarkervis(nullptr, nullptr, 1), 1);
  EXPECT_EQ(visibility(a), 1);
  EXPECT_EQ(visibility(plain), -1);
  // Showing writes 0 rather than removing the group, so the result is 0, not -1.
  EXPECT_EQ(mvl_setpointmarkervis(nullptr, nullptr, 0), 1);
  EXPECT_EQ(visibility(a), 0);
  EXPECT_EQ(visibility(b), 0);

  EXPECT_EQ(mvl_setpointmarkervis("C", "TITLE", 1), 1);
  KvRbChain block(kvdbTblSearch("BLOCK", "TITLE", 0));
  // Group -2 of the block record names its first entity. The pointer leads into the chain that
  // block owns, so block must outlive it.
  const resbuf* first = mvl_entassoc(-2, block.get());
  ASSERT_NE(first, nullptr);
  kds_name second = {0, 0};
  ASSERT_EQ(kvdbEntNext(first->resval.name, second), RTNORM);
  EXPECT_EQ(visibility(first->resval.name), 1);
  EXPECT_EQ(visibility(second), -1);
  EXPECT_EQ(mvl_setpointmarkervis(nullptr, "TITLE", 1), 1);
  EXPECT_EQ(visibility(second), 1);
  EXPECT_EQ(mvl_setpointmarkervis(nullptr, "NOSUCHBLOCK", 1), 0);
  // Unlike the empty drawing above, which answers 1, an empty block answers 0.
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "EMPTY", 70, 0, 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  EXPECT_EQ(mvl_setpointmarkervis(nullptr, "EMPTY", 1), 0);  // no first entity
}

}  // namespace
