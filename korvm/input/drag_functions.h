// Drag functions of the point input, the drawn cursor, and the selection that turns a
// drag-mode name and its argument list into a drag function with its parameter record.
//
// A drag function gets the state codes of prompts.h and answers 1 (go on), 5000 (the point
// was handled and the preview drawn), 5100 (the transformation is ready), -5013 (at the start:
// LASTPOINT is the base point, rubber-band from it), -5001 (the point cannot be used) or 0
// (failure). Previews are drawn in the complement colour, so that drawing them again erases them.
#pragma once

#include <memory>

#include "korvm/input/prompts.h"

// The product's drawn cursor: a crosshair (or isometric cross) and the aperture box.
struct MvlDrawnCursor {
  double point[3] = {0, 0, 0};
  resbuf* shape = nullptr;      // the current one of the four below
  KvRbChain shapes[4];  // orthogonal, iso left, iso right, iso top
  double scale = 0;             // drawing units
  double ucsToDcs[4][4] = {};
  int16_t highlight = 0;
  int16_t color = 256;
  double aperture = 0;          // half-size in drawing units, 0: no box
  double drawing[4][4] = {};
};

// The parameter records of one point input (one per drag function).
struct MvlDragArea;
struct MvlDragAreaDeleter {
  void operator()(MvlDragArea* area) const;
};
std::unique_ptr<MvlDragArea, MvlDragAreaDeleter> mvl_drag_area_new();

// Chooses the snap drag function from snapDragMode and the drag function from dragMode (each
// only while the descriptor has none; names compared without regard to case) and fills its
// record in area: 1, or 0 when the arguments do not fit. A name that matches nothing chooses
// nothing (1).
int mvl_drag_select(MvlGetPointDesc* desc, MvlDragArea& area);

extern "C" {
int mvl_lot_hline(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_angle_hline(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_vector_hline(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_xline_xray(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_cross_hline(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_circtan_hline(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_halfangle_hline(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_lot_on_point_hline(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_mitlinkreuz(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_rectangle(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_trapez(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_corner(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_ucscorner(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_wcscorner(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_rubberband(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_mycursor(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_rubb_ptstop(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_ortho_ptstop(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_move(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_rotate(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_mirror(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_line_snap(double* p, double m[4][4], const int64_t* ss, int state, void* data);
int mvl_line_snap_base(double* p, double m[4][4], const int64_t* ss, int state, void* data);
// The centre filter's own drag (no mode name selects it; data: mvldrag::CentreDragRec): the
// cursor projected along the viewing direction onto the plane of two lines, with the
// perpendiculars from both lines to it; the accepted point becomes that projection. A view
// along the plane leaves the projection invalid and draws nothing. Answers 5100 while moving.
int mvl_centre_drag(double* p, double m[4][4], const int64_t* ss, int state, void* data);

int16_t mvl_create_cursor(MvlDrawnCursor* cursor);
int mvl_move_cursor(const double* point, MvlDrawnCursor* cursor);
int16_t mvl_draw_cursor(MvlDrawnCursor* cursor, int draw);
int mvl_highlight_cursor(int on, MvlDrawnCursor* cursor);
int mvl_colored_cursor(int color, MvlDrawnCursor* cursor);
int mvl_delete_cursor(MvlDrawnCursor* cursor);
}
