// Save-as handling with the main module loaded: the warning before the two oldest formats and
// the object model's save-as mark, the downgrade-save commands, the downgrade-save notification,
// the Save As file-type callback with queued dialog answers, the conversion of mesh inserts and
// knresetdbmod.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/kvdb_save_format.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/lisp/kvlisp.h"
#include "korvm/app/app_object.h"
#include "korvm/app/saveas.h"
#include "korvm/app/settings_service.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/edreactor.h"
#include "kvme/kvme_services.h"
#include "win/kvwin_system.h"

namespace {

class SaveAs : public MainModuleTest {
 protected:
  void SetUp() override {
    MainModuleTest::SetUp();
    load();
    MvlObjEdReactor::destroy();
    kvwinResetDialogs();
    kvedDialogLogClear();
    kvedDialogAnswersClear();
  }
  void TearDown() override {
    kvedDialogAnswersClear();
    MvlObjEdReactor::destroy();
    MainModuleTest::TearDown();
  }
  std::string path(const char* name) { return cfgDir + "/" + name; }
  KvMeDoc* kvme() { return KvMeService::service()->documentOf(doc); }
  bool marked() {
    MvlObjEdReactor* r = MvlObjEdReactor::instance(false);
    return r && (r->flags() & MvlObjEdReactor::kSaveAs);
  }
  int dbmod() { return doc->database()->dbmod(); }
  void change() {
    KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, kOrigin, 11, kOne, RTNONE));
    ASSERT_EQ(kvdbEntMake(line.get()), RTNORM);
  }
  static constexpr double kOrigin[3] = {0, 0, 0};
  static constexpr double kOne[3] = {1, 1, 0};
};

// What a save looked like when it began.
class SaveWatch : public KvEditorReactor {
 public:
  void beginSave(KvDbDatabase* db, const char* name) override {
    KvApDocument* d = kvDocManagerPtr()->document(db);
    KvMeDoc* mine = KvMeService::service()->documentOf(d);
    seen.push_back(std::string(name) + " format " + std::to_string(d ? d->formatForSave() : 0) + " downgrade " +
                   std::to_string(mine ? mine->downgradeSaveVer() : -1));
  }
  std::vector<std::string> seen;
};

class DowngradeWatch : public MvDispReactor {
 public:
  void downgradeSave(KvDbDatabase*) override { ++count; }
  int count = 0;
};

}  // namespace

TEST_F(SaveAs, TheTwoOldestFormatsAskFirstAndMarkTheObjectModel) {
  struct Case {
    int format;
    const char* file;
    int answer;  // 0: none queued
    bool script;
    bool box;
    bool marks;
  } cases[] = {
      {KvDb::kOldestFormat, "a.dxf", IDCANCEL, false, true, false},
      {KvDb::kOlderFormat, "b.dxf", IDOK, false, true, true},
      {KvDb::kOlderFormat, "c.dxf", 0, true, false, true},    // a script runs: no question
      {KvDb::kOlderFormat, "d.sv$", IDOK, false, false, false},  // the host's own temporary save
      {KvDb::k2000Format, "e.dxf", IDOK, false, false, false},
      {KvDb::kNativeFormat, "f.dxf", IDOK, false, false, false},
  };
  for (const Case& c : cases) {
    MvlObjEdReactor::destroy();
    kvwinResetDialogs();
    if (c.answer) kvwinQueueMessageBoxAnswer(c.answer);
    if (c.script) kvedLispWillStart("(save)");
    EXPECT_EQ(kvDocManagerPtr()->saveDocument(doc, path(c.file).c_str(), c.format), RTNORM) << c.file;
    if (c.script) kvedLispEnded(false);
    EXPECT_EQ(kvwinMessageBoxTranscript().find("Save anyway?") != std::string::npos, c.box) << c.file;
    EXPECT_EQ(marked(), c.marks) << c.file;
    // The answer only decides the mark: the file is written all the same.
    EXPECT_TRUE(std::filesystem::exists(path(c.file))) << c.file;
  }
}

TEST_F(SaveAs, DowngradeCommandsSetTheVersionSaveAndClearTheModificationFlag) {
  SaveWatch watch;
  ScopedReactor<KvEditorReactor, KvEditor> scoped(kvedEditor(), &watch);
  struct Case {
    const char* command;
    const char* file;
    std::string seen;
  } cases[] = {
      {"KNSAVEASKORVM6", "m6", path("m6.dxf") + " format 12 downgrade 2"},
      {"KNSAVEASKORV", "plain.dxf", path("plain.dxf") + " format 24 downgrade 3"},
      {"KNSAVEASKORVM2004", "m2004", path("m2004.dxf") + " format 24 downgrade 4"},
  };
  for (const Case& c : cases) {
    watch.seen.clear();
    change();
    ASSERT_EQ(dbmod() & 1, 1);
    EXPECT_EQ(kvedCommand(RTSTR, c.command, RTSTR, path(c.file).c_str(), RTNONE), RTNORM) << output.text();
    EXPECT_EQ(watch.seen, std::vector<std::string>{c.seen}) << c.command;
    EXPECT_EQ(dbmod(), 0) << c.command;
    EXPECT_EQ(kvme()->downgradeSaveVer(), 0) << c.command;  // it served that save
    EXPECT_TRUE(std::filesystem::exists(c.seen.substr(0, c.seen.find(" format")))) << c.command;
  }
  // The saved drawing opens again.
  std::string error;
  EXPECT_TRUE(kvdxfReadFile(path("m6.dxf"), error)) << error;

  // A cancelled file name: nothing saved, the version as it was.
  watch.seen.clear();
  kvme()->setDowngradeSaveVer(7);
  change();
  EXPECT_EQ(kvedCommand(RTSTR, "KNSAVEASKORV", RTNONE), RTCAN);
  EXPECT_TRUE(watch.seen.empty());
  EXPECT_EQ(kvme()->downgradeSaveVer(), 7);
  EXPECT_EQ(dbmod() & 1, 1);
  // A failed save is said, and the drawing stays modified.
  output.clear();
  EXPECT_EQ(kvedCommand(RTSTR, "KNSAVEASKORVM2004", RTSTR, path("no/such/folder/x").c_str(), RTNONE), RTNORM);
  EXPECT_NE(output.text().find("\nThe drawing was not saved."), std::string::npos) << output.text();
  EXPECT_EQ(dbmod() & 1, 1);
  EXPECT_EQ(kvme()->downgradeSaveVer(), 7);
}

TEST_F(SaveAs, ADowngradeSaveInAnOlderFormatTellsTheReactorsAndDropsTheSettings) {
  DowngradeWatch watch;
  ASSERT_EQ(mvl_disp_get()->addReactorCurrent(&watch, MvDisp::kQEditor, 0.5), 1);
  ASSERT_NE(mvlCfgUSvc()->createSettings("DWGSETTINGS", false, false), nullptr);
  struct Case { int version; int format; int told; bool settingsStay; } cases[] = {
      {0, KvDb::k2000Format, 0, true},   // no downgrade save
      {2, KvDb::k2000Format, 0, true},   // the product's own older release
      {3, KvDb::kNativeFormat, 0, true}, // not an older format
      {3, KvDb::k2000Format, 1, false},
  };
  for (const Case& c : cases) {
    watch.count = 0;
    kvme()->setDowngradeSaveVer(c.version);
    ASSERT_EQ(kvDocManagerPtr()->saveDocument(doc, path("down.dxf").c_str(), c.format), RTNORM);
    EXPECT_EQ(watch.count, c.told) << c.version << " " << c.format;
    EXPECT_EQ(mvlCfgUSvc()->settings("DWGSETTINGS", false, false) != nullptr, c.settingsStay)
        << c.version << " " << c.format;
  }
  mvl_disp_get()->removeReactor(&watch, MvDisp::kQAll);
}

TEST_F(SaveAs, TheFileTypeCallbackMapsTheEntriesAsTheTableSays) {
  ASSERT_FALSE(s_pServices->selectFileCallbacks().empty());
  EXPECT_EQ(s_pServices->selectFileCallbacks().front(), "KorvmAppl");
  // Entry chosen (position in the dialog's list) -> downgrade version set (-1: unchanged) and
  // index handed back to the host, with the standards entry and without it.
  struct Case { int position; bool standards; int version; int index; } cases[] = {
      {0, true, 0, 0},  {1, true, 3, 0},  {2, true, 4, 0},  {3, true, 2, 1},  {4, true, 3, 1},
      {5, true, -1, 2}, {6, true, -1, 3}, {7, true, 3, 4},  {8, true, 3, 5},  {9, true, 3, 6},
      {0, false, 0, 0}, {4, false, 3, 1}, {5, false, -1, 2}, {6, false, 3, 3}, {8, false, 3, 5},
  };
  for (const Case& c : cases) {
    kvme()->setDowngradeSaveVer(9);
    kvme()->setLastDowngradeSaveVer(0);
    kvedDialogAnswersQueue({{"type", std::to_string(c.position), true}, {"file", "out", true}, {"accept", "", false}});
    char* chosen = nullptr;
    int index = 0;
    int status = s_pServices->selectFile(&chosen, nullptr, "Save Drawing As", kKvFileSelectDrawingSave, "/tmp/",
                                         "Drawing1", nullptr, "dwg;dxf", &index, nullptr,
                                         c.standards ? "Drawing (*.dwg)|Standards (*.dws)" : nullptr, nullptr);
    ASSERT_EQ(status, 0) << c.position;
    EXPECT_EQ(index, c.index) << c.position << " " << c.standards;
    int expected = c.version < 0 ? 9 : c.version;
    EXPECT_EQ(kvme()->downgradeSaveVer(), expected) << c.position << " " << c.standards;
    EXPECT_EQ(kvme()->lastDowngradeSaveVer(), c.version < 0 ? 0 : c.version) << c.position;
    ASSERT_NE(chosen, nullptr);
    std::free(chosen);
  }
  // The dialog showed the product's list; it is asked for again (the callback is back).
  const KvDialogRecord& shown = kvedDialogLog().back();
  EXPECT_EQ(shown.kind, "FILE");
  ASSERT_EQ(shown.tiles.size(), 3u);
  EXPECT_EQ(shown.tiles[0].second,
            "Kinetra 2004 QV drawing (*.dwg)|Korvane 2000 drawing (*.dwg)|Kinetra 2000 drawing (*.dwg)|"
            "Kinetra 6 drawing (*.dwg)|Korvane older drawing (*.dwg)|Kinetra drawing template (*.dwt)|"
            "Korvane 2000 DXF (*.dxf)|Korvane older DXF (*.dxf)|Korvane oldest DXF (*.dxf)");
  EXPECT_EQ(s_pServices->selectFileCallbacks().front(), "KorvmAppl");

  // The last version preselects its entry: 4 and the host's first type show entry 2.
  kvme()->setLastDowngradeSaveVer(4);
  kvedDialogLogClear();
  int index = 0;
  char* chosen = nullptr;
  EXPECT_EQ(s_pServices->selectFile(&chosen, nullptr, "Save", kKvFileSelectDrawingSave, nullptr, nullptr, nullptr,
                                    nullptr, &index, nullptr, nullptr, nullptr),
            RTCAN);  // nothing queued: cancelled, and the versions stay
  ASSERT_EQ(kvedDialogLog().size(), 1u);
  EXPECT_EQ(kvedDialogLog()[0].tiles[1], (std::pair<std::string, std::string>{"type", "2"}));
  EXPECT_EQ(kvme()->lastDowngradeSaveVer(), 4);
  EXPECT_EQ(chosen, nullptr);

  // Another file selection is the host's own.
  kvedDialogLogClear();
  kvedDialogAnswersQueue({{"file", "plain", true}, {"accept", "", false}});
  index = 0;
  EXPECT_EQ(s_pServices->selectFile(&chosen, nullptr, "Open", 0, "/tmp/", nullptr, nullptr, "dxf", &index, nullptr,
                                    nullptr, nullptr),
            0);
  EXPECT_STREQ(chosen, "/tmp/plain.dxf");
  std::free(chosen);
  EXPECT_EQ(kvedDialogLog()[0].tiles[0].second, "dxf");
}

TEST_F(SaveAs, MeshInsertsBecomeTransformedCopiesAndTheBlockStays) {
  char app[64] = "";
  ASSERT_EQ(mvl_xdata_appidname("MVFFEM", "13", 1, app), 1);
  auto make = [](resbuf* list) {
    KvRbChain owned(list);
    return kvdbEntMake(list);
  };
  const double p0[3] = {0, 0, 0}, p1[3] = {5, 0, 0};
  // Two mesh blocks: the second has its entity on a locked layer, where its copy cannot be made.
  resbuf* layer = kvutBuildList(RTDXF0, "LAYER", 2, "LOCKED", 70, 4, 62, 1, 6, "Continuous", RTNONE);
  ASSERT_EQ(make(layer), RTNORM);
  for (const char* name : {"MESH1", "MESH2"}) {
    ASSERT_EQ(make(kvutBuildList(RTDXF0, "BLOCK", 2, name, 70, 0, 10, p0, RTNONE)), RTNORM);
    ASSERT_EQ(make(kvutBuildList(RTDXF0, "LINE", 8, std::string(name) == "MESH1" ? "0" : "LOCKED", 10, p0, 11, p1, -3,
                                 1001, app, 1000, "node", 1005, "0", RTNONE)),
              RTNORM);
    ASSERT_EQ(make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE)), RTNORM);
  }
  const double at1[3] = {10, 0, 0}, at2[3] = {0, 20, 0};
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "INSERT", 2, "MESH1", 10, at1, 50, 1.5707963267948966, -3, 1001, app, 1005,
                               "2A", 1000, "MVFFEM_MESH", RTNONE)),
            RTNORM);
  kds_name ref1;
  ASSERT_EQ(kvdbEntLast(ref1), RTNORM);
  ASSERT_EQ(make(kvutBuildList(RTDXF0, "INSERT", 2, "MESH2", 10, at2, -3, 1001, app, 1005, "2B", 1000, "MVFFEM_MESH",
                               RTNONE)),
            RTNORM);
  kds_name ref2;
  ASSERT_EQ(kvdbEntLast(ref2), RTNORM);

  mvl_saveas_convert_meshes(doc->database());

  auto ids = [](const kds_name n) {
    KvDbObjectId id;
    kvdbGetObjectId(id, n);
    return id;
  };
  EXPECT_TRUE(ids(ref1).isErased());
  EXPECT_FALSE(ids(ref2).isErased());  // its copy could not be made: it stays, its copy goes
  // Model space holds the first block's line, turned and moved as the reference placed it, with
  // the reference's handle; the block's own line is untouched.
  std::vector<std::string> lines;
  for (KvDbObjectId id = doc->database()->firstEntity(); !id.isNull(); id = doc->database()->nextEntity(id)) {
    auto* line = KvDbLine::cast(id.stub()->obj);
    if (!line) continue;
    KvRbChain x(line->xData(app));
    std::string handle = x && x->next && x->next->next ? x->next->next->resval.str : "";
    x.reset();
    char text[160];
    std::snprintf(text, sizeof text, "%.3f,%.3f %.3f,%.3f %s", line->startPoint().x, line->startPoint().y,
                  line->endPoint().x, line->endPoint().y, handle.c_str());
    lines.push_back(text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"10.000,0.000 10.000,5.000 2A"}));
  KvDbBlockTableRecord* block = nullptr;
  KvDbBlockTable* table = nullptr;
  ASSERT_EQ(doc->database()->getSymbolTable(table, KvDb::kForRead), Kv::eOk);
  ASSERT_EQ(table->getAt("MESH1", block, KvDb::kForRead), Kv::eOk);
  table->close();
  auto* original = KvDbLine::cast(block->entityIds().front().stub()->obj);
  block->close();
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(original->endPoint().x, 5.0);
  EXPECT_EQ(original->endPoint().y, 0.0);
}

TEST_F(SaveAs, ResetDbmodPutsBackWhatTheDrawingLoadCaptured) {
  auto* app = static_cast<KvNvKorvMApp*>(mvl_app_get());
  struct Case { bool captured; int value; const char* call; int before; int after; } cases[] = {
      {true, 0, "(knresetdbmod)", 1, 0},
      {false, 0, "(knresetdbmod)", 1, 1},  // nothing captured: left alone
      {false, 0, "(knresetdbmod T)", 1, 0},  // T without a captured value clears it
      {true, 1, "(knresetdbmod T)", 0, 1},
  };
  for (const Case& c : cases) {
    app->dbmodCaptured = c.captured;
    app->dbmod = c.value;
    doc->database()->setDbmod(c.before);
    std::string out;
    ASSERT_TRUE(KvLispEnv::current()->evaluate(c.call, &out)) << output.text();
    EXPECT_EQ(dbmod(), c.after) << c.call << " " << c.captured;
    EXPECT_FALSE(app->dbmodCaptured);
  }
}
