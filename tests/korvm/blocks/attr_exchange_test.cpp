// Attribute values written into references: several attributes of one tag taking the entries
// of that tag in turn, trimming and the result flag, texts fitted into their field width, and
// the reference made with its attributes in create mode.
#include "korvm/blocks/attributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvm/base/rb_list.h"
#include "tests/support/module_fixture.h"

namespace {

const double kOrigin[3] = {0, 0, 0};

struct Attribute {
  std::string tag, value;
  double width;
};

class AttrExchange : public korvtest::ModuleComponentsTest {
 protected:
  // Block "ROW": three definitions of tag POS, one of NR{2} (2.5 high), one constant.
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "ROW", 70, 2, 10, kOrigin, 0));
    for (int i = 0; i < 3; ++i) definition("POS", 5.0 * i, 0);
    definition("NR{2}", 20, 0);
    definition("K", 25, 2);
    make(kvutBuildList(RTDXF0, "ENDBLK", 0));
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "FIXED", 70, 2, 10, kOrigin, 0));
    definition("K", 0, 2);
    make(kvutBuildList(RTDXF0, "ENDBLK", 0));
  }
  void definition(const char* tag, double y, int16_t flags) {
    const double at[3] = {0, y, 0};
    make(kvutBuildList(RTDXF0, "ATTDEF", 8, "0", 10, at, 40, 2.5, 1, "", 3, "?", 2, tag, 70, flags, 41, 1.0, 0));
  }
  // The reference of ROW with attributes made from the definitions (values "").
  void reference(kds_name out) {
    mvl_alexchg_req r = *mvl_alexchg_template();
    KvRbChain elist(insertList("ROW"));
    r.elist = elist.get();
    ASSERT_EQ(mvl_alexchg(&r, nullptr), 1);
    ASSERT_EQ(kvdbEntLast(out), RTNORM);
  }
  static resbuf* insertList(const char* block) {
    return kvutBuildList(RTDXF0, "INSERT", 2, block, 8, "0", 10, kOrigin, 210, kOrigin, 0);
  }
  static std::vector<Attribute> attributes(const kds_name insert) {
    std::vector<Attribute> out;
    kds_name at = {insert[0], insert[1]};
    while (kvdbEntNext(at, at) == RTNORM) {
      KvRbChain l(kvdbEntGet(at));
      if (std::strcmp(mvl_entassoc(0, l.get())->resval.str, "ATTRIB") != 0) break;
      out.push_back({mvl_entassoc(2, l.get())->resval.str, mvl_entassoc(1, l.get())->resval.str,
                     mvl_entassoc(41, l.get())->resval.real});
    }
    return out;
  }
  // Exchanges the (tag, value) pairs into the reference; the result flag into *flag.
  static int exchange(const kds_name insert, std::vector<std::pair<const char*, const char*>> values, int16_t* flag) {
    mvl_al_att* list = nullptr;
    mvl_al_att* cursor = nullptr;
    for (auto& [tag, value] : values) {
      mvl_al_att_build(&cursor, tag, value, nullptr, nullptr);
      if (!list) list = cursor;
    }
    mvl_alexchg_req r = *mvl_alexchg_template();
    r.ename[0] = insert[0];
    r.ename[1] = insert[1];
    r.atts = list;
    const int done = mvl_alexchg(&r, flag);
    mvl_al_att_free(&list);
    return done;
  }
};

TEST_F(AttrExchange, AttributesOfOneTagTakeTheEntriesInTurn) {
  kds_name insert;
  reference(insert);
  int16_t flag = -1;
  ASSERT_EQ(exchange(insert, {{"pos", "1"}, {"POS", "2"}, {"NR", "4"}}, &flag), 1);
  EXPECT_EQ(flag, 1);
  std::vector<Attribute> a = attributes(insert);
  ASSERT_EQ(a.size(), 4u);  // the constant definition makes no attribute
  EXPECT_EQ(a[0].value, "1");
  EXPECT_EQ(a[1].value, "2");
  EXPECT_EQ(a[2].value, "1");  // every entry of the tag used: the first again
  EXPECT_EQ(a[3].value, "4");
}

TEST_F(AttrExchange, ValuesAreTrimmedAndOnlyRealValuesCount) {
  kds_name insert;
  reference(insert);
  struct Case {
    const char* value;
    const char* stored;
    int16_t flag;
  } cases[] = {{"  A ", "A", 1}, {"-", "-", 0}, {" ", "", 0}, {"", "", 0}};
  for (const Case& c : cases) {
    int16_t flag = -1;
    ASSERT_EQ(exchange(insert, {{"POS", c.value}}, &flag), 1) << c.value;
    EXPECT_EQ(flag, c.flag) << "'" << c.value << "'";
    EXPECT_EQ(attributes(insert)[0].value, c.stored) << c.value;
  }
}

TEST_F(AttrExchange, TextsAreFittedIntoTheirFieldWidth) {
  kds_name insert;
  reference(insert);
  ASSERT_EQ(exchange(insert, {{"NR", "123"}}, nullptr), 1);
  Attribute nr = attributes(insert)[3];
  ASSERT_EQ(nr.tag, "NR{2}");
  EXPECT_LT(nr.width, 1.0);  // narrowed to two text heights
  // A short value gets its definition's width factor back.
  ASSERT_EQ(exchange(insert, {{"NR", "1"}}, nullptr), 1);
  EXPECT_DOUBLE_EQ(attributes(insert)[3].width, 1.0);
}

TEST_F(AttrExchange, NothingToChange) {
  // A reference without attributes, and the create mode of a block whose definitions are all
  // constant: a plain reference without attributes or SEQEND.
  make(kvutBuildList(RTDXF0, "INSERT", 2, "ROW", 8, "0", 10, kOrigin, 0));
  kds_name plain;
  ASSERT_EQ(kvdbEntLast(plain), RTNORM);
  int16_t flag = -1;
  EXPECT_EQ(exchange(plain, {{"POS", "1"}}, &flag), 1);
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(attributes(plain).empty());

  mvl_alexchg_req r = *mvl_alexchg_template();
  KvRbChain elist(insertList("FIXED"));
  r.elist = elist.get();
  ASSERT_EQ(mvl_alexchg(&r, nullptr), 1);
  kds_name made;
  ASSERT_EQ(kvdbEntLast(made), RTNORM);
  KvRbChain list(kvdbEntGet(made));
  EXPECT_STREQ(mvl_entassoc(2, list.get())->resval.str, "FIXED");
  EXPECT_EQ(mvl_entassoc(66, list.get()), nullptr);

  // Neither a reference nor a list; a list whose block is missing.
  mvl_alexchg_req none = *mvl_alexchg_template();
  EXPECT_EQ(mvl_alexchg(&none, nullptr), 0);
  KvRbChain missing(insertList("NOSUCH"));
  none.elist = missing.get();
  EXPECT_EQ(mvl_alexchg(&none, nullptr), 0);
}

TEST_F(AttrExchange, CreateModePlacesTheAttributesWithTheReference) {
  mvl_alexchg_req r = *mvl_alexchg_template();
  const double at[3] = {10, 0, 0};
  KvRbChain elist(kvutBuildList(RTDXF0, "INSERT", 2, "ROW", 8, "0", 10, at, 41, 2.0, 42, 2.0, 43, 2.0, 50, 0.0, 210,
                                kOrigin, 0));
  r.elist = elist.get();
  mvl_al_att* list = nullptr;
  mvl_al_att_build(&list, "POS", "x", nullptr, nullptr);
  r.atts = list;
  int16_t flag = 0;
  ASSERT_EQ(mvl_alexchg(&r, &flag), 1);
  mvl_al_att_free(&list);
  EXPECT_EQ(flag, 1);
  kds_name insert;
  ASSERT_EQ(kvdbEntLast(insert), RTNORM);
  kds_name second = {insert[0], insert[1]};
  ASSERT_EQ(kvdbEntNext(insert, second), RTNORM);
  ASSERT_EQ(kvdbEntNext(second, second), RTNORM);
  KvRbChain attribute(kvdbEntGet(second));
  // The second POS definition (0,5) in a reference at (10,0) scaled 2.
  EXPECT_DOUBLE_EQ(mvl_entassoc(10, attribute.get())->resval.point[0], 10);
  EXPECT_DOUBLE_EQ(mvl_entassoc(10, attribute.get())->resval.point[1], 10);
  EXPECT_DOUBLE_EQ(mvl_entassoc(40, attribute.get())->resval.real, 5);
  EXPECT_EQ(attributes(insert).size(), 4u);
}

}  // namespace
