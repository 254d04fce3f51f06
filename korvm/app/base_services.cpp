// The application frame's hooks for base (base/frame_hooks.h), installed when the module loads:
// base reaches the dispatcher, the application object and the start-up document only through
// these.
#include "korvm/app/app_object.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/app/startup_document.h"
#include "korvm/base/frame_hooks.h"

namespace {

// Like the hooks below that use the dispatcher, this asks for it on each call and keeps no
// pointer. With none to be had, a hook does nothing or answers -1, null or false, so base needs no
// check of its own.
void commandStarted(int level, int flags) {
  if (MvDisp* disp = mvl_disp_get()) disp->sendCmdStarted(level, flags);
}

void commandEnded(int level, int flags) {
  if (MvDisp* disp = mvl_disp_get()) disp->sendCmdEnded(level, flags);
}

// A failed call answers -1, not 0, so callers must test for a negative slot before they use it.
int addDocumentSlot() {
  MvDisp* disp = mvl_disp_get();
  return disp ? disp->addValueSlot(nullptr) : -1;
}

void* documentValue(int slot, KvApDocument* doc) {
  MvDisp* disp = mvl_disp_get();
  return disp ? disp->getDocValue(slot, doc) : nullptr;
}

bool setDocumentValue(int slot, void* value, KvApDocument* doc) {
  MvDisp* disp = mvl_disp_get();
  return disp && disp->setDocValue(slot, value, doc);
}

bool bindCurrentValue(int slot, void** cell) {
  MvDisp* disp = mvl_disp_get();
  return disp && disp->bindCurrentValue(slot, cell);
}

bool unbindCurrentValue(int slot) {
  MvDisp* disp = mvl_disp_get();
  return disp && disp->unbindCurrentValue(slot);
}

// The mask clears three bits from the full set, so the client hears everything except the
// lock-mode notifications. A result of 0 from the dispatcher becomes false.
bool addDocumentClient(KvApDocManagerReactor* client, const char* name) {
  MvDisp* disp = mvl_disp_get();
  return disp && disp->addHostReactor(client, name, 3, 0.5,
                                      MvDisp::kEEvery & ~(MvDisp::kELockModeWillChange |
                                                          MvDisp::kELockModeChangeVetoed |
                                                          MvDisp::kELockModeChanged)) != 0;
}

void removeDocumentClient(KvApDocManagerReactor* client) {
  if (MvDisp* disp = mvl_disp_get()) disp->removeHostReactor(client);
}

// A client of base on the System queue that hears the end of a configuration.
class ConfigurationEndClient : public MvDispReactor {
 public:
  // Only the pointer to the name is kept, so the text must outlive the client.
  ConfigurationEndClient(const char* name, void (*ended)(const char*)) : m_name(name), m_ended(ended) {}
  const char* className() const override { return m_name; }
  void sendCfgEnded(const char* app, int) override { m_ended(app); }

 private:
  const char* m_name;
  void (*m_ended)(const char*);
};

// The caller owns the returned handle and must give it back through removeConfigurationEndClient.
// A null function is refused here because sendCfgEnded calls it without a check.
void* addConfigurationEndClient(const char* name, void (*ended)(const char* app)) {
  MvDisp* disp = mvl_disp_get();
  if (!disp || !ended) return nullptr;
  auto* client = new ConfigurationEndClient(name, ended);
  // Told of every notification, as a client whose class is not final is.
  disp->addReactorCurrent(static_cast<MvDispReactor*>(client), MvDisp::kQSystem, 0.5, MvDisp::kEEvery);
  return client;
}

// The client leaves the queue it was added to before it is deleted; the other order would leave
// the dispatcher with a dangling pointer. Without a dispatcher it is still deleted. Null is
// ignored, and a handle must not be used again afterwards.
void removeConfigurationEndClient(void* handle) {
  auto* client = static_cast<ConfigurationEndClient*>(handle);
  if (!client) return;
  if (MvDisp* disp = mvl_disp_get()) disp->removeReactor(client, MvDisp::kQSystem);
  delete client;
}

KvEditorReactor* editorReactor() {
  MvDisp* disp = mvl_disp_get();
  return disp ? disp->getEditorReactor() : nullptr;
}

// The field is read afresh on each call, so a later change to it is seen.
void* resourceModule() {
  KvNvApp* app = mvl_app_get();
  return app ? app->resourceModule : nullptr;
}

bool applyTextStyle(const char* name, bool replace) {
  KvNvStartupDocument* doc = getStartupDocument();
  return doc && name && doc->applyTextStyle(name, replace);
}

// The initialiser is run for its effect and only stores addresses, so it needs neither dispatcher
// nor application object yet. The order between units is not fixed: another unit's static
// initialiser may run before these hooks are set.
[[maybe_unused]] const bool kInstalled = [] {
  MvlFrameHooks& h = mvl_frame_hooks();
  h.commandStarted = &commandStarted;
  h.commandEnded = &commandEnded;
  h.addDocumentSlot = &addDocumentSlot;
  h.documentValue = &documentValue;
  h.setDocumentValue = &setDocumentValue;
  h.bindCurrentValue = &bindCurrentValue;
  h.unbindCurrentValue = &unbindCurrentValue;
  h.addDocumentClient = &addDocumentClient;
  h.removeDocumentClient = &removeDocumentClient;
  h.addConfigurationEndClient = &addConfigurationEndClient;
  h.removeConfigurationEndClient = &removeConfigurationEndClient;
  h.editorReactor = &editorReactor;
  h.resourceModule = &resourceModule;
  h.applyTextStyle = &applyTextStyle;
  return true;
}();

}  // namespace
