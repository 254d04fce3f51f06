// Revision rows: typed values, dates, the attribute set of the row block, a row read from its
// block reference, written back, edited in the attribute dialog and erased, and the row data of
// a referenced drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/dialog_log.h"
#include "korvm/app/config_schema.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"
#include "korvm/blocks/blocks_services.h"
#include "korvm/input/input_services.h"
#include "korvm/objects/objects_services.h"
#include "korvm/texts/revision_model.h"
#include "mavren/cfg/mvl_cfg.h"
#include "tests/support/module_fixture.h"
#include "tests/support/mvl_objects.h"

namespace {

const double kO[3] = {0, 0, 0};

class RevisionRows : public korvtest::ConfiguredModuleTest {
 protected:
  void SetUp() override {
    ConfiguredModuleTest::SetUp();
    kvedDialogAnswersClear();
  }
  void TearDown() override {
    kvedDialogAnswersClear();
    ConfiguredModuleTest::TearDown();
  }
  // A block with attribute definitions (tag, default, prompt, flags).
  struct Def {
    const char* tag;
    const char* value;
    const char* prompt;
    int flags;
  };
  static void block(const char* name, const std::vector<Def>& defs) {
    make(kvutBuildList(RTDXF0, "BLOCK", 2, name, 70, 2, 10, kO, RTNONE));
    double y = 0;
    for (const Def& d : defs) {
      const double at[3] = {0, y -= 3, 0};
      make(kvutBuildList(RTDXF0, "ATTDEF", 8, "0", 10, at, 40, 2.5, 1, d.value, 3, d.prompt, 2, d.tag, 70, d.flags,
                         RTNONE));
    }
    make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  }
  static void insert(const char* name, const double at[3], kds_name out) {
    const double scale[3] = {1, 1, 1};
    ASSERT_EQ(mvl_insert_blockref(scale, at, name, 0), 1);
    ASSERT_EQ(kvdbEntLast(out), RTNORM);
  }
  // A row object of owner "MVL" type "REV" with the references as members.
  static void rowObject(const std::vector<const int64_t*>& refs, kds_name out) {
    const korvtest::EntityName object = korvtest::mvlObject(refs, "REV");
    out[0] = object[0];
    out[1] = object[1];
  }
  static std::string attribText(const kds_name reference, const char* tag) {
    kds_name at = {reference[0], reference[1]};
    while (kvdbEntNext(at, at) == RTNORM) {
      KvRbChain list(kvdbEntGet(at));
      const resbuf* type = mvl_entassoc(0, list.get());
      if (!type || std::string(type->resval.str) != "ATTRIB") break;
      if (std::string(mvl_entassoc(2, list.get())->resval.str) == tag) return mvl_entassoc(1, list.get())->resval.str;
    }
    return "-";
  }
  static KvDialogStep value(const char* key, const char* v) { return {key, v, true}; }
  static KvDialogStep pick(const char* key) { return {key, "", false}; }
  static std::string attribs(const KvNvRevItemImp& row) {
    std::string out;
    for (const KvNvRevAttrib* a : row.attributes())
      out += std::string(a->getTag()) + "{" + a->getWidth().c_str() + "}=" + a->getValue().c_str() +
             (a->isEditable() ? "" : " hidden") + (a->isReadOnly() ? " locked" : "") + "; ";
    return out;
  }
};

TEST_F(RevisionRows, TypedSettersMakeOrUpdate) {
  struct Case {
    int (KvNvRevItemImp::*set)(const char*);
    MvString (KvNvRevItemImp::*get)() const;
    const char* tag;
    const char* width;
  } cases[] = {{&KvNvRevItemImp::setNr, &KvNvRevItemImp::getNr, "MVL-REV-NR", "2"},
               {&KvNvRevItemImp::setText1, &KvNvRevItemImp::getText1, "MVL-REV-TEXT1", "43"},
               {&KvNvRevItemImp::setText2, &KvNvRevItemImp::getText2, "MVL-REV-TEXT2", "43"},
               {&KvNvRevItemImp::setName, &KvNvRevItemImp::getName, "MVL-REV-NAME", "7"},
               {&KvNvRevItemImp::setBlk, &KvNvRevItemImp::getBlk, "MVL-REV-BLK", "6"}};
  for (const Case& c : cases) {
    KvNvRevItemImp row;
    EXPECT_STREQ((row.*c.get)(), "") << c.tag;
    ASSERT_EQ((row.*c.set)("first"), 1) << c.tag;
    KvNvRevAttrib a;
    ASSERT_EQ(row.getAttrib(c.tag, a), 0) << c.tag;
    EXPECT_STREQ(a.getWidth(), c.width);
    EXPECT_FALSE(a.isEditable());
    // A second set updates the same attribute, keeping what it was made with.
    ASSERT_EQ((row.*c.set)("second"), 1);
    EXPECT_STREQ((row.*c.get)(), "second");
    EXPECT_EQ(row.attributeCount(), 1u);
  }
  // An attribute of the row block stays editable when a setter fills it.
  KvNvRevItemImp row;
  row.initFromBlock("", "");
  row.setText1("(mvlmsg mvldwg 98)");
  KvNvRevAttrib a;
  row.getAttrib("MVL-REV-TEXT1", a);
  EXPECT_TRUE(a.isEditable());
  EXPECT_STREQ(a.getValue(), "Revision");
  EXPECT_STREQ(a.getWidth(), "");
}

TEST_F(RevisionRows, Dates) {
  KvNvRevItemImp row;
  ASSERT_EQ(row.setDate("20261215.1030"), 1);
  KvNvRevAttrib a;
  ASSERT_EQ(row.getAttrib("MVL-REV-DAT", a), 0);
  EXPECT_STREQ(a.getValue(), "15.12.2026");
  EXPECT_STREQ(a.getPlainText(), "15.12.2026");
  EXPECT_STREQ(a.getFormat(), "20261215.1030");
  EXPECT_STREQ(a.getWidth(), "6");
  EXPECT_FALSE(a.isEditable());
  // A text that is no calendar date leaves the row as it was.
  EXPECT_EQ(row.setDate("yesterday"), 0);
  EXPECT_STREQ(row.getDate(), "15.12.2026");
  // Today's date from CDATE.
  ASSERT_EQ(row.setDateToday(), 1);
  row.getAttrib("MVL-REV-DAT", a);
  MvString cdate, expected;
  ASSERT_TRUE(kvnv_rev_cdate_text(cdate));
  ASSERT_TRUE(kvnv_rev_format_date(cdate, expected));
  EXPECT_STREQ(a.getValue(), expected);
  EXPECT_EQ(a.getValue().length(), 10u);
  EXPECT_STREQ(a.getFormat(), cdate);
  // Without the utility module's configuration service the user's name is empty.
  ASSERT_EQ(row.setNameToUser(), 1);
  EXPECT_EQ(row.getAttrib("MVL-REV-NAME", a), 0);
  EXPECT_STREQ(a.getValue(), "");
}

TEST_F(RevisionRows, AttributeSetOfTheRowBlock) {
  KvNvRevItemImp defaults;
  ASSERT_EQ(defaults.initFromBlock("", nullptr), 1);
  EXPECT_EQ(attribs(defaults),
            "MVL-REV-NR{}=; MVL-REV-DAT{}=; MVL-REV-TEXT1{}=; MVL-REV-TEXT2{}=; MVL-REV-NAME{}=; MVL-REV-BLK{}=; ");
  KvNvRevAttrib a;
  defaults.getAttrib("MVL-REV-BLK", a);
  EXPECT_STREQ(a.getPrompt(), "Drawing");

  // The header's definitions never count; the first other row block in table order does.
  block("RV0", {{"HEAD", "h", "Head", 0}});
  block("RV1", {{"MVL-REV-NR", "1", "(mvlmsg mvldwg 98)", 0}, {"OWN", "x", "Own", 0}});
  block("RV2", {{"OTHER", "o", "Other", 0}});
  KvNvRevItemImp row;
  ASSERT_EQ(row.initFromBlock("rv", ""), 1);
  EXPECT_EQ(attribs(row), "MVL-REV-NR{}=1; OWN{}=x; ");
  row.getAttrib("MVL-REV-NR", a);
  EXPECT_STREQ(a.getPrompt(), "Revision");
  // No row block of the name, and none loadable: nothing added.
  KvNvRevItemImp none;
  EXPECT_EQ(none.initFromBlock("NOSUCH", "/nonexistent/"), 1);
  EXPECT_EQ(none.attributeCount(), 0u);
}

TEST_F(RevisionRows, ReadWriteEditAndEraseInTheDrawing) {
  block("RV0", {{"HEAD", "h", "Head", 0}});
  block("RV1", {{"MVL-REV-NR{2}", "", "Nr", 0}, {"MVL-REV-TEXT1", "", "Text", 0}, {"SECRET", "s", "Secret", 1},
                {"FIXED", "f", "Fixed", 8}});
  const double at0[3] = {0, 0, 0}, at1[3] = {0, -5, 0};
  kds_name head, ref, object;
  insert("RV0", at0, head);
  insert("RV1", at1, ref);
  rowObject({head, ref}, object);

  KvNvRevItemImp row;
  ASSERT_EQ(row.readFromObject(head), 1);
  KvDbObjectId refId;
  ASSERT_EQ(kvdbGetObjectId(refId, ref), Kv::eOk);
  EXPECT_EQ(row.blockRefId(), refId);
  EXPECT_DOUBLE_EQ(row.position()[1], -5);
  EXPECT_EQ(attribs(row), "MVL-REV-NR{2}=; MVL-REV-TEXT1{}=; SECRET{}=s hidden; FIXED{}=f locked; ");
  KvDbObjectId low;
  ASSERT_EQ(row.findMemberBlock(true, ref, low), 1);
  KvDbObjectId headId;
  kvdbGetObjectId(headId, head);
  EXPECT_EQ(low, headId);

  // Written back.
  row.setNr("7");
  row.setText1("changed");
  ASSERT_EQ(row.writeToBlock(), 1);
  EXPECT_EQ(attribText(ref, "MVL-REV-TEXT1"), "changed");
  EXPECT_EQ(attribText(ref, "MVL-REV-NR{2}"), "7");
  KvNvRevItemImp memoryOnly;
  EXPECT_EQ(memoryOnly.writeToBlock(), -1);

  // The dialog: the hidden attribute is not listed; a change goes into the row and the
  // reference; nothing changed gives -1, cancel -5002 with the row unchanged.
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Paths@ModPath", KORV_MVL_RESOURCES), 1);
  kvedDialogAnswersQueue({value("edit_2", "edited"), pick("accept")});
  EXPECT_EQ(row.edit(), 1);
  EXPECT_STREQ(row.getText1(), "edited");
  EXPECT_EQ(attribText(ref, "MVL-REV-TEXT1"), "edited");
  kvedDialogAnswersQueue({pick("accept")});
  EXPECT_EQ(row.edit(), -1);
  kvedDialogAnswersQueue({value("edit_1", "9"), pick("cancel")});
  EXPECT_EQ(row.edit(), -5002);
  EXPECT_STREQ(row.getNr(), "7");

  // Erasing keeps the header, alone in the object.
  ASSERT_EQ(row.erase(), 1);
  EXPECT_TRUE(refId.isErased());
  EXPECT_FALSE(headId.isErased());
  MvlObjEntsReq members;
  members.object[0] = object[0];
  members.object[1] = object[1];
  ASSERT_EQ(mvl_objgetents(&members), 1);
  KvRbChain list(members.list);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->resval.name[0], head[0]);
  EXPECT_EQ(list->next, nullptr);
  EXPECT_EQ(memoryOnly.erase(), 0);
}

TEST_F(RevisionRows, RowDataOfAReferencedDrawing) {
  // A drawing edited in place as a reference leaves its row data on a reference of "XR|MVLRV".
  ASSERT_EQ(kvdbRegApp("MAVREN_MVLREV_15"), RTNORM);
  block("XR|MVLRV", {});
  block("XR|FRAME", {});
  block("PLAIN", {});
  block("YR|FRAME", {});
  kds_name ref;
  insert("XR|MVLRV", kO, ref);
  KvRbChain list(kvdbEntGet(ref));
  KvRbChain data(kvutBuildList(-3, 1001, "MAVREN_MVLREV_15", 1002, "{", 1000, "MVL-REV-NR{2}", 1000, "3", 1002, "}",
                               1002, "{", 1000, "MVL-REV-CDAT", 1000, "20261214.0900", 1002, "}", 1002, "{", 1000,
                               "MVL-REV-BLK", 1000, "bolt", 1002, "}", 1002, "{", 1000, "MVL-REV-TEXT1", 1002, "}", 1002,
                               "{", 1000, "MVL-REV-NAME", 1000, "after", 1002, "}", 0));
  resbuf* end = list.get();
  while (end->next) end = end->next;
  end->next = data.release();
  ASSERT_EQ(kvdbEntMod(list.get()), RTNORM);

  KvNvRevItemImp row;
  ASSERT_EQ(row.readReferenceRow("XR|FRAME"), 1);
  // The group with one text ends the reading.
  EXPECT_EQ(attribs(row), "MVL-REV-CDAT{}=20261214.0900 hidden; MVL-REV-NR{2}=3; MVL-REV-BLK{}=bolt; ");
  KvNvRevAttrib a;
  row.getAttrib("MVL-REV-BLK", a);
  EXPECT_STREQ(a.getPrompt(), "Referenced drawing");
  row.getAttrib("MVL-REV-CDAT", a);
  EXPECT_STREQ(a.getPrompt(), "Date written into the reference");

  KvNvRevItemImp other;
  EXPECT_EQ(other.readReferenceRow("PLAIN"), 0);
  EXPECT_EQ(other.readReferenceRow("NOSUCH"), 0);
  EXPECT_EQ(other.readReferenceRow("YR|FRAME"), -1);
  EXPECT_EQ(other.attributeCount(), 0u);
}

TEST_F(RevisionRows, RowDataWrittenIntoADrawing) {
  KvNvRevItemImp row;
  row.setNr("4");
  row.setText1("first line");
  row.setName("kim");
  row.setBlk("bolt");
  row.setDate("20261215.1030");
  // Only the editing of an attached reference in place writes; a block of this drawing edited
  // in place does not.
  EXPECT_EQ(row.writeReferenceRow(nullptr), -1);
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbLongTransaction sameDrawing("XR", db->modelSpaceId(), db->paperSpaceId());
  EXPECT_EQ(row.writeReferenceRow(&sameDrawing), -1);
  KvRbChain none(kvdbTblSearch("BLOCK", "MVLRV", 0));
  EXPECT_FALSE(none);

  // The writer: one reference of "MVLRV" with the eight groups; a second write replaces it.
  KvDbObjectId first, second;
  ASSERT_EQ(row.writeRowData(db, db->modelSpaceId(), "c:/parts/bolt.dwg", "20261215.1030", &first), 1);
  row.setText2("second line");
  ASSERT_EQ(row.writeRowData(db, db->modelSpaceId(), "c:/parts/bolt.dwg", "20261216.0800", &second), 1);
  EXPECT_TRUE(first.isErased());
  KvDbObjectPointer<KvDbEntity> ref(second, KvDb::kForRead);
  ASSERT_TRUE(ref);
  KvRbChain data(ref->xData("MAVREN_MVLREV_15"));
  const KvNvRevGroups expected = {{"MVL-REV-BLK", "bolt"},         {"MVL-REV-TEXT1", "first line"},
                                  {"MVL-REV-TEXT2", "second line"}, {"MVL-REV-NAME", "kim"},
                                  {"MVL-REV-NR", "4"},              {"MVL-REV-DAT", "15.12.2026"},
                                  {"MVL-REV-BLKPATH", "c:/parts/bolt.dwg"}, {"MVL-REV-CDAT", "20261216.0800"}};
  EXPECT_EQ(kvnv_rev_read_groups(data.get()), expected);
}

}  // namespace
