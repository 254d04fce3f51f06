// Drawing-specific configuration values travel with the drawing: the main module saves them at
// the host's save and reads them when the drawing is opened, in the framework's own data of the
// drawing, through undo and DXF files.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "korvane/db/kvdb.h"
#include "korvm/app/settings_service.h"
#include "tests/support/run_program.h"

namespace {

using DrawingConfig = MainModuleTest;

// The entry of a key in the named-object dictionary of the current drawing, as a list (caller
// releases); null when absent.
resbuf* namedEntry(const char* key) {
  kds_name nod;
  if (kvdbNamedObjDict(nod) != RTNORM) return nullptr;
  return kvdbDictSearch(nod, key, 0);
}

// The text of the framework's record of "mvl" in the current drawing (its binary chunks and
// texts joined); empty without the record.
std::string configurationRecordText() {
  KvRbChain base(namedEntry("MAVREN"));
  if (!base) return std::string();
  kds_name dict{0, 0};
  for (resbuf* rb = base.get(); rb; rb = rb->next)
    if (rb->restype == -1) {
      dict[0] = rb->resval.name[0];
      dict[1] = rb->resval.name[1];
    }
  base.reset();
  KvRbChain record(kvdbDictSearch(dict, "CFG_mvl", 0));
  std::string text;
  for (resbuf* rb = record.get(); rb; rb = rb->next)
    if (rb->restype >= 310 && rb->restype <= 319 && rb->resval.bin.data)
      text.append(rb->resval.bin.data, static_cast<size_t>(rb->resval.bin.len));
    else if (rb->restype >= 1 && rb->restype <= 9 && rb->resval.str)
      text += rb->resval.str;
  return text;
}

// Whether the framework's base dictionary of the current drawing holds the record of "mvl".
bool drawingKeepsConfiguration() {
  KvRbChain base(namedEntry("MAVREN"));
  if (!base) return false;
  kds_name dict{0, 0};
  for (resbuf* rb = base.get(); rb; rb = rb->next)
    if (rb->restype == -1) {
      dict[0] = rb->resval.name[0];
      dict[1] = rb->resval.name[1];
    }
  base.reset();
  return KvRbChain(kvdbDictSearch(dict, "CFG_mvl", 0)) != nullptr;
}

// The names of the current drawing's settings objects of the product.
std::vector<std::string> productSettings() {
  std::vector<std::string> names;
  std::unique_ptr<KvNvSettingsObjectIterator> it(mvlCfgUSvc()->newIterator());
  for (; it && !it->done(); it->next()) names.push_back(it->name());
  return names;
}

MvlCfgObject* makeDrawingKey(const char* name, const char* type) {
  MvlCfgNewReq request{name, nullptr, type, 0, MVLCFG_DWG};
  return mvl_cfgnew(mvl_cfggetat(nullptr, "mvl@Drawing"), &request);
}

}  // namespace

TEST_F(DrawingConfig, DrawingKeysSurviveUndoSaveAndReopen) {
  load();
  // Every save notes the platform among the drawing's values, so even a plain drawing keeps it.
  const std::string plain = cfgDir + "/plain.dxf";
  ASSERT_EQ(kvedCommand(RTSTR, "_.SAVEAS", RTSTR, "", RTSTR, plain.c_str(), RTNONE), RTNORM) << output.text();
  EXPECT_TRUE(drawingKeepsConfiguration());
  const char* platform = static_cast<const char*>(mvl_cfgget(nullptr, "mvl@Drawing@Platform"));
  ASSERT_NE(platform, nullptr);
  EXPECT_STREQ(platform, "DOS");  // the framework answers platform 3 here

  // Keys of the drawing, as the configuration script functions make them.
  ASSERT_NE(makeDrawingKey("SheetScale", "MvlCfgReal"), nullptr);
  ASSERT_NE(makeDrawingKey("Marker", "MvlCfgString"), nullptr);
  const double scale = 2.5;
  const char* marker = R"({\Fmvliso.shx;\U+24BA} "q" ^J)";
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Drawing@SheetScale", &scale), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Drawing@Marker", marker), 1);

  const std::string path = cfgDir + "/sheet.dxf";
  ASSERT_EQ(kvedCommand(RTSTR, "_.SAVEAS", RTSTR, "", RTSTR, path.c_str(), RTNONE), RTNORM) << output.text();
  EXPECT_TRUE(drawingKeepsConfiguration());
  // The framework's data, not the product's drawing settings (the translation's are all these).
  EXPECT_EQ(productSettings(), std::vector<std::string>{"TRANSSETTINGS"});

  // Undo takes the save's record back to what the plain save wrote; the next save writes the
  // keys again.
  EXPECT_NE(configurationRecordText().find("SheetScale"), std::string::npos);
  ASSERT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);
  EXPECT_EQ(configurationRecordText().find("SheetScale"), std::string::npos);
  ASSERT_EQ(kvedCommand(RTSTR, "_.QSAVE", RTNONE), RTNORM) << output.text();
  EXPECT_NE(configurationRecordText().find("SheetScale"), std::string::npos);

  // Changed after the save and the keys gone: the reopened drawing brings back what it kept.
  const double other = 9;
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Drawing@SheetScale", &other), 1);
  ASSERT_TRUE(kvDocManagerPtr()->closeDocument(doc));
  ASSERT_EQ(mvl_cfgdel(mvl_cfggetat(nullptr, "mvl@Drawing@SheetScale")), 1);
  doc = kvDocManagerPtr()->openDocument(path.c_str());
  ASSERT_NE(doc, nullptr);
  auto* back = static_cast<double*>(mvl_cfgget(nullptr, "mvl@Drawing@SheetScale"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back, 2.5);
  EXPECT_TRUE(mvl_cfggetat(nullptr, "mvl@Drawing@SheetScale")->flags() & MVLCFG_DWG);
  EXPECT_STREQ(static_cast<char*>(mvl_cfgget(nullptr, "mvl@Drawing@Marker")), marker);

  // A new drawing starts from the defaults.
  KvApDocument* fresh = kvDocManagerPtr()->newDocument();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(*static_cast<double*>(mvl_cfgget(nullptr, "mvl@Drawing@SheetScale")), 0.0);
  EXPECT_FALSE(drawingKeepsConfiguration());

  // Another program reads the record: the text in its binary chunks.
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ezdxf";
  const std::string script = cfgDir + "/read.py";
  {
    std::ofstream py(script);
    py << "import ezdxf,sys\n"
          "d=ezdxf.readfile(sys.argv[1])\n"
          "x=d.rootdict['MAVREN']['CFG_mvl']\n"
          "t=b''.join(g.value for g in x.tags if g.code==310)\n"
          "n=[g.value for g in x.tags if g.code==90][0]\n"
          "print(len(t)==n, 'SheetScale [MvlCfgReal]= 2.5' in t.decode())\n";
  }
  std::string out;
  EXPECT_EQ(korvtest::runProgram("/usr/bin/python3 '" + script + "' '" + path + "' 2>&1", &out), 0) << out;
  EXPECT_EQ(out, "True True\n");
}
