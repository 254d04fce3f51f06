// KvMe's configuration as the main module installs it: the roots, the typed access by path, the
// sections created on demand, rectangles and fonts in their encodings, objects that look their
// sections up again, and the installation's life with the system "mvl".
#include <cstring>
#include <memory>

#include "host_fixture.h"
#include "korvm/app/kvme_config_adapter.h"
#include "kvme/kvme_services.h"

namespace {

class KvMeConfigTest : public MainModuleTest {
 protected:
  void SetUp() override {
    MainModuleTest::SetUp();
    load();
    config = KvMeService::service()->config();
    ASSERT_NE(config, nullptr);
  }
  static KvMeConfigObjectImpl* impl(KvMeConfigObject* o) { return dynamic_cast<KvMeConfigObjectImpl*>(o); }
  // Creates a key (or section) below a path.
  static MvlCfgObject* make(const char* parent, const char* name, const char* type) {
    MvlCfgNewReq request{name, nullptr, type, 0, 0};
    return mvl_cfgnew(mvl_cfggetat(nullptr, parent), &request);
  }
  KvMeConfig* config = nullptr;
};

int g_deleted = 0;
struct CountedConfig : KvMeConfigImpl {
  ~CountedConfig() override { ++g_deleted; }
};

}  // namespace

TEST_F(MainModuleTest, KvMeHoldsTheModulesConfigurationWhileTheSystemRuns) {
  // A configuration installed before is replaced and freed.
  g_deleted = 0;
  KvMeService::service()->setConfig(new CountedConfig);
  load();
  EXPECT_EQ(g_deleted, 1);
  EXPECT_EQ(KvMeService::service()->config(), mvl_kvme_config());
  mvl_disp_get()->sendSysEnded("mvf");
  EXPECT_EQ(KvMeService::service()->config(), mvl_kvme_config());
  kvrxDynamicLinker()->unloadAll();
  EXPECT_EQ(KvMeService::service()->config(), nullptr);
}

TEST_F(KvMeConfigTest, SystemEndOfMvlTakesTheConfigurationBack) {
  mvl_disp_get()->sendSysEnded("MVL");
  EXPECT_EQ(KvMeService::service()->config(), nullptr);
}

TEST_F(KvMeConfigTest, RootsAreFormedFromTheNameAndTheProductFlags) {
  struct Case {
    KvMeConfigObject* object;
    const char* root;
  } cached[] = {
      {config->mvlConfig(), "mvl"},         {config->rotavelConfig(), "mv3@rotavel"},
      {config->zorConfig(), "mvl@ZOR"},     {config->browserConfig(), "mvl@Browser"},
      {config->rootConfig(), ""},           {config->mvfConfig(), "mvf"},
  };
  for (const Case& c : cached) {
    ASSERT_NE(impl(c.object), nullptr) << c.root;
    EXPECT_EQ(impl(c.object)->rootPath(), c.root);
  }
  EXPECT_EQ(config->zorConfig(), config->zorConfig());  // made once

  struct Made {
    const char* name;
    bool sibling;
    const char* root;
  } made[] = {
      {"File Safety", true, "mvl@File Safety"}, {"file safety", true, "mv3@rotavel@file safety"},
      {"Layers", true, "mv3@rotavel@Layers"},   {"Layers", false, "Layers"},
      {"", true, "mv3@rotavel"},                {nullptr, false, ""},
  };
  for (const Made& m : made) {
    std::unique_ptr<KvMeConfigObject> o(config->newConfig(m.name, m.sibling));
    ASSERT_NE(impl(o.get()), nullptr) << m.root;
    EXPECT_EQ(impl(o.get())->rootPath(), m.root);
  }

  // Keys read and written below the roots.
  int32_t v = -1;
  std::unique_ptr<KvMeConfigObject> safety(config->newConfig("File Safety", true));
  EXPECT_TRUE(safety->getInt("Audit Control", v));
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(config->zorConfig()->getInt("OBJECTSELECTION@SELECTTIPS", v));
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(config->zorConfig()->setInt("OBJECTSELECTION@SELECTDYNAMIC", 0));
  EXPECT_EQ(rawValue("mvl@ZOR@ObjectSelection@SelectDynamic"), "0");
  EXPECT_TRUE(config->rootConfig()->getInt("mvl@Browser@Synchronization", v));
  float f = 0;
  EXPECT_TRUE(config->mvlConfig()->getOther("Drawing@Mvl_Fiso%I", f));
  EXPECT_FLOAT_EQ(f, 0.03937007874016f);
  EXPECT_TRUE(config->mvlConfig()->setOther("Hide", "MinPartSize", 0.5f));
  EXPECT_EQ(rawValue("mvl@Hide@MinPartSize"), "0.5");
  EXPECT_TRUE(config->mvlConfig()->setString("Hide", "ExcludeBlocksNamed", "A*"));
  EXPECT_EQ(rawValue("mvl@Hide@ExcludeBlocksNamed"), "A*");
  void* p = nullptr;
  EXPECT_TRUE(config->browserConfig()->getValuePtr("Synchronization", p));
  EXPECT_EQ(p, mvl_cfgget(nullptr, "mvl@Browser@Synchronization"));
  KvRbChain names(config->browserConfig()->getKeys(1));
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names->resval.str, "Synchronization");
  names.reset();
  // A root whose application does not exist answers nothing.
  EXPECT_FALSE(config->rotavelConfig()->getInt("Layers@Count", v));
  EXPECT_EQ(config->rotavelConfig()->getKeys(0), nullptr);
  EXPECT_EQ(v, 1);  // untouched
}

TEST_F(KvMeConfigTest, MissingSectionsAreCreatedBelowAnExistingParent) {
  KvMeConfigObject* mvl = config->mvlConfig();
  // Even the unsupported getter makes its sub-section; the unsupported setter only looks its own
  // root up.
  EXPECT_FALSE(mvl->getUnsupported("Made", "Key", nullptr));
  MvlCfgObject* made = mvl_cfggetat(nullptr, "mvl@Made");
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->isSection());
  EXPECT_TRUE(made->flags() & MVLCFG_CFG);
  EXPECT_FALSE(made->fromSchema());
  EXPECT_FALSE(mvl->setUnsupported("NotMade", "Key", nullptr));
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@NotMade"), nullptr);
  EXPECT_FALSE(config->zorConfig()->setInt("Panel", "Width", 3));  // made, but without the key
  MvlCfgObject* panel = mvl_cfggetat(nullptr, "mvl@ZOR@Panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->flags() & 0x3F, MVLCFG_CFG);  // the parent's flags with 0x10 set

  // A whole path below an existing application.
  std::unique_ptr<KvMeConfigObject> deep(config->newConfig("mvl@Deep@Er", false));
  EXPECT_TRUE(impl(deep.get())->resolved());
  EXPECT_NE(mvl_cfggetat(nullptr, "mvl@Deep@Er"), nullptr);
  // Applications are never made, and a sub-section of a root that has no section is not
  // looked up from the top: "mvl" below the missing "mv3@rotavel" is not the application.
  std::unique_ptr<KvMeConfigObject> layers(config->newConfig("Layers", true));
  EXPECT_FALSE(impl(layers.get())->resolved());
  EXPECT_EQ(mvl_cfggetat(nullptr, "mv3"), nullptr);
  void* p = nullptr;
  EXPECT_FALSE(config->rotavelConfig()->getValuePtr("mvl", "System@Version", p));
  EXPECT_EQ(p, nullptr);
}

TEST_F(KvMeConfigTest, RectanglesAreStoredLeftRightTopBottom) {
  ASSERT_NE(make("mvl@Browser", "Frame", "MvlCfgString"), nullptr);
  KvMeConfigObject* browser = config->browserConfig();
  const RECT r{1, 2, 3, 4};
  ASSERT_TRUE(browser->setRect("Frame", r));
  EXPECT_EQ(rawValue("mvl@Browser@Frame"), "1,3,2,4");
  RECT back{};
  ASSERT_TRUE(config->mvlConfig()->getRect("Browser", "Frame", back));
  EXPECT_EQ(back.left, 1);
  EXPECT_EQ(back.top, 2);
  EXPECT_EQ(back.right, 3);
  EXPECT_EQ(back.bottom, 4);
  const RECT wide{-2147483647 - 1, 0, 2147483647, -5};
  ASSERT_TRUE(browser->setRect("Frame", wide));
  ASSERT_TRUE(browser->getRect("Frame", back));
  EXPECT_EQ(back.left, wide.left);
  EXPECT_EQ(back.right, wide.right);
  EXPECT_EQ(back.bottom, -5);
  // A text that holds no rectangle is no rectangle: nothing changes.
  for (const char* text : {"1,2,3", "a,b,c,d", "1,2,3,99999999999"}) {
    ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Browser@Frame", text), 1);
    RECT kept = r;
    EXPECT_FALSE(browser->getRect("Frame", kept)) << text;
    EXPECT_EQ(kept.bottom, 4) << text;
  }
  EXPECT_FALSE(browser->getRect("NoSuchFrame", back));
  EXPECT_FALSE(browser->setRect("Synchronization", r));  // a short takes no rectangle
}

TEST_F(KvMeConfigTest, FontsRoundTripFieldByField) {
  ASSERT_NE(make("mvl@Browser", "Font", "MvlCfgObject"), nullptr);
  for (const char* key : {"Height", "Width", "Escapement", "Orientation", "Weight", "Italic", "Underline", "StrikeOut",
                          "CharSet", "OutPrecision", "ClipPrecision", "Quality", "Pitch"})
    ASSERT_NE(make("mvl@Browser@Font", key, "MvlCfgShort"), nullptr) << key;
  ASSERT_NE(make("mvl@Browser@Font", "FaceName", "MvlCfgString"), nullptr);
  KvMeConfigObject* browser = config->browserConfig();
  LOGFONT font{};
  font.lfHeight = -13;
  font.lfEscapement = 900;
  font.lfWeight = 700;
  font.lfItalic = 1;
  font.lfUnderline = 1;
  font.lfCharSet = 238;
  font.lfOutPrecision = 3;
  font.lfPitchAndFamily = 34;
  std::strcpy(font.lfFaceName, "Arial");
  ASSERT_TRUE(browser->setFont("Font", font));
  // Each field in its own key: the italic flag does not carry the underline along.
  EXPECT_EQ(rawValue("mvl@Browser@Font@Italic"), "1");
  EXPECT_EQ(rawValue("mvl@Browser@Font@Height"), "-13");
  LOGFONT back{};
  ASSERT_TRUE(config->mvlConfig()->getFont("Browser", "Font", back));
  EXPECT_EQ(std::memcmp(&back, &font, sizeof font), 0);

  // A face name longer than a font holds reads back cut to 31 characters.
  const std::string longName(40, 'F');
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Browser@Font@FaceName", longName.c_str()), 1);
  ASSERT_TRUE(browser->getFont("Font", back));
  EXPECT_EQ(std::string(back.lfFaceName), longName.substr(0, 31));

  // A value a key cannot hold fails the whole, and the rest is still stored.
  LOGFONT big = font;
  big.lfHeight = 70000;
  big.lfWeight = 400;
  EXPECT_FALSE(browser->setFont("Font", big));
  EXPECT_EQ(rawValue("mvl@Browser@Font@Weight"), "400");
  // A missing key fails the answer and the others are still read; without the face name the
  // answer is false at once.
  ASSERT_EQ(mvl_cfgdel(mvl_cfggetat(nullptr, "mvl@Browser@Font@Width")), 1);
  LOGFONT part{};
  EXPECT_FALSE(browser->getFont("Font", part));
  EXPECT_EQ(part.lfWeight, 400);
  EXPECT_STREQ(part.lfFaceName, "Arial");
  ASSERT_EQ(mvl_cfgdel(mvl_cfggetat(nullptr, "mvl@Browser@Font@FaceName")), 1);
  EXPECT_FALSE(browser->getFont("Font", part));
  EXPECT_FALSE(browser->getFont("NoFont", part));
}

TEST_F(KvMeConfigTest, ObjectsLookTheirSectionsUpAgain) {
  std::unique_ptr<KvMeConfigObject> scratch(config->newConfig("mvl@Scratch", false));
  std::unique_ptr<KvMeConfigObject> other(config->newConfig("mvl@Other", false));
  ASSERT_TRUE(impl(scratch.get())->resolved());
  ASSERT_NE(make("mvl@Scratch", "N", "MvlCfgShort"), nullptr);

  // Removing a key leaves the object to look its section up at its next use.
  EXPECT_TRUE(scratch->removeKey("N"));
  EXPECT_FALSE(impl(scratch.get())->resolved());
  EXPECT_FALSE(scratch->removeKey("N"));
  EXPECT_EQ(scratch->getKeys(0), nullptr);
  EXPECT_TRUE(impl(scratch.get())->resolved());

  // Another object that removes the section: the objects standing in it let go of it, and the
  // next use makes the section anew.
  EXPECT_TRUE(config->mvlConfig()->removeKey("Scratch"));
  EXPECT_FALSE(impl(scratch.get())->resolved());
  EXPECT_TRUE(impl(other.get())->resolved());
  EXPECT_FALSE(scratch->setInt("N", 1));
  EXPECT_NE(mvl_cfggetat(nullptr, "mvl@Scratch"), nullptr);

  // A section removed by another module: the export makes the objects of that root (or every
  // object) look it up again instead of using what was removed.
  ASSERT_EQ(mvl_cfgdel(mvl_cfggetat(nullptr, "mvl@Scratch")), 1);
  mvl_invalidateCfgPointer("MVL@SCRATCH");
  EXPECT_FALSE(impl(scratch.get())->resolved());
  EXPECT_TRUE(impl(other.get())->resolved());
  ASSERT_NE(make("mvl@Other", "Flag", "MvlCfgBool"), nullptr);
  EXPECT_FALSE(scratch->getUnsupported("Key", nullptr));
  EXPECT_NE(mvl_cfggetat(nullptr, "mvl@Scratch"), nullptr);
  mvl_invalidateCfgPointer(nullptr);
  EXPECT_FALSE(impl(scratch.get())->resolved());
  EXPECT_FALSE(impl(other.get())->resolved());
  int32_t v = -1;
  EXPECT_TRUE(other->getInt("Flag", v));
  EXPECT_EQ(v, 0);
}

TEST_F(KvMeConfigTest, TypedAccessAnswersOnlyForKeysOfItsType) {
  double d = -1;
  EXPECT_TRUE(config->getValue("mvl@Drawing@Mvl_Fiso%M", d));
  EXPECT_EQ(d, 1.0);
  // Eight bytes are only read from a real.
  EXPECT_FALSE(config->getValue("mvl@Dialog@3DMedium", d));
  EXPECT_FALSE(config->getValue("mvl@CLine@CLineSep", d));
  EXPECT_EQ(d, 1.0);
  int16_t s = 0;
  EXPECT_TRUE(config->getValue("mvl@Dialog@3DMedium", s));
  EXPECT_EQ(s, 253);
  EXPECT_FALSE(config->getValue("mvl@Drawing@Mvl_Fiso%M", s));
  bool b = false;
  EXPECT_TRUE(config->getValue("mvl@System@shortcfg", b));
  EXPECT_TRUE(b);
  std::string t;
  EXPECT_TRUE(config->getValue("mvl@CLine@CLineSep", t));
  EXPECT_EQ(t, "|");
  EXPECT_FALSE(config->getValue("mvl@Dialog@3DMedium", t));
  EXPECT_FALSE(config->getValue("mvl@No@Such", t));
  void* p = nullptr;
  EXPECT_TRUE(config->getValue("mvl@Dialog@3DMedium", p));
  EXPECT_EQ(p, mvl_cfgget(nullptr, "mvl@Dialog@3DMedium"));

  struct Case {
    const char* label;
    bool (*set)(KvMeConfig*);
    bool stored;
    const char* path;
    const char* raw;  // the stored text afterwards
  } cases[] = {
      {"short from int16", [](KvMeConfig* c) { return c->setValue("mvl@Dialog@3DMedium", int16_t(5)); }, true,
       "mvl@Dialog@3DMedium", "5"},
      {"short out of range", [](KvMeConfig* c) { return c->setValue("mvl@Dialog@3DMedium", int32_t(70000)); }, false,
       "mvl@Dialog@3DMedium", "5"},
      {"short from a whole real", [](KvMeConfig* c) { return c->setValue("mvl@Dialog@3DMedium", 7.0); }, true,
       "mvl@Dialog@3DMedium", "7"},
      {"short from a fraction", [](KvMeConfig* c) { return c->setValue("mvl@Dialog@3DMedium", 2.5); }, false,
       "mvl@Dialog@3DMedium", "7"},
      {"short from text", [](KvMeConfig* c) { return c->setValue("mvl@Dialog@3DMedium", "9"); }, false,
       "mvl@Dialog@3DMedium", "7"},
      {"real", [](KvMeConfig* c) { return c->setValue("mvl@Drawing@CLineLen%M", 2.5); }, true,
       "mvl@Drawing@CLineLen%M", "2.5"},
      {"real from int32", [](KvMeConfig* c) { return c->setValue("mvl@Drawing@CLineLen%M", int32_t(3)); }, true,
       "mvl@Drawing@CLineLen%M", "3"},
      {"boolean", [](KvMeConfig* c) { return c->setValue("mvl@System@shortcfg", false); }, true,
       "mvl@System@shortcfg", "0"},
      {"text", [](KvMeConfig* c) { return c->setValue("mvl@CLine@CLineSep", "/"); }, true, "mvl@CLine@CLineSep",
       "/"},
      {"text from a number", [](KvMeConfig* c) { return c->setValue("mvl@CLine@CLineSep", int32_t(4)); }, false,
       "mvl@CLine@CLineSep", "/"},
      {"missing key", [](KvMeConfig* c) { return c->setValue("mvl@No@Such", int32_t(4)); }, false,
       "mvl@CLine@CLineSep", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.set(config), c.stored) << c.label;
    EXPECT_EQ(rawValue(c.path), c.raw) << c.label;
  }
}
