// The drawing's translation settings, the reactors that keep them and the translation service.
#include "korvm/texts/translation_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "korvm/app/config_schema.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/app/settings_object.h"
#include "korvm/app/settings_service.h"
#include "korvm/texts/translation_run.h"
#include "kvme/kvme_modules.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "tests/support/module_fixture.h"

namespace {

// The defaults a drawing's translation settings are made with.
void expectDefaults(KvNvSettings* s) {
  ASSERT_NE(s, nullptr);
  bool value = true;
  EXPECT_TRUE(s->getBool("UPRESERVE", value));
  EXPECT_FALSE(value);
  EXPECT_TRUE(s->getBool("DRAWINGTRANSLATION", value));
  EXPECT_TRUE(value);
  const char* language = nullptr;
  EXPECT_TRUE(s->getString("SOURCELANG", language));
  EXPECT_STREQ(language, "ENU");
  EXPECT_TRUE(s->typeOf("ORIGINALLY_ON"));
}

class TranslationSettings : public korvtest::ConfiguredModuleTest {
 protected:
  // The module's classes (the settings object among them) as the module's load registers
  // them: without them a drawing with settings cannot be saved.
  void SetUp() override {
    ASSERT_TRUE(initKvMeClasses("korvm.kvx"));
    ConfiguredModuleTest::SetUp();
  }
  void TearDown() override {
    mvl_tra_set_online_switch(true);
    ConfiguredModuleTest::TearDown();
    removeKvMeClasses("korvm.kvx");
  }
};

// Every drawing gets its own settings when it is made (the one open before the module's start
// too).
TEST_F(TranslationSettings, MadeWithDefaultsWhenTheDrawingIsCreated) {
  KvNvSettings* first = mvl_tra_settings();
  expectDefaults(first);
  ASSERT_TRUE(first->setBool("UPRESERVE", true));
  ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  // The new drawing has them before anyone asks the translation for them.
  KvNvSettings* made = mvlCfgUSvc()->settings("TRANSSETTINGS", false, false);
  expectDefaults(made);
  EXPECT_NE(made, first);
  EXPECT_EQ(mvl_tra_settings(), made);
  bool keep = false;
  EXPECT_TRUE(first->getBool("UPRESERVE", keep));
  EXPECT_TRUE(keep);
}

// The store's accessors go with the drawing's settings dictionary (a save for an older release
// removes it): the translation asks for its settings anew and gets them made again.
TEST_F(TranslationSettings, MadeAgainAfterTheDrawingLostThem) {
  ASSERT_TRUE(mvl_tra_settings()->setBool("UPRESERVE", true));
  ASSERT_TRUE(mvlCfgUSvc()->removeAllSettings(doc->database()));
  expectDefaults(mvl_tra_settings());
}

// A save writes the online switch into the drawing's "DRAWINGTRANSLATION", which the saved
// drawing keeps.
TEST_F(TranslationSettings, BeginSaveKeepsTheOnlineSwitch) {
  KvNvSettings* s = mvl_tra_settings();
  ASSERT_NE(s, nullptr);
  const std::string path = ::testing::TempDir() + "translation_begin_save.dxf";
  for (bool on : {false, true, false}) {
    SCOPED_TRACE(on);
    ASSERT_TRUE(mvl_tra_set_online_switch(on));
    ASSERT_EQ(kvDocManagerPtr()->saveDocument(doc, path.c_str()), RTNORM);
    bool value = !on;
    EXPECT_TRUE(s->getBool("DRAWINGTRANSLATION", value));
    EXPECT_EQ(value, on);
  }
  ASSERT_NE(kvDocManagerPtr()->openDocument(path.c_str()), nullptr);
  KvNvSettings* reopened = mvl_tra_settings();
  ASSERT_NE(reopened, nullptr);
  ASSERT_NE(reopened, s);
  bool value = true;
  EXPECT_TRUE(reopened->getBool("DRAWINGTRANSLATION", value));
  EXPECT_FALSE(value);
  std::remove(path.c_str());
}

// The module's components start before its classes are registered: a drawing asked for its
// settings then gets none (an object the host could not file would make it unsaveable) and gets
// them once the classes are there.
class TranslationSettingsBeforeClasses : public korvtest::ConfiguredModuleTest {
 protected:
  void TearDown() override {
    ConfiguredModuleTest::TearDown();
    removeKvMeClasses("korvm.kvx");
  }
};

TEST_F(TranslationSettingsBeforeClasses, NoneUntilTheClassesAreThereAndTheDrawingSaves) {
  if (KnvSettingsObj::desc()) GTEST_SKIP() << "the classes were registered earlier in this process";
  EXPECT_EQ(mvl_tra_settings(), nullptr);
  const std::string path = ::testing::TempDir() + "translation_before_classes.dxf";
  EXPECT_EQ(kvDocManagerPtr()->saveDocument(doc, path.c_str()), RTNORM);
  ASSERT_TRUE(initKvMeClasses("korvm.kvx"));
  expectDefaults(mvl_tra_settings());
  EXPECT_EQ(kvDocManagerPtr()->saveDocument(doc, path.c_str()), RTNORM);
  std::remove(path.c_str());
}

TEST_F(TranslationSettings, ServiceFollowsTheSystemStartAndEnd) {
  MvDisp* disp = mvl_disp_get();
  disp->sendSysStarted("other");
  EXPECT_EQ(kvrxServiceDictionary()->at(kMvlTraServiceName), nullptr);
  disp->sendSysStarted("MVL");
  ASSERT_NE(kvrxServiceDictionary()->at(kMvlTraServiceName), nullptr);
  ASSERT_NE(KvNvTranslate::desc(), nullptr);
  KvNvTra* service = mvl_tra_service();
  ASSERT_NE(service, nullptr);
  char* control = nullptr;
  char* display = nullptr;
  ASSERT_TRUE(service->translate("Bolt M8", &control, &display, -1));
  EXPECT_EQ(control, nullptr);  // the switch is on, but the text has nothing to translate online
  EXPECT_STREQ(display, "Bolt M8");
  mvl_free(control);
  mvl_free(display);
  EXPECT_EQ(service->language(), "ENU");
  disp->sendSysEnded("mvl");
  EXPECT_EQ(kvrxServiceDictionary()->at(kMvlTraServiceName), nullptr);
  EXPECT_EQ(KvNvTranslate::desc(), nullptr);
}

TEST_F(TranslationSettings, RunTimeKeysMustBeNewAndAlphanumeric) {
  MvlCfgObject* section = mvl_cfggetat(nullptr, "mvl@tools@trans");
  ASSERT_NE(section, nullptr);
  for (const char* bad : {"", "with blank", "a@b", "userpath", "USERPATH"})
    EXPECT_EQ(mvl_tra_cfg_addkey(section, true, bad, "MvlCfgString", "x", 0), nullptr) << bad;
  MvlCfgObject* made = mvl_tra_cfg_addkey(section, true, "textfiles", "MvlCfgString", "extra more", 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(mvl_tra_config_text("mvl@tools@trans@textfiles"), "extra more");
  EXPECT_EQ(mvl_tra_cfg_setstring(section, "textfiles", "other"), 1);
  EXPECT_EQ(mvl_tra_config_text("mvl@tools@trans@textfiles"), "other");
  EXPECT_TRUE(made->flags() & 1024);
  EXPECT_EQ(mvl_tra_cfg_addkey(section, true, "textfiles", "MvlCfgString", nullptr, 0), nullptr);
}

}  // namespace

// Unloading gives the drawing settings' value slot back to the dispatcher: a module loaded and
// unloaded again and again does not use up slots, and the next load takes the same one.
TEST_F(TranslationSettings, LoadAndUnloadEndWithTheSlotsTheyBeganWith) {
  MvDisp* disp = mvl_disp_get();
  ASSERT_NE(mvl_tra_settings(), nullptr);
  ASSERT_EQ(mvl_tra_component(kMvlModuleUnload), 1);
  EXPECT_EQ(mvl_tra_settings(), nullptr);
  const int before = disp->valueSlotCount();
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(mvl_tra_component(kMvlModuleStart), 1);
    EXPECT_EQ(disp->valueSlotCount(), before + 1) << round;
    expectDefaults(mvl_tra_settings());
    ASSERT_EQ(mvl_tra_component(kMvlModuleUnload), 1);
    EXPECT_EQ(disp->valueSlotCount(), before) << round;
  }
  ASSERT_EQ(mvl_tra_component(kMvlModuleStart), 1);  // as the fixture's unload expects
}
