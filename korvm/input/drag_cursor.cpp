// The product's drawn cursor: a crosshair (or isometric cross) and the aperture box, drawn as
// temporary vectors.
#include <cmath>

#include "korvm/base/matrix.h"
#include "korvm/geometry/iso_snap.h"
#include "korvm/geometry/vector_list_graphics.h"
#include "korvm/input/drag_records.h"
#include "mavren/mvl_os.h"

using namespace mvldrag;

namespace {

// The X part of an arm of length 0.5 at 30 degrees; 0.25 is its Y part, as 0.433² + 0.25² = 0.5².
constexpr double kIso = 0.4330127018922193;

// The four points form two separate lines, first to second and third to fourth, behind one colour
// entry; the closing 0 ends the argument list.
resbuf* shapeList(const double (*v)[3]) {
  return kvutBuildList(RTSHORT, 256, RT3DPOINT, v[0], RT3DPOINT, v[1], RT3DPOINT, v[2], RT3DPOINT, v[3], 0);
}

// The shape of the isometric plane: orthogonal, left, top, right.
resbuf* shapeFor(MvlDrawnCursor* c, int pair) {
  // The snap pairs count left, top, right, while the shapes are stored left, right, top, so pairs
  // 1 and 2 do not map straight across. Another value gives null, which the callers treat as a
  // failure.
  switch (pair) {
    case -1: return c->shapes[0].get();
    case 0: return c->shapes[1].get();
    case 1: return c->shapes[3].get();
    case 2: return c->shapes[2].get();
    default: return nullptr;
  }
}

void cursorScale(MvlDrawnCursor* c) {
  int16_t size = 0;
  double viewsize = 0, screen[3];
  if (!readShortVar("CURSORSIZE", &size) || !readRealVar("VIEWSIZE", &viewsize) || !readPointVar("SCREENSIZE", screen) ||
      screen[1] <= 0)
    return;  // the scale is kept
  // A percentage of the screen width at every size (100 is the whole width).
  double factor = size * 0.01;
  int16_t w = 0, h = 0;
  const double width = mvl_getWinScrSize(&w, &h) == 1 && w > 0 ? w : 1600.0;  // pixels; 1600 when unknown
  // The shapes are one unit across, so the scale is the cursor's full width in drawing units. With
  // 1600 pixels, CURSORSIZE 5, a view height of 10, a screen height of 800 and a viewport factor
  // of 1: 1600 * 10 * 0.05 / 800 = 1.
  c->scale = width * viewsize * factor / (screen[1] * mvl_paper_viewport_factor());
}

}  // namespace

extern "C" int16_t mvl_create_cursor(MvlDrawnCursor* c) {
  if (!c) return 0;
  static const double ortho[4][3] = {{0.5, 0, 0}, {-0.5, 0, 0}, {0, 0.5, 0}, {0, -0.5, 0}};
  static const double left[4][3] = {{-kIso, 0.25, 0}, {kIso, -0.25, 0}, {0, 0.5, 0}, {0, -0.5, 0}};
  static const double right[4][3] = {{kIso, 0.25, 0}, {-kIso, -0.25, 0}, {0, 0.5, 0}, {0, -0.5, 0}};
  static const double top[4][3] = {{-kIso, 0.25, 0}, {kIso, -0.25, 0}, {kIso, 0.25, 0}, {-kIso, -0.25, 0}};
  // A cursor that is created again gives up its old shapes first; shape would otherwise go on
  // pointing at a list that the resets below replace.
  mvl_delete_cursor(c);
  c->shapes[0].reset(shapeList(ortho));
  c->shapes[1].reset(shapeList(left));
  c->shapes[2].reset(shapeList(right));
  c->shapes[3].reset(shapeList(top));
  for (const KvRbChain& s : c->shapes)
    if (!s) return 0;
  cursorScale(c);
  double org[3], xdir[3], ydir[3];
  if (!readPointVar("UCSORG", org) || !readPointVar("UCSXDIR", xdir) || !readPointVar("UCSYDIR", ydir)) return 0;
  double px[3], py[3], d0[3], dx[3], dy[3];
  for (int i = 0; i < 3; ++i) {
    // Origin and axis tips are converted as points, not as displacements, because the matrix is
    // built from three positions in the display system.
    px[i] = org[i] + xdir[i];
    py[i] = org[i] + ydir[i];
  }
  if (!trans(org, 0, 2, false, d0) || !trans(px, 0, 2, false, dx) || !trans(py, 0, 2, false, dy)) return 0;
  if (!mvl_pts2xfm(d0, dx, dy, c->ucsToDcs)) return 0;
  c->shape = shapeFor(c, mvl_iso_snap_pair());
  return c->shape ? 1 : 0;
}

// Only stores the position and the box size; nothing appears until mvl_draw_cursor is called.
extern "C" int mvl_move_cursor(const double* point, MvlDrawnCursor* c) {
  if (!c || !point) return 0;
  copy3(c->point, point);
  int16_t osmode = 0, aperture = 0;
  double viewsize = 0, screen[3];
  // Cleared first, so that object snap being off or a variable that cannot be read means no box.
  // An aperture of 10 pixels in a view 100 high on a screen of 500 pixels gives a half-size of 2.
  c->aperture = 0;
  if (readShortVar("OSMODE", &osmode) && osmode != 0 && readShortVar("APERTURE", &aperture) &&
      readRealVar("VIEWSIZE", &viewsize) && readPointVar("SCREENSIZE", screen) && screen[1] > 0)
    c->aperture = aperture * viewsize / screen[1];
  return 1;
}

extern "C" int16_t mvl_draw_cursor(MvlDrawnCursor* c, int draw) {
  if (!c) return 0;
  resbuf* shape = shapeFor(c, mvl_iso_snap_pair());
  if (!shape) return 0;
  // Shape and scale are taken again at each drawing, as the isometric plane, the zoom or the
  // cursor size may have changed since the last one.
  c->shape = shape;
  cursorScale(c);
  double angle = 0, rot[4][4], scale[4][4], tmp[4][4], at[3];
  readRealVar("SNAPANG", &angle);
  if (!mvl_mat_rot(angle, 2, rot) || !mvl_mat_scale(c->scale, c->scale, c->scale, scale)) return 0;
  // Column convention: drawing = user-to-display x rotation x scaling.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Scaling acts first, then the snap angle turns the cross, and the conversion to the display
      // comes last.
      tmp[i][j] = 0;
      for (int k = 0; k < 4; ++k) tmp[i][j] += rot[i][k] * scale[k][j];
    }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      c->drawing[i][j] = 0;
      for (int k = 0; k < 4; ++k) c->drawing[i][j] += c->ucsToDcs[i][k] * tmp[k][j];
    }
  if (!trans(c->point, 1, 2, false, at)) return 0;
  // The product carries the user system's origin in its last column; the cursor's display position
  // replaces it, so the cross stands at the point.
  for (int i = 0; i < 3; ++i) c->drawing[i][3] = at[i];
  // Erasing draws in colour 0, except for 256, which is passed unchanged because drawing it a
  // second time takes it away.
  int color = draw ? c->color : (c->color == 256 ? 256 : 0);
  // A negative colour draws highlighted.
  if (mvl_draw_veclist_xform(shape, c->drawing, color, c->highlight == 1 ? -1 : 1, 1) != RTNORM) return 0;
  if (c->aperture > 0) {
    double h = c->aperture, box[4][3] = {{at[0] - h, at[1] - h, 0}, {at[0] + h, at[1] - h, 0},
                                         {at[0] + h, at[1] + h, 0}, {at[0] - h, at[1] + h, 0}};
    resbuf* list = kvutBuildList(RTSHORT, -1, RT3DPOINT, box[0], RT3DPOINT, box[1], RT3DPOINT, box[1], RT3DPOINT,
                                 box[2], RT3DPOINT, box[2], RT3DPOINT, box[3], RT3DPOINT, box[3], RT3DPOINT, box[0], 0);
    // Owns the list from here on, so it is released on leaving the block.
    KvRbChain keep(list);
    // The box stands in display coordinates: drawn through the display-to-user conversion.
    double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    if (list) kvedGrVecs(list, identity);
  }
  return 1;
}

extern "C" int mvl_highlight_cursor(int on, MvlDrawnCursor* c) {
  // Any value other than 1 switches highlighting off; it takes effect at the next drawing.
  if (c) c->highlight = on == 1 ? 1 : 0;
  return 1;
}

extern "C" int mvl_colored_cursor(int color, MvlDrawnCursor* c) {
  if (c) c->color = static_cast<int16_t>(color);
  return 1;
}

extern "C" int mvl_delete_cursor(MvlDrawnCursor* c) {
  if (!c) return 1;
  for (KvRbChain& shape : c->shapes) shape.reset();
  // shape only points into the four lists and owns nothing, so it must be cleared together with
  // them.
  c->shape = nullptr;
  return 1;
}
