// The reactor that finishes a prepared hatch command (mvlhtckorv_prev): while active it makes
// the hatch layer current when BHATCH starts and, when BHATCH ends, puts the layers, the moved
// entities and the 2D-structure state back and queues the product's follow-ups: "(mvl1un)"
// after a normal stand-alone end, "(mvlerrun)" after a cancel or failure, then "KNASSOHATCH".
// Other commands leave it alone. One instance lives while the module is loaded.
#pragma once

#include <cstdint>
#include <memory>

#include "korvm/app/event_dispatcher.h"

class ContourLayerWork;

class MvlHtcReactor final : public MvDispReactor {
 public:
  enum : uint32_t { kActive = 0x1, kNested = 0x2, kFollowUp = 0x4 };
  // Outcomes of a preparation besides an error code (10 to 130).
  enum : int { kMoved = 0, kCancelled = -5002 };

  MvlHtcReactor();
  ~MvlHtcReactor() override;
  int version() const override { return 3; }
  const char* className() const override { return "MvlHtcReactor"; }
  void commandWillStart(const char* name) override;
  void commandEnded(const char* name) override;
  void commandCancelled(const char* name) override;
  void commandFailed(const char* name) override;

  uint32_t flags() const { return m_flags; }
  void clearFollowUp() { m_flags &= ~kFollowUp; }
  // Prepares a command (nested: the caller runs BHATCH and owns the save level): switches the
  // 2D-structure service off and moves the selected boundary onto the contour layer. kMoved,
  // kCancelled or an error code; on anything but kMoved the drawing is as before.
  int prepare(bool nested);
  // Ends a prepared command: off the dispatcher, everything put back.
  void restore();

 private:
  bool concerns(const char* name) const;
  void queueFollowUp();
  void endedBadly(const char* name);

  uint32_t m_flags = 0;
  std::unique_ptr<ContourLayerWork> m_work;
  uint8_t m_structureState = 1;
  bool m_structureSaved = false;
};
