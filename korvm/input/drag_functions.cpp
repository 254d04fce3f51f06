// The drag data area of a point input and the selection that turns a drag-mode name and its
// argument list into a drag function with its parameter record.
#include "korvm/input/drag_functions.h"

#include <new>

#include "korvane/rx/host_names.h"
#include "korvm/input/drag_records.h"

using namespace mvldrag;

// --- The drag data area and the mode selection -------------------------------------------------

struct MvlDragArea {
  // Each function has a record of its own, so a snap function and a drag function can be active
  // together. The descriptor receives pointers into this area, which therefore has to outlive the
  // point input.
  LotHline lotHline;
  AngleHline angleHline;
  VectorHline vectorHline;
  XlineXray xlineXray;
  CrossHline crossHline;
  CirctanHline circtanHline;
  HalfangleHline halfangleHline;
  LotOnPointHline lotOnPointHline;
  Mitlinkreuz mitlinkreuz;
  RectangleRec rectangle;
  TrapezRec trapez;
  BaseRec corner, ucscorner, wcscorner, rubber;
  MyCursorRec mycursor;
  PtStopRec rubbPtstop, orthoPtstop;
  MoveRec move;
  RotateRec rotate;
  LineSnapRec lineSnap;
  LineSnapBaseRec lineSnapBase;
};

// Defined here because the header only declares MvlDragArea; its members are known in this file
// alone.
void MvlDragAreaDeleter::operator()(MvlDragArea* area) const {
  if (!area) return;
  // Cursors a function made and did not release yet.
  mvl_delete_cursor(&area->rubbPtstop.cursor);
  mvl_delete_cursor(&area->lineSnap.cursor);
  delete area;
}

std::unique_ptr<MvlDragArea, MvlDragAreaDeleter> mvl_drag_area_new() {
  // Gives an empty pointer when memory runs out, so the caller has to test it before passing the
  // area on. The parentheses zero the fields that have no initialiser.
  return std::unique_ptr<MvlDragArea, MvlDragAreaDeleter>(new (std::nothrow) MvlDragArea());
}

namespace {

// Reads the elements of a drag mode's argument list in order; each reader fails on a missing
// element or one of another type.
struct Args {
  // The next element to read. A reader moves it on only when it succeeds, and since Args is passed
  // by value, the list pointer in the descriptor stays where it was.
  const resbuf* at;
  bool point(double* p) {
    if (!isPoint(at)) return false;
    pointOf(at, p);
    at = at->next;
    return true;
  }
  bool flag(int& v) {
    if (!at || (at->restype != RTT && at->restype != RTNIL)) return false;
    // The list carries truth values as T and nil elements; a number is not taken for a flag.
    v = at->restype == RTT ? 1 : 0;
    at = at->next;
    return true;
  }
  bool integer(int& v) {
    if (!at || at->restype != RTSHORT) return false;
    v = at->resval.i16;
    at = at->next;
    return true;
  }
  bool real(double& v, bool integerToo = false) {
    // Strict unless integerToo is set: an integer 5 then passes as 5.0, otherwise it fails the
    // whole argument list.
    if (at && at->restype == RTREAL) v = at->resval.real;
    else if (integerToo && at && at->restype == RTSHORT) v = at->resval.i16;
    else if (integerToo && at && at->restype == RTLONG) v = at->resval.i32;
    else return false;
    at = at->next;
    return true;
  }
  bool text(const char*& v) {
    if (!at || at->restype != RTSTR) return false;
    // The pointer leads into the argument list and nothing is copied, so the list must live as
    // long as the record that keeps it.
    v = at->resval.str;
    at = at->next;
    return true;
  }
  // An opened list of at least one point, every element up to its end a point.
  bool stopList(const resbuf*& first) {
    if (!at || at->restype != RTLB) return false;
    const resbuf* e = at->next;
    if (!isPoint(e)) return false;
    // Set before the end of the list has been checked, so it counts only when the answer is true.
    // For an opening, two points and a closing, first is the first point and at ends up behind the
    // closing element.
    first = e;
    while (isPoint(e)) e = e->next;
    if (!e || e->restype != RTLE) return false;
    at = e->next;
    return true;
  }
};

// Resets a record before it is filled, so nothing remains from an earlier input: the shown preview
// is empty again, and fields without an initialiser become zero.
template <typename Rec>
Rec& fresh(Rec& r) {
  r = Rec();
  return r;
}

// Fills the record of a named drag function; -1 for a name of none, else 1 or 0.
int chooseDrag(const char* name, Args a, MvlDragArea& area, MvlDragFunction& fn, void*& data) {
  // The readers in the ok argument run before pick is entered, so the record is already filled by
  // then. Their && chain runs from left to right and stops at the first failure, which makes its
  // order the order of the argument list. The function and its data are set only when all of them
  // fit.
  auto pick = [&](MvlDragFunction f, void* d, bool ok) {
    if (!ok) return 0;
    fn = f;
    data = d;
    return 1;
  };
  int i1 = 0, i2 = 0, i3 = 0;
  if (kvhostNameEq(name, "mvl_ucscorner")) {
    auto& r = fresh(area.ucscorner);
    return pick(mvl_ucscorner, &r, a.point(r.b));
  }
  if (kvhostNameEq(name, "mvl_wcscorner")) {
    auto& r = fresh(area.wcscorner);
    return pick(mvl_wcscorner, &r, a.point(r.b));
  }
  if (kvhostNameEq(name, "mvl_corner")) {
    auto& r = fresh(area.corner);
    return pick(mvl_corner, &r, a.point(r.b));
  }
  if (kvhostNameEq(name, "mvl_rubber")) {
    auto& r = fresh(area.rubber);
    return pick(mvl_rubberband, &r, a.point(r.b));
  }
  if (kvhostNameEq(name, "mvl_move")) {
    auto& r = fresh(area.move);
    // Five elements in fixed order: base point, execute flag, rubber flag, a real number and the
    // flag for the last point.
    return pick(mvl_move, &r,
                a.point(r.b) && a.flag(r.execute) && a.flag(r.rubber) && a.real(r.k) && a.flag(r.lastPoint));
  }
  if (kvhostNameEq(name, "mvl_rubb_ptstop") || kvhostNameEq(name, "mvl_ortho_ptstop")) {
    bool rubb = kvhostNameEq(name, "mvl_rubb_ptstop");
    // Both modes use the same record type but separate records, so the reference picks the one
    // that belongs to the name.
    auto& r = fresh(rubb ? area.rubbPtstop : area.orthoPtstop);
    r.hasCursor = false;
    return pick(rubb ? mvl_rubb_ptstop : mvl_ortho_ptstop, &r, a.point(r.b) && a.real(r.d, true) && a.stopList(r.stops));
  }
  if (kvhostNameEq(name, "mvl_rotate")) {
    auto& r = fresh(area.rotate);
    bool ok = a.point(r.b) && a.integer(i1) && a.flag(r.execute) && a.real(r.a0);
    // The reader fills an int while the record keeps 16 bits, so the value goes through a local.
    // On a failed read the copy does no harm, as pick then refuses.
    r.axis = static_cast<int16_t>(i1);
    return pick(mvl_rotate, &r, ok);
  }
  if (kvhostNameEq(name, "mvl_mycursor")) {
    auto& r = fresh(area.mycursor);
    return pick(mvl_mycursor, &r, a.real(r.f));
  }
  if (kvhostNameEq(name, "mvl_halfangle_hline")) {
    auto& r = fresh(area.halfangleHline);
    return pick(mvl_halfangle_hline, &r, a.point(r.a) && a.point(r.b) && a.flag(r.half) && a.flag(r.side));
  }
  if (kvhostNameEq(name, "mvl_lot_on_point_hline")) {
    auto& r = fresh(area.lotOnPointHline);
    return pick(mvl_lot_on_point_hline, &r, a.point(r.p) && a.flag(r.half) && a.flag(r.side));
  }
  if (kvhostNameEq(name, "mvl_lot_hline")) {
    auto& r = fresh(area.lotHline);
    return pick(mvl_lot_hline, &r, a.point(r.a) && a.point(r.b) && a.flag(r.half));
  }
  if (kvhostNameEq(name, "mvl_angle_hline")) {
    auto& r = fresh(area.angleHline);
    return pick(mvl_angle_hline, &r, a.real(r.angle) && a.flag(r.half));
  }
  if (kvhostNameEq(name, "mvl_vector_hline")) {
    auto& r = fresh(area.vectorHline);
    return pick(mvl_vector_hline, &r, a.point(r.v) && a.flag(r.half));
  }
  if (kvhostNameEq(name, "mvl_xline_xray")) {
    auto& r = fresh(area.xlineXray);
    return pick(mvl_xline_xray, &r, a.point(r.p) && a.flag(r.half));
  }
  if (kvhostNameEq(name, "mvl_cross_hline")) {
    auto& r = fresh(area.crossHline);
    const char* unused = nullptr;
    // The leading text is read only to step over it, but it has to be there: without it the type
    // would be looked for in the wrong place and the selection would fail.
    return pick(mvl_cross_hline, &r, a.text(unused) && a.integer(r.type) && a.integer(r.axisMode));
  }
  if (kvhostNameEq(name, "mvl_mitlinkreuz")) {
    auto& r = fresh(area.mitlinkreuz);
    // The overshoot must be a real number; an integer in its place makes the selection fail.
    return pick(mvl_mitlinkreuz, &r, a.point(r.c) && a.real(r.overshoot) && a.integer(r.axisMode));
  }
  if (kvhostNameEq(name, "mvl_rectangle")) {
    auto& r = fresh(area.rectangle);
    // Both numbers are read into locals and narrowed below. The value read for follow replaces the
    // record's default of 1.
    bool ok = a.point(r.b) && a.integer(i2) && a.integer(i3);
    r.mode = static_cast<int16_t>(i2);
    r.follow = static_cast<int16_t>(i3);
    return pick(mvl_rectangle, &r, ok);
  }
  if (kvhostNameEq(name, "mvl_circtan_hline")) {
    auto& r = fresh(area.circtanHline);
    return pick(mvl_circtan_hline, &r, a.point(r.c) && a.real(r.r) && a.flag(r.half));
  }
  if (kvhostNameEq(name, "mvl_trapez")) {
    auto& r = fresh(area.trapez);
    if (!pick(mvl_trapez, &r, a.point(r.b) && a.text(r.text1) && a.text(r.text2))) return 0;
    // The list may end here: hasE is still 0 from the reset, which marks the half-height as not
    // given.
    if (!a.at) return 1;
    // The optional half-height; another type fails after the function was chosen.
    r.hasE = a.real(r.e, true) ? 1 : 0;
    return r.hasE;
  }
  // Kept apart from 0, so the caller can tell an unknown name, which it lets pass, from arguments
  // that do not fit.
  return -1;
}

int chooseSnap(const char* name, Args a, MvlDragArea& area, MvlDragFunction& fn, void*& data) {
  if (kvhostNameEq(name, "mvl_line_snap")) {
    auto& r = area.lineSnap;
    // The cursor of an earlier input is released before the record is overwritten, which is why
    // the reference is taken without fresh.
    mvl_delete_cursor(&r.cursor);
    r = LineSnapRec();
    int flag = 0;
    // Two points closer than 1e-12 define no line to snap to and count as arguments that do not
    // fit.
    if (!a.point(r.a) || !a.point(r.b) || !a.integer(flag) || kvutDistance(r.a, r.b) < 1e-12) return 0;
    r.cursorFlag = static_cast<int16_t>(flag);
    fn = mvl_line_snap;
    data = &r;
    return 1;
  }
  if (kvhostNameEq(name, "mvl_line_snap_base")) {
    auto& r = fresh(area.lineSnapBase);
    // The third point is the base point of the snap; as above, the line itself needs two distinct
    // points.
    if (!a.point(r.a) || !a.point(r.b) || !a.point(r.p) || kvutDistance(r.a, r.b) < 1e-12) return 0;
    fn = mvl_line_snap_base;
    data = &r;
    return 1;
  }
  return -1;
}

}  // namespace

int mvl_drag_select(MvlGetPointDesc* desc, MvlDragArea& area) {
  if (!desc) return 0;
  // A function already set by the caller takes precedence, and its mode name and arguments are
  // then not looked at.
  if (desc->snapDragMode && !desc->snapDragFunction) {
    int r = chooseSnap(desc->snapDragMode, Args{desc->snapDragArgs}, area, desc->snapDragFunction, desc->snapDragData);
    // Only 0 stops the selection; -1 for an unknown name goes on with the function still unset. A
    // failure here also leaves the drag mode below unread.
    if (r == 0) return 0;
  }
  if (desc->dragMode && !desc->dragFunction) {
    int r = chooseDrag(desc->dragMode, Args{desc->dragArgs}, area, desc->dragFunction, desc->dragData);
    // A snap function chosen above stays in the descriptor even when the drag mode fails, so after
    // an answer of 0 the descriptor may be partly filled.
    if (r == 0) return 0;
  }
  return 1;
}
