// The system-variable holder and the named-dictionary helper on a drawing.
#include "korvm/base/sysvar_holder.h"

#include <gtest/gtest.h>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ge/kvge.h"
#include "korvm/app/event_dispatcher.h"
#include "tests/support/host_vars.h"

namespace {

using namespace korvtest;

// Gives each test a new drawing whose working database is db. A variable set in a test belongs to
// this drawing or to the host, so the tests set their own starting values or read them first.
class HolderTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use db without
  // checking it for null.
  void SetUp() override {
    kvedInputSetTerminal(0);
    ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
    db = kvdbWorkingDatabase();
    ASSERT_NE(db, nullptr);
  }
  // The documents close while the dispatcher object still exists; it is deleted after them.
  void TearDown() override {
    kvDocManagerPtr()->closeAll();
    delete mvl_disp_get();
  }
  KvDbDatabase* db = nullptr;
};

// Reads a two-dimensional point variable. EXPECT does not stop the function, so a variable of
// another type is reported as a failure while the first two coordinates are still returned.
KvGePoint2d point2dVar(const char* name) {
  resbuf rb{};
  EXPECT_EQ(kvedGetVar(name, &rb), RTNORM);
  EXPECT_EQ(rb.restype, RTPOINT);
  return {rb.resval.point[0], rb.resval.point[1]};
}

// A new extension record holding one text (not yet in the database).
KvDbXrecord* record(const char* text) {
  // The caller owns the record until a dictionary accepts it. After a successful setAt it is
  // closed, after a refused one it is deleted.
  auto* x = new KvDbXrecord;
  KvRbChain data(kvutBuildList(1, text, 0));
  EXPECT_EQ(x->setFromRbChain(data.get()), Kv::eOk);
  return x;
}

// Answers "?" when the id does not open as a record or its first group is not code 1, so a
// comparison fails instead of reading through null. The text is copied into s before data releases
// the chain.
std::string recordText(KvDbObjectId id) {
  KvDbObjectPointer<KvDbXrecord> x(id, KvDb::kForRead);
  if (!x) return "?";
  KvRbChain data(x->rbChain());
  std::string s = data && data->restype == 1 ? data->resval.str : "?";
  return s;
}

// The dictionary is open for reading just until the return, so it does not stay open across the
// helper's next call.
bool namedObjectsHas(KvDbDatabase* db, const char* key) {
  KvDbObjectPointer<KvDbDictionary> nod(db->namedObjectsDictionaryId(), KvDb::kForRead);
  return nod && nod->has(key);
}

}  // namespace

// The inner braces carry the test: a holder puts its value back in its destructor, so the value is
// read once inside the block and once after it.
TEST_F(HolderTest, ShortVariableIsSetForTheScopeOnly) {
  setShortVar("LUPREC", 4);
  {
    // The variable already holds 4, so the holder writes nothing and has nothing to put back.
    KvNvSysVar same("LUPREC", 4);
    EXPECT_FALSE(same.restores());
    setShortVar("LUPREC", 6);  // a change made by someone else inside the scope stays
  }
  EXPECT_EQ(shortVar("LUPREC"), 6);
  {
    // The name is given in lower case and still finds LUPREC. The value goes from 6 to 2 and
    // returns to 6 at the closing brace.
    KvNvSysVar holder("luprec", 2);
    EXPECT_TRUE(holder.restores());
    EXPECT_EQ(shortVar("LUPREC"), 2);
  }
  EXPECT_EQ(shortVar("LUPREC"), 6);
  {
    KvNvSysVar refused("LUPREC", 99);  // out of the host's range
    EXPECT_FALSE(refused.restores());
    EXPECT_EQ(shortVar("LUPREC"), 6);
  }
  EXPECT_EQ(shortVar("LUPREC"), 6);
}

TEST_F(HolderTest, OtherTypesAndUnknownVariablesAreLeftAlone) {
  double size = realVar("TEXTSIZE");
  {
    // The integer 7 is not converted for a real variable: the types must match, otherwise the
    // holder stays idle.
    KvNvSysVar real("TEXTSIZE", 7);
    EXPECT_FALSE(real.restores());
    KvNvSysVar text("CLAYER", 1);
    EXPECT_FALSE(text.restores());
    KvNvSysVar unknown("NOSUCHVARIABLE", 1);
    EXPECT_FALSE(unknown.restores());
    KvNvSysVar shortAsPoint("LUPREC", KvGePoint2d(1, 1));
    EXPECT_FALSE(shortAsPoint.restores());
  }
  // Exact comparison is right here, because the value must never have been written.
  EXPECT_EQ(realVar("TEXTSIZE"), size);
  EXPECT_EQ(textVar("CLAYER"), "0");
}

TEST_F(HolderTest, PointVariableComparesWithinTheTolerance) {
  KvGePoint2d before = point2dVar("LIMMIN");
  {
    // An offset of 1e-12 counts as equal, so LIMMIN is not written and the next holder still finds
    // the original point.
    KvNvSysVar nearlySame("LIMMIN", KvGePoint2d(before.x + 1e-12, before.y));
    EXPECT_FALSE(nearlySame.restores());
    KvNvSysVar moved("LIMMIN", KvGePoint2d(-5, 2.5));
    EXPECT_TRUE(moved.restores());
    EXPECT_TRUE(point2dVar("LIMMIN").isEqualTo({-5, 2.5}));
  }
  EXPECT_TRUE(point2dVar("LIMMIN").isEqualTo(before));
}

TEST_F(HolderTest, SettersChangeLaterAndTheFirstValueGoesBack) {
  setShortVar("LUPREC", 4);
  KvGePoint2d before = point2dVar("LIMMIN");
  {
    KvNvSysVar precision("LUPREC");
    EXPECT_FALSE(precision.restores());
    // True means that the variable now has the value, not that it was written; restores() tells
    // whether a change was made.
    EXPECT_TRUE(precision.setShort(4));  // already so: nothing to put back
    EXPECT_FALSE(precision.restores());
    EXPECT_TRUE(precision.setShort(2));
    EXPECT_TRUE(precision.restores());
    EXPECT_EQ(shortVar("LUPREC"), 2);
    int16_t read = -1;
    EXPECT_TRUE(precision.getShort(read));  // reading does not lose the value to put back
    EXPECT_EQ(read, 2);
    EXPECT_TRUE(precision.setShort(6));  // a second change keeps the first old value
    EXPECT_EQ(shortVar("LUPREC"), 6);
    EXPECT_FALSE(precision.setShort(99));  // refused by the host
    EXPECT_EQ(shortVar("LUPREC"), 6);
    EXPECT_FALSE(precision.setPoint2d(KvGePoint2d(1, 1)));  // another type

    KvNvSysVar limits("LIMMIN");
    EXPECT_TRUE(limits.setPoint2d(KvGePoint2d(before.x + 1e-12, before.y)));
    EXPECT_FALSE(limits.restores());
    EXPECT_TRUE(limits.setPoint2d(KvGePoint2d(-5, 2.5)));
    // The old value is kept at the first real change, so LIMMIN returns to before and not to (-5,
    // 2.5).
    EXPECT_TRUE(limits.setPoint2d(KvGePoint2d(3, 4)));
    EXPECT_TRUE(point2dVar("LIMMIN").isEqualTo({3, 4}));
    EXPECT_FALSE(limits.setShort(1));

    KvNvSysVar text("CLAYER"), unknown("NOSUCHVARIABLE");
    EXPECT_FALSE(text.setShort(1));
    EXPECT_FALSE(unknown.setPoint2d(KvGePoint2d(1, 1)));
    EXPECT_FALSE(text.restores() || unknown.restores());
  }
  EXPECT_EQ(shortVar("LUPREC"), 4);
  EXPECT_TRUE(point2dVar("LIMMIN").isEqualTo(before));
  // The constructors are the setters: a holder made with a value and set again later still puts
  // back what was there before it.
  {
    // LUPREC runs 4, 1, 3 and must end at 4, not at the constructor's 1.
    KvNvSysVar precision("LUPREC", 1);
    EXPECT_TRUE(precision.setShort(3));
  }
  EXPECT_EQ(shortVar("LUPREC"), 4);
}

TEST_F(HolderTest, GettersReadTheirTypeOnly) {
  setShortVar("ORTHOMODE", 1);
  KvNvSysVar ortho("ORTHOMODE");
  int16_t v = -1;
  EXPECT_TRUE(ortho.getShort(v));
  EXPECT_EQ(v, 1);
  MvString text = "unchanged";
  // A getter of the wrong type fails and leaves the caller's text as it was.
  EXPECT_FALSE(ortho.getString(text));
  EXPECT_EQ(text, "unchanged");

  KvNvSysVar layer("CLAYER");
  EXPECT_TRUE(layer.getString(text));
  EXPECT_EQ(text, "0");
  EXPECT_FALSE(layer.getShort(v));
  EXPECT_TRUE(layer.getString(text));  // read again: the earlier text was released

  KvNvSysVar unknown("NOSUCHVARIABLE");
  EXPECT_FALSE(unknown.getShort(v));
  EXPECT_FALSE(unknown.getString(text));
}

TEST_F(HolderTest, DictionaryIsMadeOnlyWhenSomethingIsStored) {
  KvNvUtilDictionary dict(db, "KNVTEST");
  KvDbObjectId id;
  // A missing dictionary is no error: the call succeeds with a null id. Callers must test the id
  // as well as the result.
  EXPECT_TRUE(dict.getAt("ROW", id));
  EXPECT_TRUE(id.isNull());
  // With false the id is looked up but no dictionary is made, which the check on the named objects
  // confirms.
  EXPECT_TRUE(dict.dictionaryId(id, false));
  EXPECT_TRUE(id.isNull());
  EXPECT_FALSE(namedObjectsHas(db, "KNVTEST"));

  KvDbXrecord* first = record("one");
  ASSERT_TRUE(dict.setAt("ROW", first));
  // setAt leaves the record open; it is closed before recordText opens it again by id.
  first->close();
  EXPECT_TRUE(namedObjectsHas(db, "KNVTEST"));
  ASSERT_TRUE(dict.getAt("ROW", id));
  EXPECT_EQ(recordText(id), "one");

  // Storing under the key again replaces the entry; the old record goes.
  KvDbObjectId firstId = id;
  KvDbXrecord* second = record("two");
  ASSERT_TRUE(dict.setAt("ROW", second));
  second->close();
  ASSERT_TRUE(dict.getAt("ROW", id));
  EXPECT_EQ(recordText(id), "two");
  EXPECT_TRUE(firstId.isErased());

  KvDbObjectId missing;
  EXPECT_TRUE(dict.getAt("NOROW", missing));
  EXPECT_TRUE(missing.isNull());
  EXPECT_FALSE(dict.setAt("ROW", nullptr));
}

TEST_F(HolderTest, RemoveTakesTheEntryAndItsObject) {
  KvNvUtilDictionary dict(db, "KNVTEST");
  EXPECT_TRUE(dict.remove("ROW"));  // no dictionary: nothing to remove
  EXPECT_FALSE(namedObjectsHas(db, "KNVTEST"));
  KvDbXrecord* x = record("one");
  ASSERT_TRUE(dict.setAt("ROW", x));
  // The id is taken while the record is open and stays usable after the close, even once the
  // object is erased.
  KvDbObjectId id = x->objectId();
  x->close();
  EXPECT_FALSE(dict.remove("OTHER"));  // no such key
  EXPECT_TRUE(dict.remove("ROW"));
  EXPECT_TRUE(id.isErased());
  KvDbObjectId found;
  EXPECT_TRUE(dict.getAt("ROW", found));
  EXPECT_TRUE(found.isNull());
  // The dictionary still exists though its last entry is gone, so this is a missing key and fails,
  // unlike the first call in this test.
  EXPECT_FALSE(dict.remove("ROW"));
}

TEST_F(HolderTest, AnEntryThatIsNoDictionary) {
  // An extension record stands where the dictionary would be: its id is answered all the same,
  // but nothing can be stored in it or looked up.
  KvDbObjectId xid;
  {
    // The block ends the write access to the named objects dictionary before the helper needs it.
    KvDbObjectPointer<KvDbDictionary> nod(db->namedObjectsDictionaryId(), KvDb::kForWrite);
    ASSERT_TRUE(nod);
    KvDbXrecord* x = record("squatter");
    ASSERT_EQ(nod->setAt("KNVTEST", x, xid), Kv::eOk);
    x->close();
  }
  KvNvUtilDictionary dict(db, "KNVTEST");
  KvDbObjectId id;
  // Even with true, the existing entry is answered and not replaced by a new dictionary.
  EXPECT_TRUE(dict.dictionaryId(id, true));
  EXPECT_EQ(id, xid);
  KvDbXrecord* y = record("y");
  EXPECT_FALSE(dict.setAt("ROW", y));
  delete y;
  // id still holds xid from above, so the null check shows that a failed lookup clears it.
  EXPECT_FALSE(dict.getAt("ROW", id));
  EXPECT_TRUE(id.isNull());
  EXPECT_FALSE(dict.remove("ROW"));

  KvNvUtilDictionary made(db, "KNVMADE");
  ASSERT_TRUE(made.dictionaryId(id, true));
  KvDbObjectPointer<KvDbDictionary> empty(id, KvDb::kForRead);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->numEntries(), 0u);
  EXPECT_EQ(made.database(), db);
  EXPECT_STREQ(made.name(), "KNVMADE");
}

// Runs without the fixture, so no drawing is opened. With a null database even remove and getAt
// fail, whereas a missing dictionary alone counts as success.
TEST(HolderWithoutDrawing, DictionaryWithoutDatabaseFails) {
  KvNvUtilDictionary dict(nullptr, "KNVTEST");
  KvDbObjectId id;
  EXPECT_FALSE(dict.dictionaryId(id, true));
  EXPECT_FALSE(dict.getAt("ROW", id));
  EXPECT_FALSE(dict.remove("ROW"));
}
