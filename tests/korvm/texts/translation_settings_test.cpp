// The drawing's translation settings, the reactors that keep them and the translation service.
#include "korvm/texts/translation_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "korvm/app/config_schema.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/app/settings_service.h"
#include "korvm/texts/translation_run.h"
#include "kvme/kvme_modules.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "tests/support/module_fixture.h"

namespace {

class TranslationSettings : public korvtest::ModuleComponentsTest {
 protected:
  // The module's classes (the settings object among them) as the module's load registers
  // them: without them a drawing with settings cannot be saved.
  void SetUp() override {
    ASSERT_TRUE(initKvMeClasses("korvm.kvx"));
    ASSERT_EQ(mvl_cfgapp_reg("mvl", mvl_cfg_schema), 1);
    ModuleComponentsTest::SetUp();
  }
  void TearDown() override {
    mvl_tra_set_online_switch(true);
    ModuleComponentsTest::TearDown();
    mvl_cfgapp_term("mvl");
    removeKvMeClasses("korvm.kvx");
  }
};

TEST_F(TranslationSettings, MadeWithDefaultsByTheFirstRun) {
  EXPECT_EQ(mvl_tra_settings(), nullptr);  // a drawing never translated has none
  KvNvSettings* s = mvl_tra_settings_make();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(mvl_tra_settings(), s);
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

// The store's accessors go with the drawing's settings dictionary (a save for an older release
// removes it): the translation asks for its settings anew and finds none.
TEST_F(TranslationSettings, GoneWithTheDrawingsSettingsDictionary) {
  ASSERT_NE(mvl_tra_settings_make(), nullptr);
  ASSERT_NE(mvl_tra_settings(), nullptr);
  ASSERT_TRUE(mvlCfgUSvc()->removeAllSettings(doc->database()));
  EXPECT_EQ(mvl_tra_settings(), nullptr);
  EXPECT_NE(mvl_tra_settings_make(), nullptr);  // a later run makes them again
}

// A save writes the online switch into the drawing's "DRAWINGTRANSLATION", which the saved
// drawing keeps.
TEST_F(TranslationSettings, BeginSaveKeepsTheOnlineSwitch) {
  KvNvSettings* s = mvl_tra_settings_make();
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
