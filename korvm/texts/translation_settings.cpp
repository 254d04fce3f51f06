// The drawing's translation settings, the translation's reactors and its service.
#include "korvm/texts/translation_settings.h"

#include <cctype>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_documents.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/app/settings_service.h"
#include "korvm/app/startup_document.h"
#include "korvm/base/module_callback.h"
#include "korvm/input/message_boxes.h"
#include "korvm/texts/message_tables.h"
#include "korvm/texts/translatable_text.h"
#include "korvm/texts/translation_language.h"
#include "korvm/texts/translation_output.h"
#include "korvm/texts/translation_run.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_output.h"

namespace {

// Gives each drawing a cell for its settings accessor and keeps those settings in step with the
// configuration. Module start installs the reactors and reserves the document slot; a request for
// settings then goes through the current cell to the settings store, which creates missing
// defaults. Reactor events copy language and switch changes into the drawing, and compare the two
// again when a drawing starts up. The slot number, the mirrored current cell and the cell map are
// shared, so module unload must take the reactors off before the cells and the slot are released.
constexpr char kSettingsName[] = "TRANSSETTINGS";
constexpr char kOnlineSwitch[] = "mvl@tools@trans@onlinetranslation";
constexpr uint16_t kChanged = 1024;
// Tested as a bit mask, while kStartupScratch is compared for equality. 0x2003 contains 0x2000, so
// a scratch drawing passes both tests.
constexpr int32_t kStartupNew = 0x2000;
constexpr int32_t kStartupScratch = 0x2003;

// The current drawing's "TRANSSETTINGS", made with their defaults when it has none. Making
// them is the drawing's own bookkeeping: a drawing just opened does not count as changed by it.
KvNvSettings* currentSettings() {
  KvApDocument* doc = kvDocManagerPtr() ? kvDocManagerPtr()->curDocument() : nullptr;
  KvDbDatabase* db = doc ? doc->database() : nullptr;
  if (!db) return nullptr;
  // Read before the open, because creating the settings may raise it. The whole earlier value is
  // put back rather than zero, so a drawing that already had unsaved changes still counts as
  // changed.
  const int dbmod = db->dbmod();
  KvNvSettings* settings = mvl_tra_settings_open();
  if (db->dbmod() != dbmod) kvdbSetDbmod(db, dbmod);
  return settings;
}

// The cell a drawing keeps its settings accessor in.
struct Holder {
  // Not owned: deleting the cell leaves the accessor alone. mvl_tra_settings overwrites it on each
  // call, so it must not be taken as a lasting cache.
  KvNvSettings* settings = nullptr;
};

// The current drawing's cell, mirrored by the dispatcher from the per-document value slot.
void* g_current = nullptr;
// -1 means no slot is reserved; the document reactor then ignores its events.
int g_slot = -1;
// Every document's cell, so that the module's stop frees those of documents still open.
std::map<KvApDocument*, Holder*> g_cells;

// Reactor events carry the name of an application; this filter accepts "mvl" in any letter case
// and rejects null.
bool isMvl(const char* app) { return app && strcasecmp(app, "mvl") == 0; }

// Creates and frees the cells. A cell is held in two places, the dispatcher's slot and g_cells,
// and both must be updated together or one would keep a freed pointer.
class MvlTraDocReactor final : public KvApDocManagerReactor {
 public:
  void documentCreated(KvApDocument* doc) override {
    MvDisp* disp = mvl_disp_get();
    if (!disp || g_slot < 0) return;
    auto* cell = new (std::nothrow) Holder;
    if (!cell) return;
    // The slot is filled first: if the dispatcher refuses the cell, it is deleted before g_cells
    // has seen it.
    if (!disp->setDocValue(g_slot, cell, doc)) {
      delete cell;
      return;
    }
    // currentCell can also call documentCreated, so a document may already have a cell. The old
    // one is freed only after the slot points to the new one; for a new document the map yields
    // null and the delete does nothing.
    delete g_cells[doc];
    g_cells[doc] = cell;
    // The settings store works on the current drawing.
    if (kvDocManagerPtr() && doc == kvDocManagerPtr()->curDocument()) cell->settings = currentSettings();
  }
  void documentToBeDestroyed(KvApDocument* doc) override {
    MvDisp* disp = mvl_disp_get();
    if (!disp || g_slot < 0) return;
    auto* cell = static_cast<Holder*>(disp->getDocValue(g_slot, doc));
    // Slot, mirror and map entry are cleared before the delete, so no lookup can return the freed
    // cell.
    disp->setDocValue(g_slot, nullptr, doc);
    if (g_current == cell) g_current = nullptr;
    g_cells.erase(doc);
    delete cell;
  }
};

class MvlTraSysReactor : public MvDispReactor {
 public:
  const char* className() const override { return "MvlTraSysReactor"; }
  void sendSysStarted(const char* app) override {
    if (!isMvl(app)) return;
    mvl_tra_register_extensions();
    mvl_tra_register_service();
  }
  // Takes the service out of the dictionary but keeps the object, which is deleted at module
  // unload. A later system start can register the same object again.
  void sendSysEnded(const char* app) override {
    if (!isMvl(app)) return;
    mvl_tra_free_text_command_list();
    mvl_tra_remove_extensions();
    mvl_tra_remove_service();
  }
};

class MvlTraReactor final : public MvDispReactor {
 public:
  const char* className() const override { return "MvlTraReactor"; }

  // Stores the online switch in the drawing just before it is written, which is what
  // sendDwgStartup reads when the drawing is opened again. With the switch missing (-1), or no
  // typed DRAWINGTRANSLATION entry, the drawing keeps what it has.
  void beginSave(KvDbDatabase*, const char*) override {
    KvNvSettings* s = mvl_tra_settings();
    const int online = mvl_tra_online_switch();
    if (!s || online < 0 || !s->typeOf("DRAWINGTRANSLATION")) return;
    s->setBool("DRAWINGTRANSLATION", online == 1);
  }

  void sendCfgEnded(const char* app, int) override {
    if (!isMvl(app)) return;
    if (KvNvSettings* s = mvl_tra_settings()) {
      MvlCfgObject* alt = mvl_cfggetat(nullptr, "mvl@system@altlang");
      // The alternative language wins when its changed flag is set; otherwise the main language is
      // looked at. If only the main language changed, to "DEU", SOURCELANG becomes "DEU"; if
      // neither changed, it stays as it was.
      MvlCfgObject* language = alt && (alt->flags() & kChanged) ? alt : mvl_cfggetat(nullptr, "mvl@system@language");
      std::string value;
      if (language && (language->flags() & kChanged) && language->getString(value) && !value.empty())
        s->setString("SOURCELANG", value.c_str());
      KvNvStartupDocument* startup = getStartupDocument();
      MvlCfgObject* online = mvl_cfggetat(nullptr, kOnlineSwitch);
      // ORIGINALLY_ON follows the switch only while the drawing is a scratch one and the switch
      // was really changed; for other drawings the recorded value stands.
      if (startup && startup->startupType() == kStartupScratch && online && (online->flags() & kChanged)) {
        int32_t on = 0;
        online->getInt(&on);
        s->setBool("ORIGINALLY_ON", on == 1);
      }
    }
    resetLanguage();
  }

  void sendCfgCancelled(const char* app) override {
    if (isMvl(app)) resetLanguage();
  }

  void sendReadDwg14(const char* app, MvlCfgObject* tree) override {
    if (!isMvl(app) || !tree) return;
    KvNvSettings* s = mvl_tra_settings();
    MvlCfgObject* section = mvl_cfggetat(tree, "tools@trans");
    if (!s || !section) return;
    int32_t value = 0;
    MvlCfgObject* key = mvl_cfggetat(section, "originally_on");
    // A missing key or an unreadable value counts as off; any nonzero number counts as on.
    s->setBool("ORIGINALLY_ON", key && key->getInt(&value) && value != 0);
  }

  // For a drawing that is not new, settles whether online translation should be on and then
  // reports a language difference. With the switch and DRAWINGTRANSLATION both off it stops. With
  // only the drawing's value on it asks the user, and goes on to the language check whatever the
  // answer. With the switch on it goes straight to that check.
  void sendDwgStartup(const char* app) override {
    if (!isMvl(app)) return;
    KvNvSettings* s = mvl_tra_settings();
    KvNvStartupDocument* startup = getStartupDocument();
    if (!mvl_cfggetat(nullptr, "mvl@tools@trans") || !s || (startup && (startup->startupType() & kStartupNew))) return;
    bool online = mvl_tra_online_switch() == 1;
    bool translation = false;
    if (s->getBool("DRAWINGTRANSLATION", translation)) {
      if (!online && !translation) return;
      if (!online && translation &&
          mvl_dclyesno(mvl_tra_message(50), 1, "%s\n%s\n%s", mvl_tra_message(51), mvl_tra_message(52),
                       mvl_tra_message(53)) == 1) {
        mvl_tra_set_online_switch(true);
      }
    } else if (!online) {
      return;
    }
    const char* source = nullptr;
    if (!s->getString("SOURCELANG", source) || !source || !*source) return;
    // At most seven characters of the current language are compared, ignoring case: "deu" against
    // "DEU" prints nothing, "DEU" against "ENU" prints the note.
    std::string current = mvl_tra_current_language().substr(0, 7);
    if (strcasecmp(source, current.c_str()) == 0 || !mvl_tra_user_working()) return;
    // The two messages are joined into one format string, which receives the source language first
    // and the current language second. Translations of these messages must keep that order.
    const std::string format = std::string(mvl_tra_message(78)) + mvl_tra_message(79);
    mvl_tra_printf(format.c_str(), {source, current.c_str()});
  }

 private:
  static void resetLanguage() {
    if (getStartupDocument()) mvl_tra_language().reset();
  }
};

MvlTraSysReactor* g_sysReactor = nullptr;
MvlTraDocReactor* g_docReactor = nullptr;
MvlTraReactor* g_reactor = nullptr;

// Each call works on its own TString, so calls share no text state. Exceptions are turned into
// false here and do not reach the calling module.
class KvNvTraI : public KvNvTra {
 public:
  bool translate(const char* text, char** control, char** display, int32_t upperCase) override {
    // Cleared before any work, so both failure exits before the detach calls leave null results.
    // Either pointer may be null when the caller does not want that form.
    if (control) *control = nullptr;
    if (display) *display = nullptr;
    try {
      mvltrans::TString t(0, 0, true, false);
      t.setUpperCaseMode(upperCase == 0 || upperCase == 1 ? upperCase : -1);
      t.setText(text);
      if (t.process(true) == 0) return false;
      if (control) *control = t.detachControl();
      if (display) *display = t.detachDisplay();
      return true;
    } catch (...) {
      return false;
    }
  }
  std::string language() override { return mvl_tra_language().language('L'); }
};

KvNvTraI* g_service = nullptr;

}  // namespace

namespace {

// The current drawing's cell: the mirror's, else the dispatcher's, else one made now when the
// drawing came before the reactor.
Holder* currentCell() {
  // The mirror can be empty although the slot holds a cell, hence the second lookup. After
  // documentCreated the slot is read again, because creation can fail; the result is then null.
  auto* cell = static_cast<Holder*>(g_current);
  MvDisp* disp = mvl_disp_get();
  if (!cell && g_docReactor && disp) {
    cell = static_cast<Holder*>(disp->getDocValue(g_slot));
    KvApDocument* doc = kvDocManagerPtr() ? kvDocManagerPtr()->curDocument() : nullptr;
    if (!cell && doc) {
      g_docReactor->documentCreated(doc);
      cell = static_cast<Holder*>(disp->getDocValue(g_slot));
    }
  }
  return cell;
}

}  // namespace

KvNvSettings* mvl_tra_settings() {
  Holder* cell = currentCell();
  if (!cell) return nullptr;
  // Asked again each time: the store's accessors go with the drawing's settings dictionary (a
  // save for an older release removes it), and a drawing that missed them gets them now.
  cell->settings = currentSettings();
  return cell->settings;
}

bool mvl_tra_doc_reactor_installed() { return g_docReactor != nullptr; }

std::string mvl_tra_config_text(const char* path) {
  const char* value = static_cast<const char*>(mvl_cfgget(nullptr, path));
  return value ? value : "";
}

// An empty value is treated like a missing one at each step. With no alternative language and a
// main language of "deu" the answer is "DEU".
std::string mvl_tra_current_language() {
  std::string language = mvl_tra_config_text("mvl@system@altlang");
  if (language.empty()) language = mvl_tra_config_text("mvl@system@language");
  if (language.empty()) language = "ENU";
  for (char& c : language) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return language;
}

// Folds the stored number into three answers: 0 gives 0, 5 gives 1, a missing key gives -1.
// Callers must compare with 1, since -1 would also test as true.
int mvl_tra_online_switch() {
  const auto* value = static_cast<const int16_t*>(mvl_cfgget(nullptr, kOnlineSwitch));
  return value ? (*value ? 1 : 0) : -1;
}

bool mvl_tra_set_online_switch(bool on) {
  const int16_t value = on ? 1 : 0;
  return mvl_cfgset(nullptr, kOnlineSwitch, &value) == 1;
}

KvNvSettings* mvl_tra_settings_open() {
  KvNvSettingsUtility* service = mvlCfgUSvc();
  if (!service) return nullptr;
  // Existing settings are returned untouched; the defaults below are written only to a newly
  // created set, so a drawing's own choices survive.
  if (KvNvSettings* existing = service->settings(kSettingsName, false, false)) return existing;
  KvNvSettings* s = service->createSettings(kSettingsName, true, true);
  if (!s) return nullptr;
  KvNvStartupDocument* startup = getStartupDocument();
  const bool isNew = startup && (startup->startupType() & kStartupNew);
  s->setBool("UPRESERVE", false);
  s->setBool("DRAWINGTRANSLATION", true);
  // A missing switch (-1) is recorded as false, as is every drawing whose startup type lacks the
  // new bit.
  s->setBool("ORIGINALLY_ON", isNew && mvl_tra_online_switch() == 1);
  s->setString("SOURCELANG", mvl_tra_language().language('L').c_str());
  s->close();
  return s;
}

KvNvTra* mvl_tra_service() { return g_service; }

void mvl_tra_register_service() {
  if (!g_service) g_service = new (std::nothrow) KvNvTraI;
  KvRxDictionary* services = kvrxServiceDictionary();
  // A name already taken in the dictionary is left to its holder, which also makes repeated calls
  // harmless.
  if (!g_service || !kvrxDynamicLinker() || (services && services->at(kMvlTraServiceName))) return;
  kvrxDynamicLinker()->registerService(kMvlTraServiceName, g_service);
}

void mvl_tra_remove_service() {
  KvRxDictionary* services = kvrxServiceDictionary();
  // Removes the entry only if it is this module's own object, so another registration under the
  // same name stays in place.
  if (services && g_service && services->at(kMvlTraServiceName) == static_cast<KvRxObject*>(g_service))
    services->remove(kMvlTraServiceName);
}

int mvl_tra_cfg_setstring(MvlCfgObject* object, const char* key, const char* value) {
  // A null or empty key means the object itself.
  MvlCfgObject* target = key && *key ? mvl_cfggetat(object, key) : object;
  if (!target || !value) return 1;
  std::string now;
  // An equal text returns early without the changed flag, so sendCfgEnded does not mistake a
  // rewrite of the same value for a change.
  if (target->getString(now) && now == value) return 1;
  if (target->setString(value)) target->Flags(kChanged, 0, 0);
  return 1;
}

// With add false the new key is returned unattached. On a failure after creation the object is
// deleted here, so the caller has nothing to free.
MvlCfgObject* mvl_tra_cfg_addkey(MvlCfgObject* parent, bool add, const char* key, const char* className,
                                 const char* value, int32_t flags) {
  if (!parent || !key || !*key || !className) return nullptr;
  // Letters and digits only, which also rules out "@", the separator of configuration paths.
  for (const char* c = key; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c))) return nullptr;
  if (parent->findChild(key)) return nullptr;
  MvlCfgObject* object = mvl_cfgcreate(className, key);
  if (!object) return nullptr;
  if (value && !object->setString(value)) {
    delete object;
    return nullptr;
  }
  if (add && mvl_cfgadd(parent, object) != 1) {
    delete object;
    return nullptr;
  }
  // The fixed bits combine to 0x3492, which includes the changed flag 0x400. The caller's flags
  // can add bits but not clear these, and bits above the sixteenth are cut off.
  object->Flags(static_cast<uint16_t>(12306 | flags | 0x482), 0, 0);
  return object;
}

int32_t mvl_tra_component(int32_t event) {
  MvDisp* disp = mvl_disp_get();
  if (!disp) return 1;
  if (event == kMvlModuleStart) {
    if (!g_sysReactor) {
      g_sysReactor = new MvlTraSysReactor;
      disp->addReactorCurrent(g_sysReactor, MvDisp::kQSystem, 0.5);
    }
    if (!g_docReactor) {
      // The slot and its mirror must exist before the document reactor is added, because
      // documentCreated returns without a cell while the slot is negative.
      g_slot = disp->addValueSlot();
      disp->bindCurrentValue(g_slot, &g_current);
      g_docReactor = new MvlTraDocReactor;
      disp->addHostReactor(g_docReactor, "MvlTraDocReactor", 3, 0.5);
      g_reactor = new MvlTraReactor;
      disp->addReactorCurrent(g_reactor, MvDisp::kQEditor | MvDisp::kQSystem, 0.5);
      mvl_disp_suppl_docs();
    }
  } else if (event == kMvlModuleUnload) {
    if (g_sysReactor) {
      disp->removeReactor(g_sysReactor, MvDisp::kQAll);
      delete g_sysReactor;
      g_sysReactor = nullptr;
    }
    // Tested for both reactors, since they are created together. The document reactor goes first,
    // so that no document event touches g_cells while the loop frees the cells.
    if (g_reactor) {
      disp->removeHostReactor(g_docReactor);
      delete g_docReactor;
      g_docReactor = nullptr;
      for (auto& [doc, cell] : g_cells) {
        // The slot is emptied only if it still holds this very cell.
        if (disp->getDocValue(g_slot, doc) == cell) disp->setDocValue(g_slot, nullptr, doc);
        delete cell;
      }
      g_cells.clear();
      disp->releaseValueSlot(g_slot);
      g_slot = -1;
      g_current = nullptr;
      disp->removeReactor(g_reactor, MvDisp::kQAll);
      delete g_reactor;
      g_reactor = nullptr;
    }
    // Must precede the delete: the removal compares the dictionary entry with g_service, and the
    // dictionary would otherwise keep a pointer to a freed object.
    mvl_tra_remove_service();
    delete g_service;
    g_service = nullptr;
  }
  return 1;
}

namespace {
MvlModuleCallback s_translationComponent(mvl_tra_component);
}  // namespace
