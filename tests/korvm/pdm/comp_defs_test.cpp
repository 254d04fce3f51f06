// The component definitions and the spaces of a drawing as the client reaches them: which blocks
// count, what their descriptors say, when an attached drawing is in use, and the layouts.
#include <gtest/gtest.h>

#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvm/pdm/pdm_comp_def.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_services.h"
#include "tests/support/module_fixture.h"

namespace {

// Wraps a raw result through assign so that a call's answer can be tested or used in one
// expression. Null goes in as well and gives a holder that tests false, which the failure checks
// rely on.
template <class T>
KvNvCOMPtr<T> hold(T* p) {
  KvNvCOMPtr<T> h;
  h.assign(p);
  return h;
}

class PdmCompDefs : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    db = doc->database();
    drawing = hold<KvNvPDMDrawing>(new KvNvPDMDrawingImpl(db));
  }
  // A block of the drawing with one line; with a side drawing, attached as an external
  // reference of that file.
  KvDbObjectId block(const char* name, KvDbDatabase* attached = nullptr, const char* path = "") {
    // The new line and record are closed, not deleted, because the database keeps them once they
    // are added.
    KvDbObjectPointer<KvDbBlockTable> blocks(db->blockTableId(), KvDb::kForWrite);
    auto* rec = new KvDbBlockTableRecord;
    rec->setName(name);
    KvDbObjectId id;
    EXPECT_EQ(blocks->add(id, rec), Kv::eOk);
    auto* line = new KvDbLine({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(rec->appendKvDbEntity(line), Kv::eOk);
    line->close();
    // Flag 4, the path and the side database together make the block an attached drawing. Without
    // a side database the path argument is ignored.
    if (attached) {
      rec->setFlags(rec->flags() | 4);
      rec->setPathName(path);
      rec->setXrefDatabase(attached);
    }
    rec->close();
    return id;
  }
  void insert(const KvDbObjectId& blockId) {
    KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForWrite);
    auto* ref = new KvDbBlockReference({0, 0, 0}, blockId);
    ASSERT_EQ(ms->appendKvDbEntity(ref), Kv::eOk);
    ref->close();
  }
  KvNvCOMPtr<KvNvPDMCompDefs> definitions() {
    // A missing manager is passed on as null definitions, so the caller's ASSERT fails instead of
    // this line crashing.
    auto manager = hold(drawing->componentManager());
    return hold(manager ? manager->getCompDefs() : nullptr);
  }
  KvDbDatabase* db = nullptr;
  KvNvCOMPtr<KvNvPDMDrawing> drawing;
};

}  // namespace

TEST_F(PdmCompDefs, LayoutBlocksAreNoDefinitionsButAreFoundByName) {
  auto defs = definitions();
  ASSERT_TRUE(defs);
  // The model and paper space blocks of a fresh drawing are left out of the count and of the
  // look-up by index, yet the look-up by name below still gives them.
  EXPECT_EQ(defs->count(), 0);
  EXPECT_FALSE(hold(defs->item(0)));
  EXPECT_EQ(KvNvPDMError::lastError(), 0);
  auto model = hold(defs->item(MvString("*Model_Space")));
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->isEmbedded());
  // The two look-ups fail differently: an index past the end gives null and leaves the error at 0,
  // an unknown name gives null and sets the internal error.
  EXPECT_FALSE(hold(defs->item(MvString("NOPE"))));
  EXPECT_EQ(KvNvPDMError::lastError(), kKvNvPDMInternalError);
  // The drawing keeps its one component manager.
  auto first = hold(drawing->componentManager());
  auto second = hold(drawing->componentManager());
  EXPECT_EQ(first.get(), second.get());
}

TEST_F(PdmCompDefs, DefinitionsTellTheirFileNameAndWhetherTheyAreEmbedded) {
  // The FRAME record keeps a plain pointer to this database, so the test's last line clears it
  // before side is destroyed at the end of the scope.
  auto side = std::make_unique<KvDbDatabase>(true);
  const KvDbObjectId bolt = block("BOLT");
  insert(bolt);
  const KvDbObjectId frame = block("FRAME", side.get(), "/parts/frame.dxf");
  auto defs = definitions();
  ASSERT_EQ(defs->count(), 2);
  struct Case {
    int index;
    KvDbObjectId id;
    const char* file;
    const char* name;
    int32_t embedded;
    bool inUse;
    KvDbDatabase* drawingDb;
  } cases[] = {{0, bolt, "", "BOLT", 1, true, db}, {1, frame, "/parts/frame.dxf", "FRAME", 0, false, side.get()}};
  // BOLT lives in the drawing, so it has no file name, is embedded and answers with db. FRAME has
  // its path, is not embedded, and its drawing is the side database.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto def = hold(defs->item(c.index));
    ASSERT_TRUE(def);
    KvDbObjectId id;
    def->blockId(id);
    EXPECT_EQ(id, c.id);
    auto descriptor = hold(def->getDescriptor());
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->fileName.str(), c.file);
    EXPECT_EQ(descriptor->blockName.str(), c.name);
    EXPECT_EQ(descriptor->embedded, c.embedded);
    EXPECT_EQ(def->isEmbedded(), c.embedded == 1);
    EXPECT_EQ(def->isInUse(), c.inUse);
    // Asked again: the same descriptor, changes kept; the same drawing.
    descriptor->blockName = "changed";
    auto again = hold(def->getDescriptor());
    EXPECT_EQ(again.get(), descriptor.get());
    EXPECT_EQ(again->blockName.str(), "changed");
    auto d1 = hold(def->getDrawing());
    auto d2 = hold(def->getDrawing());
    ASSERT_TRUE(d1);
    EXPECT_EQ(d1.get(), d2.get());
    EXPECT_EQ(d1->database(), c.drawingDb);
  }
  EXPECT_FALSE(hold(defs->item(2)));
  EXPECT_EQ(KvNvPDMError::lastError(), 0);
  // Once the working drawing references the attached drawing, it is in use.
  insert(frame);
  EXPECT_TRUE(hold(defs->item(1))->isInUse());
  // An external reference whose drawing is not loaded has no descriptor; an erased block no
  // definition.
  const KvDbObjectId lost = block("LOST");
  {
    // The inner scope closes the record before the look-up below needs it. Flag 4 is set with no
    // side database behind it, which makes getDescriptor fail.
    KvDbObjectPointer<KvDbBlockTableRecord> rec(lost, KvDb::kForWrite);
    rec->setFlags(rec->flags() | 4);
  }
  auto lostDef = hold(defs->item(MvString("LOST")));
  EXPECT_FALSE(hold(lostDef->getDescriptor()));
  EXPECT_EQ(KvNvPDMError::lastError(), kKvNvPDMInternalError);
  {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(bolt, KvDb::kForWrite);
    ASSERT_EQ(rec->erase(), Kv::eOk);
  }
  // BOLT, FRAME and LOST made three; with BOLT erased two remain, so LOST still counts although it
  // has no descriptor.
  EXPECT_EQ(defs->count(), 2);
  // Built straight from the block id, since the collection no longer offers the erased block.
  auto erased = hold<KvNvPDMCompDef>(new KvNvPDMCompDefImpl(bolt));
  EXPECT_FALSE(hold(erased->getDescriptor()));
  KvDbObjectPointer<KvDbBlockTableRecord>(frame, KvDb::kForWrite)->setXrefDatabase(nullptr);
}

TEST_F(PdmCompDefs, SpacesListTheLayoutsOfTheDrawing) {
  auto spaces = hold(drawing->spaces());
  ASSERT_TRUE(spaces);
  ASSERT_EQ(spaces->count(), 2);
  auto model = hold(spaces->item(MvString("Model")));
  auto paper = hold(spaces->item(1));
  ASSERT_TRUE(model && paper);
  EXPECT_EQ(model->name().str(), "Model");
  EXPECT_EQ(paper->name().str(), "Layout1");
  // itemForId takes the id of the layout object. The model space id used further down belongs to a
  // block, so it finds nothing.
  auto byId = hold(spaces->itemForId(static_cast<KvNvPDMSpaceImpl*>(paper.get())->layoutId()));
  ASSERT_TRUE(byId);
  EXPECT_EQ(byId->name().str(), "Layout1");
  EXPECT_EQ(hold(byId->drawing())->database(), db);
  EXPECT_FALSE(hold(spaces->itemForId(db->modelSpaceId())));
  EXPECT_FALSE(hold(spaces->item(2)));
  EXPECT_EQ(KvNvPDMError::lastError(), 0);
  EXPECT_FALSE(hold(spaces->item(MvString("Elsewhere"))));
  EXPECT_EQ(KvNvPDMError::lastError(), kKvNvPDMInternalError);
  // Without its layout dictionary the drawing has no spaces.
  {
    KvDbObjectPointer<KvDbDictionary> named(db->namedObjectsDictionaryId(), KvDb::kForWrite);
    KvDbObjectId removed;
    ASSERT_EQ(named->remove("KORV_LAYOUT", removed), Kv::eOk);
  }
  // The same collection object answered 2 before, so it reads the dictionary at the call and keeps
  // no count of its own.
  EXPECT_EQ(spaces->count(), 0);
  EXPECT_EQ(KvNvPDMError::lastError(), kKvNvPDMInternalError);
  // Index 0 sets the error here, unlike the index past the end above: the missing dictionary is a
  // failure, a high index is not.
  EXPECT_FALSE(hold(spaces->item(0)));
  EXPECT_EQ(KvNvPDMError::lastError(), kKvNvPDMInternalError);
}
