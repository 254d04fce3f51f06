// Blocks from drawing files: a block drawing written by the test and loaded, with a missing font
// replaced once for every style of it, locked layers locked again, the loaded texts brought into
// the language; names checked without the dialog; an insert finished with Enter answers.
#include "korvm/blocks/block_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/rx/host_output.h"
#include "korvm/app/config_schema.h"
#include "korvm/base/rb_list.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "tests/support/module_fixture.h"

namespace {

const double kO[3] = {0, 0, 0};

class BlockFiles : public korvtest::ConfiguredModuleTest {
 protected:
  void SetUp() override {
    ConfiguredModuleTest::SetUp();
    char folder[] = "/tmp/korv_block_files_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
  }
  void TearDown() override {
    std::remove((dir + "/bolt.dwg").c_str());
    rmdir(dir.c_str());
    ConfiguredModuleTest::TearDown();
  }
  static KvDbDatabase* db() { return kvdbWorkingDatabase(); }
  static void addStyle(const char* name, const char* font) {
    KvDbTextStyleTable* table = nullptr;
    ASSERT_EQ(db()->getSymbolTable(table, KvDb::kForWrite), Kv::eOk);
    auto* rec = new KvDbTextStyleTableRecord;
    rec->setName(name);
    rec->setFileName(font);
    ASSERT_EQ(table->add(rec), Kv::eOk);
    rec->close();
    table->close();
  }
  static std::string fontOf(const char* style) {
    KvRbChain rec(kvdbTblSearch("STYLE", style, 0));
    const resbuf* f = mvl_entassoc(3, rec.get());
    return f && f->resval.str ? f->resval.str : "-";
  }
  static bool locked(const char* layer) {
    KvRbChain rec(kvdbTblSearch("LAYER", layer, 0));
    const resbuf* flags = mvl_entassoc(70, rec.get());
    return flags && (flags->resval.i16 & 4);
  }
  // Writes the block drawing: a line, an attribute definition, and two styles of a font no
  // folder has; then empties the drawing again of all but its tables.
  void writeBlockDrawing() {
    addStyle("ODD", "nosuchfont");
    addStyle("ODD2", "nosuchfont");
    kds_name line = {0, 0}, def = {0, 0};
    make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kO, RTNONE), line);
    make(kvutBuildList(RTDXF0, "ATTDEF", 10, kO, 40, 2.5, 1, "MVLTRATX,Hallo", 2, "T", 3, "MVLTRAPR,Wert", 7, "ODD",
                       70, 0, RTNONE),
         def);
    std::string error;
    ASSERT_TRUE(kvedWriteDrawing(db(), dir + "/bolt.dwg", KvDb::kNativeFormat, &error)) << error;
    kvdbEntDel(line);
    kvdbEntDel(def);
    for (const char* name : {"ODD", "ODD2"}) {
      KvDbTextStyleTable* table = nullptr;
      ASSERT_EQ(db()->getSymbolTable(table, KvDb::kForRead), Kv::eOk);
      KvDbObjectId id;
      ASSERT_EQ(table->getAt(name, id), Kv::eOk);
      table->close();
      KvDbObjectPointer<KvDbTextStyleTableRecord> style(id, KvDb::kForWrite);
      ASSERT_EQ(style->erase(), Kv::eOk);
    }
  }
  std::string dir;
};

}  // namespace

TEST_F(BlockFiles, ABlockIsLoadedWithItsFontsLayersAndTexts) {
  writeBlockDrawing();
  make(kvutBuildList(RTDXF0, "LAYER", 2, "KEEP", 70, 4, 62, 7, 6, "CONTINUOUS", RTNONE));
  ASSERT_TRUE(locked("KEEP"));
  // A file that does not read: nothing loaded, the layer locked as before.
  EXPECT_EQ(mvl_blk_load_file((dir + "/none").c_str(), "NONE"), 0);
  EXPECT_TRUE(locked("KEEP"));

  // The font is asked until a file that exists is given; the answer serves both styles.
  KvDbDatabase* side = nullptr;
  ASSERT_EQ(kvdbReadDwgFile((dir + "/bolt.dwg").c_str(), side), Kv::eOk);
  std::unique_ptr<KvDbDatabase> held(side);
  kvedInputQueueText("nosuch2.shx\nisocp.shx");
  ASSERT_EQ(mvl_blk_fonts(side), 1);
  for (const char* style : {"ODD", "ODD2"}) {
    KvDbTextStyleTable* table = nullptr;
    ASSERT_EQ(side->getSymbolTable(table, KvDb::kForRead), Kv::eOk);
    KvDbTextStyleTableRecord* rec = nullptr;
    ASSERT_EQ(table->getAt(style, rec, KvDb::kForRead), Kv::eOk);
    EXPECT_STREQ(rec->fileName(), "isocp.shx") << style;
    EXPECT_FALSE(rec->isShapeFile()) << style;
    rec->close();
    table->close();
  }
  // Loaded into the drawing: the style its definition uses comes with it.
  kvedInputQueueText("isocp.shx");
  EXPECT_EQ(mvl_attchk_lower(dir.c_str(), "BOLT"), 1);
  KvRbChain block(kvdbTblSearch("BLOCK", "BOLT", 0));
  ASSERT_TRUE(block);
  EXPECT_EQ(fontOf("ODD"), "isocp.shx");
  EXPECT_TRUE(locked("KEEP"));
  // The definition's texts are in the language: the markers are gone.
  const resbuf* first = mvl_entassoc(-2, block.get());
  kds_name at = {first->resval.name[0], first->resval.name[1]};
  std::string texts;
  do {
    KvRbChain list(kvdbEntGet(at));
    const resbuf* type = mvl_entassoc(0, list.get());
    if (std::string(type->resval.str) == "ATTDEF")
      texts = std::string(mvl_entassoc(1, list.get())->resval.str) + "|" + mvl_entassoc(3, list.get())->resval.str;
  } while (kvdbEntNext(at, at) == RTNORM);
  EXPECT_EQ(texts, "Hallo|Wert");
  // There now: not loaded again.
  EXPECT_EQ(mvl_attchk_lower(dir.c_str(), "bolt"), 1);
  // Loading again, the font asked for cancelled (the answers run out).
  mvl_attchk_req forced{dir.c_str(), "BOLT", 1, nullptr, 1, 0};
  kvedInputQueueText("nosuch2.shx");
  EXPECT_EQ(mvl_attchk1(&forced), 0);
  EXPECT_EQ(forced.status, 0);
}

TEST_F(BlockFiles, NamesOfDesignations) {
  struct Case {
    const char* designation;
    int result;
    int32_t status;
    const char* out;
  } cases[] = {
      {"BOLT=/parts/bolt.dwg", 1, 1, "BOLT=/parts/bolt.dwg"},
      {"/parts/screw.dwg", 1, 1, "/parts/screw.dwg"},
      {"BAD*NAME=/parts/x.dwg", 1, 0, nullptr},  // no dialog: nothing changes
  };
  for (const Case& c : cases) {
    mvl_blkeq_req r{c.designation, nullptr, 0, 0};
    EXPECT_EQ(mvl_blkeq(&r), c.result) << c.designation;
    EXPECT_EQ(r.status, c.status) << c.designation;
    EXPECT_STREQ(r.result, c.out) << c.designation;
    mvl_free(r.result);
  }
  char text[] = "bolt.DWG  ";
  mvl_blk_trim_dwg(text);
  EXPECT_STREQ(text, "bolt");
  char shortText[] = ".dwg";
  mvl_blk_trim_dwg(shortText);
  EXPECT_STREQ(shortText, ".dwg");
  char* joined = mvl_strdup("old");
  EXPECT_EQ(mvl_strcat_alloc(&joined, 3, "a", nullptr, "b"), 1);
  EXPECT_STREQ(joined, "ab");
  EXPECT_EQ(mvl_strcat_alloc(&joined, 51), 0);
  EXPECT_EQ(joined, nullptr);
}

TEST_F(BlockFiles, FontFilesAreFoundInTheHostsFontFolder) {
  char found[513] = "";
  EXPECT_EQ(mvl_filexistex("isocp.shx", found), 1);
  EXPECT_NE(std::string(found).find("/fonts/isocp.shx"), std::string::npos) << found;
  EXPECT_EQ(mvl_filexistex("nosuchfont.shx", found), -1);
  EXPECT_EQ(mvl_filexistex("", found), 0);
}

TEST_F(BlockFiles, AnInsertIsFinishedWithAtMost256Enters) {
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "PEG", 70, 0, 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  make(kvutBuildList(RTDXF0, "LAYER", 2, "KEEP", 70, 4, 62, 7, 6, "CONTINUOUS", RTNONE));
  // The point prompt refuses every Enter; the user's answers after them place the reference.
  kvedInputQueueString("5,5");
  for (int i = 0; i < 3; ++i) kvedInputQueueEnter();
  std::string shown;
  {
    KvHostOutputCapture output;
    EXPECT_EQ(mvl_blk_cmd_insert("PEG", 1, 0), 1);
    shown = output.text();
  }
  size_t refusals = 0;
  for (size_t at = shown.find("A point or an option keyword is required."); at != std::string::npos;
       at = shown.find("A point or an option keyword is required.", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 256u);
  kds_name lastName = {0, 0};
  ASSERT_EQ(kvdbEntLast(lastName), RTNORM);
  KvRbChain last(kvdbEntGet(lastName));
  EXPECT_STREQ(mvl_entassoc(2, last.get())->resval.str, "PEG");
  EXPECT_DOUBLE_EQ(mvl_entassoc(10, last.get())->resval.point[0], 5.0);
  EXPECT_TRUE(locked("KEEP"));
  EXPECT_EQ(kvedInputQueuedCount(), 0);
}
