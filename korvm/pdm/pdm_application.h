// The product-data-management application object: the one service object through which the
// client reaches the interface, published in the host's service dictionary as "KvNvPDMService".
// Made by its accessor (at the latest when the module starts) and deleted when the module stops;
// start also makes the document reactors and stop removes them.
#pragma once

#include <cstdint>

#include "korvane/db/kvdb_host_services.h"
#include "korvane/rx/kvrx.h"
#include "korvm/pdm/kvnv_pdm.h"
#include "korvm/pdm/pdm_events.h"
#include "korvm/pdm/pdm_key_map.h"

class KvNvPDMError;
class KvNvPDMInputContextReactor;
class KvApDocument;

class KvNvPDMApplicationImpl final : public KvRxService, public KvNvPDMApplication {
 public:
  static constexpr const char* kServiceName = "KvNvPDMService";

  // The service; made first when create is true (false: null when it does not exist yet).
  static KvNvPDMApplicationImpl* instance(bool create);
  // The service when there is one (every command switches its mapping hook).
  static KvNvPDMApplicationImpl* existing() { return s_service; }
  // Module start (kMvlModuleStart) makes the service and its reactors and publishes it; unload
  // takes all of it back.
  static int32_t startStop(int32_t event);

  KvNvPDMApplicationImpl(const KvNvPDMApplicationImpl&) = delete;
  KvNvPDMApplicationImpl& operator=(const KvNvPDMApplicationImpl&) = delete;

  KvNvPDMDrawing* create(KvNvPDMDrawingDescriptor* descriptor, void* reserved) override;
  KvNvPDMDrawing* open(KvNvPDMDrawingDescriptor* descriptor, void* reserved) override;
  KvNvPDMDrawing* openEx(KvNvPDMDrawingDescriptor* descriptor, void* reserved, BSTR password) override;
  bool close(KvNvPDMDrawing* drawing) override;
  bool quit() override;
  bool prompt(const MvString& text) override;
  void setLastError(int32_t code, const char* name, int16_t detail) override;
  int32_t lastError() override;
  MvString errorText(int32_t code) override;
  bool drawings(KvNvPDMDrawings** drawings) override;
  KvNvPDMDrawing* currentDrawing() override;
  KvNvPDMCommandMgr* commandMgr() override;
  bool registerCommands(const MvString& prefix, const MvString& name) override;
  bool setEventSink(KvNvPDMEventSink* sink) override;
  bool removeEventSink() override;
  // Bit 1: print the last error when an operation's error record closes; bit 2: the last
  // warning. Other bits are not used.
  int32_t mode() override { return m_mode; }
  void setMode(int32_t mode) override { m_mode = mode; }
  KvNvPDMDataSet* newDataSet() override;
  KvNvPDMLocator* newLocator(const KvNvPDMVector& position, double scale) override;
  // The service's own key map (not counted).
  KvNvPDMKeyMap* keyMap() override { return &m_keyMap; }
  bool activate(KvNvPDMDrawing* drawing) override;
  void* mainWindow() override;
  bool setXData(const KvDbObjectId* id, const MvString& key, KvNvPDMDataSet* dataSet) override;
  KvNvPDMDataSet* getXData(const KvDbObjectId* id, const MvString& key) override;
  bool removeXData(const KvDbObjectId* id, const MvString& key) override;

  KvNvPDMEventNotifier& notifier() { return m_notifier; }
  // The host's file-name mapping hook: the client may name another file for a drawing the host
  // opens or attaches (the requested name up to a "|"). 0 with a heap copy of the client's name in
  // *newName (the host frees it), or 431 to keep the host's name.
  static int mapFileName(char** newName, const char* requested);
  // Registers the mapping hook with the host (on) or takes it back (off); nothing when it
  // already is so. Every command but those that open or attach drawings takes it back at its
  // start and gives it again at its end: by its slot once it has one.
  void setMapHook(bool on) {
    if (on == m_mapHook || !s_pServices) return;
    if (m_mapServices != s_pServices || !m_mapSlot) return registerMapHook(on);
    m_mapHook = on ? s_pServices->keepMapFileCallback(m_mapSlot, &mapFileName)
                   : !s_pServices->keepMapFileCallback(m_mapSlot, nullptr);
  }
  // The registration waiting for the host to become idle (it goes then).
  void registrationDone(KvNvPDMInputContextReactor* reactor);

 private:
  static KvNvPDMApplicationImpl* s_service;
  KvNvPDMApplicationImpl() = default;
  ~KvNvPDMApplicationImpl() override;

  // The hook's registration by its name; its slot noted.
  void registerMapHook(bool on);
  bool createNewDocWithCOM(KvNvPDMDrawingDescriptor* descriptor);
  bool openDocWithCOM(const MvString& path, bool readOnly, BSTR password, bool passwordGiven);
  bool closeDocWithCOM(KvApDocument* document);
  KvNvPDMDrawing* openDocument(KvNvPDMDrawingDescriptor* descriptor, BSTR password, bool passwordGiven,
                               KvNvPDMError& record);

  KvNvPDMEventNotifier m_notifier;
  int32_t m_mode = 0;
  bool m_mapHook = false;
  // The hook's slot with the services that gave it (it goes off and on around every command).
  KvDbHostApplicationServices* m_mapServices = nullptr;
  int m_mapSlot = 0;
  KvNvPDMInputContextReactor* m_registration = nullptr;
  KvNvPDMCommandMgr* m_commandMgr = nullptr;  // made on the first request, one reference held
  KvNvPDMKeyMapImpl m_keyMap;
};
