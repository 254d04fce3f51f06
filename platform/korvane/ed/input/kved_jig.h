// The host's drag jig: a module drags an entity of its own (outside any database) under the
// cursor. drag asks the jig's sampler once for every cursor sample the input brings (answers
// queued as ("MOVE" x y z), points and picks), updates the entity when the sampler took a new
// position and draws it as temporary graphics (kvedGraphicsLog); it ends with a point or pick
// (kAccepted, after that point was sampled), Enter (kNoInput), a cancel (kCancelled) or any
// other answer (kNotAPoint). Points the jig sees are world points.
#pragma once

#include "korvane/ge/kvge.h"

class KvDbEntity;

class KvEdJig {
 public:
  enum DragStatus : int {
    kAccepted = 0,    // a new position (the sampler), a point that ended the drag (drag)
    kNoInput = -1,    // Enter
    kNotAPoint = -2,  // an answer that is no point
    kCancelled = -4,
    kUnchanged = -6,  // the sampler's answer when the cursor has not moved
  };
  // Cursor types: kCrosshair the host's plain crosshair.
  enum CursorType : int { kNoSpecialCursor = -1, kCrosshair = 0 };
  // Input controls (bits): 2 a zero answer refused, 8 typed text taken, 128 points kept flat.
  enum UserInputControls : int { kInputNoZero = 2, kInputTextTaken = 8, kInputFlat = 128 };

  KvEdJig() = default;
  KvEdJig(const KvEdJig&) = delete;
  KvEdJig& operator=(const KvEdJig&) = delete;
  virtual ~KvEdJig() = default;

  // The jig's own: takes the sampled input (acquirePoint) and answers kAccepted for a new
  // position, kUnchanged when nothing moved, another status to end the drag with it.
  virtual DragStatus sampler() = 0;
  // Brings the entity to the sampled position; false leaves it undrawn for the sample.
  virtual bool update() = 0;
  // The entity dragged (the jig's; drag does not take it over).
  virtual KvDbEntity* entity() const = 0;

  DragStatus drag();
  // Within the sampler: the world point of the sample (kAccepted); kNotAPoint outside a drag.
  DragStatus acquirePoint(KvGePoint3d& point);
  void setSpecialCursorType(int type) { m_cursorType = type; }
  void setUserInputControls(int controls) { m_inputControls = controls; }
  // What the jig set last (the host shows nothing).
  int specialCursorType() const { return m_cursorType; }
  int userInputControls() const { return m_inputControls; }
  // Samples of the last drag that the sampler took as new positions (drawn or not).
  int samplesTaken() const { return m_taken; }

 private:
  // Hands one world point to the sampler; kAccepted and kUnchanged go on, others end the drag.
  DragStatus sample(const double* ucsPoint);
  void drawEntity();

  KvGePoint3d m_sample;
  bool m_sampling = false;
  int m_cursorType = kNoSpecialCursor;
  int m_inputControls = 0;
  int m_taken = 0;
};
