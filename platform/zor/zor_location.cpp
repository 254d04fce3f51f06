// Location fields: points with rubber bands, drag controls and snap settings.
#include "zor/zor_location.h"

#include <array>
#include <cmath>

#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/kved_sysvars.h"
#include "zor/zor_drag.h"
#include "zor/zor_input.h"

namespace {

// Runs an input of points: start opens an input-context request, applies the snap settings and
// begins a drag when there is a control, then cursor samples move the preview, take turns an
// answer into a point, and finish undoes what start set up. Answers come in the user system but
// m_points holds the world system, so rubberOrigin converts back before a band, a drag or a snap
// uses a stored point. The sampling, answering and finishing code shares m_dragging and
// m_lastDrag, which beginDrag and endDrag keep in step with the control.
void identity(double m[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

// Reads an integer system variable, whether the host returns it as a short or a long; a failed
// read or another type gives the fallback.
int hostShort(const char* name, int fallback) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM) return fallback;
  if (rb.restype == RTSHORT) return rb.resval.i16;
  if (rb.restype == RTLONG) return rb.resval.i32;
  return fallback;
}

}  // namespace

ZO_LocationSet::ZO_LocationSet(const char* prompt, const char* name, int minAmount, int maxAmount,
                               bool arbitraryInput, const char* defaultText)
    : InputField(prompt, name), m_min(minAmount), m_max(maxAmount), m_defaultText(defaultText ? defaultText : "") {
  setArbitraryInput(arbitraryInput);
}

ZO_LocationSet::~ZO_LocationSet() {
  // An input that never finished (it cannot, but a field may be destroyed inside one) leaves
  // nothing open.
  delete m_handler;
  delete m_request;
}

void ZO_LocationSet::setRubberBand(int flag, const double* worldPoint) {
  m_rubber = flag;
  // The flag lets rubberOrigin tell a missing origin from one at 0,0,0, since the stored point is
  // zeroed when none is given.
  m_hasRubberPoint = worldPoint != nullptr;
  for (int i = 0; i < 3; ++i) m_rubberPoint[i] = worldPoint ? worldPoint[i] : 0.0;
}

void ZO_LocationSet::setSnapSettings(int32_t snapModes, int16_t snapOverride, bool forceNoSnap,
                                     kvnv_snapwizardex_par* settings) {
  m_snapModes = snapModes;
  m_snapOverride = snapOverride;
  m_forceNoSnap = forceNoSnap;
  m_snapRecord = settings;
}

void ZO_LocationSet::setSysvarList(const resbuf* list) { m_sysvars.reset(list ? kvutCopyChain(list) : nullptr); }

bool ZO_LocationSet::getPoint(int i, double* world) const {
  if (i < 0 || i >= getAmount() || !world) return false;
  for (int k = 0; k < 3; ++k) world[k] = m_points[i][k];
  return true;
}

bool ZO_LocationSet::rubberOrigin(double* ucs) const {
  // After a point of several, the band starts at the last point taken.
  if (!m_points.empty() && m_rubber != kNoRubberBand) {
    zorWcsToUcs(m_points.back().data(), ucs);
    return true;
  }
  // Before the first point the origin given to setRubberBand counts, if a band is on; on false ucs
  // is left unwritten.
  if (!m_hasRubberPoint || m_rubber == kNoRubberBand) return false;
  zorWcsToUcs(m_rubberPoint, ucs);
  return true;
}

void ZO_LocationSet::applySnapSettings() {
  // 32768 is the value m_snapModes starts with, so without a record it means that no settings were
  // given and the host's snaps stay as they are.
  if (!m_snapRecord && m_snapModes == 32768) return;
  KvNvSSSHandlerSrv* service = zorSnapService();
  if (!service) return;
  // The old state must be read before the service changes it; m_snapSaved tells
  // restoreSnapSettings that there is something to put back.
  m_snapSaved = kvedGetVar("OSMODE", &m_savedOsmode) == RTNORM;
  m_savedCustomModes.clear();
  if (KvDbCustomOsnapManager* manager = kvdbCustomOsnapManager())
    for (KvDbCustomOsnapMode* mode : manager->activeModes()) m_savedCustomModes.emplace_back(mode->globalModeString());
  service->restoreSnapSettings(m_snapModes, m_snapOverride, m_forceNoSnap ? 1 : 0, m_snapRecord);
}

void ZO_LocationSet::restoreSnapSettings() {
  if (!m_snapSaved) return;
  // Cleared first, so a second call without newly applied settings does nothing.
  m_snapSaved = false;
  kvedSetVar("OSMODE", &m_savedOsmode);
  if (KvDbCustomOsnapManager* manager = kvdbCustomOsnapManager()) {
    // Modes the settings switched on go off again, those they switched off come back.
    for (KvDbCustomOsnapMode* mode : manager->activeModes()) {
      std::string name = mode->globalModeString();
      bool wasActive = false;
      for (const std::string& saved : m_savedCustomModes) wasActive = wasActive || saved == name;
      if (!wasActive) manager->deactivateOsnapMode(name.c_str());
    }
    for (const std::string& saved : m_savedCustomModes) manager->activateOsnapMode(saved.c_str());
  }
  m_savedCustomModes.clear();
}

int ZO_LocationSet::start() {
  m_points.clear();
  m_dragging = false;
  {
    double base[3];
    // The points were cleared above, so the base is the origin from setRubberBand and not the last
    // point of an earlier input.
    const bool hasBase = rubberOrigin(base);
    delete m_request;
    m_request = new KvEdInputContextScope(KvEdInputRequest::GetPoint, hasBase ? base : nullptr, shownPrompt().c_str());
  }
  applySnapSettings();
  if (m_sysvars) {
    if (KvNvSSSHandlerSrv* service = zorSnapService()) {
      m_handler = service->createHandler(m_sysvars.get());
      if (m_handler) m_handler->begin();
    }
  }
  if (m_control) {
    double origin[3];
    // The control is the caller's and may still carry an origin from before, so it is cleared when
    // this input has none.
    if (rubberOrigin(origin)) m_control->setDragOrigin(origin);
    else m_control->clearDragOrigin();
    m_control->setDashed((getOptions() & 32) != 0);
    double cursor[3] = {0, 0, 0};
    kvedGetCursor(cursor);
    beginDrag(cursor);
  }
  return 0;
}

void ZO_LocationSet::beginDrag(const double* ucs) {
  // Recorded here so that endDrag has a position to report even when no sample arrived.
  for (int i = 0; i < 3; ++i) m_lastDrag[i] = ucs[i];
  m_dragging = true;
  m_control->dragBegin(ucs);
}

void ZO_LocationSet::endDrag() {
  if (!m_dragging) return;
  m_dragging = false;
  // The control gets a last feedback at the last position, with false where sample passes true,
  // and then dragEnd.
  m_control->feedback(m_lastDrag, false);
  m_control->dragEnd();
}

void ZO_LocationSet::finish(int status) {
  if (m_control) endDrag();
  restoreSnapSettings();
  if (m_handler) {
    m_handler->end();
    delete m_handler;
    m_handler = nullptr;
  }
  if (m_request) {
    double last[3];
    // The request ends with a point only when the input succeeded and holds one; a cancel, or an
    // Enter answered by the default text (RTKWORD), passes null.
    const bool answered = status == RTNORM && !m_points.empty();
    if (answered) zorWcsToUcs(m_points.back().data(), last);
    m_request->end(status, answered ? last : nullptr);
    delete m_request;
    m_request = nullptr;
  }
}

bool ZO_LocationSet::wantsSamples() const {
  if (m_control) return true;
  double o[3];
  // Without a control, samples serve only to draw the line, which needs an origin. When none was
  // given, the line therefore first appears after the first point.
  return m_rubber == kRubberLine && rubberOrigin(o);
}

void ZO_LocationSet::adjust(double* ucs, bool fromCursor) const {
  if (!fromCursor) return;
  double o[3];
  // With the origin at (0,0), a cursor at (5,2) becomes (5,0) and one at (2,5) becomes (0,5); a
  // tie goes to the horizontal. The control's own adjustment below then starts from the corrected
  // point.
  if (m_control->getAutoAdjust() && m_control->getDragOrigin(o) && hostShort("ORTHOMODE", 0) == 1) {
    // Orthogonal: onto the horizontal or the vertical through the origin, whichever is nearer.
    if (std::fabs(ucs[0] - o[0]) >= std::fabs(ucs[1] - o[1])) ucs[1] = o[1];
    else ucs[0] = o[0];
  }
  m_control->adjustCurrentPosition(ucs);
}

namespace {

// The transformation of a drag to the point: the move from the origin (identity without one).
void dragTransform(const ZO_DragControl& control, const double* ucs, double m[4][4]) {
  identity(m);
  double o[3];
  if (!control.getDragOrigin(o)) return;
  // The last column is the translation: origin (1,2,0) and point (4,6,0) give 3, 4, 0.
  for (int i = 0; i < 3; ++i) m[i][3] = ucs[i] - o[i];
}

}  // namespace

void ZO_LocationSet::sample(const double* ucs) {
  double p[3] = {ucs[0], ucs[1], ucs[2]};
  if (!m_control) {
    double o[3];
    if (m_rubber == kRubberLine && rubberOrigin(o)) kvedGrDraw(o, p, -1, (getOptions() & 32) ? 1 : 0);
    return;
  }
  if (!m_dragging) beginDrag(p);
  adjust(p, true);
  double m[4][4];
  dragTransform(*m_control, p, m);
  // transform works on a copy, so what it does to q does not move the point shown or kept.
  double q[3] = {p[0], p[1], p[2]};
  int r = m_control->transform(q, m);
  // On these two answers no feedback is sent, and m_lastDrag keeps its earlier position.
  if (r == ZO_DragControl::kRefuse || r == ZO_DragControl::kDrawn) return;
  for (int i = 0; i < 3; ++i) m_lastDrag[i] = p[i];
  m_control->viewportBegin();
  m_control->feedback(p, true);
  m_control->viewportEnd();
}

InputField::Taken ZO_LocationSet::take(const ZorAnswer& z) {
  const KvEdAnswer& a = z.a;
  double p[3];
  bool fromCursor = true;
  if (a.kind == KvEdAnswer::Point || (a.kind == KvEdAnswer::Pick && a.hasPoint)) {
    for (int i = 0; i < 3; ++i) p[i] = a.pt[i];
    fromCursor = !a.computed;  // a point a transparent function computed stands as typed
  } else if (a.kind == KvEdAnswer::Text && kvedInputParsePoint(a.text, p)) {
    fromCursor = false;  // typed coordinates are taken as they stand
  } else if (a.kind == KvEdAnswer::Text && kvedOsnapOverride(a.text.c_str())) {
    return Taken::Again;  // object-snap modes for the next point
  } else {
    return Taken::NotMine;
  }
  {
    double base[3];
    bool hasBase = rubberOrigin(base);
    // A script's answer (the document's script input, command arguments) snaps as scripts do.
    const int entry = fromCursor ? kKvPointPicked : (z.script || a.script) ? kKvPointScripted : kKvPointTyped;
    kvedComputeInputPoint(p, hasBase ? base : nullptr, entry, p);  // snaps, filter, monitors
  }
  if (m_control) {
    if (!m_dragging) beginDrag(p);
    adjust(p, fromCursor);
    double m[4][4];
    dragTransform(*m_control, p, m);
    double q[3] = {p[0], p[1], p[2]};
    // A control that draws for itself (kDrawn) still accepts the point here; validateDragPoint is
    // not asked once transform has refused.
    bool accepted = m_control->transform(q, m) != ZO_DragControl::kRefuse && m_control->validateDragPoint(p);
    for (int i = 0; i < 3; ++i) m_lastDrag[i] = p[i];
    endDrag();
    if (!accepted) {
      // The point is not taken: the drag starts again from where it was refused.
      zorPrompt("\nInvalid point.");
      beginDrag(p);
      return Taken::Refused;
    }
  }
  // Reached after the control's checks, so a refused point does not get this far.
  kvedSetLastPoint(p);
  std::array<double, 3> w;
  zorUcsToWcs(p, w.data());
  m_points.push_back(w);
  // When more points may follow, a new drag begins at this one. With no rubber band rubberOrigin
  // fails and the control keeps the origin it has.
  if (m_control && !complete()) {
    double o[3];
    if (rubberOrigin(o)) m_control->setDragOrigin(o);
    beginDrag(p);
  }
  return Taken::Value;
}

// A maximum of 0 or less never completes the input, which then goes on until Enter.
bool ZO_LocationSet::complete() const { return m_max > 0 && getAmount() >= m_max; }

int ZO_LocationSet::enter() {
  int need = m_min;
  if ((getOptions() & 1) && need < 1) need = 1;
  if (m_points.empty()) {
    // The default text is looked at before the minimum, so Enter without points returns RTKWORD
    // even when the minimum is 2.
    if (!m_defaultText.empty()) {
      setText(m_defaultText);
      return RTKWORD;
    }
    if (need > 0) return refuseEmpty();
    return RTNONE;
  }
  // With one point of a minimum of two, Enter is refused and the point already taken stays in the
  // set.
  if (getAmount() < need) return refuseEmpty();
  return RTNORM;
}
