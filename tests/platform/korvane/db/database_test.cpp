// The database's class interface: handles and ids, open rules, erase, identity swap, reactors,
// header variables, classes and module classes filed through the DWG filer.
#include <algorithm>
#include <cctype>

#include "db_test_util.h"
#include "korvane/rx/host_names.h"

namespace {
// Adds a new entity to model space and closes both it and the space, so that callers can open
// either again at once. They keep the returned id, not the pointer. The id is null if model space
// cannot be opened for write, for example while someone else has it open.
KvDbObjectId appendToModelSpace(KvDbDatabase* db, KvDbEntity* ent) {
  KvDbBlockTableRecord* ms = nullptr;
  if (kvdbOpenObject(ms, db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) return KvDbObjectId();
  KvDbObjectId id;
  ms->appendKvDbEntity(id, ent);
  // An entity just appended is still open. Without this close, the later opens by id in the tests
  // would be refused.
  ent->close();
  ms->close();
  return id;
}

// A module's own object class: files a version, a text and a flag through the DWG filer only
// (its DXF output is the base's), as drawing-settings objects do.
class TestSettingsObj : public KvDbObject {
 public:
  // The descriptor exists only at run time: it is null until the test registers the class and
  // stores the result in s_class.
  static KvRxClass* desc() { return s_class; }
  KvRxClass* isA() const override { return s_class; }
  // Gives null for a null object, for an object of another class, and for any object while the
  // class is not registered. The s_class check keeps isKindOf from being asked about a null class.
  static TestSettingsObj* cast(const KvRxObject* o) {
    return o && s_class && o->isKindOf(s_class) ? const_cast<TestSettingsObj*>(static_cast<const TestSettingsObj*>(o))
                                                : nullptr;
  }
  // Writes the base object's fields first, then version, name and flag. dwgInFields reads in
  // exactly this order, and as the stream is read by position, a change here needs the same change
  // there.
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* f) const override {
    if (Kv::ErrorStatus es = KvDbObject::dwgOutFields(f)) return es;
    f->writeInt16(15);
    f->writeString(name.c_str());
    f->writeBool(keep);
    // The three writes are not checked one by one; the filer's status after them stands for all.
    return f->filerStatus();
  }
  // Mirrors dwgOutFields and stops at the first read that fails, so a short stream gives an error
  // and not a half-filled object reported as good.
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* f) override {
    if (Kv::ErrorStatus es = KvDbObject::dwgInFields(f)) return es;
    int16_t version = 0;
    if (Kv::ErrorStatus es = f->readInt16(&version)) return es;
    // A version above 15 may have another layout, so nothing after the number is read. A stream
    // with 16 is turned down with eMakeMeProxy, both on the filer and as the result; 15 and below
    // are read on in the layout written above.
    if (version > 15) {
      f->setFilerStatus(Kv::eMakeMeProxy);
      return Kv::eMakeMeProxy;
    }
    if (Kv::ErrorStatus es = f->readString(&name)) return es;
    return f->readBool(&keep);
  }
  std::string name;
  bool keep = false;
  // Set from kvrxNewClass in the test that uses the class. The typed open and the cast both depend
  // on it, so it must be set before either is used.
  static KvRxClass* s_class;
};
KvRxClass* TestSettingsObj::s_class = nullptr;

// Counts the notifications of a database. It must be removed from the database before it goes out
// of scope.
struct CountingReactor : KvDbDatabaseReactor {
  int appended = 0, modified = 0, erased = 0, unerased = 0;
  void objectAppended(const KvDbDatabase*, const KvDbObject*) override { ++appended; }
  void objectModified(const KvDbDatabase*, const KvDbObject*) override { ++modified; }
  // The flag tells the two directions apart: true counts as erased, false as unerased. The
  // conditional picks the counter itself, not a copy of its value, so the increment sticks.
  void objectErased(const KvDbDatabase*, const KvDbObject*, bool e) override { ++(e ? erased : unerased); }
};
}  // namespace

class DatabaseTest : public DbTest {};

TEST_F(DatabaseTest, HandlesIdsAndNames) {
  // The seed is the handle the next new object will get. The first point takes it, the second the
  // one after, and the seed ends up two higher.
  KvDbHandle seed = db->handseed();
  KvDbObjectId a = appendToModelSpace(db.get(), new KvDbPoint({1, 2, 3}));
  KvDbObjectId b = appendToModelSpace(db.get(), new KvDbPoint({4, 5, 6}));
  EXPECT_EQ(a.handle(), seed);
  EXPECT_EQ(b.handle().value(), seed.value() + 1);
  EXPECT_EQ(db->handseed().value(), seed.value() + 2);
  // The seed never goes below a handle in use.
  EXPECT_EQ(db->setHandseed(KvDbHandle(seed.value())), Kv::eInvalidInput);
  // Raising the seed leaves a gap that is not filled afterwards: the next object gets exactly
  // 0x1000.
  EXPECT_EQ(db->setHandseed(KvDbHandle(0x1000)), Kv::eOk);
  KvDbObjectId c = appendToModelSpace(db.get(), new KvDbPoint({0, 0, 0}));
  EXPECT_EQ(c.handle().text(), "1000");
  // Handles as text, both ways; handent finds the entity.
  char buf[17];
  // 17 characters hold the 16 hex digits of a 64-bit handle and the terminating null. Text comes
  // out in upper case without leading zeros, and lower case is accepted on the way in.
  EXPECT_STREQ(KvDbHandle(0xABCull).getIntoAsciiBuffer(buf), "ABC");
  EXPECT_EQ(KvDbHandle("abc").value(), 0xABCull);
  // One character that is not a hex digit makes the whole handle null; the valid "12" before it is
  // not used.
  EXPECT_TRUE(KvDbHandle("12G").isNull());
  kds_name n;
  ASSERT_EQ(kvdbHandEnt(a.handle().text().c_str(), n), RTNORM);
  EXPECT_EQ(n[0], a.asOldId());
  // A well-formed handle that no object has is an error too, with the same bad-handle code.
  EXPECT_EQ(kvdbHandEnt("FFFFFF", n), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_BAD_HANDLE);
  // Names and ids convert both ways.
  kds_name an;
  ASSERT_EQ(kvdbGetKdsName(an, a), Kv::eOk);
  KvDbObjectId back;
  ASSERT_EQ(kvdbGetObjectId(back, an), Kv::eOk);
  EXPECT_EQ(back, a);
  // A null id has no entity name, so the conversion fails instead of giving a zero name.
  EXPECT_NE(kvdbGetKdsName(an, KvDbObjectId()), Kv::eOk);
}

TEST_F(DatabaseTest, FileReadersAddObjectsWithTheirHandles) {
  // Made with false, the database starts without its standard tables, as a file reader needs it.
  // completeDefaults() at the end supplies what the file did not.
  KvDbDatabase fresh(false);
  EXPECT_TRUE(fresh.blockTableId().isNull());
  // A reference read before its object reserves the id; the object fills it later.
  KvDbObjectId forward = fresh.getIdForHandle(KvDbHandle(0x2A), true);
  // The id is usable as a reference already, but not resident as long as no object stands behind
  // it.
  EXPECT_TRUE(forward.isValid());
  EXPECT_FALSE(forward.isResident());
  auto* d = new KvDbDictionary;
  KvDbObjectId id;
  ASSERT_EQ(fresh.addObjectWithHandle(id, d, KvDbHandle(0x2A)), Kv::eOk);
  d->close();
  // The object must fill the reserved id rather than get a new one, or references read earlier
  // would point at nothing.
  EXPECT_EQ(id, forward);
  EXPECT_TRUE(forward.isResident());
  auto* d2 = new KvDbDictionary;
  EXPECT_EQ(fresh.addObjectWithHandle(id, d2, KvDbHandle(0x2A)), Kv::eHandleInUse);
  // A refused object was not taken over by the database, so the caller still owns it and has to
  // delete it.
  delete d2;
  // Adding an object with a given handle pushes the seed past it: after 0x2A the next free handle
  // is 0x2B.
  EXPECT_EQ(fresh.handseed().value(), 0x2Bu);
  // Set before the defaults are completed, so that completeDefaults() keeps this dictionary and
  // builds the group dictionary without replacing it.
  ASSERT_EQ(fresh.setNamedObjectsDictionaryId(forward), Kv::eOk);
  ASSERT_EQ(fresh.completeDefaults(), Kv::eOk);
  EXPECT_FALSE(fresh.modelSpaceId().isNull());
  EXPECT_FALSE(fresh.layerZero().isNull());
  EXPECT_EQ(fresh.namedObjectsDictionaryId(), forward);
  EXPECT_FALSE(fresh.groupDictionaryId().isNull());
}

TEST_F(DatabaseTest, OpenRules) {
  KvDbObjectId id = appendToModelSpace(db.get(), new KvDbLine({0, 0, 0}, {1, 0, 0}));
  KvDbLine *w = nullptr, *r = nullptr;
  ASSERT_EQ(kvdbOpenObject(w, id, KvDb::kForWrite), Kv::eOk);
  // An open for write shuts out every other open, for write and for read alike, and the refused
  // pointer stays null.
  EXPECT_EQ(kvdbOpenObject(r, id, KvDb::kForWrite), Kv::eWasOpenForWrite);
  EXPECT_EQ(kvdbOpenObject(r, id, KvDb::kForRead), Kv::eWasOpenForWrite);
  EXPECT_EQ(r, nullptr);
  w->close();
  ASSERT_EQ(kvdbOpenObject(r, id, KvDb::kForRead), Kv::eOk);
  KvDbLine* r2 = nullptr;
  ASSERT_EQ(kvdbOpenObject(r2, id, KvDb::kForRead), Kv::eOk);
  // Several readers may share an object, but a setter called through a read open changes nothing
  // and returns an error.
  EXPECT_EQ(r->setStartPoint({5, 5, 5}), Kv::eNotOpenForWrite);
  EXPECT_EQ(kvdbOpenObject(w, id, KvDb::kForWrite), Kv::eWasOpenForRead);
  // Two readers are open here. An upgrade needs the caller to be the only one, so it fails until
  // r2 is closed and then succeeds on the same pointer.
  EXPECT_EQ(r->upgradeOpen(), Kv::eWasOpenForRead);
  r2->close();
  ASSERT_EQ(r->upgradeOpen(), Kv::eOk);
  EXPECT_EQ(r->setStartPoint({5, 5, 5}), Kv::eOk);
  r->close();
  // Wrong class.
  KvDbCircle* c = nullptr;
  // The id is fine but the object is a line, so asking for a circle fails and leaves the pointer
  // null.
  EXPECT_EQ(kvdbOpenObject(c, id, KvDb::kForRead), Kv::eWrongObjectType);
  EXPECT_EQ(c, nullptr);
  // Asking for a base class is allowed: the line opens as a KvDbCurve and shows the start point
  // set after the upgrade.
  KvDbObjectPointer<KvDbCurve> curve(id, KvDb::kForRead);
  ASSERT_TRUE(curve);
  KvGePoint3d sp;
  curve->getStartPoint(sp);
  EXPECT_TRUE(sp.isEqualTo({5, 5, 5}));
  // A new object outside the database: close is the creator's business.
  KvDbLine free;
  // The line lives on the stack and has no id, so there is nothing to close; it is destroyed at
  // the end of the test.
  EXPECT_EQ(free.close(), Kv::eNotInDatabase);
}

TEST_F(DatabaseTest, ClassesAndKinds) {
  KvDbLine line;
  EXPECT_TRUE(line.isKindOf(KvDbCurve::desc()));
  EXPECT_TRUE(line.isKindOf(KvDbEntity::desc()));
  EXPECT_TRUE(line.isKindOf(KvDbObject::desc()));
  EXPECT_FALSE(line.isKindOf(KvDbArc::desc()));
  EXPECT_STREQ(line.isA()->name(), "KvDbLine");
  EXPECT_STREQ(line.dxfName(), "LINE");
  EXPECT_EQ(KvDbBlockReference::cast(&line), nullptr);
  EXPECT_EQ(kvrxClassByName("KvDbLine"), KvDbLine::desc());
  struct Row {
    const char* dxf;
    int flags;
    KvRxClass* cls;
  } rows[] = {{"POLYLINE", 0, KvDb2dPolyline::desc()},   {"POLYLINE", 8, KvDb3dPolyline::desc()},
              {"POLYLINE", 16, KvDbPolygonMesh::desc()}, {"POLYLINE", 64, KvDbPolyFaceMesh::desc()},
              {"DIMENSION", 0, KvDbRotatedDimension::desc()}, {"DIMENSION", 33, KvDbAlignedDimension::desc()},
              {"DIMENSION", 4, KvDbRadialDimension::desc()}, {"VERTEX", 32, KvDb3dPolylineVertex::desc()},
              {"HATCH", 0, KvDbHatch::desc()},           {"LAYOUT", 0, KvDbLayout::desc()}};
  // One DXF name can stand for several classes, and group 70 decides. For POLYLINE the bits 8, 16
  // and 64 choose 3D polyline, mesh and polyface mesh. For DIMENSION the low three bits hold the
  // type, so 33 = 32 + 1 is an aligned dimension.
  for (const Row& r : rows) {
    KvRbChain data(kvutBuildList(70, r.flags, RTNONE));
    std::unique_ptr<KvDbObject> o(kvdbNewObjectForDxf(r.dxf, data.get(), true));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->isA(), r.cls) << r.dxf << " " << r.flags;
  }
  // An unregistered name still gives an object, one that keeps the name. With true as the last
  // argument it is a generic entity; with false, as in the module class test, a generic object.
  std::unique_ptr<KvDbObject> unknown(kvdbNewObjectForDxf("ACME_WIDGET", nullptr, true));
  EXPECT_STREQ(unknown->dxfName(), "ACME_WIDGET");
  EXPECT_TRUE(unknown->isKindOf(KvDbGenericEntity::desc()));
}

TEST_F(DatabaseTest, EraseSwapAndReactors) {
  CountingReactor reactor;
  db->addReactor(&reactor);
  KvDbObjectId a = appendToModelSpace(db.get(), new KvDbPoint({1, 0, 0}));
  KvDbObjectId b = appendToModelSpace(db.get(), new KvDbCircle({0, 0, 0}, {0, 0, 1}, 2));
  EXPECT_EQ(reactor.appended, 2);
  {
    KvDbObjectPointer<KvDbPoint> p(a, KvDb::kForWrite);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->erase(), Kv::eOk);
    // Erasing twice is reported and not counted again: the reactor still shows one erasure
    // afterwards.
    EXPECT_EQ(p->erase(), Kv::eWasErased);
  }
  EXPECT_EQ(reactor.erased, 1);
  EXPECT_TRUE(a.isErased());
  {
    // The third argument admits erased objects; without it the point could not be opened to bring
    // it back.
    KvDbObjectPointer<KvDbPoint> p(a, KvDb::kForWrite, true);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->erase(false), Kv::eOk);
  }
  EXPECT_EQ(reactor.unerased, 1);
  // A lower bound only, as the test does not fix how many modifications each step reports.
  EXPECT_GE(reactor.modified, 2);
  // Swap: each object takes the other's id and handle.
  KvDbHandle ha = a.handle(), hb = b.handle();
  {
    // The open pointer stays with the point while the identity changes under it: after the swap p
    // answers with b's id and handle. Opening a then gives the circle, which has a's old handle.
    KvDbObjectPointer<KvDbPoint> p(a, KvDb::kForWrite);
    ASSERT_EQ(p->swapIdWith(b), Kv::eOk);
    EXPECT_EQ(p->objectId(), b);
    EXPECT_EQ(p->objectHandle(), hb);
  }
  KvDbObjectPointer<KvDbCircle> c(a, KvDb::kForRead);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->objectHandle(), ha);
  // The reactor is a local variable and the database outlives it, so it has to be taken off before
  // the test returns.
  db->removeReactor(&reactor);
}

TEST_F(DatabaseTest, ModuleClassFiledThroughTheDwgFilerAndMadeByDxfName) {
  // The parent is named by text and must already be registered. The function creates an empty
  // object, which is how an object can later be made from the DXF name alone.
  TestSettingsObj::s_class = kvrxNewClass("TestSettingsObj", "KvDbObject",
                                          []() -> KvRxObject* { return new TestSettingsObj; }, "TESTSETTINGSOBJ",
                                          "Test|Product Description: test|Company: test", 25, 2, 0);
  ASSERT_NE(TestSettingsObj::s_class, nullptr);
  // The DXF name is found in any case, here in lower case.
  EXPECT_EQ(kvrxClassByDxfName("testsettingsobj"), TestSettingsObj::s_class);
  // An unknown parent makes the registration fail with null instead of creating a class without a
  // base.
  EXPECT_EQ(kvrxNewClass("X", "NoSuchParent", nullptr), nullptr);

  auto* obj = new TestSettingsObj;
  obj->name = "DWGSETTINGS";
  obj->keep = true;
  KvDbDictionary* nod = nullptr;
  ASSERT_EQ(kvdbOpenObject(nod, db->namedObjectsDictionaryId(), KvDb::kForWrite), Kv::eOk);
  KvDbObjectId id;
  // The dictionary takes the object over and gives it an id, but obj remains open. The extended
  // data and the writing below rely on that until obj->close().
  ASSERT_EQ(nod->setAt("DWGSETTINGS", obj, id), Kv::eOk);
  nod->close();
  ASSERT_EQ(obj->setXData(KvRbChain(kvutBuildList(1001, "KORV", 1000, "x", RTNONE)).get()), Kv::eOk);
  // Its binary stream, carried elsewhere and read back into a new object of the class.
  KvDbMemoryDwgFiler out(db.get());
  ASSERT_EQ(obj->dwgOut(&out), Kv::eOk);
  obj->close();
  // Made from the DXF name through the registered function, so this also checks that the name
  // leads to the module's class and not to a generic object.
  std::unique_ptr<KvDbObject> made(kvdbNewObjectForDxf("TESTSETTINGSOBJ", nullptr, false));
  auto* copy = TestSettingsObj::cast(made.get());
  ASSERT_NE(copy, nullptr);
  KvDbMemoryDwgFiler in(db.get(), out.bytes());
  ASSERT_EQ(copy->dwgIn(&in), Kv::eOk);
  EXPECT_EQ(copy->name, "DWGSETTINGS");
  EXPECT_TRUE(copy->keep);
  // The owner was never set on the copy: it arrives through the base class part of the stream.
  EXPECT_EQ(copy->ownerId(), db->namedObjectsDictionaryId());
  KvRbChain x(copy->xData());
  // The first element of the chain is the application name, group 1001; the text stored with it is
  // the next one.
  EXPECT_STREQ(x.get()->next->resval.str, "x");
  // A truncated stream is refused, not misread.
  std::vector<unsigned char> cut(out.bytes().begin(), out.bytes().begin() + static_cast<long>(out.bytes().size() / 2));
  KvDbMemoryDwgFiler bad(db.get(), cut);
  TestSettingsObj other;
  // Half of the bytes run out before all fields are read, and the failed read must reach the
  // caller of dwgIn.
  EXPECT_NE(other.dwgIn(&bad), Kv::eOk);
  // A copy through the class's own filing.
  KvDbObjectPointer<TestSettingsObj> orig(id, KvDb::kForRead);
  std::unique_ptr<KvDbObject> clone(orig->cloneObject());
  ASSERT_TRUE(TestSettingsObj::cast(clone.get()));
  EXPECT_EQ(TestSettingsObj::cast(clone.get())->name, "DWGSETTINGS");
  // After the module removes its class, drawings read later keep such objects as groups.
  EXPECT_TRUE(kvrxDeleteClass(TestSettingsObj::s_class));
  // The same call that made a TestSettingsObj above now falls back to the generic class.
  std::unique_ptr<KvDbObject> later(kvdbNewObjectForDxf("TESTSETTINGSOBJ", nullptr, false));
  EXPECT_TRUE(later->isKindOf(KvDbGenericObject::desc()));
  // Built-in classes cannot be removed; only a class registered by a module can.
  EXPECT_FALSE(kvrxDeleteClass(KvDbLine::desc()));
}

TEST_F(DatabaseTest, HeaderVariablesAndUcs) {
  KvRbChain v(kvutBuildList(70, 3, RTNONE));
  ASSERT_EQ(db->setHeaderVar("$LUNITS", v.get()), Kv::eOk);
  // Set in upper case, found in lower case. A name that is not set gives the caller's default
  // instead, 42 on the next line.
  EXPECT_EQ(db->headerInt("$lunits", 0), 3);
  EXPECT_EQ(db->headerInt("$NOTSET", 42), 42);
  // Only variables that were set are listed, so a new drawing adds none of its own.
  EXPECT_EQ(db->headerVarNames(), std::vector<std::string>{"$LUNITS"});
  EXPECT_TRUE(db->removeHeaderVar("$LUNITS"));
  EXPECT_FALSE(db->removeHeaderVar("$LUNITS"));
  EXPECT_EQ(db->headerVar("$LUNITS"), nullptr);
  EXPECT_EQ(db->measurement(), 0);
  EXPECT_EQ(db->setMeasurement(1), Kv::eOk);
  EXPECT_EQ(db->measurement(), 1);
  // The setting takes 0 or 1 only.
  EXPECT_EQ(db->setMeasurement(2), Kv::eInvalidInput);
  EXPECT_EQ(db->setUcs({1, 2, 3}, {0, 1, 0}, {-1, 0, 0}), Kv::eOk);
  // The axes (1,0,0) and (1,1,0) have a dot product of 1, so they are not at right angles. The
  // call is refused as a whole, and the check below finds the origin of the earlier, valid one.
  EXPECT_EQ(db->setUcs({0, 0, 0}, {1, 0, 0}, {1, 1, 0}), Kv::eInvalidInput);
  EXPECT_TRUE(db->ucsOrigin().isEqualTo({1, 2, 3}));
}

// Header variables are found by their name in any case, keep the place they first took (a
// writer writes them in that order) and the spelling they came with, also when variables before
// them are replaced or taken out and others come after.
TEST_F(DatabaseTest, HeaderVariablesKeepTheirPlaceAndAreFoundInAnyCase) {
  struct Step {
    enum { Set, Remove } op;
    const char* name;
    int value;
    bool changes;  // false: a removal of nothing
  };
  const Step steps[] = {
      {Step::Set, "$ACADVER", 1, true},  {Step::Set, "$INSBASE", 2, true}, {Step::Set, "$ExtMin", 3, true},
      {Step::Set, "$LUNITS", 4, true},   {Step::Set, "$osmode", 5, true},  {Step::Set, "$lunits", 40, true},
      {Step::Remove, "$EXTMIN", 0, true}, {Step::Remove, "$extmin", 0, false}, {Step::Remove, "$ACADVER", 0, true},
      {Step::Set, "$EXTMIN", 6, true},   {Step::Set, "$INSBASE", 20, true}, {Step::Remove, "$OSMODE", 0, true},
      {Step::Set, "$Clayer", 7, true},
  };
  // A plain model of what the database should hold: names in the order they were first set and in
  // their first spelling. Each step is applied to both, and then the two are compared.
  std::vector<std::pair<std::string, int>> expected;
  auto find = [&](const char* name) {
    return std::find_if(expected.begin(), expected.end(),
                        [&](const auto& e) { return kvhostNameEq(e.first.c_str(), name); });
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    if (st.op == Step::Set) {
      KvRbChain v(kvutBuildList(70, st.value, RTNONE));
      ASSERT_EQ(db->setHeaderVar(st.name, v.get()), Kv::eOk);
      // A second set changes the value only: "$lunits" with 40 goes into the entry "$LUNITS" and
      // leaves its spelling and place alone. A name that was removed and is set again goes to the
      // end.
      if (auto at = find(st.name); at != expected.end()) at->second = st.value;
      else expected.emplace_back(st.name, st.value);
    } else {
      EXPECT_EQ(db->removeHeaderVar(st.name), st.changes);
      if (auto at = find(st.name); at != expected.end()) expected.erase(at);
    }
    std::vector<std::string> names;
    for (const auto& [name, value] : expected) {
      names.push_back(name);
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Every variable still present is looked up in three spellings after each step, so an entry
      // that a removal shifted but the lookup lost would show at once.
      for (const std::string& asked : {name, kvhostNameUpper(name), lower})
        EXPECT_EQ(db->headerInt(asked.c_str(), -1), value) << asked;
    }
    // After the last step the order is $INSBASE 20, $LUNITS 40, $EXTMIN 6, $Clayer 7: $EXTMIN has
    // lost its first place and its first spelling, since it was removed in between.
    EXPECT_EQ(db->headerVarNames(), names);
    EXPECT_EQ(db->headerVar("$EXTMIN") != nullptr, find("$EXTMIN") != expected.end());
  }
  // Null names are answered like names that are not set.
  EXPECT_EQ(db->headerVar(nullptr), nullptr);
  EXPECT_FALSE(db->removeHeaderVar(nullptr));
}

TEST_F(DatabaseTest, TransformsAndExtents) {
  KvDbObjectId cid = appendToModelSpace(db.get(), new KvDbCircle({1, 1, 0}, {0, 0, 1}, 1));
  KvDbObjectId aid = appendToModelSpace(db.get(), new KvDbArc({0, 0, 0}, {0, 0, 1}, 2, 0, 1.5707963267948966));
  // The right-hand factor acts first: scale by 2, then move by 10 in x. The circle's centre
  // (1,1,0) becomes (2,2,0) and then (12,2,0), and its radius 1 becomes 2.
  KvGeMatrix3d m = KvGeMatrix3d::translation({10, 0, 0}) * KvGeMatrix3d::scaling(2.0);
  {
    KvDbObjectPointer<KvDbCircle> c(cid, KvDb::kForWrite);
    ASSERT_EQ(c->transformBy(m), Kv::eOk);
    EXPECT_TRUE(c->center().isEqualTo({12, 2, 0}));
    EXPECT_DOUBLE_EQ(c->radius(), 2.0);
    KvDbExtents ext;
    ASSERT_EQ(c->getGeomExtents(ext), Kv::eOk);
    // Centre plus and minus the radius: 12 - 2 and 2 - 2 here, 12 + 2 and 2 + 2 for the other
    // corner.
    EXPECT_TRUE(ext.minPoint().isEqualTo({10, 0, 0}));
    EXPECT_TRUE(ext.maxPoint().isEqualTo({14, 4, 0}));
  }
  {
    // Mirroring keeps the arc's points and reverses its direction.
    KvDbObjectPointer<KvDbArc> a(aid, KvDb::kForWrite);
    // The mirror line is the y axis, so x changes sign. The quarter arc from (2,0) to (0,2) then
    // covers (-2,0) and (0,2); as arcs run counter-clockwise, it has to start at (0,2) and end at
    // (-2,0).
    KvGeMatrix3d mir;
    mir.setToMirroring({0, 0, 0}, {0, 1, 0});
    ASSERT_EQ(a->transformBy(mir), Kv::eOk);
    KvGePoint3d s, e;
    a->getStartPoint(s);
    a->getEndPoint(e);
    EXPECT_TRUE(s.isEqualTo({0, 2, 0}, KvGeTol(1e-9, 1e-9)));
    EXPECT_TRUE(e.isEqualTo({-2, 0, 0}, KvGeTol(1e-9, 1e-9)));
  }
}

TEST_F(DatabaseTest, TablesFoundByTheirNamesAsTheHostComparesNames) {
  // Each table by its name in any case ("BLOCK" too for the block table); names that only
  // begin or end like a table's, or are longer or shorter, find none.
  const struct {
    const char* name;
    const char* table;
  } cases[] = {{"BLOCK_RECORD", "BLOCK_RECORD"}, {"block", "BLOCK_RECORD"}, {"Block", "BLOCK_RECORD"},
               {"LAYER", "LAYER"},           {"layer", "LAYER"},          {"LTYPE", "LTYPE"},
               {"lType", "LTYPE"},           {"STYLE", "STYLE"},          {"APPID", "APPID"},
               {"ucs", "UCS"},               {"VIEW", "VIEW"},            {"vport", "VPORT"},
               {"DimStyle", "DIMSTYLE"},     {"LAYERS", nullptr},         {"LAY", nullptr},
               {"L", nullptr},               {"", nullptr},               {"VIEWPORT", nullptr},
               {"BLOCKS", nullptr},          {"BLOCK_RECORDS", nullptr},  {"STYLES", nullptr},
               {"XLAYER", nullptr},          {"V", nullptr},              {"DIM", nullptr}};
  for (const auto& c : cases) {
    KvDbObjectId id = db->tableIdByName(c.name);
    // A null table in the list marks a name that must not be found.
    if (!c.table) {
      EXPECT_TRUE(id.isNull()) << c.name;
      continue;
    }
    // The object is read straight from the id's stub in the check below, without opening it, so it
    // must be resident first.
    ASSERT_TRUE(id.isResident()) << c.name;
    // The table answers with its one proper name whatever spelling was asked for: "block" leads to
    // "BLOCK_RECORD".
    EXPECT_STREQ(KvDbSymbolTable::cast(id.stub()->obj)->tableName(), c.table) << c.name;
  }
  EXPECT_TRUE(db->tableIdByName(nullptr).isNull());
}
