// Temporary graphics, redraw and highlighting, input events and the user break. Nothing is
// shown: what would be drawn is recorded in the document's graphics log.
#include <algorithm>
#include <cmath>

#include "korvane/ed/input/input_state.h"
#include "korvane/ed/input/kved_highlights.h"
#include "korvane/lisp/kvlisp.h"
#include "win/kvwin_thread.h"

using namespace kvinput;

namespace {

void record(const double* from, const double* to, int color, bool hl) {
  KvEdGrVector v;
  for (int i = 0; i < 3; ++i) {
    v.from[i] = from[i];
    v.to[i] = to[i];
  }
  v.color = color;
  v.highlight = hl;
  doc().graphics.vectors.push_back(v);
}

void transformPoint(const double (*mat)[4], const double* p, double* out) {
  if (!mat) {
    for (int i = 0; i < 3; ++i) out[i] = p[i];
    return;
  }
  double w = mat[3][0] * p[0] + mat[3][1] * p[1] + mat[3][2] * p[2] + mat[3][3];
  if (w == 0) w = 1;
  for (int i = 0; i < 3; ++i)
    out[i] = (mat[i][0] * p[0] + mat[i][1] * p[1] + mat[i][2] * p[2] + mat[i][3]) / w;
}

void setMark(std::vector<int64_t>& list, int64_t id, bool on) {
  auto it = std::find(list.begin(), list.end(), id);
  if (on && it == list.end()) list.push_back(id);
  if (!on && it != list.end()) list.erase(it);
}

}  // namespace

const KvEdGraphicsLog& kvedGraphicsLog() { return doc().graphics; }

void kvedGraphicsLogClearVectors() { doc().graphics.vectors.clear(); }

namespace {
std::vector<KvEdHighlightChange>& highlightChanges() {
  static std::vector<KvEdHighlightChange> changes;
  return changes;
}
}  // namespace

const std::vector<KvEdHighlightChange>& kvedHighlightChanges() { return highlightChanges(); }
void kvedHighlightChangesClear() { highlightChanges().clear(); }

extern "C" {

int kvedGrDraw(const double* from, const double* to, int color, int hl) {
  return kvinput::guarded([&]() -> int {
    if (!from || !to) return RTERROR;
    record(from, to, color, hl != 0);
    return RTNORM;
  });
}

int kvedGrVecs(const resbuf* vlist, const double (*mat)[4]) {
  return kvinput::guarded([&]() -> int {
    // Check the whole list first, so that a malformed one draws nothing.
    int pending = 0;
    for (const resbuf* rb = vlist; rb; rb = rb->next) {
      if (rb->restype == RTSHORT) {
        if (pending) return RTERROR;
      } else if (rb->restype == RTPOINT || rb->restype == RT3DPOINT) {
        pending = pending ? 0 : 1;
      } else {
        return RTERROR;
      }
    }
    if (pending) return RTERROR;
    int color = 7;
    bool hl = false;
    for (const resbuf* rb = vlist; rb; rb = rb->next) {
      if (rb->restype == RTSHORT) {
        color = std::abs(static_cast<int>(rb->resval.i16));
        hl = rb->resval.i16 < 0;
        continue;
      }
      const resbuf* to = rb->next;
      double a[3] = {rb->resval.point[0], rb->resval.point[1],
                     rb->restype == RTPOINT ? 0.0 : rb->resval.point[2]};
      double b[3] = {to->resval.point[0], to->resval.point[1],
                     to->restype == RTPOINT ? 0.0 : to->resval.point[2]};
      double ta[3], tb[3];
      transformPoint(mat, a, ta);
      transformPoint(mat, b, tb);
      record(ta, tb, color, hl);
      rb = to;
    }
    return RTNORM;
  });
}

int kvedRedraw(const kds_name ent, int mode) {
  return kvinput::guarded([&]() -> int {
    KvEdGraphicsLog& g = doc().graphics;
    if (!ent) {
      // A regeneration of the view: temporary vectors go, entities are drawn as they are.
      if (mode < 0 || mode > 4) return RTERROR;
      g.vectors.clear();
      g.rubberBands.clear();
      ++g.regenerations;
      return RTNORM;
    }
    int m = std::abs(mode);
    switch (m) {
      case 1:
        setMark(g.hidden, ent[0], false);
        break;
      case 2:
        setMark(g.hidden, ent[0], true);
        break;
      case 3:
      case 4:
        setMark(g.highlighted, ent[0], m == 3);
        highlightChanges().push_back({{ent[0], ent[1]}, m == 3});
        break;
      default:
        return RTERROR;
    }
    return RTNORM;
  });
}

int kvedGrRead(int track, int* type, resbuf* result) {
  return kvinput::guarded([&]() -> int {
    if (!type || !result) return RTERROR;
    DocState& d = doc();
    if (track & 1) {
      // Tracking reports where the cursor is: a sample in front moves it, a queued cancel
      // interrupts, other answers wait for their input.
      const auto& q = !d.pending.empty() ? d.pending : d.queued;
      if (!q.empty() && (q.front().kind == Answer::Cancel || q.front().kind == Answer::Move)) {
        if (nextAnswer(nullptr, true).kind == Answer::Cancel) return RTCAN;
      }
      // With nothing queued, a mouse move posted to a host window moves the cursor; while a
      // thread of the program that may post one runs, the read waits for it as the host's
      // input waits for the mouse. (The cursor stays where it was: no pixels map to points.)
      if (q.empty())
        while (!kvwinTakeMessage(nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE))
          if (!kvwinWaitForMessage(WM_MOUSEMOVE, WM_MOUSEMOVE)) break;
      *type = 5;
      result->restype = RT3DPOINT;
      for (int i = 0; i < 3; ++i) result->resval.point[i] = d.cursor[i];
      return RTNORM;
    }
    Answer a = nextAnswer();
    double p[3];
    switch (a.kind) {
      case Answer::Cancel:
        return RTCAN;
      case Answer::Enter:
        *type = 2;
        result->restype = RTSHORT;
        result->resval.i16 = 13;
        return RTNORM;
      case Answer::Point:
      case Answer::Pick:
        if (a.kind == Answer::Pick && !a.hasPoint) return RTERROR;
        *type = 3;
        result->restype = RT3DPOINT;
        setLastPoint(a.pt);
        for (int i = 0; i < 3; ++i) result->resval.point[i] = a.pt[i];
        return RTNORM;
      case Answer::Text:
        if (parsePoint(a.text, d.lastPoint, p)) {
          *type = 3;
          result->restype = RT3DPOINT;
          setLastPoint(p);
          for (int i = 0; i < 3; ++i) result->resval.point[i] = p[i];
          return RTNORM;
        }
        *type = 2;
        result->restype = RTSHORT;
        result->resval.i16 = static_cast<unsigned char>(a.text[0]);
        return RTNORM;
      default:
        return RTERROR;
    }
  });
}

// The break is the interpreter's: one flag for the user's break, whoever stops for it.
int kvedUsrBrk(void) { return kvlispTakeBreak() ? 1 : 0; }

void kvedInputRequestBreak(void) { kvlispRaiseBreak(); }

}  // extern "C"
