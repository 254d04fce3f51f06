// Drag functions of the point input and the selection that turns a drag-mode name and its
// argument list into one of them with its parameter record.
#pragma once

#include <memory>

#include "korvm/input/input_state.h"
#include "korvm/input/point_input.h"

// The parameter records of one point input (one per drag function).
struct MvlDragArea;
struct MvlDragAreaDeleter {
  void operator()(MvlDragArea* area) const;
};
std::unique_ptr<MvlDragArea, MvlDragAreaDeleter> mvl_drag_area_new();

// Chooses the snap drag function from snapDragMode and the drag function from dragMode (each
// only while the descriptor has none) and fills its record in area: 1, or 0 when the arguments
// do not fit. A name that matches nothing chooses nothing (1).
int mvl_drag_select(MvlGetPointDesc* desc, MvlDragArea& area);

extern "C" {
// A rubber line from the base point to the cursor.
int mvl_rubberband(double* point, double xform[4][4], const int64_t* ss, int state, void* data);
}
