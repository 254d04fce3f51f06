// The start-up document of each drawing: how it was started, the standard's defaults written
// into new drawings from scratch, learnt from others, and applied again on configuration
// changes and imports.
#include <stdlib.h>
#include <sys/time.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host_fixture.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/host_names.h"
#include "korvm/app/startup_document.h"
#include "korvm/base/small_services.h"
#include "korvane/ui/kdsw.h"
#include "tests/support/registry_fixture.h"
#include "win/kvwin_files.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_registry.h"
#include "win/kvwin_thread.h"

namespace {

// The registry of the test's own folder: the start-up type is read from it, and tests running
// at the same time must not see each other's values.
class StartupDocument : public MainModuleTest {
 protected:
  void SetUp() override {
    MainModuleTest::SetUp();
    m_config = std::make_unique<korvtest::PrivateConfigDir>("startup_document");
  }
  void TearDown() override {
    MainModuleTest::TearDown();
    m_config.reset();
  }

 private:
  std::unique_ptr<korvtest::PrivateConfigDir> m_config;
};

const std::string kGeneral = "HKEY_CURRENT_USER\\" + kvwinFixedProfileKey() + "\\General";

template <class F>
F* utility(const char* name) {
  HMODULE lib = GetModuleHandleA("knvutil15.kvx");
  return lib ? reinterpret_cast<F*>(GetProcAddress(lib, name)) : nullptr;
}
void setScale(const char* text) {
  if (auto* f = utility<void(const char*)>("knvutil_test_set_scale")) f(text);
}

std::vector<double> point(const char* name) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM) return {};
  return {rb.resval.point[0], rb.resval.point[1]};
}
double real(const char* name) {
  resbuf rb{};
  return kvedGetVar(name, &rb) == RTNORM ? rb.resval.real : NAN;
}
int shortVar(const char* name) {
  resbuf rb{};
  return kvedGetVar(name, &rb) == RTNORM ? rb.resval.i16 : -1;
}
void setShort(const char* name, int v) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(v);
  ASSERT_EQ(kvedSetVar(name, &rb), RTNORM) << name;
}

// The font of a text style of the working drawing ("" without the style).
std::string styleFont(const char* name) {
  KvDbTextStyleTable* table = nullptr;
  if (kvdbWorkingDatabase()->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return "";
  KvDbTextStyleTableRecord* rec = nullptr;
  std::string font;
  if (table->getAt(name, rec, KvDb::kForRead) == Kv::eOk) {
    font = rec->fileName();
    rec->close();
  }
  table->close();
  return font;
}

std::string registryText(const char* name) {
  uint32_t type = 0;
  std::string data;
  return kvwinRegGetValue(kGeneral, name, type, data) ? data : "";
}

}  // namespace

TEST_F(StartupDocument, ScratchDrawingsGetTheTableOfTheirMeasurementAndTheStyles) {
  load();
  KvNvStartupDocument* first = getStartupDocument();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->startupType(), KNV_STARTUP_SCRATCH);
  EXPECT_EQ(point("LIMMAX"), (std::vector<double>{17, 11}));
  EXPECT_EQ(point("SNAPUNIT"), (std::vector<double>{0.125, 0.125}));
  EXPECT_EQ(shortVar("LUPREC"), 4);
  EXPECT_EQ(real("FILLETRAD"), 0.125);
  EXPECT_EQ(styleFont("STANDARD"), "ISOCP.SHX");
  EXPECT_EQ(styleFont("USER1"), "TXT.SHX");
  EXPECT_EQ(styleFont("USER2"), "SIMPLEX.SHX");
  EXPECT_EQ(styleFont("USER3"), "ITALIC.SHX");

  // A later metric drawing from scratch, as the host's NEW notes it: its own document and table;
  // the registry value reads back normalised.
  setShort("MEASUREINIT", 1);
  KvApDocument* second = kvedNewDrawing(nullptr, "Scratch");
  ASSERT_NE(second, nullptr);
  KvNvStartupDocument* other = getStartupDocument();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  EXPECT_TRUE(other->isScratch());
  EXPECT_EQ(registryText("StartUpType"), "SCRATCH");
  EXPECT_EQ(point("LIMMAX"), (std::vector<double>{420, 297}));
  EXPECT_EQ(shortVar("LUPREC"), 2);
  EXPECT_EQ(real("CHAMFERA"), 2.5);

  // Scale 2 into the metric drawing without entities; limits stay once it has one.
  ASSERT_TRUE(other->applyVariables(2, nullptr, true, true));
  EXPECT_EQ(point("LIMMAX"), (std::vector<double>{840, 594}));
  EXPECT_EQ(point("SNAPUNIT"), (std::vector<double>{5, 5}));
  EXPECT_EQ(real("CHAMFERA"), 5);
  EXPECT_EQ(shortVar("LUPREC"), 2);
  EXPECT_EQ(real("LTSCALE"), 2);
  // Once the drawing has an entity, it keeps its limits.
  const double a[3] = {0, 0, 0}, b[3] = {10, 10, 0};
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, RTNONE));
  ASSERT_EQ(kvdbEntMake(line.get()), RTNORM);
  line.reset();
  ASSERT_TRUE(other->applyVariables(3, nullptr, true, true));
  EXPECT_EQ(point("LIMMAX"), (std::vector<double>{840, 594}));
  EXPECT_EQ(real("LTSCALE"), 3);
  // Only the scale changed: scaled values, not LUPREC. Only the measurement: LUPREC, not LTSCALE.
  MvDisp* disp = mvl_disp_get();
  setShort("LUPREC", 7);
  disp->sendCfgStarted("MVL");
  setScale("1:4");
  disp->sendCfgEnded("MVL", 1);
  EXPECT_EQ(real("LTSCALE"), 4);
  EXPECT_EQ(shortVar("LUPREC"), 7);
  disp->sendCfgStarted(nullptr);
  setShort("MEASUREMENT", 0);
  setShort("LTSCALE", 1);
  disp->sendCfgEnded(nullptr, 1);
  EXPECT_EQ(shortVar("LUPREC"), 4);
  setScale(nullptr);

  // A drawing scale that is no number counts as 1.
  setScale("1:0");
  ASSERT_TRUE(other->applyVariable("LTSCALE", 1, true, true));
  EXPECT_EQ(real("LTSCALE"), 1);
  // So does a scale of 0 or none given to the values; the pattern excludes every other name.
  for (double bad : {0.0, std::nan(""), HUGE_VAL}) {
    resbuf five{};
    five.restype = RTREAL;
    five.resval.real = 5;
    ASSERT_EQ(kvedSetVar("LTSCALE", &five), RTNORM);
    ASSERT_EQ(kvedSetVar("FILLETRAD", &five), RTNORM);
    ASSERT_TRUE(other->applyVariables(bad, "~LTSCALE", true, false));
    EXPECT_EQ(real("LTSCALE"), 1) << bad;
    EXPECT_EQ(real("FILLETRAD"), 5) << bad;
  }
  setScale(nullptr);

  // Built again for another standard, the defaults hold its STANDARD font.
  utility<void(const char*)>("knvutil_test_set_standard")("ANSI");
  ASSERT_EQ(other->setupDefaults(false), 1);
  ASSERT_TRUE(other->applyTextStyle("STANDARD", true));
  EXPECT_EQ(styleFont("STANDARD"), "ROMANS.SHX");
  utility<void(const char*)>("knvutil_test_set_standard")(nullptr);

  // Loaded again (a new dispatcher), the module gives the open drawings start-up documents.
  kvrxDynamicLinker()->unloadAll();
  load();
  ASSERT_NE(getStartupDocument(), nullptr);
  EXPECT_TRUE(getStartupDocument()->isScratch());
}

TEST_F(StartupDocument, OpenedDrawingsGetTheirOldStyleNamesRenamed) {
  load();
  // A drawing with the old names, saved and opened again.
  KvDbTextStyleTable* table = nullptr;
  ASSERT_EQ(kvdbWorkingDatabase()->getSymbolTable(table, KvDb::kForWrite), Kv::eOk);
  for (const auto& [now, old] : {std::pair{"USER1", "1"}, {"USER2", "3"}, {"USER3", "4"}}) {
    KvDbTextStyleTableRecord* rec = nullptr;
    ASSERT_EQ(table->getAt(now, rec, KvDb::kForWrite), Kv::eOk);
    rec->setName(old);
    rec->setFileName("nowhere/missing.shx");
    rec->close();
  }
  table->close();
  const std::string path = cfgDir + "/old.dxf";
  ASSERT_EQ(kvedCommand(RTSTR, "_.SAVEAS", RTSTR, "", RTSTR, path.c_str(), RTNONE), RTNORM) << output.text();
  ASSERT_NE(kvDocManagerPtr()->openDocument(path.c_str()), nullptr);
  KvNvStartupDocument* doc = getStartupDocument();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->startupType(), KNV_STARTUP_OPEN);
  EXPECT_EQ(styleFont("USER1"), "nowhere/missing.shx");
  EXPECT_EQ(styleFont("1"), "");
  EXPECT_EQ(styleFont("USER3"), "nowhere/missing.shx");
  // An old drawing read: fonts the host cannot find lose their folder.
  mvl_disp_get()->sendReadDwg14("MVL", nullptr);
  EXPECT_EQ(styleFont("USER2"), "missing.shx");

  // Current release: the names stay.
  ASSERT_NE(kvDocManagerPtr()->openDocument(path.c_str()), nullptr);
  doc = getStartupDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(kvdbWorkingDatabase()->getSymbolTable(table, KvDb::kForWrite), Kv::eOk);
  KvDbTextStyleTableRecord* renamed = nullptr;
  ASSERT_EQ(table->getAt("USER1", renamed, KvDb::kForWrite), Kv::eOk);
  renamed->setName("1");
  renamed->close();
  table->close();
  doc->setOpen15();
  EXPECT_TRUE(doc->renameOldTextStyles());
  EXPECT_EQ(styleFont("1"), "nowhere/missing.shx");
  doc->setOpen13();
  EXPECT_TRUE(doc->isOpen13());
  EXPECT_TRUE(doc->renameOldTextStyles());
  EXPECT_EQ(styleFont("USER1"), "nowhere/missing.shx");
}

TEST_F(StartupDocument, LaterDocumentsReadTheRegistryAndTheTemplate) {
  load();
  ASSERT_NE(getStartupDocument(), nullptr);  // the first document
  struct Case {
    const char* startUpType;
    const char* templateName;  // written into the folder of the test
    int32_t expected;
  };
  const Case cases[] = {
      {"Wizard", nullptr, KNV_STARTUP_WIZARD},
      {"Template", "mine.dxf", KNV_STARTUP_TEMPLATE},
      {"Template", "korv.dwt.dxf", KNV_STARTUP_SCRATCH},
      {"OpenDwg", nullptr, KNV_STARTUP_OPEN},
  };
  for (const Case& c : cases) {
    std::string templ;
    if (c.templateName) {
      templ = cfgDir + "/" + c.templateName;
      ASSERT_EQ(kvedCommand(RTSTR, "_.SAVEAS", RTSTR, "", RTSTR, templ.c_str(), RTNONE), RTNORM);
    }
    ASSERT_NE(kvedNewDrawing(templ.empty() ? nullptr : templ.c_str(), c.startUpType), nullptr) << c.startUpType;
    KvNvStartupDocument* doc = getStartupDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->startupType(), c.expected) << c.startUpType << " " << templ;
    EXPECT_EQ(registryText("StartUpType"), kvhostNameUpper(c.startUpType));
    std::string path;
    EXPECT_EQ(doc->getTemplate(path), c.expected == KNV_STARTUP_TEMPLATE);
    if (c.expected == KNV_STARTUP_TEMPLATE) {
      EXPECT_NE(path.find("mine.dxf"), std::string::npos);
    }
  }
  // Nothing fresh in the registry: a new drawing is one from scratch.
  ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  ASSERT_NE(getStartupDocument(), nullptr);
  EXPECT_TRUE(getStartupDocument()->isScratch());

  // The host's NEW from a template, then a drawing whose registry values are not fresh: it
  // counts as made from the template when the template was read after NEW ended.
  const std::string templ = cfgDir + "/mine.dxf";
  ASSERT_EQ(kvedCommand(RTSTR, "_.NEW", RTSTR, templ.c_str(), RTNONE), RTNORM) << output.text();
  EXPECT_EQ(getStartupDocument()->startupType(), KNV_STARTUP_TEMPLATE);
  EXPECT_EQ(registryText("StartUpType"), "TEMPLATE");
  timeval later[2] = {{static_cast<time_t>(kvwinTime() + 100), 0}, {static_cast<time_t>(kvwinTime() - 100), 0}};
  ASSERT_EQ(::utimes(templ.c_str(), later), 0);
  ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  EXPECT_EQ(getStartupDocument()->startupType(), KNV_STARTUP_TEMPLATE);
  // Only once after each NEW.
  ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  EXPECT_TRUE(getStartupDocument()->isScratch());
}

TEST_F(StartupDocument, ImportsOfAStandardsDrawingAndOfAConfigurationApplyThem) {
  load();
  // The standard's drawing: a style of its own, its STANDARD font, a chamfer and a current layer.
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbTextStyleTable* styles = nullptr;
  ASSERT_EQ(db->getSymbolTable(styles, KvDb::kForWrite), Kv::eOk);
  auto* norm = new KvDbTextStyleTableRecord;
  norm->setName("NORM");
  norm->setFileName("norm.shx");
  ASSERT_EQ(styles->add(norm), Kv::eOk);
  norm->close();
  KvDbTextStyleTableRecord* standard = nullptr;
  ASSERT_EQ(styles->getAt("STANDARD", standard, KvDb::kForWrite), Kv::eOk);
  standard->setFileName("ROMANS.SHX");
  standard->close();
  styles->close();
  KvDbLayerTable* layers = nullptr;
  ASSERT_EQ(db->getSymbolTable(layers, KvDb::kForWrite), Kv::eOk);
  auto* layer = new KvDbLayerTableRecord;
  layer->setName("STDLAYER");
  KvDbObjectId layerId;
  ASSERT_EQ(layers->add(layerId, layer), Kv::eOk);
  layer->close();
  layers->close();
  ASSERT_EQ(db->setClayer(layerId), Kv::eOk);
  resbuf chamfer{};
  chamfer.restype = RTREAL;
  chamfer.resval.real = 5;
  ASSERT_EQ(kvedSetVar("CHAMFERA", &chamfer), RTNORM);
  const std::string path = cfgDir + "/standard.dxf";
  ASSERT_EQ(kvedCommand(RTSTR, "_.SAVEAS", RTSTR, "", RTSTR, path.c_str(), RTNONE), RTNORM) << output.text();
  // The save noted the version in the standard's configuration.
  EXPECT_STREQ(utility<const char*(const char*)>("knvutil_test_value")("VERSION"), "15.00");

  // A new drawing from scratch, then the standard's drawing is set; an import without its first
  // flag bit does nothing.
  ASSERT_NE(kvedNewDrawing(nullptr, "Scratch"), nullptr);
  ASSERT_EQ(utility<int(const char*)>("knvutil_test_set_standard_drawing")(path.c_str()), 1);
  MvDisp* disp = mvl_disp_get();
  disp->sendImport("MVL", 0, nullptr, static_cast<KvDbDatabase*>(nullptr));
  EXPECT_EQ(styleFont("NORM"), "");
  disp->sendImport("MVL", 1, nullptr, static_cast<KvDbDatabase*>(nullptr));
  EXPECT_EQ(styleFont("NORM"), "norm.shx");
  EXPECT_EQ(styleFont("STANDARD"), "ROMANS.SHX");
  EXPECT_EQ(real("CHAMFERA"), 5);
  KvDbLayerTableRecord* current = nullptr;
  ASSERT_EQ(kvdbOpenObject(current, kvdbWorkingDatabase()->clayer(), KvDb::kForRead), Kv::eOk);
  EXPECT_STREQ(current->getName(), "STDLAYER");
  current->close();
  // The next drawing from scratch takes them over as it is loaded.
  ASSERT_NE(kvedNewDrawing(nullptr, "Scratch"), nullptr);
  EXPECT_EQ(styleFont("NORM"), "norm.shx");
  EXPECT_EQ(real("CHAMFERA"), 5);
  utility<int(const char*)>("knvutil_test_set_standard_drawing")(nullptr);

  // A configuration: the values of the drawing's measurement and a style under its old name,
  // whose font the host finds in the fonts folder of the support path.
  std::filesystem::create_directories(cfgDir + "/support/fonts");
  std::ofstream(cfgDir + "/support/fonts/simplex.shx") << "font";
  ASSERT_TRUE(kvwinRegSetValue("HKEY_CURRENT_USER\\" + kvwinProfileKey(kvProfileManagerPtr()->currentProfile()) +
                                   "\\General",
                               "SupportPath", REG_SZ, cfgDir + "/support"));
  std::unique_ptr<MvlCfgObject> tree(mvl_cfgcreate("MvlCfgObject", "standard"));
  ASSERT_NE(tree, nullptr);
  MvlCfgObject* dwgvar = mvl_cfgcreate("MvlCfgObject", "dwgvar");
  ASSERT_EQ(mvl_cfgadd(tree.get(), dwgvar), 1);
  MvlCfgObject* inch = mvl_cfgcreate("MvlCfgObject", "I");
  ASSERT_EQ(mvl_cfgadd(dwgvar, inch), 1);
  MvlCfgObject* fillet = mvl_cfgcreate("MvlCfgReal", "FILLETRAD");
  ASSERT_EQ(mvl_cfgadd(inch, fillet), 1);
  const double radius = 0.75;
  ASSERT_EQ(mvl_cfgset(inch, "FILLETRAD", &radius), 1);
  MvlCfgObject* section = mvl_cfgcreate("MvlCfgObject", "style");
  ASSERT_EQ(mvl_cfgadd(tree.get(), section), 1);
  ASSERT_EQ(mvl_cfgadd(section, mvl_cfgcreate("MvlCfgStyle", "3")), 1);
  ASSERT_EQ(mvl_cfgset(section, "3", "SIMPLEX.SHX;height=2.5;widthfac=0.8;backw=1"), 1);
  ASSERT_EQ(mvl_cfgadd(section, mvl_cfgcreate("MvlCfgStyle", "4")), 1);
  ASSERT_EQ(mvl_cfgset(section, "4", "NOWHERE.SHX"), 1);  // not found: skipped
  disp->sendImport("MVL", 1, nullptr, "OTHER", tree.get());
  EXPECT_EQ(real("FILLETRAD"), 0.125);
  disp->sendImport(nullptr, 1, nullptr, "MVL", tree.get());
  EXPECT_EQ(real("FILLETRAD"), 0.75);
  KvDbTextStyleTable* table = nullptr;
  ASSERT_EQ(kvdbWorkingDatabase()->getSymbolTable(table, KvDb::kForRead), Kv::eOk);
  KvDbTextStyleTableRecord* user2 = nullptr;
  ASSERT_EQ(table->getAt("USER2", user2, KvDb::kForRead), Kv::eOk);
  EXPECT_STREQ(user2->fileName(), "SIMPLEX.SHX");
  EXPECT_EQ(user2->textSize(), 2.5);
  EXPECT_EQ(user2->xScale(), 0.8);
  EXPECT_EQ(user2->flagBits(), 2);
  user2->close();
  table->close();
  EXPECT_EQ(styleFont("USER3"), "ITALIC.SHX");

  // Other parts load the product's styles through the start-up document.
  EXPECT_EQ(mvl_loadstyle("ISO", 0), 1);  // not one of its own: made with ISOCP.SHX
  EXPECT_EQ(styleFont("ISO"), "ISOCP.SHX");
  EXPECT_EQ(mvl_loadstyle(nullptr, 0), 0);
}

// The first drawing after the module loaded: what the host's start-up left in the profile, the
// template option, a minimised host.
struct FirstCase {
  const char* name;
  const char* startUpType;   // null: none in the registry
  const char* lastTemplate;  // null: none
  bool noDialog, templateOption, minimised;
  int32_t expected;
};

class FirstDocument : public StartupDocument, public ::testing::WithParamInterface<FirstCase> {};

TEST_P(FirstDocument, IsTakenFromTheProfile) {
  const FirstCase& c = GetParam();
  if (c.startUpType) {
    ASSERT_TRUE(kvwinRegSetValue(kGeneral, "StartUpType", REG_SZ, c.startUpType));
  }
  if (c.lastTemplate) {
    ASSERT_TRUE(kvwinRegSetValue(kGeneral, "LastTemplate", REG_SZ, c.lastTemplate));
  }
  if (c.noDialog) {
    ASSERT_TRUE(kvwinRegSetValue("HKEY_CURRENT_USER\\" + kvwinProfileKey(kvProfileManagerPtr()->currentProfile()) +
                                     "\\General",
                                 "NoStartUpDialog", REG_DWORD, std::string("\x01\0\0\0", 4)));
  }
  // A path whose folder begins with "t" is no template option.
  kvwinSetCommandLine(c.templateOption ? "korv /t template" : "korv /tmp/drawing.dxf");
  if (c.minimised) kdsw_korvMainWnd()->ShowWindow(SW_MINIMIZE);
  load();
  kdsw_korvMainWnd()->ShowWindow(SW_RESTORE);
  kvwinSetCommandLine(nullptr);
  ASSERT_NE(getStartupDocument(), nullptr);
  EXPECT_EQ(getStartupDocument()->startupType(), c.expected);
  if (c.lastTemplate && !c.minimised) {
    std::string slashes = c.lastTemplate;
    for (char& ch : slashes)
      if (ch == '\\') ch = '/';
    EXPECT_EQ(registryText("LastTemplate"), slashes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, FirstDocument,
    ::testing::Values(FirstCase{"Minimised", "Wizard", nullptr, false, false, true, KNV_STARTUP_SCRATCH},
                      FirstCase{"NoDialog", "Wizard", nullptr, true, false, false, KNV_STARTUP_SCRATCH},
                      FirstCase{"OptionDefault", "Wizard", "C:\\Korv\\DiRoZuZ.uRa", false, true, false,
                                KNV_STARTUP_SCRATCH},
                      FirstCase{"OptionOther", "Wizard", "C:\\Korv\\mine.dwt", false, true, false,
                                KNV_STARTUP_TEMPLATE},
                      FirstCase{"Wizard", "Wizard", nullptr, false, false, false, KNV_STARTUP_WIZARD},
                      FirstCase{"Scratch", "scratch", nullptr, false, false, false, KNV_STARTUP_SCRATCH},
                      FirstCase{"Template", "Template", "D:\\mine.dwt", false, false, false, KNV_STARTUP_TEMPLATE},
                      FirstCase{"DefaultTemplate", "TEMPLATE", "/x/korv.dwt", false, false, false,
                                KNV_STARTUP_SCRATCH},
                      FirstCase{"Opened", "OpenDwg", nullptr, false, false, false, KNV_STARTUP_OPEN},
                      FirstCase{"Other", "Anything", nullptr, false, false, false, KNV_STARTUP_WIZARD},
                      FirstCase{"Nothing", nullptr, nullptr, false, false, false, KNV_STARTUP_SCRATCH}),
    [](const ::testing::TestParamInfo<FirstCase>& info) { return std::string(info.param.name); });
