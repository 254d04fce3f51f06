// Device-context drawing: the host's drawing interfaces (korvane/db/kvgi.h) on a Windows device
// context, so that any entity can draw itself into an ordinary window. An entity asked to draw
// itself with a MvlDCWorldDraw emits primitives; the geometry maps them to window pixels through
// a view and a viewport and draws them with the context's GDI pens, brushes and fonts.
//
//   MvlDCWorldDraw w(window);
//   w.setView(position, target, up, width, height);   // the field to show, world "up" up
//   w.setViewport(lowerLeft, upperRight);              // the part of the client area, 0..1
//   w.setDC(dc);  w.geometry().draw(entity);  w.setDC(nullptr);
//
// MvlDCWorldDraw owns the geometry and the context (made at the first view or viewport); the
// context owns the GDI objects it makes and undoes everything it selected at the next attach or
// detach of a device context. The sub-entity traits keep the current colour, resolved by entity,
// by layer and by block through the geometry's stack of drawables being drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/db/kvgi.h"
#include "win/kvwin_dc.h"

class MvlDCWorldDraw;
class MvlDCContext;
class MvlDCWorldGeometry;

// The shape-font table: a font file ("romans.shx") to the TrueType face of its design.
struct MvlShxFontRow {
  const char* stem;
  const char* face;
  int32_t weight;  // 400 or 700
  bool italic;
};
class MvlShxFontMap {
 public:
  static constexpr int kRows = 97;
  // The rows, sorted by stem (case-insensitive).
  static const MvlShxFontRow* rows();
  // The row of a font file, or the face "Txt", weight 400, not italic, when no row matches.
  static MvlShxFontRow lookup(const char* fileName);
};

// The traits keep what is set (KvGiStoredTraits); the colour is resolved as it is set, and the
// fill type can be locked.
class MvlDCSubEntityTraits : public KvGiStoredTraits {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  explicit MvlDCSubEntityTraits(MvlDCContext* owner) : m_owner(owner) {}

  void setColor(int16_t colorIndex) override;
  void setTrueColor(const KvCmColor& color) override;
  void setLayer(KvDbObjectId layerId) override;
  void setFillType(KvGiFillType fillType) override;
  // The resolved colour: a true colour, or by layer while there is no layer.
  KvCmColor trueColor() const override { return m_resolved; }
  void setupForEntity(KvDbEntity* entity) override;

  // The entity being drawn (null between entities), and the fill type's lock.
  void setCurrentDrawable(KvGiDrawable* drawable) { m_current = drawable; }
  KvGiDrawable* currentDrawable() const { return m_current; }
  void lockFill(bool locked) { m_fillLocked = locked; }
  // The colour to draw with, as Windows keeps colours.
  COLORREF colorRef() const;

 private:
  void resolve();
  MvlDCContext* m_owner;
  KvCmColor m_resolved;
  KvGiDrawable* m_current = nullptr;
  bool m_fillLocked = false;
};

class MvlDCContext : public KvGiContext {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  MvlDCContext(HWND window, MvlDCWorldDraw* owner);
  ~MvlDCContext() override;
  MvlDCContext(const MvlDCContext&) = delete;
  MvlDCContext& operator=(const MvlDCContext&) = delete;

  // The answers of an ordinary display (KvGiContext's) and the working database.

  // Attaches a device context (null detaches): the state saved at the last attach is restored
  // first, then the new context's state is saved, so that whatever drawing selects is undone.
  void attach(CDC* dc);
  CDC* dc() const { return m_dc; }
  MvlDCWorldDraw* owner() const { return m_owner; }
  MvlDCSubEntityTraits& traits() { return m_traits; }
  double pixelScale() const { return m_pixelScale; }
  void setPixelScale(double s) { m_pixelScale = s; }
  // Makes the clip region of the device context the rectangle.
  void setClip(const RECT& rect);

  // Drawing services of the geometry (non-zero on success).
  int drawPolyline(const POINT* points, int count);
  int drawPolygon(const POINT* points, int count);
  int selectTextFont(const KvGiTextStyle& style, int heightPixels, double angleDegrees);
  int textOut(const char* text, int length);
  int textOutSystem(const char* text, int length);
  int drawSymbol(int kind);

 private:
  bool selectPen();
  bool selectBrush();
  bool systemFont();
  HWND m_window;
  CDC* m_dc = nullptr;
  MvlDCWorldDraw* m_owner;
  double m_pixelScale = 1.0;
  MvlDCSubEntityTraits m_traits;
  int m_savedState = 0;
  HPEN m_pen = nullptr;
  HFONT m_textFont = nullptr;
  HBRUSH m_brush = nullptr;
  HFONT m_symbolFont = nullptr;
  HRGN m_clip = nullptr;
  bool m_textFontChanged = true;
  bool m_systemFontKnown = false;
  uint8_t m_systemCharset = 0;
  uint8_t m_systemPitchAndFamily = 0;
};

class MvlDCWorldGeometry : public KvGiWorldGeometry {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  explicit MvlDCWorldGeometry(MvlDCWorldDraw* owner) : m_owner(owner) {}

  // 0; 2 for coincident position and target, an up direction along the viewing direction, or
  // a device matrix that cannot be made (the previous mapping stays).
  int setView(const KvGePoint3d& position, const KvGePoint3d& target, const KvGeVector3d& up, double width,
              double height);
  // The viewport as fractions of the client area (lower left, upper right); 0 or 2.
  int setViewport(const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight);
  // The viewport as a pixel rectangle of the client area.
  RECT viewportPixels() const;
  // Model to device, and view to device.
  const KvGeMatrix3d& currentMatrix() const { return m_current; }
  const KvGeMatrix3d& deviceMatrix() const { return m_device; }
  // The drawables being drawn, innermost last.
  const std::vector<KvGiDrawable*>& drawableStack() const { return m_drawables; }
  // A new picture: what block references showed in the last one is forgotten.
  void newPicture() { m_images = KvGiReferenceImages(); }

  void getModelToWorldTransform(KvGeMatrix3d& xform) const override;
  void getWorldToModelTransform(KvGeMatrix3d& xform) const override;
  bool pushModelTransform(const KvGeMatrix3d& xform) override;
  bool pushModelTransform(const KvGeVector3d& normal) override;
  bool popModelTransform() override;
  bool circle(const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3) const override;
  bool circle(const KvGePoint3d& center, double radius, const KvGeVector3d& normal) const override;
  bool circularArc(const KvGePoint3d& start, const KvGePoint3d& point, const KvGePoint3d& end,
                   KvGiArcType arcType = kKvGiArcSimple) const override;
  bool circularArc(const KvGePoint3d& center, double radius, const KvGeVector3d& normal,
                   const KvGeVector3d& startVector, double sweepAngle,
                   KvGiArcType arcType = kKvGiArcSimple) const override;
  bool polyline(uint32_t count, const KvGePoint3d* points, const KvGeVector3d* normal = nullptr,
                int64_t subEntMarker = -1) const override;
  bool polygon(uint32_t count, const KvGePoint3d* points) const override;
  bool mesh(uint32_t rows, uint32_t columns, const KvGePoint3d* vertices, const KvGiEdgeData* edgeData = nullptr,
            const KvGiFaceData* faceData = nullptr, const KvGiVertexData* vertexData = nullptr) const override;
  bool shell(uint32_t vertexCount, const KvGePoint3d* vertices, uint32_t faceListSize, const int32_t* faceList,
             const KvGiEdgeData* edgeData = nullptr, const KvGiFaceData* faceData = nullptr,
             const KvGiVertexData* vertexData = nullptr) const override;
  bool text(const KvGePoint3d& position, const KvGeVector3d& normal, const KvGeVector3d& direction, const char* text,
            int32_t length, bool raw, const KvGiTextStyle& style) const override;
  bool text(const KvGePoint3d&, const KvGeVector3d&, const KvGeVector3d&, double, double, double,
            const char*) const override {
    return false;
  }
  bool xline(const KvGePoint3d& first, const KvGePoint3d& second) const override;
  bool ray(const KvGePoint3d& base, const KvGePoint3d& through) const override;
  bool pline(const KvDbPolyline& polyline, uint32_t fromIndex = 0, uint32_t numSegs = 0) const override;
  bool draw(KvGiDrawable* drawable) const override;
  bool pushClipBoundary(KvGiClipBoundary*) override { return false; }
  void popClipBoundary() override {}
  bool worldLine(const KvGePoint3d points[2]) override;
  void setExtents(const KvGePoint3d*) const override {}
  void startAttributesSegment() override {}

 private:
  MvlDCContext* context() const;
  int updateDeviceMatrix();
  POINT toDevice(const KvGePoint3d& p) const;
  // The device points of an arc (tessellated: 60 segments a turn) appended to the buffer.
  void arcPoints(const KvGeMatrix3d& arcSystem, double radius, double sweep) const;
  // Tessellates and draws an arc as one polyline.
  bool drawArc(const KvGeMatrix3d& arcSystem, double radius, double sweep) const;
  int drawBuffer(bool polygon) const;
  bool infinite(const KvGePoint3d& first, const KvGePoint3d& second, bool isRay) const;
  void applyFaceData(const KvGiFaceData* data, size_t index) const;
  void applyEdgeData(const KvGiEdgeData* data, size_t index) const;

  MvlDCWorldDraw* m_owner;
  KvGeMatrix3d m_current, m_view, m_device;
  KvGePoint3d m_position;
  KvGeVector3d m_xAxis{1, 0, 0}, m_yAxis{0, 1, 0};
  double m_height = 1.0, m_width = 1.0;
  KvGePoint2d m_lowerLeft{0, 0}, m_upperRight{1, 1};
  mutable std::vector<POINT> m_points;
  std::vector<KvGeMatrix3d> m_saved, m_models;
  mutable std::vector<KvGiDrawable*> m_drawables;
  mutable KvGiReferenceImages m_images;  // what block references show, for the draw's life
};

class MvlDCWorldDraw : public KvGiWorldDraw {
 public:
  // Answers the class of this name in the host's class dictionary when there is one (the
  // system registers none), else the world draw's.
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  explicit MvlDCWorldDraw(HWND window) : m_window(window) {}
  ~MvlDCWorldDraw() override;
  MvlDCWorldDraw(const MvlDCWorldDraw&) = delete;
  MvlDCWorldDraw& operator=(const MvlDCWorldDraw&) = delete;

  // Make the geometry and the context when missing (6 when they cannot be made), then set the
  // view or the viewport (0 or 2).
  int setView(const KvGePoint3d& position, const KvGePoint3d& target, const KvGeVector3d& up, double width,
              double height);
  int setViewport(const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight);
  // Attaches a device context for a paint (clipped to the viewport), or detaches with null.
  void setDC(CDC* dc);
  // The current model-to-device matrix (16 doubles, row major); false without a geometry.
  bool getMatrix(double matrix[16]) const;
  HWND window() const { return m_window; }
  MvlDCWorldGeometry* dcGeometry() const { return m_geometry; }
  MvlDCContext* dcContext() const { return m_context; }

  KvGiRegenType regenType() const override { return kKvGiStandardDisplay; }
  bool regenAbort() const override { return false; }
  KvGiSubEntityTraits& subEntityTraits() const override;
  KvGiGeometry* rawGeometry() const override { return m_geometry; }
  bool isDragging() const override { return false; }
  double deviation(KvGiDeviationType, const KvGePoint3d&) const override { return m_deviation; }
  uint32_t numberOfIsolines() const override { return 1; }
  KvGiContext* context() override { return m_context; }
  KvGiWorldGeometry& geometry() const override;

 private:
  int ensure();
  HWND m_window;
  MvlDCWorldGeometry* m_geometry = nullptr;
  MvlDCContext* m_context = nullptr;
  double m_deviation = 0.1;
};
