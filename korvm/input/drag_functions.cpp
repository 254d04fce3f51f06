// Drag functions and the drag-mode selection.
#include "korvm/input/drag_functions.h"

#include <cctype>
#include <cstring>
#include <new>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"

namespace {

struct Line {
  double a[3], b[3];
};

// Drawn in the complement colour: drawing the same vectors again erases them.
struct Preview {
  Line lines[8];
  int count = 0;
  int highlight = 0;
  void draw() const {
    for (int i = 0; i < count; ++i) kvedGrDraw(lines[i].a, lines[i].b, -1, highlight);
  }
};

struct RubberRecord {
  double base[3] = {0, 0, 0};
  Preview shown;
  MvlViewState view;
};

bool readPoint(const resbuf* rb, double* p) {
  if (!rb || (rb->restype != RTPOINT && rb->restype != RT3DPOINT)) return false;
  p[0] = rb->resval.point[0];
  p[1] = rb->resval.point[1];
  p[2] = rb->restype == RTPOINT ? 0.0 : rb->resval.point[2];
  return true;
}

bool sameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

int setLastPoint(const double* p) {
  resbuf rb{};
  rb.restype = RT3DPOINT;
  std::memcpy(rb.resval.point, p, 3 * sizeof(double));
  return kvedSetVar("LASTPOINT", &rb) == RTNORM ? -5013 : 0;
}

// The steps every previewing function shares at -6001/-6002/-6003: the old preview erased
// (unless the screen was redrawn meanwhile), the new one drawn and kept.
int redraw(Preview& shown, MvlViewState& view, int state, const Preview& next) {
  if (mvl_viewstat(&view) == 1 && state == kMvlDragFurther) state = kMvlDragFirst;
  if (state == kMvlDragFurther) shown.draw();
  shown = next;
  shown.draw();
  return 5000;
}

}  // namespace

struct MvlDragArea {
  RubberRecord rubber;
};

void MvlDragAreaDeleter::operator()(MvlDragArea* area) const { delete area; }

std::unique_ptr<MvlDragArea, MvlDragAreaDeleter> mvl_drag_area_new() {
  return std::unique_ptr<MvlDragArea, MvlDragAreaDeleter>(new (std::nothrow) MvlDragArea());
}

extern "C" int mvl_rubberband(double* point, double xform[4][4], const int64_t* ss, int state, void* data) {
  (void)xform;
  (void)ss;
  auto* r = static_cast<RubberRecord*>(data);
  if (!r || !point) return 0;
  switch (state) {
    case kMvlDragStart:
      return setLastPoint(r->base);
    case kMvlDragFirst:
    case kMvlDragFurther: {
      Preview next;
      next.count = 1;
      std::memcpy(next.lines[0].a, r->base, sizeof r->base);
      std::memcpy(next.lines[0].b, point, 3 * sizeof(double));
      return redraw(r->shown, r->view, state, next);
    }
    case kMvlDragEnd:
      r->shown.draw();
      r->shown.count = 0;
      return 1;
    default:
      return 1;
  }
}

int mvl_drag_select(MvlGetPointDesc* desc, MvlDragArea& area) {
  if (!desc) return 0;
  const char* mode = desc->dragMode ? desc->dragMode : "";
  if (desc->dragFunction) return 1;
  if (sameName(mode, "mvl_rubber")) {
    area.rubber = RubberRecord();
    if (!readPoint(desc->dragArgs, area.rubber.base)) return 0;
    desc->dragFunction = mvl_rubberband;
    desc->dragData = &area.rubber;
  }
  return 1;
}
