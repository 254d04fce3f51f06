// A viewport draw that records what is drawn: the host draws glyphs into it and tests read it.
// Its viewport has a fixed number of pixels per drawing unit. Polylines, polygons (closed by
// their first point) and world lines are kept as point lists, transformed by the pushed model
// transforms; circles and arcs as their chords; everything else is not kept and answers false.
#pragma once

#include <string>
#include <vector>

#include "korvane/db/kvgi.h"

class KvGiRecordingViewportDraw : public KvGiViewportDraw, KvGiViewport, KvGiViewportGeometry {
 public:
  explicit KvGiRecordingViewportDraw(double pixelsPerUnit) : m_ppu(pixelsPerUnit) {}
  mutable std::vector<std::vector<KvGePoint3d>> polylines;

  // The draw.
  KvGiRegenType regenType() const override { return kKvGiStandardDisplay; }
  bool regenAbort() const override { return false; }
  KvGiSubEntityTraits& subEntityTraits() const override { return m_traits; }
  KvGiGeometry* rawGeometry() const override { return &self(); }
  bool isDragging() const override { return false; }
  double deviation(KvGiDeviationType, const KvGePoint3d&) const override { return m_ppu > 0 ? 0.5 / m_ppu : 0.0; }
  uint32_t numberOfIsolines() const override { return 1; }
  KvGiContext* context() override { return nullptr; }
  KvGiViewport& viewport() const override { return self(); }
  KvGiViewportGeometry& geometry() const override { return self(); }
  void getNumPixelsInUnitSquare(const KvGePoint3d&, KvGePoint2d& pixelArea, bool = true) const override {
    pixelArea = KvGePoint2d(m_ppu, m_ppu);
  }

  // The geometry.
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
  bool mesh(uint32_t, uint32_t, const KvGePoint3d*, const KvGiEdgeData* = nullptr, const KvGiFaceData* = nullptr,
            const KvGiVertexData* = nullptr) const override {
    return false;
  }
  bool shell(uint32_t, const KvGePoint3d*, uint32_t, const int32_t*, const KvGiEdgeData* = nullptr,
             const KvGiFaceData* = nullptr, const KvGiVertexData* = nullptr) const override {
    return false;
  }
  bool text(const KvGePoint3d&, const KvGeVector3d&, const KvGeVector3d&, const char*, int32_t, bool,
            const KvGiTextStyle&) const override {
    return false;
  }
  bool text(const KvGePoint3d&, const KvGeVector3d&, const KvGeVector3d&, double, double, double,
            const char*) const override {
    return false;
  }
  bool xline(const KvGePoint3d&, const KvGePoint3d&) const override { return false; }
  bool ray(const KvGePoint3d&, const KvGePoint3d&) const override { return false; }
  bool pline(const KvDbPolyline&, uint32_t = 0, uint32_t = 0) const override { return false; }
  bool draw(KvGiDrawable*) const override { return false; }
  bool pushClipBoundary(KvGiClipBoundary*) override { return false; }
  void popClipBoundary() override {}
  bool worldLine(const KvGePoint3d points[2]) override;

 private:
  KvGiRecordingViewportDraw& self() const { return const_cast<KvGiRecordingViewportDraw&>(*this); }
  bool keep(std::vector<KvGePoint3d> points) const;
  double m_ppu;
  mutable KvGiStoredTraits m_traits;
  std::vector<KvGeMatrix3d> m_models;  // the pushed transforms, innermost last
};

// A world draw that keeps a display list: each primitive with the traits it was drawn with, as
// tests read what an entity or a drawable draws. Points are world coordinates (the pushed model
// transforms applied); a circle or arc keeps its centre, radius, normal, start vector and sweep
// beside its chords, a ray or construction line its two points, a range of a lightweight
// polyline's segments its first segment, their count and the vertices and bulges of the
// segments it covers, a text the corners of its box. Nested drawables draw into the same list
// with the attributes they set, which are taken back afterwards. The context answers the
// database it was given (the working database without one).
class KvGiRecordingWorldDraw : public KvGiWorldDraw, KvGiWorldGeometry, KvGiContext {
 public:
  struct Item {
    // "polyline", "polygon", "circle", "arc", "ray", "xline", "pline", "text", "mesh", "shell"
    std::string kind;
    std::vector<KvGePoint3d> points;
    std::vector<double> bulges;  // pline: one a segment
    KvGePoint3d center;
    double radius = 0, sweep = 0;
    KvGeVector3d normal, startVector;
    uint32_t from = 0, count = 0;  // pline: the segments asked for (count 0: all from the first)
    std::string text;
    // The traits at the time.
    int64_t marker = -1;
    KvGiFillType fill = kKvGiFillNever;
    KvDbObjectId layer, linetype;
    KvCmColor color;
    int16_t lineWeight = 0;
  };
  explicit KvGiRecordingWorldDraw(KvDbDatabase* db = nullptr);
  std::vector<Item> items;
  KvGiStoredTraits& traits() const { return m_traits; }

  // The draw.
  KvGiRegenType regenType() const override { return kKvGiStandardDisplay; }
  bool regenAbort() const override { return false; }
  KvGiSubEntityTraits& subEntityTraits() const override { return m_traits; }
  KvGiGeometry* rawGeometry() const override { return &self(); }
  bool isDragging() const override { return false; }
  double deviation(KvGiDeviationType, const KvGePoint3d&) const override { return 0.01; }
  uint32_t numberOfIsolines() const override { return 1; }
  KvGiContext* context() override { return this; }
  KvGiWorldGeometry& geometry() const override { return self(); }
  // The context.
  KvDbDatabase* database() const override;

  // The geometry.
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
  // Their vertices.
  bool mesh(uint32_t rows, uint32_t columns, const KvGePoint3d* vertices, const KvGiEdgeData* = nullptr,
            const KvGiFaceData* = nullptr, const KvGiVertexData* = nullptr) const override;
  bool shell(uint32_t vertexCount, const KvGePoint3d* vertices, uint32_t, const int32_t*,
             const KvGiEdgeData* = nullptr, const KvGiFaceData* = nullptr,
             const KvGiVertexData* = nullptr) const override;
  bool text(const KvGePoint3d& position, const KvGeVector3d& normal, const KvGeVector3d& direction, const char* text,
            int32_t length, bool raw, const KvGiTextStyle& style) const override;
  bool text(const KvGePoint3d& position, const KvGeVector3d& normal, const KvGeVector3d& direction, double height,
            double width, double oblique, const char* text) const override;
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
  KvGiRecordingWorldDraw& self() const { return const_cast<KvGiRecordingWorldDraw&>(*this); }
  KvGePoint3d world(const KvGePoint3d& p) const;
  KvGeVector3d world(const KvGeVector3d& v) const;
  Item& add(const char* kind, std::vector<KvGePoint3d> points) const;
  KvDbDatabase* m_db;
  mutable KvGiStoredTraits m_traits;
  std::vector<KvGeMatrix3d> m_models;  // the pushed transforms, innermost last
};
