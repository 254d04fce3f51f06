// The host's drawing interfaces: what a drawable (kvgi_drawable.h) draws through. A graphics
// system, a preview or a picture implements them; entities of the database (kvdb_entities.h)
// draw themselves into them with their worldDraw.
//
//   KvGiSubEntityTraits  the current colour, layer, linetype, fill type, ... of what is drawn;
//   KvGiDrawableTraits   the same, set up for a whole entity;
//   KvGiContext          the drawing's database and what the drawing is for;
//   KvGiGeometry         the primitives (curves, polylines, meshes, shells, texts, infinite lines,
//                        nested drawables) under a stack of model transforms;
//   KvGiWorldGeometry    the geometry of a world draw; KvGiViewportGeometry of a viewport draw;
//   KvGiCommonDraw       what world and viewport draws share: traits, geometry, context,
//                        regeneration type, deviation;
//   KvGiWorldDraw        the draw an entity gets for its world-draw; KvGiViewportDraw the one
//                        a glyph or a view-dependent drawable gets, with its viewport.
//
// Slots keep the order of the host's interfaces, so that implementations line up. Points of the
// geometry are model coordinates: world coordinates transformed by the pushed model transforms.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "korvane/db/kvcm_color.h"
#include "korvane/db/kvdb_object.h"
#include "korvane/db/kvgi_drawable.h"
#include "korvane/ge/kvge.h"

class KvDbDatabase;
class KvDbEntity;
class KvDbPolyline;
class KvGiGeometry;
class KvGiWorldGeometry;
class KvGiViewportGeometry;
class KvGiContext;
struct KvGiClipBoundary;

enum KvGiRegenType {
  eKvGiRegenTypeInvalid = 0,
  kKvGiStandardDisplay = 2,
  kKvGiHideOrShadeCommand = 3,
  kKvGiRenderCommand = 4,
  kKvGiForExplode = 5,
  kKvGiSaveWorldDrawForProxy = 6,
};
enum KvGiDeviationType {
  kKvGiMaxDevForCircle = 0,
  kKvGiMaxDevForCurve = 1,
  kKvGiMaxDevForBoundary = 2,
  kKvGiMaxDevForIsoline = 3,
  kKvGiMaxDevForFacet = 4,
};
// Fill of polygons, meshes and shells.
enum KvGiFillType { kKvGiFillAlways = 1, kKvGiFillNever = 2 };
enum KvGiArcType { kKvGiArcSimple = 0, kKvGiArcSector = 1, kKvGiArcChord = 2 };

// ---------------------------------------------------------------------------------------------
// Traits
// ---------------------------------------------------------------------------------------------

class KvGiSubEntityTraits : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvGiSubEntityTraits);
  virtual void setColor(int16_t colorIndex) = 0;
  virtual void setTrueColor(const KvCmColor& color) = 0;
  virtual void setLayer(KvDbObjectId layerId) = 0;
  virtual void setLineType(KvDbObjectId linetypeId) = 0;
  virtual void setSelectionMarker(int64_t marker) = 0;
  virtual void setFillType(KvGiFillType fillType) = 0;
  virtual void setLineWeight(int16_t lineWeight) = 0;
  virtual void setLineTypeScale(double scale = 1.0) = 0;
  virtual void setThickness(double thickness) = 0;
  virtual void setPlotStyleName(int type, KvDbObjectId id = KvDbObjectId::kNull) = 0;
  virtual void setMaterial(KvDbObjectId materialId);
  virtual void setMapper(const void* mapper);
  virtual int16_t color() const = 0;
  virtual KvCmColor trueColor() const = 0;
  virtual KvDbObjectId layerId() const = 0;
  virtual KvDbObjectId lineTypeId() const = 0;
  virtual KvGiFillType fillType() const = 0;
  virtual int16_t lineWeight() const = 0;
  virtual double lineTypeScale() const = 0;
  virtual double thickness() const = 0;
  virtual int getPlotStyleNameType() const = 0;
  virtual KvDbObjectId materialId() const;
  virtual const void* mapper() const;
};

class KvGiDrawableTraits : public KvGiSubEntityTraits {
 public:
  KVRX_DECLARE_MEMBERS(KvGiDrawableTraits);
  // The entity's layer, linetype, colour and lineweight become the current ones.
  virtual void setupForEntity(KvDbEntity* entity) = 0;
  virtual void addLight(KvDbObjectId lightId);
};

// Traits that keep what is set and nothing more: colours are not resolved.
class KvGiStoredTraits : public KvGiDrawableTraits {
 public:
  KVRX_DECLARE_MEMBERS(KvGiStoredTraits);
  void setColor(int16_t colorIndex) override { m_color.setColorIndex(colorIndex); }
  void setTrueColor(const KvCmColor& color) override { m_color = color; }
  void setLayer(KvDbObjectId layerId) override { m_layer = layerId; }
  void setLineType(KvDbObjectId linetypeId) override { m_linetype = linetypeId; }
  void setSelectionMarker(int64_t marker) override { m_marker = marker; }
  void setFillType(KvGiFillType fillType) override { m_fill = fillType; }
  void setLineWeight(int16_t lineWeight) override { m_lineWeight = lineWeight; }
  void setLineTypeScale(double scale = 1.0) override { m_ltScale = scale; }
  void setThickness(double thickness) override { m_thickness = thickness; }
  void setPlotStyleName(int, KvDbObjectId = KvDbObjectId::kNull) override {}
  int16_t color() const override { return m_color.colorIndex(); }
  KvCmColor trueColor() const override { return m_color; }
  KvDbObjectId layerId() const override { return m_layer; }
  KvDbObjectId lineTypeId() const override { return m_linetype; }
  KvGiFillType fillType() const override { return m_fill; }
  int16_t lineWeight() const override { return m_lineWeight; }
  double lineTypeScale() const override { return m_ltScale; }
  double thickness() const override { return m_thickness; }
  int getPlotStyleNameType() const override { return 0; }
  int64_t selectionMarker() const { return m_marker; }
  void setupForEntity(KvDbEntity* entity) override;

 protected:
  KvCmColor m_color;
  KvDbObjectId m_layer, m_linetype;
  int64_t m_marker = 1;
  KvGiFillType m_fill = kKvGiFillNever;
  int16_t m_lineWeight = 0;
  double m_ltScale = 1.0;
  double m_thickness = 0.0;
};

// ---------------------------------------------------------------------------------------------
// Text styles, and the data of mesh and shell edges, faces and vertices
// ---------------------------------------------------------------------------------------------

// A text style as texts are drawn with: the font (a system font's description, or a shape font
// file and a big-font file), the size, width factor, obliquing angle and the drawing flags.
class KvGiTextStyle {
 public:
  KvGiTextStyle() = default;
  // The font description: an empty typeface means the style uses its font files.
  void setFont(const char* typeface, bool bold, bool italic, int charset, int pitchAndFamily);
  void font(std::string& typeface, bool& bold, bool& italic, int& charset, int& pitchAndFamily) const;
  const char* fileName() const { return m_fileName.c_str(); }
  void setFileName(const char* name) { m_fileName = name ? name : ""; }
  const char* bigFontFileName() const { return m_bigFontFileName.c_str(); }
  void setBigFontFileName(const char* name) { m_bigFontFileName = name ? name : ""; }
  const char* styleName() const { return m_styleName.c_str(); }
  void setStyleName(const char* name) { m_styleName = name ? name : ""; }
  double textSize() const { return m_size; }
  void setTextSize(double size) { m_size = size; }
  double xScale() const { return m_xScale; }
  void setXScale(double scale) { m_xScale = scale; }
  double obliquingAngle() const { return m_oblique; }
  void setObliquingAngle(double angle) { m_oblique = angle; }
  bool isUnderlined() const { return m_underlined; }
  void setUnderlined(bool on) { m_underlined = on; }
  bool isOverlined() const { return m_overlined; }
  void setOverlined(bool on) { m_overlined = on; }
  bool isVertical() const { return m_vertical; }
  void setVertical(bool on) { m_vertical = on; }
  bool isBackward() const { return m_backward; }
  void setBackward(bool on) { m_backward = on; }
  bool isUpsideDown() const { return m_upsideDown; }
  void setUpsideDown(bool on) { m_upsideDown = on; }

 private:
  std::string m_typeface;
  bool m_bold = false, m_italic = false;
  int m_charset = 0, m_pitchAndFamily = 0;
  std::string m_fileName, m_bigFontFileName, m_styleName;
  double m_size = 1.0, m_xScale = 1.0, m_oblique = 0.0;
  bool m_underlined = false, m_overlined = false, m_vertical = false, m_backward = false, m_upsideDown = false;
};
// The points of a circular arc as chords (72 to a full turn, kvge_outline.h): from the start
// vector's direction (projected into the plane of the normal) over the sweep, counter-clockwise
// about the normal. Empty for a radius or sweep that is not a finite number, or a zero normal.
std::vector<KvGePoint3d> kvgiArcPoints(const KvGePoint3d& center, double radius, const KvGeVector3d& normal,
                                       const KvGeVector3d& startVector, double sweep);

// The style of a STYLE record (font, files, width factor, obliquing angle, flags; the size is the
// record's fixed height). eKeyNotFound, with the style left as it was, for an id that names no
// text style.
Kv::ErrorStatus kvgiFromKvDbTextStyle(KvGiTextStyle& style, KvDbObjectId styleId);

// Per-edge data of a mesh or shell: arrays with one entry an edge, each optional (null).
class KvGiEdgeData {
 public:
  void setColors(const int16_t* colors) { m_colors = colors; }
  void setTrueColors(const KvCmColor* colors) { m_trueColors = colors; }
  void setLayers(const KvDbObjectId* layers) { m_layers = layers; }
  void setLineTypes(const KvDbObjectId* linetypes) { m_linetypes = linetypes; }
  void setVisibility(const uint8_t* visibility) { m_visibility = visibility; }
  const int16_t* colors() const { return m_colors; }
  const KvCmColor* trueColors() const { return m_trueColors; }
  const KvDbObjectId* layerIds() const { return m_layers; }
  const KvDbObjectId* linetypeIds() const { return m_linetypes; }
  const uint8_t* visibility() const { return m_visibility; }

 private:
  const int16_t* m_colors = nullptr;
  const KvCmColor* m_trueColors = nullptr;
  const KvDbObjectId* m_layers = nullptr;
  const KvDbObjectId* m_linetypes = nullptr;
  const uint8_t* m_visibility = nullptr;
};
// Per-face data of a mesh or shell.
class KvGiFaceData {
 public:
  void setColors(const int16_t* colors) { m_colors = colors; }
  void setTrueColors(const KvCmColor* colors) { m_trueColors = colors; }
  void setLayers(const KvDbObjectId* layers) { m_layers = layers; }
  void setNormals(const KvGeVector3d* normals) { m_normals = normals; }
  void setVisibility(const uint8_t* visibility) { m_visibility = visibility; }
  const int16_t* colors() const { return m_colors; }
  const KvCmColor* trueColors() const { return m_trueColors; }
  const KvDbObjectId* layerIds() const { return m_layers; }
  const KvGeVector3d* normals() const { return m_normals; }
  const uint8_t* visibility() const { return m_visibility; }

 private:
  const int16_t* m_colors = nullptr;
  const KvCmColor* m_trueColors = nullptr;
  const KvDbObjectId* m_layers = nullptr;
  const KvGeVector3d* m_normals = nullptr;
  const uint8_t* m_visibility = nullptr;
};
// Per-vertex data of a mesh or shell.
class KvGiVertexData {
 public:
  void setNormals(const KvGeVector3d* normals) { m_normals = normals; }
  void setTrueColors(const KvCmColor* colors) { m_trueColors = colors; }
  const KvGeVector3d* normals() const { return m_normals; }
  const KvCmColor* trueColors() const { return m_trueColors; }

 private:
  const KvGeVector3d* m_normals = nullptr;
  const KvCmColor* m_trueColors = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Context
// ---------------------------------------------------------------------------------------------

// What a drawable may ask of the drawing it is drawn for. The answers here are those of an
// ordinary display of the working database; implementations override what differs.
class KvGiContext : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvGiContext);
  virtual bool isPsOut() const { return false; }
  virtual bool isPlotGeneration() const { return false; }
  virtual KvDbDatabase* database() const;  // the working database
  virtual bool isBoundaryClipping() const { return false; }
  virtual void disableFastMoveDrag() const {}
  virtual bool isNesting() const { return false; }
  virtual KvCmColor effectiveColor() const { return KvCmColor(0, 0, 0); }
  virtual int16_t byBlockLineWeight() const { return 0; }
  virtual KvDbObjectId byBlockPlotStyleNameId() const { return KvDbObjectId(); }
  virtual bool isRegenAbort() const { return false; }
  virtual int32_t commandLineIndex() const { return 0; }
  virtual int32_t displaySequence() const { return 0; }
  virtual int32_t selectionMarkerBase() const { return -1; }
  virtual int32_t drawableStackDepth() const { return 0; }
  virtual int32_t transparencyLevel() const { return 0; }
  virtual int32_t hiddenLineMode() const { return 0; }
  virtual void beginExtents() const {}
  // The default text style of a drawing's texts: the database's "Standard".
  virtual void getDefaultTextStyle(KvGiTextStyle& style) const;
  virtual int32_t plotStyleMode() const { return 0; }
};

// ---------------------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------------------

class KvGiGeometry : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvGiGeometry);
  // The model transforms: the innermost pushed one and its inverse.
  virtual void getModelToWorldTransform(KvGeMatrix3d& xform) const = 0;
  virtual void getWorldToModelTransform(KvGeMatrix3d& xform) const = 0;
  virtual bool pushModelTransform(const KvGeMatrix3d& xform) = 0;
  virtual bool pushModelTransform(const KvGeVector3d& normal) = 0;
  virtual bool popModelTransform() = 0;
  virtual bool circle(const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3) const = 0;
  virtual bool circle(const KvGePoint3d& center, double radius, const KvGeVector3d& normal) const = 0;
  virtual bool circularArc(const KvGePoint3d& start, const KvGePoint3d& point, const KvGePoint3d& end,
                           KvGiArcType arcType = kKvGiArcSimple) const = 0;
  virtual bool circularArc(const KvGePoint3d& center, double radius, const KvGeVector3d& normal,
                           const KvGeVector3d& startVector, double sweepAngle,
                           KvGiArcType arcType = kKvGiArcSimple) const = 0;
  virtual bool polyline(uint32_t count, const KvGePoint3d* points, const KvGeVector3d* normal = nullptr,
                        int64_t subEntMarker = -1) const = 0;
  virtual bool polygon(uint32_t count, const KvGePoint3d* points) const = 0;
  // rows x columns vertices, row by row.
  virtual bool mesh(uint32_t rows, uint32_t columns, const KvGePoint3d* vertices,
                    const KvGiEdgeData* edgeData = nullptr, const KvGiFaceData* faceData = nullptr,
                    const KvGiVertexData* vertexData = nullptr) const = 0;
  // The face list holds, per face, its vertex count and that many vertex indices.
  virtual bool shell(uint32_t vertexCount, const KvGePoint3d* vertices, uint32_t faceListSize,
                     const int32_t* faceList, const KvGiEdgeData* edgeData = nullptr,
                     const KvGiFaceData* faceData = nullptr, const KvGiVertexData* vertexData = nullptr) const = 0;
  // A text in a style (length -1: the whole string; raw: no special sequences).
  virtual bool text(const KvGePoint3d& position, const KvGeVector3d& normal, const KvGeVector3d& direction,
                    const char* text, int32_t length, bool raw, const KvGiTextStyle& style) const = 0;
  virtual bool text(const KvGePoint3d& position, const KvGeVector3d& normal, const KvGeVector3d& direction,
                    double height, double width, double oblique, const char* text) const = 0;
  virtual bool xline(const KvGePoint3d& first, const KvGePoint3d& second) const = 0;
  virtual bool ray(const KvGePoint3d& base, const KvGePoint3d& through) const = 0;
  // Segments of a lightweight polyline (count 0: all from the first).
  virtual bool pline(const KvDbPolyline& polyline, uint32_t fromIndex = 0, uint32_t numSegs = 0) const = 0;
  // Another drawable, with its own attributes, inside the current model transform.
  virtual bool draw(KvGiDrawable* drawable) const = 0;
  virtual bool pushClipBoundary(KvGiClipBoundary* boundary) = 0;
  virtual void popClipBoundary() = 0;
  // A line between two world points, whatever the model transforms.
  virtual bool worldLine(const KvGePoint3d points[2]) = 0;
};

class KvGiWorldGeometry : public KvGiGeometry {
 public:
  KVRX_DECLARE_MEMBERS(KvGiWorldGeometry);
  virtual void setExtents(const KvGePoint3d* extents) const = 0;
  virtual void startAttributesSegment() = 0;
};

class KvGiViewportGeometry : public KvGiGeometry {
 public:
  KVRX_DECLARE_MEMBERS(KvGiViewportGeometry);
};

// ---------------------------------------------------------------------------------------------
// Draws
// ---------------------------------------------------------------------------------------------

class KvGiCommonDraw : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvGiCommonDraw);
  virtual KvGiRegenType regenType() const = 0;
  virtual bool regenAbort() const = 0;
  virtual KvGiSubEntityTraits& subEntityTraits() const = 0;
  virtual KvGiGeometry* rawGeometry() const = 0;
  virtual bool isDragging() const = 0;
  virtual double deviation(KvGiDeviationType type, const KvGePoint3d& point) const = 0;
  virtual uint32_t numberOfIsolines() const = 0;
  virtual KvGiContext* context() = 0;
};

class KvGiWorldDraw : public KvGiCommonDraw {
 public:
  KVRX_DECLARE_MEMBERS(KvGiWorldDraw);
  virtual KvGiWorldGeometry& geometry() const = 0;
};

class KvGiViewport {
 public:
  virtual ~KvGiViewport() = default;
  // Pixels per drawing unit in x and y at a world point.
  virtual void getNumPixelsInUnitSquare(const KvGePoint3d& worldPt, KvGePoint2d& pixelArea,
                                        bool includePerspective = true) const = 0;
};

class KvGiViewportDraw : public KvGiCommonDraw {
 public:
  KVRX_DECLARE_MEMBERS(KvGiViewportDraw);
  virtual KvGiViewport& viewport() const = 0;
  virtual KvGiViewportGeometry& geometry() const = 0;
};

// What a world draw onto a device shows of block references, so that references nested deep
// cost what the picture shows, not what they hold (a draw keeps one for each time it draws):
// nothing for a reference whose image lies outside the viewport, or that repeats the image of
// the same block drawn before at the same place (to a fraction of a pixel) with the same colour
// for what inherits it; a dot for one smaller than a pixel; else the whole reference. The images
// come from the references' extents, which come from their blocks measured once. The entities
// drawn inside blocks are counted: past the bound the draw stops.
class KvGiReferenceImages {
 public:
  enum class Show { Whole, Dot, Nothing };
  static constexpr size_t kMaxNestedDrawables = 2000000;
  // The drawable about to be drawn, toDevice taking its coordinates to device pixels, the
  // viewport's pixel rectangle, and the colour what it holds takes "by block" (any number that
  // tells colours apart). middle: where a dot goes (the drawable's coordinates).
  Show show(const KvGiDrawable* drawable, const KvGeMatrix3d& toDevice, double left, double top, double right,
            double bottom, int64_t byBlockColour, KvGePoint3d& middle);
  // One more entity drawn inside a block; false (and stopped() from then on) past the bound.
  bool countNested();
  bool stopped() const { return m_stopped; }

 private:
  struct Key {
    const void* block = nullptr;
    int64_t colour = 0;
    int64_t m[13] = {};
    bool operator==(const Key& o) const;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  std::unordered_set<Key, KeyHash> m_drawn;
  size_t m_nested = 0;
  bool m_stopped = false;
};
