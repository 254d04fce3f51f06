// The entity filters of the exclude-entities snap filter: their objects in drawing files, the
// drawing's dictionary with the default filters, the exclusion query over a table of entities
// (model space, nested block references, polyline segments, exempt classes) and the effective
// properties it reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/config_schema.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/blocks/blocks_services.h"
#include "korvm/input/point_filters.h"
#include "korvm/input/snap_settings_dict.h"
#include "kvme/kvme_modules.h"
#include "kvme/kvme_services.h"
#include "mavren/cfg/mvl_cfg.h"
#include "tests/support/module_fixture.h"

namespace {

// Runs the entity filters against a working drawing with the exclude-entities mode switched on.
// SetUp registers the configuration and the classes, starts the module fixture and activates the
// mode; a command then has to ask for a point before the drawing has a filter list, so the tests
// run one before they use KvNvSnapFilterList::current() or the settings dictionary. From there
// they go two ways: through the stored filter objects, written and read as DXF text or DWG
// streams, and through the list's exclusion query, asked directly or by way of a real point pick.
class SnapFilters : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    // Configuration and classes come before the base SetUp, which starts the modules. A failed
    // assertion here skips the test body, but TearDown still runs.
    ASSERT_EQ(mvl_cfgapp_reg("mvl", mvl_cfg_schema), 1);
    ASSERT_TRUE(initKvMeClasses("korvm.kvx"));
    ModuleComponentsTest::SetUp();
    exclude = mvl_snap_lookup<KvNvExcludeEntitiesMode>(KVNV_EXCLUDE_ENTITIES_SERVICE);
    ASSERT_NE(exclude, nullptr);
    exclude->activate();
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the modules go first, then the classes and the
    // configuration they were started with.
    ModuleComponentsTest::TearDown();
    removeKvMeClasses("korvm.kvx");
    mvl_cfgapp_term("mvl");
  }
  KvDbDatabase* db() { return doc->database(); }
  // The KNVSNAPSETTINGS dictionary's entries of the working drawing (name, class).
  std::vector<std::string> entries(KvDbDatabase* in = nullptr) {
    std::vector<std::string> out;
    KvDbDictionary* nod = nullptr;
    // A missing dictionary gives an empty list just as an empty one does, so callers can only tell
    // that no filters are stored.
    if (kvdbOpenObject(nod, (in ? in : db())->namedObjectsDictionaryId(), KvDb::kForRead) != Kv::eOk) return out;
    KvDbDictionary* dict = nullptr;
    if (nod->getAt("KNVSNAPSETTINGS", dict, KvDb::kForRead) == Kv::eOk) {
      for (const auto& [name, id] : dict->entries()) {
        // An entry that cannot be opened is passed over, so the size of the result counts readable
        // objects.
        KvDbObjectPointer<KvDbObject> obj(id, KvDb::kForRead);
        if (obj) out.push_back(name + ":" + obj->isA()->name());
      }
      dict->close();
    }
    nod->close();
    return out;
  }
  // A command: its first point request loads the drawing's filters.
  void command() { kvedRunInputLine("LINE 0,0 1,1 ", false); }
  KvNvExcludeEntitiesMode* exclude = nullptr;
};

// Makes a layer (colour, linetype) unless it exists.
void layer(const char* name, int16_t color = 7) {
  KvDbObjectPointer<KvDbLayerTable> layers(kvdbWorkingDatabase()->layerTableId(), KvDb::kForWrite);
  // A failed assertion returns from this helper only; the calling test carries on.
  ASSERT_TRUE(layers);
  auto* rec = new KvDbLayerTableRecord;
  rec->setName(name);
  rec->setColorIndex(color);
  layers->add(rec);
  rec->close();
}

int64_t line(const char* layerName, const char* linetype = "BYLAYER", int16_t color = 256) {
  double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  // Pairs of group code and value, closed by the 0. The defaults leave linetype and colour to the
  // layer.
  KvRbChain list(kvutBuildList(RTDXF0, "LINE", 8, layerName, 6, linetype, 62, color, 10, a, 11, b, 0));
  kds_name n;
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(kvdbEntMakeX(list.get(), n), RTNORM);
  // The first half of the entity name is the old-style id that KvDbObjectId::fromOldId() turns
  // back into an object id.
  return n[0];
}

TEST_F(SnapFilters, TheFirstRequestCreatesTheDictionaryWithTheDefaultFilters) {
  EXPECT_TRUE(entries().empty());
  // At the command line nothing is loaded; a command's first point request does it.
  kvedRunInputLine("LINE 0,0 1,1 ", false);
  const std::vector<std::string> want = {
      "DIMENSION:KvKnvFilterDat", "FEA:KvKnvFilterDat", "HATCH (1):KvKnvFilterDat",
      "HATCH (2):KvKnvFilterDat", "SIMPLE WELD:KvKnvFilterDat", "SYMBOLS:KvKnvFilterDat",
  };
  std::vector<std::string> got = entries();
  // Sorted so that the comparison does not depend on the order in which the dictionary lists its
  // entries.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  KvNvSnapFilterList* list = KvNvSnapFilterList::current();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->filters().size(), 6u);
  // The stored name is SIMPLE WELD; the lower-case lookup shows that find() ignores case as add()
  // and remove() do.
  const KvNvSnapFilter* weld = list->find("simple weld");
  ASSERT_NE(weld, nullptr);
  EXPECT_FALSE(weld->mIsActive);
  EXPECT_EQ(weld->mColor, "2");
  EXPECT_EQ(list->find("HATCH (2)")->mContainer, "INSERT,STDPART2D");
  // Names are unique regardless of case; blank patterns are stored as "*".
  KvNvSnapFilter f;
  f.mName = "hatch (1)";
  // 2 is the answer for a name already taken, here by HATCH (1). The same filter object is then
  // renamed and added with success.
  EXPECT_EQ(list->add(f, true), 2);
  f.mName = "Mine";
  f.setLayer(" \t");
  EXPECT_EQ(f.mLayer, "*");
  EXPECT_EQ(list->add(f, true), 0);
  // The drawing's dictionary follows the list: six defaults and Mine make 7, and removing it
  // brings back 6. The second removal finds no such name and answers 3.
  EXPECT_EQ(entries().size(), 7u);
  EXPECT_EQ(list->remove("MINE", true), 0);
  EXPECT_EQ(list->remove("MINE", true), 3);
  EXPECT_EQ(entries().size(), 6u);

  // A template's filters replace the drawing's; a template without the dictionary is only
  // read (2) and an import from it takes nothing.
  KvDbDatabase templ;
  KvNvSnapSettingsDict foreign(&templ);
  FilterEntryIdMap map;
  EXPECT_EQ(foreign.collectEntriesOfClass(KvKnvFilterDat::desc(), map), 2);
  EXPECT_TRUE(map.empty());
  // Looking into the template must not create the dictionary there, unlike the first point request
  // in the working drawing.
  EXPECT_TRUE(entries(&templ).empty());
  EXPECT_EQ(list->importFromDatabase(&templ), 4);
}

TEST_F(SnapFilters, FilterObjectsRoundTripThroughDrawingFilesAndOlderFormats) {
  command();
  KvNvSnapSettingsDict* dict = KvNvSnapSettingsDict::current();
  ASSERT_NE(dict, nullptr);
  KvDbObjectId id;
  // The empty layer is deliberate: the stored object keeps it as it is, whereas setLayer() on a
  // list filter turns a blank into "*". The check after reading back relies on this.
  auto* obj = new KvKnvFilterDat("CIRCLE", "", "DASHED", "1,2", "INSERT", false);
  ASSERT_EQ(dict->setAt("ROUND", obj, id), 0);
  obj->close();
  std::string text, error;
  ASSERT_TRUE(kvdxfWriteText(db(), text, error)) << error;
  EXPECT_NE(text.find("KVKNVFILTERDAT\n  2\nKvKnvFilterDat"), std::string::npos) << "the CLASS entry";
  std::unique_ptr<KvDbDatabase> back = kvdxfReadText(text, error);
  ASSERT_NE(back, nullptr) << error;
  KvNvSnapSettingsDict reread(back.get());
  FilterEntryIdMap map;
  // 0 means the dictionary was found, against 2 for the template without one in the test above.
  // The map holds the six defaults and ROUND.
  ASSERT_EQ(reread.collectEntriesOfClass(KvKnvFilterDat::desc(), map), 0);
  ASSERT_EQ(map.size(), 7u);
  {
    // The inner scope lets go of the object before the saves that follow.
    KvDbObjectPointer<KvDbObject> o(map["ROUND"], KvDb::kForRead);
    const KvKnvFilterDat* dat = KvKnvFilterDat::cast(o.get());
    ASSERT_NE(dat, nullptr);
    EXPECT_EQ(dat->objectType(), "CIRCLE");
    EXPECT_EQ(dat->layer(), "");
    EXPECT_EQ(dat->linetype(), "DASHED");
    EXPECT_EQ(dat->color(), "1,2");
    EXPECT_EQ(dat->container(), "INSERT");
    EXPECT_FALSE(dat->active());
  }

  // Saves for releases 21 and older leave them out, unless the downgrade save is of kind 1 or 2.
  const std::string dir = std::filesystem::temp_directory_path() / ("snapfilters" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Saves the working drawing for one release and tells whether a filter object is in the file.
  // The leading 0 group matters: it matches the start of an object record, not the name inside a
  // CLASS entry.
  auto saved = [&](int version) {
    const std::string path = dir + "/old.dxf";
    std::string err;
    EXPECT_TRUE(kvdxfWriteFileForVersion(db(), path, version, err)) << err;
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str().find("  0\nKVKNVFILTERDAT\n") != std::string::npos;
  };
  EXPECT_FALSE(saved(21));
  EXPECT_FALSE(saved(19));
  EXPECT_TRUE(saved(23));
  KvMeDoc* me = KvMeService::service()->currentDoc();
  ASSERT_NE(me, nullptr);
  // Release 21 left the objects out a moment ago; the save kind is the only thing changed, so it
  // alone must bring them back. It is set to 0 again afterwards.
  me->setDowngradeSaveVer(2);
  EXPECT_TRUE(saved(21));
  me->setDowngradeSaveVer(0);
  EXPECT_EQ(entries().size(), 7u) << "the drawing itself keeps them";
  std::filesystem::remove_all(dir);
}

// Through a DWG filer the object's fields come back as they went; a stream of an older version
// reads, one of a newer version (16) is refused with 301 and leaves the fields as they were,
// one cut short answers the filer's error.
TEST_F(SnapFilters, FilterObjectsThroughADwgFiler) {
  const KvKnvFilterDat source("CIRCLE", "L*", "DASHED", "1,2", "INSERT", false);
  KvDbMemoryDwgFiler written(db());
  ASSERT_EQ(source.dwgOutFields(&written), Kv::eOk);
  KvKnvFilterDat back;
  // A second filer over the written bytes starts reading at their beginning.
  KvDbMemoryDwgFiler reread(db(), written.bytes());
  ASSERT_EQ(back.dwgInFields(&reread), Kv::eOk);
  EXPECT_EQ(std::vector<std::string>({back.objectType(), back.layer(), back.linetype(), back.color(), back.container()}),
            std::vector<std::string>({"CIRCLE", "L*", "DASHED", "1,2", "INSERT"}));
  EXPECT_FALSE(back.active());

  // A stream as a filter object of that version writes it, without its last field when cut.
  auto stream = [&](int16_t version, bool cut) {
    KvDbMemoryDwgFiler f(db());
    // The base object's data goes first, then the version and the five texts in the order type,
    // layer, linetype, colour, container. The active flag comes last, which is why leaving it out
    // makes a stream that ends too early.
    KvDbObject().dwgOutFields(&f);
    f.writeInt16(version);
    for (const char* text : {"LINE", "0", "", "", ""}) f.writeString(text);
    if (!cut) f.writeBool(true);
    return f.bytes();
  };
  // The expected fields show how far each read got. Version 16 is turned down before any field is
  // touched, so KEPT stays; the cut stream has already delivered LINE when it runs out, so the
  // type changes and the flag does not.
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
    Kv::ErrorStatus status;
    const char* objectType;  // what the object then holds
    bool active;
  } cases[] = {
      {"version 15", stream(15, false), Kv::eOk, "LINE", true},
      {"version 14", stream(14, false), Kv::eOk, "LINE", true},
      {"version 16", stream(16, false), Kv::eMakeMeProxy, "KEPT", false},
      {"cut short", stream(15, true), Kv::eEndOfFile, "LINE", false},
  };
  for (const auto& c : cases) {
    // Starts with values that differ from the streams' LINE and true, so a field that was read can
    // be told from one left alone.
    KvKnvFilterDat target("KEPT", "", "", "", "", false);
    KvDbMemoryDwgFiler in(db(), c.bytes);
    EXPECT_EQ(target.dwgInFields(&in), c.status) << c.what;
    EXPECT_EQ(target.objectType(), c.objectType) << c.what;
    EXPECT_EQ(target.active(), c.active) << c.what;
  }
}

TEST_F(SnapFilters, MalformedFilterObjectsAreKeptAsUnknownObjects) {
  command();
  std::string text, error;
  ASSERT_TRUE(kvdxfWriteText(db(), text, error)) << error;
  // How each filter object's data begins: the subclass marker, then the version. The cases swap
  // exactly this piece and leave the rest of the object in place.
  const std::string good = "100\nKvKnvFilterDat\n 70\n15\n";
  ASSERT_NE(text.find(good), std::string::npos) << text.substr(text.find("100\nKvKnvFilterDat"), 200);
  struct Case {
    const char* what;
    std::string replacement;
  } cases[] = {
      {"no version", "100\nKvKnvFilterDat\n  1\nLINE\n"},
      {"a newer version", "100\nKvKnvFilterDat\n 70\n16\n"},
      {"no subclass", "100\nSomethingElse\n 70\n15\n"},
      {"a text longer than a drawing holds", "100\nKvKnvFilterDat\n 70\n15\n  1\n" + std::string(5000, 'X') + "\n"},
      {"the version as a text group", "100\nKvKnvFilterDat\n  3\n15\n"},
  };
  for (const Case& c : cases) {
    std::string bad = text;
    // Changes all six objects. The search resumes behind the inserted text because the case with
    // the long text itself begins with the piece sought; resuming at the same place would find it
    // again without end.
    for (size_t at = bad.find(good); at != std::string::npos; at = bad.find(good, at + c.replacement.size()))
      bad.replace(at, good.size(), c.replacement);
    std::string err;
    std::unique_ptr<KvDbDatabase> back = kvdxfReadText(bad, err);
    // Bad filter data must not fail the whole file: the drawing loads and its six entries are
    // still there.
    ASSERT_NE(back, nullptr) << c.what << ": " << err;
    std::vector<std::string> got = entries(back.get());
    ASSERT_EQ(got.size(), 6u) << c.what;
    // Refused data leaves an object of no class of ours, kept as it was read.
    for (const std::string& g : got) EXPECT_EQ(g.find(":KvKnvFilterDat"), std::string::npos) << c.what << ": " << g;
    // Written back, the unknown objects keep the file's data.
    std::string again;
    ASSERT_TRUE(kvdxfWriteText(back.get(), again, err)) << err;
    // Forty characters are enough: in the long case they cover the marker, the version, the group
    // code and the first ten X. The other replacements are shorter and are looked for whole.
    EXPECT_NE(again.find(c.replacement.substr(0, 40)), std::string::npos) << c.what;
  }
}

// --- Exclusion -----------------------------------------------------------------------------

TEST_F(SnapFilters, ExclusionFollowsTheChainOfContainersAndTheEffectiveProperties) {
  command();
  layer("8");
  layer("KN_5", 2);
  layer("A", 3);
  // A block B holding a line on "8" and a BYBLOCK line on "0"; a block C holding B on "0".
  KvDbDatabase* d = db();
  // Makes a block record and appends the entities in the order given, adding their ids to the list
  // in that same order. The record joins the table first, which yields the id that block
  // references need.
  auto block = [&](const char* name, std::vector<KvDbEntity*> ents, std::vector<int64_t>& ids) {
    KvDbObjectPointer<KvDbBlockTable> blocks(d->blockTableId(), KvDb::kForWrite);
    auto* rec = new KvDbBlockTableRecord;
    rec->setName(name);
    KvDbObjectId recId;
    EXPECT_EQ(blocks->add(recId, rec), Kv::eOk);
    for (KvDbEntity* e : ents) {
      KvDbObjectId id;
      EXPECT_EQ(rec->appendKvDbEntity(id, e), Kv::eOk);
      e->close();
      ids.push_back(id.asOldId());
    }
    rec->close();
    return recId;
  };
  auto lineOn = [](const char* layerName, const char* linetype, int16_t color) {
    auto* l = new KvDbLine({0, 0, 0}, {1, 0, 0});
    l->setLayer(layerName);
    l->setLinetype(linetype);
    l->setColorIndex(color);
    return l;
  };
  std::vector<int64_t> inB, inC;
  // B has to exist before C, since C holds a reference to it.
  const KvDbObjectId b = block("B", {lineOn("8", "BYLAYER", 256), lineOn("0", "BYBLOCK", 0)}, inB);
  auto* bInC = new KvDbBlockReference({0, 0, 0}, b);
  bInC->setLayer("0");
  bInC->setColorIndex(0);
  const KvDbObjectId c = block("C", {bInC}, inC);
  auto* cRef = new KvDbBlockReference({0, 0, 0}, c);
  cRef->setLayer("A");
  // The explicit 5 here and the 0 on the next reference are what the colour queries below tell
  // apart.
  cRef->setColorIndex(5);
  auto* bRef = new KvDbBlockReference({0, 0, 0}, b);
  bRef->setLayer("A");
  bRef->setColorIndex(0);
  auto addMs = [&](KvDbEntity* e) {
    KvDbObjectPointer<KvDbBlockTableRecord> ms(d->modelSpaceId(), KvDb::kForWrite);
    KvDbObjectId id;
    EXPECT_EQ(ms->appendKvDbEntity(id, e), Kv::eOk);
    e->close();
    return id.asOldId();
  };
  // Picked by position, so this line depends on the order of the entities passed to block() above.
  const int64_t inner = inB[0], zeroLine = inB[1], refB = inC[0];
  const int64_t refC = addMs(cRef);
  const int64_t topB = addMs(bRef);
  const int64_t plain = line("8");
  const int64_t hatchLike = line("KN_FEA-KN_X");

  // A path runs from the outermost reference to the entity itself, as in {refC, refB, inner}.
  auto ids = [](std::vector<int64_t> v) {
    std::vector<KvDbObjectId> out;
    for (int64_t i : v) out.push_back(KvDbObjectId::fromOldId(i));
    return out;
  };
  KvNvSnapFilterList* list = KvNvSnapFilterList::current();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->filters().size(), 6u);
  // The first and third cases share layer 8 and differ only in the container: HATCH (2) asks for
  // INSERT or STDPART2D, so the line in model space stays. In the last case layer 0 counts as A,
  // which none of the default filters catches.
  struct Case {
    const char* what;
    std::vector<int64_t> path;
    bool excluded;
  } cases[] = {
      {"a line on 8 in a reference (HATCH (2))", {topB, inner}, true},
      {"the same line two references deep", {refC, refB, inner}, true},
      {"a line on 8 in model space", {plain}, false},
      {"a line on a FEA layer (object type * matches DRAWING)", {hatchLike}, true},
      {"a line on 0 in a reference on 0 in a reference on A", {refC, refB, zeroLine}, false},
  };
  std::vector<KvRxClass*> none;
  for (const Case& c : cases) EXPECT_EQ(list->excludes(ids(c.path), 0, none), c.excluded) << c.what;

  // The effective properties behind it: layer 0 inherits outward, BYBLOCK resolves.
  KnvB2eEntityProp prop(ids({refC, refB, zeroLine}), 0);
  const char* name = nullptr;
  bool fromSub = false;
  // The line is on 0, so B's reference is asked; that is on 0 as well, so C's reference decides
  // with A.
  ASSERT_EQ(prop.layerName(name, fromSub, 1), 1);
  EXPECT_STREQ(name, "A");
  int16_t color = -1;
  ASSERT_EQ(prop.colorIndex(color, fromSub, 1, 1), 1);
  EXPECT_EQ(color, 5) << "BYBLOCK passes through B's BYBLOCK reference to C's 5";
  ASSERT_EQ(prop.linetypeName(name, fromSub, 1, 1), 1);
  // Copied because the next query writes to the same pointer.
  const std::string resolved = name;
  ASSERT_EQ(prop.linetypeName(name, fromSub, 1, 0), 1);
  // Each combination of flags has its own answer; a repeated query comes from the cache.
  KnvB2eEntityProp top(ids({topB, zeroLine}), 0);
  ASSERT_EQ(top.colorIndex(color, fromSub, 1, 0), 1);
  const int16_t unresolved = color;
  ASSERT_EQ(top.colorIndex(color, fromSub, 1, 1), 1);
  EXPECT_NE(color, unresolved) << "a BYBLOCK colour resolved and not";
  // The first query again, after one with other flags: an answer cached without regard to the
  // flags would give the resolved colour here.
  ASSERT_EQ(top.colorIndex(color, fromSub, 1, 0), 1);
  EXPECT_EQ(color, unresolved);
  (void)resolved;

  // Exempt classes and the switch.
  auto* svc = KvNvExcludeEntitiesImp::instance();
  svc->setExemptClasses({KvDbBlockReference::desc()});
  // The same path was excluded in the table above; exempting the reference's class is enough to
  // keep it.
  EXPECT_FALSE(list->excludes(ids({topB, inner}), 0, {KvDbBlockReference::desc()}));
  std::vector<KvRxClass*> got;
  svc->getExemptClasses(got);
  EXPECT_EQ(got.size(), 1u);
  kvedRunInputLine("LINE 0,0 1,1 ", false);
  // The vector still holds the class from the earlier call, so an empty result also shows that the
  // getter replaces the contents instead of adding to them.
  svc->getExemptClasses(got);
  EXPECT_TRUE(got.empty()) << "gone with the next command";
}

TEST_F(SnapFilters, TheSnapEngineLeavesExcludedEntitiesOut) {
  command();
  layer("KN_FEA-KN_1");
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = 1;  // END
  ASSERT_EQ(kvedSetVar("OSMODE", &rb), RTNORM);
  // With a view 100 high, the pick at (9.8, 0.3) is about 0.36 from the line's end at (10, 0),
  // close enough to snap when nothing prevents it.
  KvEdView v;
  v.height = 100;
  kvedSetView(v);
  double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
  KvRbChain l(kvutBuildList(RTDXF0, "LINE", 8, "KN_FEA-KN_1", 10, a, 11, b, 0));
  kds_name n;
  ASSERT_EQ(kvdbEntMakeX(l.get(), n), RTNORM);
  auto pick = [] {
    const double at[3] = {9.8, 0.3, 0};
    // The point is queued before the request that uses it up. The x that comes back tells the
    // outcome: 9.8 is the raw point, 10 the snapped end.
    kvedInputQueuePoint(at);
    double r[3] = {0, 0, 0};
    EXPECT_EQ(kvedGetPoint(nullptr, "", r), RTNORM);
    return r[0];
  };
  EXPECT_DOUBLE_EQ(pick(), 9.8) << "the FEA filter leaves the line out";
  // The second pick is the control: without it, the 9.8 above could just as well mean that end
  // snapping does not work at all.
  exclude->deactivate();
  EXPECT_DOUBLE_EQ(pick(), 10) << "the filter off: the end snaps";
}

TEST_F(SnapFilters, PolylineSegmentsAreJudgedAsTheirSubEntity) {
  command();
  layer("KN_5", 3);
  auto* pl = new KvDbPolyline;
  // A bulge of 1 is a half circle, as the bulge is the tangent of a quarter of the arc's angle.
  // The next vertex has none, so the open polyline has an arc from 0 to 1 and a straight line from
  // 1 to 2.
  pl->addVertexAt(0, KvGePoint2d(0, 0), 1.0);
  pl->addVertexAt(1, KvGePoint2d(10, 0));
  pl->addVertexAt(2, KvGePoint2d(10, 10));
  pl->setLayer("KN_5");
  // SIMPLE WELD asks for colour 2. The layer has 3, so the match comes from the polyline's own
  // colour.
  pl->setColorIndex(2);
  KvDbBlockTableRecord* ms = nullptr;
  ASSERT_EQ(kvdbOpenObject(ms, db()->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
  KvDbObjectId plId;
  ASSERT_EQ(ms->appendKvDbEntity(plId, pl), Kv::eOk);
  // Polyline and model space are closed before the filters get to read them.
  pl->close();
  ms->close();
  KvNvSnapFilterList* list = KvNvSnapFilterList::current();
  // Works on a copy, and modify() hands it back to the list. The filter is inactive by default, so
  // without mIsActive it would exclude nothing.
  KvNvSnapFilter weld = *list->find("SIMPLE WELD");
  weld.mIsActive = true;
  weld.setContainer("LWPOLYLINE");
  ASSERT_EQ(list->modify(weld, true), 0);
  // Segment 0 is an arc (chain ARC, LWPOLYLINE, DRAWING), segment 1 a line.
  EXPECT_TRUE(list->excludes({plId}, 0, {}));
  // Entity, layer and colour are the same as for segment 0; only the segment's type differs, so
  // that is what decides.
  EXPECT_FALSE(list->excludes({plId}, 1, {}));
  KnvB2eEntityProp prop({plId}, 0);
  KvDbEntity* sub = nullptr;
  ASSERT_EQ(prop.subEntity(sub), 1);
  ASSERT_NE(sub, nullptr);
  EXPECT_STREQ(sub->dxfName(), "ARC");
}

}  // namespace
