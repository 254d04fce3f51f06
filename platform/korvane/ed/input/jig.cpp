// The drag jig: cursor samples through the jig's sampler, the entity drawn into the graphics log.
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvgi_recording.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/input/kved_jig.h"

// Runs a drag by feeding each cursor sample, and then the answer that ends the drag, through the
// derived jig's sampler in world coordinates. An accepted sample is counted and, when update()
// reports a change, the entity is redrawn as temporary vectors. Samples keep the loop going; any
// other answer returns from it.
KvEdJig::DragStatus KvEdJig::drag() {
  m_taken = 0;
  for (;;) {
    const KvEdAnswer a = kvedInputTake(true);
    double point[3] = {0, 0, 0};
    switch (a.kind) {
      case KvEdAnswer::Move: {
        const DragStatus st = sample(a.pt);
        // An unchanged sample keeps the drag alive; any other refusal by the sampler ends it with
        // that status.
        if (st != kAccepted && st != kUnchanged) return st;
        continue;
      }
      case KvEdAnswer::Point:
        break;
      case KvEdAnswer::Pick:
        if (!a.hasPoint) return kNotAPoint;
        break;
      case KvEdAnswer::Text:
        if (!kvedInputParsePoint(a.text, point)) return kNotAPoint;
        break;
      case KvEdAnswer::Enter:
        return kNoInput;
      case KvEdAnswer::Cancel:
        return kCancelled;
      default:
        return kNotAPoint;
    }
    // Typed text already has its point from the parser.
    if (a.kind != KvEdAnswer::Text)
      for (int i = 0; i < 3; ++i) point[i] = a.pt[i];
    kvedSetLastPoint(point);
    const DragStatus st = sample(point);
    // The final point counts as accepted even where the sampler saw no change, though m_taken and
    // the drawing then stay as they were.
    return st == kUnchanged ? kAccepted : st;
  }
}

KvEdJig::DragStatus KvEdJig::sample(const double* ucsPoint) {
  double world[3];
  kvdbUcs2Wcs(ucsPoint, world, 0);
  m_sample = KvGePoint3d(world[0], world[1], world[2]);
  m_sampling = true;
  const DragStatus st = sampler();
  m_sampling = false;
  if (st != kAccepted) return st;
  ++m_taken;
  if (update()) drawEntity();
  return kAccepted;
}

KvEdJig::DragStatus KvEdJig::acquirePoint(KvGePoint3d& point) {
  // The sample is only on offer while sampler() runs.
  if (!m_sampling) return kNotAPoint;
  point = m_sample;
  return kAccepted;
}

// The entity's lines, circles as chords, texts as their boxes, each as temporary vectors in
// the entity's colour.
void KvEdJig::drawEntity() {
  KvDbEntity* e = entity();
  if (!e) return;
  KvGiRecordingWorldDraw draw;
  e->worldDraw(&draw);
  // Indexes outside 1 to 255 draw in 7, so 256 becomes 7.
  const int color = e->colorIndex() > 0 && e->colorIndex() < 256 ? e->colorIndex() : 7;
  for (const KvGiRecordingWorldDraw::Item& item : draw.items) {
    // Four points give three vectors; a single point gives none.
    for (size_t i = 1; i < item.points.size(); ++i) {
      double from[3], to[3], a[3], b[3];
      item.points[i - 1].get(a);
      item.points[i].get(b);
      // kvedGrDraw takes user-system points, the recorded ones are world.
      kvdbWcs2Ucs(a, from, 0);
      kvdbWcs2Ucs(b, to, 0);
      kvedGrDraw(from, to, color, 0);
    }
  }
}
