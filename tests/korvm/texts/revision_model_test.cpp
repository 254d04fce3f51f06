// Revision lists in memory: attribute records, the tag dictionary, handle pairs, the row block,
// the revision data groups and the dates.
#include "korvm/texts/revision_model.h"

#include <gtest/gtest.h>

#include <string>

#include "korvane/db/kvdb.h"
#include "korvm/app/config_schema.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mv_load.h"
#include "tests/support/module_fixture.h"
#include "tests/support/numbered.h"

namespace {

// Adds only the attrib helper to the module fixture and holds no state, so each test builds its
// own rows, lists and chains.
class RevisionModel : public korvtest::ConfiguredModuleTest {
 protected:
  // The spec goes through setSpec, so "MVL-REV-BLK{6}" yields the tag MVL-REV-BLK with width 6. A
  // spec without a brace leaves the new record's width as it was constructed.
  static KvNvRevAttrib attrib(const char* spec, const char* value) {
    KvNvRevAttrib a;
    a.setSpec(spec);
    a.setValueText(value);
    return a;
  }
};

TEST_F(RevisionModel, TagSpecifications) {
  struct Case {
    const char* spec;
    const char* tag;
    const char* width;
  } cases[] = {{"MVL-REV-TEXT1{43}", "MVL-REV-TEXT1", "43"},
               {"MVL-REV-NR{2", "MVL-REV-NR", "2"},
               {"MVL-REV-NAME", "MVL-REV-NAME", "9"},  // the width stays
               {"{7}", "", "7"}};
  for (const Case& c : cases) {
    KvNvRevAttrib a;
    // A width set beforehand shows what the parser touches: "MVL-REV-NAME" has no brace and leaves
    // 9, while "{7}" replaces it and empties the tag. The closing brace is optional.
    a.setWidth("9");
    EXPECT_EQ(a.setSpec(c.spec), 1);
    EXPECT_STREQ(a.getTag(), c.tag) << c.spec;
    EXPECT_STREQ(a.getWidth(), c.width) << c.spec;
  }
  KvNvRevAttrib longer;
  // Appended: the sum is a copy in which GCC 12 at -O3 sees an impossible size (a false warning).
  longer.setSpec(std::string(300, 'T').append("{").append(300, '1').append("}").c_str());
  // Tag and width are cut separately, each from 300 characters to 255, so an overlong tag does not
  // swallow the width behind it.
  EXPECT_EQ(longer.getTag().length(), 255u);
  EXPECT_EQ(longer.getWidth().length(), 255u);
}

TEST_F(RevisionModel, AttributeValuesTranslatedAndCopied) {
  KvNvRevAttrib a;
  EXPECT_TRUE(a.isEditable());
  EXPECT_FALSE(a.isReadOnly());
  ASSERT_EQ(a.setValue("(mvlmsg mvlbasc 85)"), 1);
  EXPECT_STREQ(a.getValue(), "English");
  EXPECT_STREQ(a.getLanguage(), "ENU");
  // A plain text also has to clear the language, otherwise ENU from the translated value would
  // stay attached to it.
  ASSERT_EQ(a.setValueText("plain"), 1);
  EXPECT_STREQ(a.getValue(), "plain");
  EXPECT_STREQ(a.getLanguage(), "");
  ASSERT_EQ(a.setPrompt("(mvlmsg mvlbasc 85)"), 1);
  EXPECT_STREQ(a.getPrompt(), "English");
  a.setFormat("20261215.1030");
  a.setPlainText("15.12.2026");
  a.setEditable(false);
  a.setReadOnly(true);
  KvNvRevAttrib copy(a);
  // Changing the source after the copy proves that the copy holds its own value. The assignment
  // further down then has to overwrite it.
  a.setValueText("changed");
  EXPECT_STREQ(copy.getValue(), "plain");
  EXPECT_STREQ(copy.getFormat(), "20261215.1030");
  EXPECT_STREQ(copy.getPlainText(), "15.12.2026");
  EXPECT_FALSE(copy.isEditable());
  EXPECT_TRUE(copy.isReadOnly());
  copy = a;
  EXPECT_STREQ(copy.getValue(), "changed");
}

TEST_F(RevisionModel, TagHash) {
  const char* fixed[] = {"MVL-REV-CDAT", "MVL-REV-NR",   "MVL-REV-DAT", "MVL-REV-TEXT1",
                         "MVL-REV-TEXT2", "MVL-REV-NAME", "MVL-REV-BLK", "MVL-REV-BLKPATH"};
  // A fixed tag hashes to its index in this array, and rows list their attributes in the same
  // order. MVL-REV-NR gives 1 and so comes before MVL-REV-DAT with 2.
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(KvNvRevHashValue::hash(fixed[i]), i) << fixed[i];
  // Another letter case goes through the string hash, which ignores case.
  EXPECT_EQ(KvNvRevHashValue::hash("mvl-rev-nr"), KvNvRevHashValue::hash("Mvl-Rev-Nr"));
  // The fixed numbers need the exact upper-case spelling, although compare ignores case.
  EXPECT_NE(KvNvRevHashValue::hash("mvl-rev-nr"), 1u);
  EXPECT_EQ(KvNvRevHashValue::compare("abc", "ABC"), 0);
  EXPECT_EQ(KvNvRevHashValue::compare("abc", "abd"), -1);
  EXPECT_EQ(KvNvRevHashValue::compare("b", "A"), 1);
}

TEST_F(RevisionModel, RowDictionary) {
  KvNvRevItemImp row;
  // Stored in any order, the fixed tags come out in their order, others after them.
  row.putAttrib(attrib("OWN-TAG", "o"));
  row.putAttrib(attrib("MVL-REV-BLK{6}", "b"));
  row.putAttrib(attrib("MVL-REV-NR{2}", "1"));
  row.putAttrib(attrib("MVL-REV-DAT", "d"));
  row.putAttrib(attrib("MVL-REV-NR", "2"));  // replaces
  // Five puts leave four attributes, because the second MVL-REV-NR takes the place of the first.
  ASSERT_EQ(row.attributeCount(), 4u);
  std::string order;
  for (const KvNvRevAttrib* a : row.attributes()) order += std::string(a->getTag()) + "=" + a->getValue().c_str() + " ";
  EXPECT_EQ(order, "MVL-REV-NR=2 MVL-REV-DAT=d MVL-REV-BLK=b OWN-TAG=o ");
  KvNvRevAttrib out;
  // getAttrib returns 0 when the tag is found and 1 when it is not, the reverse of removeAttrib,
  // where 1 means removed. A tag outside the fixed ones is found in any letter case.
  EXPECT_EQ(row.getAttrib("own-tag", out), 0);
  EXPECT_STREQ(out.getValue(), "o");
  EXPECT_EQ(row.getAttrib("NONE", out), 1);
  EXPECT_EQ(row.removeAttrib("OWN-TAG"), 1);
  EXPECT_EQ(row.removeAttrib("OWN-TAG"), 0);
  EXPECT_EQ(row.attributeCount(), 3u);

  // Many tags make the dictionary grow; every one is still found.
  const auto tag = [](int i) { return korvtest::numbered("T", i); };
  for (int i = 0; i < 200; ++i) row.putAttrib(attrib(tag(i).c_str(), std::to_string(i).c_str()));
  ASSERT_EQ(row.attributeCount(), 203u);
  // Steps of 37 sample six tags across the whole range, from 0 to 185, including ones stored
  // before later growth.
  for (int i = 0; i < 200; i += 37) {
    ASSERT_EQ(row.getAttrib(tag(i).c_str(), out), 0);
    EXPECT_STREQ(out.getValue(), std::to_string(i).c_str());
  }

  // A copy takes the attributes only; the point needs a block reference.
  const double p[3] = {1, 2, 3};
  EXPECT_EQ(row.setPosition(p), 0);
  // The row needs an object id before it accepts a position. A POINT is enough here, as
  // setBlockRefId takes its id without asking for a block reference.
  KvDbObjectId someId;
  kds_name any = {0, 0};
  ASSERT_EQ(kvdbEntMake(KvRbChain(kvutBuildList(RTDXF0, "POINT", 10, p, RTNONE)).get()), RTNORM);
  ASSERT_EQ(kvdbEntLast(any), RTNORM);
  ASSERT_EQ(kvdbGetObjectId(someId, any), Kv::eOk);
  row.setBlockRefId(someId);
  EXPECT_EQ(row.setPosition(p), 1);
  EXPECT_EQ(row.position()[2], 3);
  KvNvRevItemImp copy(row);
  EXPECT_FALSE(copy.hasBlockRef());
  EXPECT_EQ(copy.position()[2], 0);
  EXPECT_EQ(copy.attributeCount(), 203u);
  KvNvRevItemImp assigned;
  assigned.putAttrib(attrib("GONE", "g"));
  // Assignment replaces the attributes instead of merging them: GONE disappears and the count is
  // 203, not 204.
  assigned = copy;
  EXPECT_EQ(assigned.getAttrib("GONE", out), 1);
  EXPECT_EQ(assigned.attributeCount(), 203u);
}

TEST_F(RevisionModel, HandlePairsSortedOnce) {
  std::vector<KvNvHandleObjectId> pairs;
  // Each insert keeps the vector sorted by handle and drops a handle already present, so 40, 2A,
  // 90, 2A becomes 2A, 40, 90. The find then returns an index, 1 for 0x40, or -1.
  for (uint64_t h : {0x40u, 0x2Au, 0x90u, 0x2Au}) kvnv_handle_pairs_insert(pairs, KvNvHandleObjectId{h, {}});
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].handle, 0x2Au);
  EXPECT_EQ(pairs[2].handle, 0x90u);
  EXPECT_EQ(kvnv_handle_pairs_find(pairs, 0x40), 1);
  EXPECT_EQ(kvnv_handle_pairs_find(pairs, 0x41), -1);
}

TEST_F(RevisionModel, RowBlockNamesAndRoles) {
  MvString name, folder;
  kvnv_rev_split_row_block("C:\\Blocks\\Rev\\MVLREV.DWG", name, folder);
  EXPECT_STREQ(name, "mvlrev");
  EXPECT_STREQ(folder, "C:\\Blocks\\Rev\\");
  // The folder keeps its case: a case-sensitive file system would not find it lower-cased.
  kvnv_rev_split_row_block("/opt/Rev.Lists/Rows", name, folder);
  EXPECT_STREQ(name, "rows");
  EXPECT_STREQ(folder, "/opt/Rev.Lists/");
  // A null path has to empty the name, which still holds "rows" from the call before.
  kvnv_rev_split_row_block(nullptr, name, folder);
  EXPECT_STREQ(name, "");
  // Without the title-block module a new list has no row block.
  KvNvRevListImp list;
  EXPECT_STREQ(list.rowBlockName(), "");
  EXPECT_FALSE(list.hasObject());
  EXPECT_FALSE(list.hasTitle());
  // The count starts at 0, so a holder must call addRef first. dropRef reaching 0 may only count
  // and not delete, since this list lives on the stack.
  EXPECT_EQ(list.refCount(), 0);
  EXPECT_EQ(list.addRef(), 1);
  EXPECT_EQ(list.dropRef(), 0);

  // Exactly one character must follow the row block's name: 0 marks the header (role 1), another
  // character a row (role 2). No suffix, two characters as in "MVLREV12", or a different name give
  // 0. Letter case does not matter.
  EXPECT_EQ(kvnv_rev_block_role("MVLREV0", "mvlrev"), 1);
  EXPECT_EQ(kvnv_rev_block_role("mvlrev1", "MVLREV"), 2);
  EXPECT_EQ(kvnv_rev_block_role("MVLREVX", "MVLREV"), 2);
  EXPECT_EQ(kvnv_rev_block_role("MVLREV", "MVLREV"), 0);
  EXPECT_EQ(kvnv_rev_block_role("MVLREV12", "MVLREV"), 0);
  EXPECT_EQ(kvnv_rev_block_role("OTHER1", "MVLREV"), 0);
}

TEST_F(RevisionModel, RevisionDataGroups) {
  const KvNvRevGroups groups = {{"XR1", "20261201.0930"}, {"MVL-REV-TEXT1{43}", "text"}};
  KvRbChain chain(kvnv_rev_build_groups(groups));
  ASSERT_TRUE(chain);
  EXPECT_EQ(kvnv_rev_read_groups(chain.get()), groups);
  // Behind an application group too.
  KvRbChain withApp(kvutBuildList(1001, "MAVREN_MVLREV_15", 0));
  // release hands the groups over to withApp, which then frees the joined list. If chain kept them
  // too, they would be freed twice.
  withApp->next = chain.release();
  EXPECT_EQ(kvnv_rev_read_groups(withApp.get()).size(), 2u);
  // The first incomplete group ends the reading; the groups before it stay.
  struct Case {
    const char* what;
    KvRbChain data;
    // Number of groups expected before reading stops. In the first case A is complete, B meets an
    // opening brace where its closing one belongs, and C is never reached although it is well
    // formed, so 1 remains.
    size_t kept;
  } cases[] = {
      {"no closing brace", KvRbChain(kvutBuildList(1002, "{", 1000, "A", 1000, "1", 1002, "}", 1002, "{", 1000, "B",
                                                   1000, "2", 1002, "{", 1000, "C", 1000, "3", 1002, "}", 0)),
       1},
      {"one text only", KvRbChain(kvutBuildList(1002, "{", 1000, "A", 1002, "}", 1002, "{", 1000, "B", 1000, "2", 1002,
                                                "}", 0)),
       0},
      {"a short group between", KvRbChain(kvutBuildList(1002, "{", 1000, "A", 1000, "1", 1002, "}", 1002, "{", 1040,
                                                        1.0, 1000, "2", 1002, "}", 0)),
       1},
      {"no opening brace", KvRbChain(kvutBuildList(1000, "A", 1000, "1", 0)), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(kvnv_rev_read_groups(c.data.get()).size(), c.kept) << c.what;
  EXPECT_TRUE(kvnv_rev_read_groups(nullptr).empty());
}

TEST_F(RevisionModel, Dates) {
  MvString out;
  // No date format from the utility module: DD.MM.YYYY; 12 characters get a trailing 0.
  ASSERT_TRUE(kvnv_rev_format_date("20261215.1030", out));
  EXPECT_STREQ(out, "15.12.2026");
  ASSERT_TRUE(kvnv_rev_format_date("20260102.103", out));
  EXPECT_STREQ(out, "02.01.2026");
  for (const char* bad : {"", "2026121", "2026-12-15", "20261215x1030", "20261215.10.3"})
    EXPECT_FALSE(kvnv_rev_format_date(bad, out)) << bad;
  // A rejected date leaves the output untouched, so the text of the last successful call is still
  // there.
  EXPECT_STREQ(out, "02.01.2026");
  EXPECT_FALSE(kvnv_rev_format_date(nullptr, out));
  ASSERT_TRUE(kvnv_rev_cdate_text(out));
  // The current date comes as eight digits, a point and four digits, the form kvnv_rev_format_date
  // accepts.
  EXPECT_EQ(out.length(), 13u);
  EXPECT_EQ(out.at(8), '.');

  // The utility module's date template.
  Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
  if (!loader->isModuleLoaded("KNVUTIL15")) {
    ASSERT_EQ(loader->loadModule(KORV_KNVUTIL15), 1);
  }
  void* cell = nullptr;
  ASSERT_NE(loader->resolveFunction("KNVUTIL15", "knvutil_test_set_dateformat", &cell), nullptr);
  // The function is looked up by name, so the compiler cannot check this signature. It must match
  // the one the module exports.
  const auto setFormat = reinterpret_cast<void (*)(const char*)>(cell);
  setFormat("YYYY-MM-DD HH:II");
  EXPECT_TRUE(kvnv_rev_format_date("20261215.1030", out));
  // The template lives in the module and would affect later formatting, so it is reset before the
  // result is compared. The call above uses EXPECT, not ASSERT, so that a failure still reaches
  // this line.
  setFormat(nullptr);
  EXPECT_STREQ(out, "2026-12-15 10:30");
  // With the template cleared, formatting falls back to DD.MM.YYYY even though the module stays
  // loaded.
  EXPECT_TRUE(kvnv_rev_format_date("20261215.1030", out));
  EXPECT_STREQ(out, "15.12.2026");
}

}  // namespace
