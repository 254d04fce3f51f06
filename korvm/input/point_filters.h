// The point filters and the snap display: the Z-coordinate filter (computed points projected
// into the plane of the current user coordinate system), the exclude-entities filter (chosen
// entities kept out of object snapping) and the display of the running snaps in the status
// line, each switched through its service; and the per-command OSMODE.
//
//   if (auto* z = mvl_snap_lookup<KvNvIgnoreZCoordFilterMode>(KVNV_IGNOREZ_SERVICE)) z->toggle();
//
// The filter services act on the current document's companions; without one isActive is
// false and the switches do nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "korvm/input/snap_services.h"

#define KVNV_IGNOREZ_SERVICE "KVNVIGNOREZCOORDSVC"
#define KVNV_EXCLUDE_ENTITIES_SERVICE "KVNVEXCLUDEENTITIESSVC"
#define KVNV_OSMODE_INFO_SERVICE "KVNVOSMODEINFOSVC"

// Configuration keys of the on/off states (16-bit, 1 = on).
#define KVNV_IGNOREZ_KEY "Mvl@Oswiz@IgnoreZValue"
#define KVNV_USE_FILTER_KEY "Mvl@Oswiz@UseFilter"
#define KVNV_SHOW_SNAP_KEY "Mvl@Oswiz@ShowSnapInStatLine"

// --- Z-coordinate filter -------------------------------------------------------------------

class KvNvIgnoreZCoordFilterMode : public KvRxService {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  virtual bool isActive() = 0;
  virtual void activate() = 0;
  virtual void deactivate() = 0;
  // Switches to the other state; answers the new one.
  virtual bool toggle() = 0;
  // "KvNvIgnoreZCoordinateFilter"; null without a document.
  virtual const char* filterName() = 0;
  // The last computed point before its projection, while it belongs to the last filtered point.
  virtual bool getUnfilteredPoint(KvGePoint3d& point) = 0;
};

class KvNvIgnoreZCoordFilterModeImp : public KvNvIgnoreZCoordFilterMode {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KvNvIgnoreZCoordFilterModeImp* instance();
  bool isActive() override;
  void activate() override;
  void deactivate() override;
  bool toggle() override;
  const char* filterName() override;
  bool getUnfilteredPoint(KvGePoint3d& point) override;
};

// --- Exclude-entities filter ---------------------------------------------------------------

class KvNvExcludeEntitiesMode : public KvRxService {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  virtual bool isActive() = 0;
  virtual void activate() = 0;
  virtual void deactivate() = 0;
  virtual bool toggle() = 0;
  // Entity classes (and classes derived from them) never left out, until the next command.
  virtual void setExemptClasses(const std::vector<KvRxClass*>& classes) = 0;
  virtual void getExemptClasses(std::vector<KvRxClass*>& classes) = 0;
  virtual void clearExemptClasses() = 0;
};

class KvNvExcludeEntitiesImp : public KvNvExcludeEntitiesMode {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KvNvExcludeEntitiesImp* instance();
  bool isActive() override;
  void activate() override;
  void deactivate() override;
  bool toggle() override;
  void setExemptClasses(const std::vector<KvRxClass*>& classes) override;
  void getExemptClasses(std::vector<KvRxClass*>& classes) override;
  void clearExemptClasses() override;
};

// --- Snap display in the status line -------------------------------------------------------

class KvNvOsmodeInfoMode : public KvRxService {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  virtual bool isActive() = 0;
  virtual void activate() = 0;
  virtual void deactivate() = 0;
  virtual bool toggle() = 0;
};

class KvNvOsmodeInfoModeImp : public KvNvOsmodeInfoMode {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KvNvOsmodeInfoModeImp* instance();
  bool isActive() override;
  void activate() override;
  void deactivate() override;
  bool toggle() override;
};

// The status-line text of the snaps in force: "| " mode words [", Z=0"] " |", "| Z=0 |" with
// only the Z filter, "" with nothing to show. custom: 1 arc radial, 2 arc tangent, 4 symmetry.
std::string mvl_osmodeinfo_text(int32_t osmode, int32_t custom, bool zFilter);

// --- Per-command OSMODE --------------------------------------------------------------------

// Creates the section "mvl@oswiz@Osmode4Cmds" with its default entries when it is missing.
void mvl_osmode4cmds_init();

extern "C" {
int32_t mvl_zfilter_callback(int32_t event);
int32_t mvl_excludeentities_callback(int32_t event);
int32_t mvl_osmodeinfo_callback(int32_t event);
int32_t mvl_osmode4cmd_callback(int32_t event);
int32_t mvl_snapstackvar_callback(int32_t event);
}
