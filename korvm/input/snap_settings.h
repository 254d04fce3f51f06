// Snap settings that commands hand to their inputs. A record holds a set of snap settings in
// which every field may say "unchanged" (-1, -1.0 or a null text); the service
// "KVNVSSSHANDLERSNAPSVC" applies such a record with an OSMODE value as the configuration key
// "MVL@OSWIZ@OSMODEDEF" says, and makes save-stack handlers that, for the time of an input,
// bring back the user's own values of the bracketed variables and keep what the user changed
// during the input.
#pragma once

#include <cstdint>

#include "zor/zor_snap_service.h"

// A set of snap settings; a new record is all "unchanged". Copies duplicate the text.
struct kvnv_snapwizardex_par {
  int16_t ArcRadSnap = -1;
  int16_t ArcTanSnap = -1;
  int16_t AUTOSNAP = -1;
  int16_t COORDSDISPLAY = -1;
  int16_t CURSORSIZE = -1;
  int16_t IgnoreZValue = -1;
  int32_t OSMODE = -1;
  double POLARANG = -1.0;
  double POLARDIST = -1.0;
  int16_t POLARMODE = -1;
  int16_t SNAPMODE = -1;
  int16_t SNAPTYPE = -1;
  int16_t SymSnap = -1;
  int16_t UseFilter = -1;
  int16_t ShowSnapInStatLine = -1;
  char* POLARADDANG = nullptr;  // owned (module heap)

  kvnv_snapwizardex_par() = default;
  kvnv_snapwizardex_par(const kvnv_snapwizardex_par& other);
  kvnv_snapwizardex_par& operator=(const kvnv_snapwizardex_par& other);
  ~kvnv_snapwizardex_par();
  // Replaces the text by a copy of text (null: unchanged).
  void setPolarAddAng(const char* text);
};

// The record's name where other modules know it.
using MvlSnapSettingsRec = kvnv_snapwizardex_par;

class KvNvSSSHandlerImp : public KvNvSSSHandler {
 public:
  // Opens its level and sets the listed variables (see KvNvSSSHandlerSrv::createHandler).
  explicit KvNvSSSHandlerImp(const resbuf* list);
  ~KvNvSSSHandlerImp() override;
  KvNvSSSHandlerImp(const KvNvSSSHandlerImp&) = delete;
  KvNvSSSHandlerImp& operator=(const KvNvSSSHandlerImp&) = delete;
  void begin() override;
  void end() override;
  // 0 created, 2 begun, 3 ended, 1 finished.
  int32_t state() const { return m_state; }
  bool active() const { return m_active != 0; }

 private:
  void beginLevel();
  void endLevel();
  struct Names;
  Names* m_names;
  int32_t m_state = 0;
  uint8_t m_active = 1;
};

class KvNvSSSHandlerSrvImp : public KvNvSSSHandlerSrv {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  KvNvSSSHandler* createHandler(const resbuf* list) override;
  // allOff 1 or the key 3: OSMODE 0 and the custom snaps off. The key 1: osmode (mode -1: as it
  // is, applied fully when not negative; 0: added to the user's own; 1: applied fully as it is
  // positive; other: as it is) and the record (may be null: nothing of it changes).
  void restoreSnapSettings(int32_t osmode, int32_t mode, int32_t allOff, kvnv_snapwizardex_par* rec) override;
};

extern "C" {
// Applies every field of the record that is not "unchanged": 1 done, 0 when a system variable
// cannot be set (what was set before stays). Services that are not there are skipped.
int mvl_snapsettings_apply(const kvnv_snapwizardex_par* rec);
int32_t mvl_ssshandler_callback(int32_t event);
}
