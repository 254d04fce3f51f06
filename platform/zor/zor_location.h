// Location fields: points, with rubber bands, drag controls and snap settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "zor/zor_command.h"
#include "zor/zor_snap_service.h"

class ZO_DragControl;
class KvEdInputContextScope;

// A set of points, entered in the user system and kept in the world system. The input takes
// points until it holds maxAmount of them (0: until Enter); Enter ends it when it holds at least
// minAmount (and, with option 1, at least one). Enter without points answers the default text as
// arbitrary input when there is one.
//
// Snap settings: when the input carries them (a settings record, or snapModes other than
// 32768) and the product's snap service is published, the service applies them before the
// input (restoreSnapSettings(snapModes, snapOverride, forceNoSnap, record)); OSMODE and the
// on/off states of the host's custom object-snap modes are put back after it. Every point given
// goes through the host's object snaps, point filter and monitors (kvedComputeInputPoint); modes
// typed at the prompt ("_END", "_MID,_CEN") apply to the next point. A system-variable list makes
// the service's save-stack handler: created and begun before the input, ended and deleted after.
// The document's input-context reactors hear the input as a point request whose base point is
// the rubber band's origin (none without one).
class ZO_LocationSet : public InputField {
 public:
  // Rubber bands (setRubberBand): none, a line from the point drawn by the toolkit, the drag
  // control's preview (from the point, when one is given).
  enum : int { kNoRubberBand = 0, kRubberLine = 1, kDragPreview = 5 };

  ZO_LocationSet(const char* prompt, const char* name, int minAmount, int maxAmount, bool arbitraryInput,
                 const char* defaultText);
  ~ZO_LocationSet() override;

  void setMinAmount(int n) { m_min = n; }
  int getMinAmount() const { return m_min; }
  void setMaxAmount(int n) { m_max = n; }
  int getMaxAmount() const { return m_max; }
  void setDefaultText(const char* text) { m_defaultText = text ? text : ""; }
  // flag as above; worldPoint (may be null) the rubber band's origin in the world system.
  void setRubberBand(int flag, const double* worldPoint);
  int getRubberBand() const { return m_rubber; }
  // The drag control (the caller's; null: none).
  void setDragControl(ZO_DragControl* control) { m_control = control; }
  ZO_DragControl* getDragControl() const { return m_control; }
  void setSnapSettings(int32_t snapModes, int16_t snapOverride, bool forceNoSnap, kvnv_snapwizardex_par* settings);
  // Pairs of system-variable names and values (copied; null: none).
  void setSysvarList(const resbuf* list);

  // The points of the last input, in the world system.
  int getAmount() const { return static_cast<int>(m_points.size()); }
  bool getPoint(int i, double* world) const;

 protected:
  int start() override;
  void finish(int status) override;
  std::string shownDefault() const override { return m_defaultText; }
  bool wantsSamples() const override;
  void sample(const double* ucs) override;
  Taken take(const ZorAnswer& answer) override;
  bool complete() const override;
  int enter() override;
  const char* refusal() const override { return "\nRequires a point."; }

 private:
  bool rubberOrigin(double* ucs) const;
  void adjust(double* ucs, bool fromCursor) const;
  void beginDrag(const double* ucs);
  void endDrag();
  void applySnapSettings();
  void restoreSnapSettings();

  int m_min, m_max;
  std::string m_defaultText;
  int m_rubber = kNoRubberBand;
  bool m_hasRubberPoint = false;
  double m_rubberPoint[3] = {0, 0, 0};  // world
  ZO_DragControl* m_control = nullptr;
  bool m_dragging = false;
  double m_lastDrag[3] = {0, 0, 0};
  int32_t m_snapModes = 32768;
  int16_t m_snapOverride = -1;
  bool m_forceNoSnap = false;
  kvnv_snapwizardex_par* m_snapRecord = nullptr;
  KvRbChain m_sysvars;
  KvNvSSSHandler* m_handler = nullptr;
  KvEdInputContextScope* m_request = nullptr;  // from start to finish
  bool m_snapSaved = false;
  resbuf m_savedOsmode{};
  std::vector<std::string> m_savedCustomModes;  // global names of the active custom modes
  std::vector<std::array<double, 3>> m_points;
};
