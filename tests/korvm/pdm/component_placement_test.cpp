// Components placed by the client: the definition loaded or attached, where the reference goes
// (locator, space, TILEMODE and CVPORT), its attributes and their values, the drag into place,
// the one outcome event of each call, and what a placed component tells about itself.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_layouts.h"
#include "korvm/pdm/pdm_component.h"
#include "korvm/pdm/pdm_component_mgr.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_services.h"
#include "korvm/pdm/pdm_application.h"
#include "tests/support/module_fixture.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/sibling_modules.h"
#include "tests/support/viewports.h"

namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

// Holds the result of a call for the length of a test or an expression. A refused createComponent
// gives null, and the holder then tests false.
template <class T>
KvNvCOMPtr<T> hold(T* p) {
  KvNvCOMPtr<T> h;
  h.assign(p);
  return h;
}

// The recording client: the insertion events by name (the others are not expected here).
class Sink final : public KvNvPDMEventSink {
 public:
  // Names are kept in the order they arrive and compared as a whole list, so an extra, missing or
  // repeated event fails a test just as a wrong one does.
  Events events;
  void clientSlot() override {}
  void commandInvoked(const MvString&, const MvString&) override { events.push_back("commandInvoked"); }
  bool beginSaveAs(KvNvPDMDrawing*, KvNvPDMDrawingDescriptor*, KvNvPDMDrawingContext*, bool*) override {
    events.push_back("beginSaveAs");
    return false;
  }
  bool beginSave(KvNvPDMDrawing*, KvNvPDMDrawingContext*, bool*) override {
    events.push_back("beginSave");
    return false;
  }
  void endSave(KvNvPDMDrawing*) override { events.push_back("endSave"); }
  void saveCancelled(KvNvPDMDrawing*) override { events.push_back("saveCancelled"); }
  void beginOpen(KvNvPDMDrawingDescriptor*, KvNvPDMDrawingContext*, bool*) override { events.push_back("beginOpen"); }
  void endOpen(KvNvPDMDrawing*) override { events.push_back("endOpen"); }
  void openCancelled(KvNvPDMDrawingDescriptor*) override { events.push_back("openCancelled"); }
  void beginNew(KvNvPDMDrawingDescriptor*, KvNvPDMDrawingContext*, bool*) override { events.push_back("beginNew"); }
  void endNew(KvNvPDMDrawing*) override { events.push_back("endNew"); }
  void newCancelled(KvNvPDMDrawingDescriptor*) override { events.push_back("newCancelled"); }
  void drawingClosing(KvNvPDMDrawing*) override { events.push_back("drawingClosing"); }
  void beginCompDefEdit(KvNvPDMCompDef*, bool*) override { events.push_back("beginCompDefEdit"); }
  // Recorded so that it would show: the expected lists hold the outcome event alone, so a
  // placement the client asks for itself must not announce its beginning.
  bool beginInsert(KvNvPDMComponentDescriptor*, KvNvPDMComponentContext*, bool*) override {
    events.push_back("beginInsert");
    return false;
  }
  // A null argument is recorded under a different name. Comparing with the plain name therefore
  // also proves that the client was handed an object.
  void insertCancelled(KvNvPDMDrawing* d) override { events.push_back(d ? "insertCancelled" : "insertCancelled null"); }
  void endInsert(KvNvPDMComponent* c) override { events.push_back(c ? "endInsert" : "endInsert null"); }
  void compDefWritten(KvNvPDMCompDefDescriptor*) override { events.push_back("compDefWritten"); }
  // Leaves no trace in events, so being asked for a file name does not disturb the comparisons.
  void mapFileName(KvNvPDMDrawing*, KvNvPDMDrawingDescriptor*) override {}
};

// A descriptor of the client's own that names no definition.
class NoDefinition final : public KvNvPDMComponentDescriptor {
 public:
  // The object lives on the test's stack, so the count is a constant and release deletes nothing.
  // It has to outlive the call it is passed to.
  int32_t addRef() override { return 1; }
  int32_t release() override { return 1; }
  KvNvPDMLocator* locator() override { return nullptr; }
  KvNvPDMCompDefDescriptor* compDefDescriptor() override { return nullptr; }
  KvNvPDMSpace* space() override { return nullptr; }
  bool setLocator(KvNvPDMLocator*) override { return false; }
  bool setCompDefDescriptor(KvNvPDMCompDefDescriptor*) override { return false; }
  bool setSpace(KvNvPDMSpace*) override { return false; }
  KvNvPDMDataSet* getAttributes() override { return nullptr; }
  bool setAttributes(KvNvPDMDataSet*) override { return false; }
};

// What a placed reference shows.
struct Placed {
  std::string block;
  std::string space;
  KvGePoint3d position;
  // The x factor alone stands for the scale, so a reference scaled unevenly would not be noticed
  // here.
  double scale = 0;
  std::vector<std::pair<std::string, std::string>> attributes;  // tag, text
};

// Tests place components through the client's interfaces and then read the result straight from
// the database with placed() and liveReferences(), so the checks do not depend on what the
// component says about itself.
class PdmComponents : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    // The private configuration has to exist before the base SetUp starts the module, and it goes
    // away after the base TearDown for the same reason.
    config = std::make_unique<korvtest::PrivateConfigDir>("pdm_components");
    ModuleComponentsTest::SetUp();
    app = KvNvPDMApplicationImpl::instance(false);
    ASSERT_NE(app, nullptr);
    app->setEventSink(&sink);
    db = doc->database();
    drawing = hold<KvNvPDMDrawing>(new KvNvPDMDrawingImpl(db));
    manager = hold(drawing->componentManager());
    ASSERT_TRUE(manager);
    // The folder carries the running test's name, so tests do not share files. Removing it first
    // clears what an aborted run may have left behind.
    dir = ::testing::TempDir() + "korv_pdm_components_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The sink is a member of the fixture, so the application must let go of it before the fixture
    // is destroyed. The application is asked for again and checked, because it may be gone by now.
    if (KvNvPDMApplicationImpl* s = KvNvPDMApplicationImpl::instance(false)) s->removeEventSink();
    // Both holders are emptied before the base class takes the module down, so that their objects
    // are not released after it.
    manager = {};
    drawing = {};
    ModuleComponentsTest::TearDown();
    config.reset();
    fs::remove_all(dir);
  }

  // A part drawing: a line, the attribute definitions "PARTNO" (default "P-0") and "NOTE"
  // (default "-"), and the constant "MAT".
  std::string writePart(const std::string& file) {
    // The part is built in a database of its own and reaches the test's drawing through the
    // written file alone. The inner scope closes its model space before the write.
    KvDbDatabase side(true);
    {
      KvDbObjectPointer<KvDbBlockTableRecord> ms(side.modelSpaceId(), KvDb::kForWrite);
      auto* line = new KvDbLine({0, 0, 0}, {4, 0, 0});
      EXPECT_EQ(ms->appendKvDbEntity(line), Kv::eOk);
      line->close();
      // The third column marks a constant definition. A constant gives the placed reference no
      // attribute, which is why MAT is absent from the expected lists even where the client hands
      // a value for it.
      const char* const defs[][3] = {{"PARTNO", "P-0", ""}, {"NOTE", "-", ""}, {"MAT", "steel", "c"}};
      double y = 1;
      for (const auto& d : defs) {
        auto* def = new KvDbAttributeDefinition;
        def->setTag(d[0]);
        def->setTextString(d[1]);
        def->setPosition({0, y, 0});
        def->setHeight(0.5);
        if (*d[2]) def->setAttributeFlags(2);
        EXPECT_EQ(ms->appendKvDbEntity(def), Kv::eOk);
        def->close();
        y += 1;
      }
    }
    std::string error;
    // The native format is written whatever the extension, so the parts named .dxf differ from the
    // .dwg ones in name, not in how they are made.
    EXPECT_TRUE(kvedWriteDrawing(&side, dir + file, KvDb::kNativeFormat, &error)) << error;
    return dir + file;
  }
  // A block of the drawing with a line and no attribute definitions.
  void defineBlock(const char* name) {
    // Having no attribute definitions, a reference to this block must come out with an empty
    // attribute list, although the descriptor carries values.
    KvDbObjectPointer<KvDbBlockTable> blocks(db->blockTableId(), KvDb::kForWrite);
    auto* rec = new KvDbBlockTableRecord;
    rec->setName(name);
    ASSERT_EQ(blocks->add(rec), Kv::eOk);
    auto* line = new KvDbLine({0, 0, 0}, {1, 1, 0});
    ASSERT_EQ(rec->appendKvDbEntity(line), Kv::eOk);
    line->close();
    rec->close();
  }
  bool hasBlock(const char* name) {
    KvDbObjectPointer<KvDbBlockTable> blocks(db->blockTableId(), KvDb::kForRead);
    KvDbObjectId id;
    return blocks && blocks->getAt(name, id) == Kv::eOk && !id.isNull();
  }
  // A failed ASSERT leaves this helper alone. The test goes on, with the failure recorded.
  static void setShort(const char* name, int16_t value) {
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.i16 = value;
    ASSERT_EQ(kvedSetVar(name, &rb), RTNORM);
  }
  // A descriptor of the definition, with a locator at the point and scale when wanted, and the
  // attribute values.
  KvNvCOMPtr<KvNvPDMComponentDescriptor> describe(const std::string& file, const std::string& block, int embedded,
                                                 const KvNvPDMVector* at = nullptr, double scale = 1,
                                                 std::vector<std::pair<const char*, const char*>> values = {}) {
    // Without a point no locator is set and the scale argument has no effect. The reference then
    // goes to the origin at scale 1.
    auto d = hold(manager->newDescriptor());
    auto definition = hold(new KvNvPDMCompDefDescriptor(file, block, embedded));
    EXPECT_TRUE(d->setCompDefDescriptor(definition.get()));
    if (at) {
      auto locator = hold(app->newLocator(*at, scale));
      EXPECT_TRUE(d->setLocator(locator.get()));
    }
    auto set = hold(app->newDataSet());
    // The callers pass string literals, so the pointers stored in the values stay valid for as
    // long as the descriptor is used.
    for (const auto& [tag, text] : values) {
      KvNvPDMValue v{};
      v.type = kKvNvPDMString;
      v.value.str = const_cast<char*>(text);
      set->set(tag, v);
    }
    // This goes into every descriptor made here, so NOTE keeps its default "-" in the expected
    // lists, never 7.
    KvNvPDMValue number{};
    number.type = kKvNvPDMLong;
    number.value.i32 = 7;
    set->set("NOTE", number);  // not a text: never written
    EXPECT_TRUE(d->setAttributes(set.get()));
    return d;
  }
  // Reads the reference back from the database. For a null or unopenable id the result stays
  // empty, so the comparison of the block name fails rather than the helper crashing.
  static Placed placed(const KvDbObjectId& id) {
    Placed p;
    KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForRead);
    if (!ref) return p;
    p.block = ref->blockName();
    p.position = ref->position();
    p.scale = ref->scaleFactors().x;
    KvDbObjectPointer<KvDbBlockTableRecord> owner(ref->ownerId(), KvDb::kForRead);
    if (owner) p.space = owner->getName();
    std::unique_ptr<KvDbObjectIterator> it(ref->attributeIterator());
    for (it->start(); !it->done(); it->step()) {
      KvDbObjectPointer<KvDbAttribute> a(it->objectId(), KvDb::kForRead);
      if (a) p.attributes.emplace_back(a->tag(), a->textString());
    }
    return p;
  }
  // A null component gives a null id, as does one of another class, and placed() turns that into
  // an empty result.
  static KvDbObjectId referenceOf(KvNvPDMComponent* c) {
    auto* impl = dynamic_cast<KvNvPDMComponentImpl*>(c);
    return impl ? impl->reference() : KvDbObjectId();
  }
  // The block references of model and paper space that are not erased.
  int liveReferences() {
    // Taken before and after a drag, the number shows whether a cancelled placement left its
    // reference behind.
    int n = 0;
    for (const char* space : {"*Model_Space", "*Paper_Space"}) {
      KvDbObjectPointer<KvDbBlockTable> blocks(db->blockTableId(), KvDb::kForRead);
      KvDbObjectId id;
      blocks->getAt(space, id);
      KvDbObjectPointer<KvDbBlockTableRecord> rec(id, KvDb::kForRead);
      KvDbBlockTableRecordIterator* raw = nullptr;
      if (!rec || rec->newIterator(raw) != Kv::eOk) continue;
      std::unique_ptr<KvDbBlockTableRecordIterator> it(raw);
      for (; !it->done(); it->step()) {
        KvDbBlockReference* r = nullptr;
        // Asking for a block reference fails on a line or a viewport, so other entities are passed
        // over. The reference is closed at once and does not stay open for reading.
        if (it->getEntity(r, KvDb::kForRead) == Kv::eOk && r) {
          ++n;
          r->close();
        }
      }
    }
    return n;
  }

  std::unique_ptr<korvtest::PrivateConfigDir> config;
  KvNvPDMApplicationImpl* app = nullptr;
  Sink sink;
  KvDbDatabase* db = nullptr;
  KvNvCOMPtr<KvNvPDMDrawing> drawing;
  KvNvCOMPtr<KvNvPDMComponentMgr> manager;
  std::string dir;
};

using Attributes = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST_F(PdmComponents, DefinitionsLoadedOrAttachedPlacedWithTheirAttributes) {
  // The names "missing", "none.dwg" and "gone.dxf" used in the table are deliberately not written,
  // so those rows run without a file.
  writePart("part.dwg");
  writePart("bolt.dwg");
  writePart("nut.dwg");
  writePart("odd.dwg");
  writePart("frame.dxf");
  writePart("rail.dxf");
  {
    // Group code 10 is followed by text where a coordinate is due, so the file exists but reading
    // it fails. The scope closes the stream, which puts the text on disk before the attach.
    std::ofstream junk(dir + "junk.dxf");
    junk << "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n";
  }
  defineBlock("PRESENT");
  korvtest::addLayoutViewport(2, {50, 50, 0}, 40, 30, true, false);  // CVPORT 2 in the layout
  const KvNvPDMVector at{10, 5, 0};
  // A null placedBlock marks a row that must fail. The loop then checks the cancel event and
  // leaves the row's space and attributes unread.
  struct Case {
    const char* what;
    const char* file;  // relative to the test's folder
    const char* block;
    int embedded;
    bool locator;
    bool context;
    int16_t tilemode, cvport;
    // Expected: the reference's block and space, its attributes; none for a failure.
    const char* placedBlock;
    const char* space;
    Attributes attributes;
  };
  // Values reach the attributes when a context is passed and the block is embedded. "loaded with a
  // context" has both and gets "A-17"; "renamed" has no context and "external" is not embedded, so
  // both keep "P-0".
  const Attributes defaults = {{"PARTNO", "P-0"}, {"NOTE", "-"}};
  const Attributes given = {{"PARTNO", "A-17"}, {"NOTE", "-"}};
  const Case cases[] = {
      // The file read with ".dwg" added; the block keeps the file's name (case does not matter).
      {"loaded", "part", "PART", 1, false, false, 1, 2, "part", "*Model_Space", defaults},
      {"loaded with a context", "nut", "nut", 1, true, true, 1, 2, "nut", "*Model_Space", given},
      {"present, no file read", "missing", "PRESENT", 1, true, true, 1, 2, "PRESENT", "*Model_Space", {}},
      {"renamed", "bolt.dwg", "M8-BOLT", 1, true, false, 1, 2, "M8-BOLT", "*Model_Space", defaults},
      {"invalid wanted name", "odd.dwg", "BAD<NAME", 1, false, true, 1, 2, nullptr, nullptr, {}},
      {"missing file", "none.dwg", "NONE", 1, false, true, 1, 2, nullptr, nullptr, {}},
      {"paper space", "part", "PART", 1, false, false, 0, 1, "part", "*Paper_Space", defaults},
      {"paper layout, model viewport", "part", "PART", 1, false, false, 0, 2, "part", "*Model_Space", defaults},
      // An external reference: the file's name is the block's without a name; no values.
      {"external", "frame.dxf", "", 0, true, true, 1, 2, "frame", "*Model_Space", defaults},
      {"external named", "rail.dxf", "RAIL-2", 0, false, false, 1, 2, "RAIL-2", "*Model_Space", defaults},
      {"external missing", "gone.dxf", "", 0, false, false, 1, 2, nullptr, nullptr, {}},
      // Read after the attach began: its abort is not told the client a second time.
      {"external unreadable", "junk.dxf", "", 0, false, true, 1, 2, nullptr, nullptr, {}},
  };
  // The rows share one drawing and their order matters: "part" is loaded by the first row, so the
  // later paper space rows find the block already there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setShort("TILEMODE", c.tilemode);
    // CVPORT is set just for the rows in the layout. With TILEMODE 0, viewport 1 is the paper
    // itself and gives *Paper_Space, while viewport 2 looks into the model and gives *Model_Space.
    if (c.tilemode == 0) setShort("CVPORT", c.cvport);
    sink.events.clear();
    // "wood" is offered for the constant MAT and must not turn up in the result.
    auto d = describe(dir + c.file, c.block, c.embedded, c.locator ? &at : nullptr, c.locator ? 2 : 1,
                      {{"PARTNO", "A-17"}, {"MAT", "wood"}});
    auto context = hold(c.context ? manager->newContext() : nullptr);
    auto component = hold(manager->createComponent(d.get(), context.get()));
    // Back to the model tab before any check, so that a failing row, which continues early, leaves
    // the next one the same start.
    setShort("TILEMODE", 1);
    if (!c.placedBlock) {
      EXPECT_FALSE(component);
      EXPECT_EQ(sink.events, Events{"insertCancelled"});
      continue;
    }
    ASSERT_TRUE(component);
    EXPECT_EQ(sink.events, Events{"endInsert"});
    const Placed p = placed(referenceOf(component.get()));
    EXPECT_EQ(p.block, c.placedBlock);
    EXPECT_EQ(p.space, c.space);
    // With a locator the reference takes its point and scale, (10,5,0) and 2. Without one it sits
    // at the origin with scale 1.
    EXPECT_TRUE(p.position.isEqualTo(c.locator ? KvGePoint3d(10, 5, 0) : KvGePoint3d(0, 0, 0)))
        << p.position.x << "," << p.position.y;
    EXPECT_DOUBLE_EQ(p.scale, c.locator ? 2 : 1);
    EXPECT_EQ(p.attributes, c.attributes);
  }
  // The refused name leaves the loaded block under the file's name.
  EXPECT_TRUE(hasBlock("odd"));
  // The wanted name replaces the file's name: after "M8-BOLT" was placed, no second block called
  // "bolt" remains.
  EXPECT_FALSE(hasBlock("bolt"));
}

TEST_F(PdmComponents, RefusedRequestsAndTheDescriptorsSpace) {
  // No descriptor: not supported; no definition: internal; neither tells the client.
  EXPECT_FALSE(hold(manager->createComponent(nullptr, nullptr)));
  EXPECT_EQ(app->lastError(), kKvNvPDMNotSupported);
  // This descriptor is not null but names no definition, so it passes the first check and is
  // refused by the next one with a different error.
  NoDefinition none;
  EXPECT_FALSE(hold(manager->createComponent(&none, nullptr)));
  EXPECT_EQ(app->lastError(), kKvNvPDMInternalError);
  EXPECT_TRUE(sink.events.empty());

  // A descriptor naming the paper layout: the reference goes there, model space is current again.
  writePart("part.dwg");
  auto spaces = hold(drawing->spaces());
  KvNvCOMPtr<KvNvPDMSpace> layout;
  // The layout is picked as the first space not called "Model", so the test does not depend on the
  // paper layout's name. The loop stops once it is found.
  for (int32_t i = 0; i < spaces->count() && !layout; ++i) {
    auto s = hold(spaces->item(i));
    if (s->name() != "Model") layout = std::move(s);
  }
  ASSERT_TRUE(layout);
  auto d = describe(dir + "part", "part", 1);
  ASSERT_TRUE(d->setSpace(layout.get()));
  auto component = hold(manager->createComponent(d.get(), nullptr));
  ASSERT_TRUE(component);
  EXPECT_EQ(placed(referenceOf(component.get())).space, "*Paper_Space");
  auto now = hold(drawing->currentSpace());
  ASSERT_TRUE(now);
  EXPECT_EQ(now->name(), "Model");
  EXPECT_EQ(sink.events, Events{"endInsert"});
}

TEST_F(PdmComponents, DraggedIntoPlaceEndedByPickEnterOrCancel) {
  writePart("part.dwg");
  const KvNvPDMVector at{10, 5, 0};
  struct Case {
    const char* what;
    std::vector<std::vector<double>> moves;
    const char* end;  // "pick", "enter", "cancel"
    bool placed;
    KvGePoint3d where;
  };
  // The start is (10,5,0). A pick decides the place, so the first row ends at (7,8,0) and not at
  // the last sample (6,2,0). Enter goes back to the start and drops the sample (3,4,0).
  const Case cases[] = {
      {"pick after samples", {{3, 4, 0}, {3, 4, 0}, {6, 2, 0}}, "pick", true, KvGePoint3d(7, 8, 0)},
      {"enter keeps the start", {{3, 4, 0}}, "enter", true, KvGePoint3d(10, 5, 0)},
      {"cancel", {{3, 4, 0}}, "cancel", false, KvGePoint3d()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink.events.clear();
    // Emptied for each row, so the vectors checked after the call were drawn by this drag.
    kvedGraphicsLogClearVectors();
    // Counted anew in each row, because the rows before it leave their placed references in the
    // drawing.
    const int before = liveReferences();
    // The whole input is queued ahead, since the drag runs inside createComponent and takes its
    // moves and its end from the queue.
    for (const auto& m : c.moves) kvedInputQueueMove(m.data());
    const std::string end = c.end;
    if (end == "pick") {
      const double pick[3] = {7, 8, 0};
      kvedInputQueuePoint(pick);
    } else if (end == "enter") {
      kvedInputQueueEnter();
    } else {
      kvedInputQueueCancel();
    }
    auto d = describe(dir + "part", "part", 1, &at, 2, {{"PARTNO", "D-1"}});
    auto context = hold(manager->newContext());
    context->drag = 1;
    auto component = hold(manager->createComponent(d.get(), context.get()));
    // Nothing may be left over: a remaining entry would be read by the next row's drag.
    EXPECT_EQ(kvedInputQueuedCount(), 0);
    // The reference was drawn at each new sample (a repeated one is no change).
    EXPECT_FALSE(kvedGraphicsLog().vectors.empty());
    if (!c.placed) {
      EXPECT_FALSE(component);
      EXPECT_EQ(sink.events, Events{"insertCancelled"});
      EXPECT_EQ(liveReferences(), before);  // the first reference was erased
      continue;
    }
    ASSERT_TRUE(component);
    EXPECT_EQ(sink.events, Events{"endInsert"});
    EXPECT_EQ(liveReferences(), before + 1);
    const Placed p = placed(referenceOf(component.get()));
    EXPECT_TRUE(p.position.isEqualTo(c.where)) << p.position.x << "," << p.position.y;
    // Dragging moves the reference and nothing else: the locator's scale and the client's value
    // are still there.
    EXPECT_DOUBLE_EQ(p.scale, 2);
    EXPECT_EQ(p.attributes, (Attributes{{"PARTNO", "D-1"}, {"NOTE", "-"}}));
  }
  // The block's attribute definitions are back after every drag.
  auto defs = hold(manager->getCompDefs());
  KvDbObjectId block;
  hold(defs->item(MvString("part")))->blockId(block);
  // The last row was the cancelled one, so this also shows that the definitions come back when a
  // drag is given up.
  KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForRead);
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rec->hasAttributeDefinitions());
}

TEST_F(PdmComponents, TheJigSamplesOnlyMovesOfTheCursor) {
  writePart("part.dwg");
  auto d = describe(dir + "part", "part", 1);
  // Placed just to bring the block into the drawing; its id is then read through the component's
  // definition.
  auto component = hold(manager->createComponent(d.get(), nullptr));
  ASSERT_TRUE(component);
  KvDbObjectId block;
  hold(component->getCompDef())->blockId(block);
  KvNvPDMInserter jig(block);
  auto reference = std::make_unique<KvDbBlockReference>();
  ASSERT_EQ(reference->setBlockTableRecord(block), Kv::eOk);
  // The jig takes over the reference by move, so from here on it is reached through
  // jig.reference().
  jig.setReference(std::move(reference));
  const double a[3] = {1, 1, 0}, b[3] = {2, 3, 0};
  // The moves a, a, b and the pick at b make two samples: the first a and the first b change the
  // position, the second a and the pick do not.
  kvedInputQueueMove(a);
  kvedInputQueueMove(a);
  kvedInputQueueMove(b);
  kvedInputQueuePoint(b);
  EXPECT_EQ(jig.drag(), KvEdJig::kAccepted);
  EXPECT_EQ(jig.samplesTaken(), 2);  // the repeated sample and the pick at the cursor: no change
  EXPECT_TRUE(jig.reference()->position().isEqualTo(KvGePoint3d(2, 3, 0)));
  EXPECT_EQ(jig.specialCursorType(), 0);
  EXPECT_EQ(jig.userInputControls(), 138);
  KvGePoint3d outside;
  // Asked for a point with no drag running and nothing queued, the jig answers that there is none.
  EXPECT_EQ(jig.acquirePoint(outside), KvEdJig::kNotAPoint);
  // Typed text that is no point ends the drag.
  kvedInputQueueString("left");
  EXPECT_EQ(jig.drag(), KvEdJig::kNotAPoint);
}

TEST_F(PdmComponents, APlacedComponentDescribesItselfAndRefusesChanges) {
  writePart("part.dwg");
  const KvNvPDMVector at{4, 2, 0};
  auto d = describe(dir + "part", "part", 1, &at, 3, {{"PARTNO", "Q-9"}});
  // The context is what lets "Q-9" be written. Without it the attribute would keep "P-0" and the
  // checks on the value below would fail.
  auto context = hold(manager->newContext());
  auto component = hold(manager->createComponent(d.get(), context.get()));
  ASSERT_TRUE(component);
  KvNvPDMVector t{};
  ASSERT_TRUE(component->translation(t));
  EXPECT_DOUBLE_EQ(t.x, 4);
  EXPECT_DOUBLE_EQ(t.y, 2);
  auto definition = hold(component->getCompDef());
  auto definitionDescriptor = hold(definition->getDescriptor());
  EXPECT_EQ(definitionDescriptor->blockName, "part");

  // This descriptor was not filled by the client: its locator, definition, space and values come
  // from the placed reference.
  auto described = hold(component->descriptor());
  auto locator = hold(described->locator());
  EXPECT_DOUBLE_EQ(locator->scale(), 3);
  EXPECT_EQ(hold(described->compDefDescriptor())->blockName, "part");
  EXPECT_EQ(hold(described->space())->name(), "Model");
  auto values = hold(described->getAttributes());
  KvNvPDMValue v{};
  ASSERT_TRUE(values->get("PARTNO", v));
  EXPECT_STREQ(v.value.str, "Q-9");
  // Read once: the descriptor keeps what it read.
  EXPECT_EQ(hold(described->getAttributes()).get(), values.get());
  // The setters refuse even the descriptor's own locator, so the refusal is about the component
  // being placed, not about the argument.
  EXPECT_FALSE(described->setLocator(locator.get()));
  EXPECT_FALSE(described->setSpace(nullptr));
  EXPECT_FALSE(described->setCompDefDescriptor(nullptr));

  // An unplaced descriptor's values are a copy; the drawing is not changed.
  auto fresh = hold(manager->newDescriptor());
  auto set = hold(app->newDataSet());
  KvNvPDMValue text{};
  text.type = kKvNvPDMString;
  text.value.str = const_cast<char*>("Z");
  set->set("PARTNO", text);
  ASSERT_TRUE(fresh->setAttributes(set.get()));
  // Emptying the client's set afterwards must not reach the descriptor: "Z" is still found, which
  // proves that setAttributes copied the values.
  set->removeAll();
  auto copy = hold(fresh->getAttributes());
  ASSERT_TRUE(copy->get("PARTNO", v));
  EXPECT_STREQ(v.value.str, "Z");
  EXPECT_EQ(placed(referenceOf(component.get())).attributes, (Attributes{{"PARTNO", "Q-9"}, {"NOTE", "-"}}));
  // A null set is refused with an error and is no way to clear the values.
  EXPECT_FALSE(fresh->setAttributes(nullptr));
  EXPECT_EQ(app->lastError(), kKvNvPDMInvalidArguments);
  // A new context: no drag, values written, the client names the file.
  EXPECT_EQ(context->drag, 0);
  EXPECT_EQ(context->skipAttributes, 0);
  EXPECT_EQ(context->hostDialog, 1);
  // Its skip-attributes byte keeps the values out.
  context->skipAttributes = 1;
  // The descriptor is the one used before and still carries "Q-9", so the default "P-0" on the new
  // reference comes from the context's byte alone.
  auto skipped = hold(manager->createComponent(d.get(), context.get()));
  ASSERT_TRUE(skipped);
  EXPECT_EQ(placed(referenceOf(skipped.get())).attributes, (Attributes{{"PARTNO", "P-0"}, {"NOTE", "-"}}));
}

TEST_F(PdmComponents, PartStatesGoToTheViewModule) {
  int32_t parts = 5;
  void* handed = &parts;
  EXPECT_FALSE(manager->modifyPartStates(&handed, 2));  // no view module: the call answers 0
  EXPECT_FALSE(manager->modifyPartStates(nullptr, 2));
  korvtest::SiblingModules modules;
  // The module is loaded after the two failed calls, and the bindings are forgotten next, so that
  // the following call looks the module up again.
  modules.load("m3vkncmd", KORV_TEST_PDM_VIEW_MODULE);
  korvtest::SiblingModules::forgetBindings();  // the failed look-up is not kept
  // The arguments equal those of the first refused call, so the changed answer comes from the view
  // module being there.
  EXPECT_TRUE(manager->modifyPartStates(&handed, 2));
}
