// The host's graphics system: managers, devices, models and views, and the world draw that puts
// a view's drawables onto a device context.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/utf8.h"
#include "korvane/ed/kved_graphics.h"
#include "win/kvwin_window.h"

namespace {

// Paints the drawables of a view onto a device context. KvGsDevice::draw fills the view's
// rectangle with the background, builds a GsDraw for that one pass and hands it each item. The
// item's worldDraw calls back into GsGeometry, which maps points through the current matrix and
// paints with the colour GsTraits last resolved. Geometry and traits share one stack of the
// drawables being drawn, from which colours "by block" are found. Views and devices point at each
// other without owning each other, and each unlinks itself when destroyed.
bool g_available = true;

// The weights add up to 1000, so the limit is a brightness of 128 out of 255. Pure green gives
// 149685 and is light; pure red gives 76245 and is dark.
bool isLight(COLORREF c) { return GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114 > 128 * 1000; }

// ---------------------------------------------------------------- traits

// Traits whose colour is resolved as it is set: by layer through the layer, by block through
// the drawables being drawn, index colours through the palette (7 black on a light background).
class GsTraits : public KvGiStoredTraits {
 public:
  GsTraits(const std::vector<KvGiDrawable*>& stack, COLORREF background) : m_stack(stack), m_background(background) {}
  void setColor(int16_t colorIndex) override {
    // The base class must store the colour first, since resolve() reads it from m_color.
    KvGiStoredTraits::setColor(colorIndex);
    resolve();
  }
  void setTrueColor(const KvCmColor& color) override {
    KvGiStoredTraits::setTrueColor(color);
    resolve();
  }
  void setLayer(KvDbObjectId layerId) override {
    KvGiStoredTraits::setLayer(layerId);
    if (m_color.isByLayer()) resolve();
  }
  // Sets the fields directly and resolves once at the end, when both layer and colour are known.
  void setupForEntity(KvDbEntity* entity) override {
    if (!entity) return;
    m_layer = entity->layerId();
    m_lineWeight = entity->lineWeight();
    m_color = entity->color();
    resolve();
  }
  COLORREF colorRef() const { return m_rgb; }
  // The colour an entity of colour "by block" drawn now would take.
  COLORREF byBlockRgb() const { return rgbOf(byBlockColour()); }

 private:
  KvCmColor byBlockColour() const {
    // Searched from the innermost drawable outward. For a "by block" line inside a red block
    // reference, the line itself is passed over and the reference gives red. Drawables that are
    // not entities are passed over too.
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
      const KvDbEntity* e = KvDbEntity::cast(*it);
      if (!e) continue;
      const KvCmColor own = e->color();
      if (own.isByBlock()) continue;
      return own.isByLayer() || own.isNone() ? layerColour(e->layerId()) : own;
    }
    // Nothing on the stack has a colour of its own, as with a "by block" entity drawn at top
    // level.
    return KvCmColor::byIndex(7);
  }
  COLORREF rgbOf(const KvCmColor& c) const {
    if (c.isByColor()) return RGB(c.red(), c.green(), c.blue());
    if (c.colorIndex() == 7) return isLight(m_background) ? RGB(0, 0, 0) : RGB(255, 255, 255);
    // The palette value holds red in its high byte and COLORREF holds it in its low byte, so the
    // parts are taken out and put together again: 0xFF8000 becomes RGB(255, 128, 0).
    const int32_t v = kvedGetRGB(c.colorIndex());
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  static KvCmColor layerColour(KvDbObjectId layer) {
    KvDbObjectPointer<KvDbLayerTableRecord> rec(layer, KvDb::kForRead, true);
    KvCmColor c = rec ? rec->color() : KvCmColor::byIndex(7);
    // A layer has to yield a definite colour. Anything that is neither an index nor an RGB value
    // becomes 7, so the lookup ends here.
    if (!c.isByACI() && !c.isByColor()) c.setColorIndex(7);
    return c;
  }
  // Turns the stored colour into m_rgb. It must run again whenever the colour changes, because
  // pens, brushes and text read only m_rgb.
  void resolve() {
    KvCmColor c = m_color;
    if (c.isNone() || c.isByLayer()) {
      c = m_layer.isNull() ? KvCmColor::byIndex(7) : layerColour(m_layer);
    } else if (c.isByBlock()) {
      c = byBlockColour();
    }
    m_rgb = rgbOf(c);
  }
  // Refers to the stack owned by GsDraw, so it sees each push and pop made by GsGeometry::draw.
  const std::vector<KvGiDrawable*>& m_stack;
  COLORREF m_background;
  COLORREF m_rgb = RGB(255, 255, 255);
};

class GsContext : public KvGiContext {
 public:
  bool isPlotGeneration() const override { return plot; }
  // Set by GsDraw; KvGsDevice::draw passes true when the device has no window.
  bool plot = false;
};

// ---------------------------------------------------------------- the geometry

// Draws primitives onto a device context: world to device through the view's matrix, within
// the viewport's rectangle. Pens, brushes and fonts are made as the colour, width or font
// changes and deleted at the end.
class GsGeometry : public KvGiWorldGeometry {
 public:
  GsGeometry(HDC dc, const KvGeMatrix3d& worldToDevice, const RECT& viewport, KvGiWorldDraw* draw, GsTraits& traits,
             std::vector<KvGiDrawable*>& stack)
      : m_stack(stack), m_dc(dc), m_current(worldToDevice), m_viewport(viewport), m_draw(draw), m_traits(traits) {
    // Saves the context so that the destructor can undo the clipping, the background mode and the
    // selected objects in one step.
    m_savedState = SaveDC(dc);
    HRGN clip = CreateRectRgn(viewport.left, viewport.top, viewport.right, viewport.bottom);
    SelectClipRgn(dc, clip);
    // SelectClipRgn works on a copy of the region, so the handle can be deleted at once.
    DeleteObject(clip);
    SetBkMode(dc, TRANSPARENT);
  }
  ~GsGeometry() override {
    // Restoring comes first: it deselects the pen, brush and font, and a GDI object must not be
    // deleted while it is selected.
    RestoreDC(m_dc, m_savedState);
    for (HGDIOBJ o : {m_pen, m_brush, m_font})
      if (o) DeleteObject(o);
  }
  void getModelToWorldTransform(KvGeMatrix3d& x) const override { x = m_models.empty() ? KvGeMatrix3d() : m_models.back(); }
  void getWorldToModelTransform(KvGeMatrix3d& x) const override {
    getModelToWorldTransform(x);
    x.invert();
  }
  bool pushModelTransform(const KvGeMatrix3d& x) override {
    // The whole matrix is saved, so a pop restores it exactly, without inverting x and gathering
    // rounding errors. m_saved and m_models grow and shrink together, which is why
    // popModelTransform tests only one of them.
    m_saved.push_back(m_current);
    m_models.push_back(x);
    // With x on the right, a point goes through the new transform first and then through those
    // pushed before it.
    m_current = m_current * x;
    return true;
  }
  bool pushModelTransform(const KvGeVector3d& normal) override {
    return pushModelTransform(KvGeMatrix3d::planeToWorld(normal));
  }
  bool popModelTransform() override {
    if (m_saved.empty()) return false;
    m_current = m_saved.back();
    m_saved.pop_back();
    m_models.pop_back();
    return true;
  }
  bool circle(const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3) const override {
    KvGeCircArc3d c;
    return c.set(p1, p2, p3) && circle(c.center(), c.radius(), c.normal());
  }
  bool circle(const KvGePoint3d& center, double radius, const KvGeVector3d& normal) const override {
    // Drawn as a polyline through points on the circle. The start direction only has to lie in the
    // circle's plane, which the arbitrary axis of the normal gives.
    return lines(kvgiArcPoints(center, radius, normal, kvgeArbitraryXAxis(normal.normal()), 2 * M_PI));
  }
  bool circularArc(const KvGePoint3d& start, const KvGePoint3d& point, const KvGePoint3d& end,
                   KvGiArcType) const override {
    KvGeCircArc3d c;
    // Reduces the three points to centre, start vector and sweep, the form the other overload
    // draws. When no arc can be set through them the result is false.
    return c.set(start, point, end) &&
           circularArc(c.center(), c.radius(), c.normal(), c.startPoint() - c.center(), c.endAng() - c.startAng(),
                       kKvGiArcSimple);
  }
  bool circularArc(const KvGePoint3d& center, double radius, const KvGeVector3d& normal, const KvGeVector3d& start,
                   double sweep, KvGiArcType) const override {
    return lines(kvgiArcPoints(center, radius, normal, start, sweep));
  }
  bool polyline(uint32_t n, const KvGePoint3d* pts, const KvGeVector3d*, int64_t) const override {
    return pts && lines(std::vector<KvGePoint3d>(pts, pts + n));
  }
  bool polygon(uint32_t n, const KvGePoint3d* pts) const override {
    return pts && n > 0 && area(std::vector<KvGePoint3d>(pts, pts + n), false);
  }
  bool mesh(uint32_t rows, uint32_t cols, const KvGePoint3d* v, const KvGiEdgeData*, const KvGiFaceData*,
            const KvGiVertexData*) const override {
    if (rows < 2 || cols < 2 || !v) return false;
    const bool fill = m_traits.fillType() == kKvGiFillAlways;
    for (uint32_t r = 0; r + 1 < rows; ++r)
      for (uint32_t c = 0; c + 1 < cols; ++c) {
        // Vertices lie row by row. The four corners are taken round the cell, not row by row, or
        // the outline would cross itself: with 3 columns, row 1 and column 0 give i = 3 and
        // corners 3, 4, 7, 6.
        const size_t i = static_cast<size_t>(r) * cols + c;
        area({v[i], v[i + 1], v[i + cols + 1], v[i + cols]}, fill);
      }
    return true;
  }
  bool shell(uint32_t nv, const KvGePoint3d* v, uint32_t size, const int32_t* faces, const KvGiEdgeData* edges,
             const KvGiFaceData*, const KvGiVertexData*) const override {
    if (!v || !faces) return false;
    const bool fill = m_traits.fillType() == kKvGiFillAlways;
    size_t edge = 0;
    // Each face is a count followed by that many vertex indices. The list 3,0,1,2,4,2,1,5,6 is a
    // triangle at 0 and a quadrilateral at 4. A negative count has the same length, but its face
    // is only outlined, never filled.
    for (size_t at = 0; at < size;) {
      // Widened to 64 bits so that negating the smallest 32-bit value cannot overflow.
      const int64_t count = faces[at];
      const size_t n = static_cast<size_t>(count < 0 ? -count : count);
      // A count that runs past the end of the list stops the reading; the faces before it stay
      // drawn.
      if (at + 1 + n > size) break;
      std::vector<KvGePoint3d> face;
      bool inside = true;
      for (size_t k = 0; k < n; ++k) {
        const int32_t i = faces[at + 1 + k];
        inside = inside && i >= 0 && static_cast<uint32_t>(i) < nv;
        if (inside) face.push_back(v[i]);
      }
      at += 1 + n;
      const size_t first = edge;
      // Advanced before a face can be skipped, so that the visibility entries of later faces keep
      // their places. Edges are numbered through the whole shell: after a triangle the next face
      // starts at edge 3.
      edge += n;
      if (!inside || n < 2) continue;
      if (fill && count > 2) {
        area(face, true);
        continue;
      }
      // Edge k joins corner k to the next, and the last one returns to corner 0. Without
      // visibility data every edge is drawn.
      for (size_t k = 0; k < n; ++k)
        if (!(edges && edges->visibility() && !edges->visibility()[first + k])) lines({face[k], face[(k + 1) % n]});
    }
    return true;
  }
  bool text(const KvGePoint3d& position, const KvGeVector3d& normal, const KvGeVector3d& direction, const char* msg,
            int32_t length, bool raw, const KvGiTextStyle& style) const override;
  bool text(const KvGePoint3d& position, const KvGeVector3d& normal, const KvGeVector3d& direction, double height,
            double, double, const char* msg) const override {
    KvGiTextStyle style;
    style.setTextSize(height);
    // A length of -1 makes the main overload measure the text up to its terminating zero.
    return text(position, normal, direction, msg, -1, false, style);
  }
  bool xline(const KvGePoint3d& a, const KvGePoint3d& b) const override { return infinite(a, b, false); }
  bool ray(const KvGePoint3d& a, const KvGePoint3d& b) const override { return infinite(a, b, true); }
  bool pline(const KvDbPolyline& pl, uint32_t from, uint32_t segs) const override;
  bool draw(KvGiDrawable* drawable) const override {
    if (!drawable || m_images.stopped()) return false;
    // What blocks draw inside blocks is bounded: a small file of references nested a few
    // levels deep can ask for more than any picture shows.
    if (!m_stack.empty() && !m_images.countNested()) return false;
    // Pushed before the attributes are set, because resolving a "by block" colour reads the stack.
    // When a block's worldDraw draws its contents through this method, the block is still below
    // them on the stack.
    m_stack.push_back(drawable);
    drawable->setAttributes(&m_traits);
    // Solids and traces are filled while the drawing's FILLMODE is on.
    KvDbDatabase* db = kvdbWorkingDatabase();
    const bool filled = KvDbSolid::cast(drawable) && !KvDbFace::cast(drawable) && db && db->fillmode();
    // Set after setAttributes, so it replaces a fill type chosen there; worldDraw can still change
    // it.
    m_traits.setFillType(filled ? kKvGiFillAlways : kKvGiFillNever);
    bool done = true;
    KvGePoint3d dot;
    // Decides from the size and place on screen given by the matrix and viewport whether the
    // drawable is drawn in full, as a single dot or not at all. Drawing nothing still counts as
    // success.
    switch (m_images.show(drawable, m_current, m_viewport.left, m_viewport.top, m_viewport.right, m_viewport.bottom,
                          m_traits.byBlockRgb(), dot)) {
      case KvGiReferenceImages::Show::Whole: done = drawable->worldDraw(m_draw); break;
      case KvGiReferenceImages::Show::Dot: done = lines({dot, dot}); break;
      case KvGiReferenceImages::Show::Nothing: break;
    }
    m_stack.pop_back();
    return done;
  }
  bool stopped() const { return m_images.stopped(); }
  bool pushClipBoundary(KvGiClipBoundary*) override { return false; }
  void popClipBoundary() override {}
  bool worldLine(const KvGePoint3d pts[2]) override {
    KvGeMatrix3d toModel;
    getWorldToModelTransform(toModel);
    return lines({toModel * pts[0], toModel * pts[1]});
  }
  void setExtents(const KvGePoint3d*) const override {}
  void startAttributesSegment() override {}

 private:
  static int32_t coordinate(double v) {
    // NaN is caught first because std::clamp would pass it through. Infinite and huge values end
    // at the limits, which keeps the result within 32 bits.
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(std::lround(std::clamp(v, -134217727.0, 134217727.0)));
  }
  POINT device(const KvGePoint3d& p) const {
    const KvGePoint3d d = m_current * p;
    return POINT{coordinate(d.x), coordinate(d.y)};
  }
  void pen(int width) const {
    const COLORREF c = m_traits.colorRef();
    // Consecutive primitives of one colour and width share the pen.
    if (m_pen && c == m_penColour && width == m_penWidth) return;
    HPEN p = CreatePen(PS_SOLID, width, c);
    // The new pen is selected before the old one is deleted, since the old one is still in use by
    // the context until then.
    SelectObject(m_dc, p);
    if (m_pen) DeleteObject(m_pen);
    m_pen = p;
    m_penColour = c;
    m_penWidth = width;
  }
  // The font selected, made once while texts ask for the same one.
  void useFont(const LOGFONTA& lf) const;
  void brush(bool fill) const {
    if (!fill) {
      // The stock brush leaves the interior empty. It is not ours to delete, and m_brush is kept
      // for the next filled area.
      SelectObject(m_dc, GetStockObject(NULL_BRUSH));
      return;
    }
    const COLORREF c = m_traits.colorRef();
    if (!m_brush || c != m_brushColour) {
      HBRUSH b = CreateSolidBrush(c);
      SelectObject(m_dc, b);
      if (m_brush) DeleteObject(m_brush);
      m_brush = b;
      m_brushColour = c;
    }
    // Needed even when the colour is unchanged, because an unfilled area may have selected the
    // stock brush in between.
    SelectObject(m_dc, m_brush);
  }
  // Circles, arcs, polylines and dots end here. Two points that both land on (40, 25) become a
  // line from 40 to 41, since GDI leaves out a line's last pixel and would otherwise show nothing.
  bool lines(const std::vector<KvGePoint3d>& pts, int width = 1) const {
    if (pts.size() < 2) return false;
    std::vector<POINT> d;
    d.reserve(pts.size());
    for (const KvGePoint3d& p : pts) d.push_back(device(p));
    // A line of no length shows as one pixel, as a point is seen.
    if (d.size() == 2 && d[0].x == d[1].x && d[0].y == d[1].y) ++d[1].x;
    pen(width);
    return Polyline(m_dc, d.data(), static_cast<int>(d.size())) != 0;
  }
  bool area(const std::vector<KvGePoint3d>& pts, bool fill) const {
    if (pts.size() < 2) return false;
    std::vector<POINT> d;
    for (const KvGePoint3d& p : pts) d.push_back(device(p));
    pen(1);
    // The border is drawn with the pen in either case; fill only chooses between a solid and an
    // empty interior. Polygon closes the figure itself.
    brush(fill);
    return Polygon(m_dc, d.data(), static_cast<int>(d.size())) != 0;
  }
  bool infinite(const KvGePoint3d& a, const KvGePoint3d& b, bool isRay) const {
    // Clipped to the viewport's rectangle in device coordinates (Liang-Barsky).
    const KvGePoint3d p = m_current * a, q = m_current * b;
    const double dx = q.x - p.x, dy = q.y - p.y;
    // A line seen end on has no direction on the screen.
    if (dx == 0 && dy == 0) return false;
    // On p + t * (q - p), t = 0 is a and t = 1 is b. A ray therefore starts at 0, and a line
    // starts far behind a.
    double t0 = isRay ? 0 : -1e300, t1 = 1e300;
    // Each row describes one edge: the line is inside it while t * e[0] <= e[1]. For a viewport
    // from 0 to 100 and points (-50, 50) and (0, 50), the left edge gives t = 1 and the right edge
    // t = 3, so x runs from 0 to 100.
    const double edges[4][2] = {{-dx, p.x - m_viewport.left},
                                {dx, m_viewport.right - p.x},
                                {-dy, p.y - m_viewport.top},
                                {dy, m_viewport.bottom - p.y}};
    for (const auto& e : edges) {
      if (e[0] == 0) {
        // The line is parallel to this edge: outside it, nothing can be visible; inside it, the
        // edge sets no limit.
        if (e[1] < 0) return false;
        continue;
      }
      const double t = e[1] / e[0];
      // A negative factor means the line enters across this edge, so the latest entry counts; a
      // positive one means it leaves, so the earliest exit counts.
      if (e[0] < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
    }
    // Entering after leaving means the line misses the rectangle.
    if (!(t0 < t1)) return false;
    const POINT seg[2] = {{coordinate(p.x + dx * t0), coordinate(p.y + dy * t0)},
                          {coordinate(p.x + dx * t1), coordinate(p.y + dy * t1)}};
    pen(1);
    return Polyline(m_dc, seg, 2) != 0;
  }

  std::vector<KvGiDrawable*>& m_stack;
  HDC m_dc;
  int m_savedState = 0;
  KvGeMatrix3d m_current;
  RECT m_viewport;
  KvGiWorldDraw* m_draw;
  GsTraits& m_traits;
  std::vector<KvGeMatrix3d> m_saved, m_models;
  // The GDI objects are mutable because the drawing methods are const. This class owns them, and
  // the colour, width and font key beside them tell whether they can be used again.
  mutable HPEN m_pen = nullptr;
  mutable COLORREF m_penColour = 0;
  mutable int m_penWidth = 0;
  mutable HBRUSH m_brush = nullptr;
  mutable COLORREF m_brushColour = 0;
  mutable HFONT m_font = nullptr;
  mutable LOGFONTA m_fontKey{};
  mutable KvGiReferenceImages m_images;
};

// Text with the special sequences the host knows: %%d, %%p and %%c (degree, plus-minus,
// diameter), %%% (a percent sign) and \U+XXXX (a character by its code).
std::string hostText(const char* msg, size_t len) {
  std::string out;
  for (size_t i = 0; i < len;) {
    // An unknown code such as %%x is not replaced: its characters are copied one by one by the
    // last line of the loop.
    if (i + 2 < len && msg[i] == '%' && msg[i + 1] == '%') {
      const char k = static_cast<char>(std::tolower(static_cast<unsigned char>(msg[i + 2])));
      const char* s = k == 'd' ? "\xC2\xB0" : k == 'p' ? "\xC2\xB1" : k == 'c' ? "\xE2\x8C\x80" : k == '%' ? "%" : nullptr;
      if (s) {
        out += s;
        i += 3;
        continue;
      }
    }
    if (i + 7 <= len && strncasecmp(msg + i, "\\U+", 3) == 0) {
      char hex[5] = {msg[i + 3], msg[i + 4], msg[i + 5], msg[i + 6], 0};
      char* end = nullptr;
      const unsigned long cp = std::strtoul(hex, &end, 16);
      // Requires that strtoul used all four characters: \U+00B0 becomes a degree sign, while
      // \U+00G0 stays as written. Code 0 is refused, so no zero byte gets into the text.
      if (end == hex + 4 && cp > 0) {
        kvAppendUtf8(out, static_cast<uint32_t>(cp));
        i += 7;
        continue;
      }
    }
    out += msg[i++];
  }
  return out;
}

bool GsGeometry::text(const KvGePoint3d& position, const KvGeVector3d& normal, const KvGeVector3d& direction,
                      const char* msg, int32_t length, bool raw, const KvGiTextStyle& style) const {
  if (!msg) return false;
  const size_t len = length < 0 ? std::strlen(msg) : static_cast<size_t>(length);
  const std::string shown = raw ? std::string(msg, len) : hostText(msg, len);
  if (shown.empty()) return true;
  // Points from the baseline towards the top of the letters. Its length after the transform is the
  // number of pixels per drawing unit in that direction.
  KvGeVector3d up = normal.crossProduct(direction);
  up.transformBy(m_current);
  const double cell = up.length() * style.textSize() * 1.6;
  // Text under one pixel counts as drawn and returns true; oversized text returns false. The
  // negated test also catches NaN, which returns false. With 4 pixels per unit and a size of 2.5
  // the cell is 4 * 2.5 * 1.6 = 16.
  if (!(cell >= 1) || cell > 100000) return cell < 1;  // too small to see, or beyond any screen
  KvGeVector3d dir = direction;
  dir.transformBy(m_current);
  LOGFONTA lf{};
  // A positive height asks GDI for a cell height, not a character height.
  lf.lfHeight = static_cast<int32_t>(std::lround(cell));
  // GDI wants tenths of a degree, counterclockwise. Device y grows downward, hence the minus: text
  // running straight up the screen has direction (0, -1) and gets 900.
  lf.lfEscapement = lf.lfOrientation = static_cast<int32_t>(std::lround(std::atan2(-dir.y, dir.x) * 1800 / M_PI));
  std::string face;
  bool bold = false, italic = false;
  int charset = 0, pitch = 0;
  style.font(face, bold, italic, charset, pitch);
  if (face.empty()) {
    // A shape font is shown in the face of its file's name.
    face = style.fileName();
    // Drops the folder and everything from the first dot: fonts/txt.shx gives txt.
    const size_t slash = face.find_last_of("/\\");
    if (slash != std::string::npos) face.erase(0, slash + 1);
    const size_t dot = face.find('.');
    if (dot != std::string::npos) face.erase(dot);
  }
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfCharSet = static_cast<uint8_t>(charset);
  lf.lfPitchAndFamily = static_cast<uint8_t>(pitch);
  // Copies at most one character less than the field holds. The structure was zeroed, so the name
  // stays terminated.
  std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  // The glyphs span the width the host's text metric gives the text (its font's advance, its
  // width factor): the drawing's extents, which frame a picture, hold each text as it is drawn.
  double lo[3], hi[3];
  kvdbTextBox(std::string(msg, len).c_str(), style.textSize(), style.xScale() > 0 ? style.xScale() : 1.0,
              style.fileName(), 0, lo, hi);
  KvGeVector3d along = direction.normal();
  along.transformBy(m_current);
  const double width = (hi[0] - lo[0]) * along.length();
  if (!(width >= 1)) return true;  // too narrow to see
  // Selected first with width 0, which gives the font its natural proportions for the measurement
  // below.
  useFont(lf);
  SIZE natural{}, average{};
  const std::string xs(64, 'x');
  // Scales the average character width by wanted over natural width. If the text should be 90 wide
  // and measures 120, and 64 letters x measure 512, the result is 90 * 512 / 64 / 120 = 6. It is
  // kept at 1 or more because 0 would mean the natural width again. If measuring fails, the
  // natural font stays selected.
  if (GetTextExtentPoint32A(m_dc, shown.data(), static_cast<int>(shown.size()), &natural) && natural.cx > 0 &&
      GetTextExtentPoint32A(m_dc, xs.data(), static_cast<int>(xs.size()), &average) && average.cx > 0) {
    // The average width a font has when the text's advance is the width (rounded down: never wider).
    lf.lfWidth = std::max<int32_t>(1, static_cast<int32_t>(std::floor(width * average.cx / 64.0 / natural.cx)));
    useFont(lf);
  }
  // The position given is the left end of the baseline, not the top of the cell.
  SetTextAlign(m_dc, TA_BASELINE | TA_LEFT);
  SetTextColor(m_dc, m_traits.colorRef());
  const POINT at = device(position);
  return TextOutA(m_dc, at.x, at.y, shown.data(), static_cast<int>(shown.size())) != 0;
}

void GsGeometry::useFont(const LOGFONTA& lf) const {
  // Compares the structures byte by byte, which works because text() starts from a zeroed one.
  if (m_font && std::memcmp(&lf, &m_fontKey, sizeof lf) == 0) return;
  HFONT f = CreateFontIndirectA(&lf);
  SelectObject(m_dc, f);
  if (m_font) DeleteObject(m_font);
  m_font = f;
  m_fontKey = lf;
}

bool GsGeometry::pline(const KvDbPolyline& pl, uint32_t from, uint32_t segs) const {
  std::vector<KvDbPolylineVertex> v;
  pl.getVertices(v);
  const size_t n = v.size();
  // The number of segments: four vertices make four when closed and three when open.
  const size_t all = n == 0 ? 0 : pl.isClosed() ? n : n - 1;
  const KvGeMatrix3d plane = KvGeMatrix3d::planeToWorld(pl.normal());
  const double elevation = pl.elevation();
  // Length of the matrix's first column, that is, the pixels one unit takes along the model's x
  // axis. It turns segment widths into pen widths.
  const double scale = KvGeVector3d(m_current(0, 0), m_current(1, 0), m_current(2, 0)).length();
  // A single vertex has no segment and is shown as a dot, through the zero-length case of lines().
  if (n == 1) return lines({plane * KvGePoint3d(v[0].point.x, v[0].point.y, elevation),
                            plane * KvGePoint3d(v[0].point.x, v[0].point.y, elevation)});
  // A segs of 0 means every segment from the first one asked for. A start beyond the last segment
  // draws nothing.
  for (size_t k = from; k < all && (segs == 0 || k < from + segs); ++k) {
    const KvDbPolylineVertex& a = v[k];
    // The modulo takes the closing segment back to vertex 0.
    const KvDbPolylineVertex& b = v[(k + 1) % n];
    // A wide segment is drawn with a pen of its mean width.
    const double w = (std::fabs(a.startWidth) + std::fabs(a.endWidth)) / 2 * scale;
    // Widths of 0.5 and 1.5 at 4 pixels per unit give a pen of 4. A zero width or one that is not
    // finite still gets a pen of one pixel.
    const int width = std::isfinite(w) ? static_cast<int>(std::clamp(std::lround(w), 1L, 10000L)) : 1;
    KvGeCircArc3d arc;
    // Each segment is drawn by itself because its width may differ from its neighbours'. One that
    // forms no arc is drawn as a straight line.
    if (KvDbPolyline::arcBetween(a, b, elevation, pl.normal(), arc))
      lines(kvgiArcPoints(arc.center(), arc.radius(), arc.normal(), arc.startPoint() - arc.center(),
                          arc.endAng() - arc.startAng()),
            width);
    else
      lines({plane * KvGePoint3d(a.point.x, a.point.y, elevation), plane * KvGePoint3d(b.point.x, b.point.y, elevation)},
            width);
  }
  return true;
}

class GsDraw : public KvGiWorldDraw {
 public:
  GsDraw(HDC dc, const KvGeMatrix3d& worldToDevice, const RECT& viewport, COLORREF background, bool plot)
      : m_traits(m_stack, background), m_geometry(dc, worldToDevice, viewport, this, m_traits, m_stack) {
    m_context.plot = plot;
  }
  KvGiRegenType regenType() const override { return kKvGiStandardDisplay; }
  // Lets a drawable's worldDraw notice that the drawing limit was reached and stop early.
  bool regenAbort() const override { return m_geometry.stopped(); }
  KvGiSubEntityTraits& subEntityTraits() const override { return const_cast<GsTraits&>(m_traits); }
  KvGiGeometry* rawGeometry() const override { return const_cast<GsGeometry*>(&m_geometry); }
  bool isDragging() const override { return false; }
  double deviation(KvGiDeviationType, const KvGePoint3d&) const override { return 0.5; }
  uint32_t numberOfIsolines() const override { return 1; }
  KvGiContext* context() override { return &m_context; }
  KvGiWorldGeometry& geometry() const override { return const_cast<GsGeometry&>(m_geometry); }

 private:
  // Must stay the first member: the traits and the geometry keep references to it, and members are
  // built in this order and destroyed in reverse.
  std::vector<KvGiDrawable*> m_stack;  // the drawables being drawn, innermost last
  GsTraits m_traits;
  GsContext m_context;
  GsGeometry m_geometry;
};

}  // namespace

// ---------------------------------------------------------------- views

KvGsView::~KvGsView() {
  if (m_device) m_device->erase(this);
}

bool KvGsView::setView(const KvGePoint3d& position, const KvGePoint3d& target, const KvGeVector3d& up,
                       double fieldWidth, double fieldHeight, Projection) {
  const KvGeVector3d d = position - target;
  // Without a line of sight, or with up parallel to it, worldToDevice() could not build its axes.
  // Nothing is stored until all checks have passed, so a refused call leaves the view as it was.
  if (d.isZeroLength() || up.crossProduct(d).isZeroLength()) return false;
  // Written as a negated comparison so that NaN is refused as well.
  if (!(fieldWidth > 0) || !(fieldHeight > 0) || !std::isfinite(fieldWidth) || !std::isfinite(fieldHeight)) return false;
  m_position = position;
  m_target = target;
  m_up = up;
  m_width = fieldWidth;
  m_height = fieldHeight;
  m_valid = false;
  return true;
}

bool KvGsView::setViewport(const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight) {
  // Corners are fractions of the device's size with y upward. An empty or reversed rectangle is
  // refused, since the scale is computed from its sides.
  if (!(upperRight.x > lowerLeft.x) || !(upperRight.y > lowerLeft.y)) return false;
  m_lowerLeft = lowerLeft;
  m_upperRight = upperRight;
  m_valid = false;
  return true;
}

void KvGsView::getViewport(KvGePoint2d& lowerLeft, KvGePoint2d& upperRight) const {
  lowerLeft = m_lowerLeft;
  upperRight = m_upperRight;
}

namespace {
// What identifies a drawable in a view: its object's record, else its address.
const void* keyOf(KvGiDrawable* drawable, KvDbObjectId& id) {
  const KvDbObject* obj = KvDbObject::cast(drawable);
  id = obj ? obj->objectId() : KvDbObjectId();
  // Two pointers to the same database object share its record and so count as one drawable. Others
  // are told apart by address.
  return id.isNull() ? static_cast<const void*>(drawable) : static_cast<const void*>(id.stub());
}
}  // namespace

bool KvGsView::add(KvGiDrawable* drawable, KvGsModel* model) {
  if (!drawable) return false;
  Item item;
  const void* key = keyOf(drawable, item.id);
  if (!m_keys.insert(key).second) return false;
  // A database object is kept by id only and opened anew for each draw. For other drawables the
  // pointer itself is kept, so the caller must keep them alive while they are in the view.
  item.drawable = item.id.isNull() ? drawable : nullptr;
  item.model = model;
  m_items.push_back(item);
  m_valid = false;
  return true;
}

bool KvGsView::erase(KvGiDrawable* drawable) {
  KvDbObjectId id;
  const void* key = keyOf(drawable, id);
  if (!drawable || !m_keys.erase(key)) return false;
  // The key set answers quickly whether the drawable is present; the list holds the drawing order
  // and has to be searched.
  for (auto it = m_items.begin(); it != m_items.end(); ++it)
    if ((!id.isNull() && it->id == id) || (id.isNull() && it->drawable == drawable)) {
      m_items.erase(it);
      break;
    }
  m_valid = false;
  return true;
}

void KvGsView::eraseAll() {
  m_items.clear();
  m_keys.clear();
  m_valid = false;
}

KvGeMatrix3d KvGsView::worldToDevice() const {
  // Without a device or an area to draw on there is no scale to compute, and the result is the
  // identity.
  if (!m_device || m_device->width() <= 0 || m_device->height() <= 0) return KvGeMatrix3d();
  // The field fills the viewport's rectangle with one scale, centred, world "up" up.
  const KvGeVector3d z = (m_position - m_target).normal();
  // Up need not be square to the line of sight: x is square to both, and y is then rebuilt from z
  // and x.
  const KvGeVector3d x = m_up.crossProduct(z).normal();
  const KvGeVector3d y = z.crossProduct(x);
  KvGeMatrix3d toView;
  toView.setCoordSystem(m_position, x, y, z);
  // setCoordSystem maps view coordinates to world ones, so it is inverted. The position becomes
  // the origin, which the translation below puts in the middle of the viewport.
  toView.invert();
  const double W = m_device->width(), H = m_device->height();
  const double vx0 = W * m_lowerLeft.x, vx1 = W * m_upperRight.x;
  // Device y runs downward, so the upper corner gives the smaller value: on a height of 600, a
  // viewport from 0.5 to 1 covers 0 to 300.
  const double vy0 = H * (1 - m_upperRight.y), vy1 = H * (1 - m_lowerLeft.y);
  // The smaller ratio keeps the whole field visible: 100 by 100 units on 800 by 600 pixels gives
  // min(8, 6) = 6, with space left at the sides.
  const double s = std::min((vx1 - vx0) / m_width, (vy1 - vy0) / m_height);
  KvGeMatrix3d device;
  device(0, 0) = s;
  device(1, 1) = -s;
  device(2, 2) = s;
  device(0, 3) = (vx0 + vx1) / 2;
  device(1, 3) = (vy0 + vy1) / 2;
  return device * toView;
}

void KvGsView::getMatrix(double matrix[16]) const {
  if (!matrix) return;
  const KvGeMatrix3d m = worldToDevice();
  // Written row by row, so the translation lands in elements 3 and 7. The caller provides room for
  // 16 values.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) matrix[r * 4 + c] = m(r, c);
}

void KvGsView::update() {
  if (m_device) m_device->draw(this);
  m_valid = true;
}

// ---------------------------------------------------------------- devices

KvGsDevice::KvGsDevice(HWND window) : m_window(window) {
  RECT rc{0, 0, 0, 0};
  if (window) window->GetClientRect(&rc);
  // A client rectangle starts at 0, 0, so right and bottom are its width and height. Without a
  // window both stay 0.
  m_width = rc.right;
  m_height = rc.bottom;
}

KvGsDevice::KvGsDevice(HDC dc, int width, int height) : m_dc(dc), m_width(width), m_height(height) {
  // A device made on a given context starts with a white background, on which colour 7 is drawn
  // black.
  m_background = RGB(255, 255, 255);
}

KvGsDevice::~KvGsDevice() {
  // The views live on; clearing the pointer keeps their destructors and updates from reaching a
  // device that is gone.
  for (KvGsView* v : m_views) v->m_device = nullptr;
}

void KvGsDevice::onSize(int width, int height) {
  // Negative sizes count as 0, which worldToDevice() treats as no area.
  m_width = std::max(0, width);
  m_height = std::max(0, height);
}

bool KvGsDevice::add(KvGsView* view) {
  if (!view || std::find(m_views.begin(), m_views.end(), view) != m_views.end()) return false;
  // A view belongs to one device at a time, so it is taken from its former device first.
  if (view->m_device) view->m_device->erase(view);
  m_views.push_back(view);
  view->m_device = this;
  return true;
}

bool KvGsDevice::erase(KvGsView* view) {
  auto it = std::find(m_views.begin(), m_views.end(), view);
  if (it == m_views.end()) return false;
  m_views.erase(it);
  view->m_device = nullptr;
  return true;
}

void KvGsDevice::update() {
  // Drawn in the order added, so a later view covers an earlier one where they overlap.
  for (KvGsView* v : m_views) draw(v);
}

void KvGsDevice::draw(KvGsView* view) {
  HDC dc = m_dc ? m_dc : GetDC(m_window);
  if (!dc) return;
  // The same rectangle that worldToDevice() uses, cut to whole pixels; it serves for the
  // background and for clipping.
  const RECT vp{static_cast<int32_t>(m_width * view->m_lowerLeft.x),
                static_cast<int32_t>(m_height * (1 - view->m_upperRight.y)),
                static_cast<int32_t>(m_width * view->m_upperRight.x),
                static_cast<int32_t>(m_height * (1 - view->m_lowerLeft.y))};
  CDC::FromHandle(dc)->FillSolidRect(&vp, m_background);
  {
    // Lives in its own block because its destructor restores the context, which has to happen
    // before the context is released below.
    GsDraw draw(dc, view->worldToDevice(), vp, m_background, m_window == nullptr);
    for (const KvGsView::Item& item : view->m_items) {
      if (item.drawable) {
        draw.geometry().draw(item.drawable);
        continue;
      }
      // Open only for this turn of the loop. An object that cannot be opened is left out and the
      // rest are still drawn.
      KvDbObjectPointer<KvDbObject> obj(item.id, KvDb::kForRead);
      if (obj) draw.geometry().draw(obj.get());
    }
    // Tells the view whether its picture was cut short. Once the limit is reached, the draw calls
    // for the remaining items return at once.
    view->m_stopped = draw.regenAbort();
  }
  // Only a context obtained here is released; one given to the constructor stays with the caller.
  if (!m_dc) ReleaseDC(m_window, dc);
}

// ---------------------------------------------------------------- the manager

KvGsDevice* KvGsManager::createKvGsDevice(HWND window) { return window ? new KvGsDevice(window) : nullptr; }

KvGsManager* kvgsGetGsManager() {
  static KvGsManager* manager = new KvGsManager;
  // Callers must be ready for null. Switching availability off does not destroy the manager, and
  // the same one is returned once it is on again.
  return g_available ? manager : nullptr;
}

void kvgsSetAvailable(bool available) { g_available = available; }
