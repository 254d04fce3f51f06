// The framework's neutral entity model: the root MvObject, the entity data every drawing
// entity shares (MvDbEntity) and the curve interface (MvDbCurve). Entities are plain data
// with their own geometry; the bridge module converts them to and from the host's.
// Status convention: 0 done; 1 refused or not available; 3 invalid argument or out of range.
#pragma once

#include <memory>
#include <typeinfo>

#include "mavren/mv_color.h"
#include "mavren/mv_containers.h"
#include "mavren/mv_matrix.h"
#include "mavren/mv_variant.h"

// The extended data of an entity: one entry per application (names compared without regard
// to case), each a sequence (type 9, type code 1001) of the application's values, every value
// carrying its group code as its type code.
using MvXDataDict = MvTreeDict<MvVariant, MvString, MvCICompare<MvString>>;

class MvObject {
 public:
  virtual ~MvObject() = default;
  // A new copy of the same kind; the caller owns it.
  virtual MvObject* clone() const = 0;
  // Takes the data of an object of the same kind: 0, or 3 (unchanged) for another kind.
  virtual int copyFrom(const MvObject* other) = 0;
};

// Implements clone and copyFrom for a final kind.
template <class Derived, class Base>
class MvCloneable : public Base {
 public:
  using Base::Base;
  MvObject* clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
  int copyFrom(const MvObject* other) override {
    if (!other || typeid(*other) != typeid(Derived)) return 3;
    if (other != this) static_cast<Derived&>(*this) = static_cast<const Derived&>(*other);
    return 0;
  }
};

class MvDbEntity : public MvObject {
 public:
  const MvString& layer() const { return m_layer; }
  const MvString& linestyle() const { return m_linestyle; }
  double linestyleScale() const { return m_linestyleScale; }
  // The host's line-weight numbers: -1 by layer, -2 by block, -3 default, 0 to 211.
  int lineWeight() const { return m_lineWeight; }
  bool visibility() const { return m_visible; }
  const MvColor& color() const { return m_color; }
  const MvHnd& handle() const { return m_handle; }
  // Fills the dictionary with the entity's extended data (replacing what it held).
  void xData(MvXDataDict& out) const { out = m_xdata; }

  // Empty until one is set (the host's entity then keeps its own); 3 (unchanged) for null.
  int setLayer(const char* name);
  int setLinestyle(const char* name);
  // 3 for a scale that is not positive and finite.
  int setLinestyleScale(double scale);
  // 3 outside -3 to 211.
  int setLineWeight(int weight);
  int setVisibility(bool visible) { m_visible = visible; return 0; }
  int setColor(const MvColor& color) { m_color = color; return 0; }
  int setHandle(const MvHnd& handle) { m_handle = handle; return 0; }
  // 3 (unchanged) when an entry is no application's data (a sequence of type code 1001).
  int setXData(const MvXDataDict& xdata);

  // Takes the other entity's layer, line style and scale, line weight, visibility and colour
  // (not its handle nor its extended data), as the parts of an entity do.
  void setPropertiesFrom(const MvDbEntity& other);

  // Moves the entity's geometry: 0, 1 (unchanged) for a matrix the kind cannot follow (a
  // circle under a shear) or values that are not finite.
  virtual int transformBy(const MvMatrix& m) = 0;
  // The box around the geometry: 0, or 1 when the kind has none (an infinite line).
  virtual int getGeomExtents(MvExtents& ext) const = 0;

 protected:
  MvDbEntity() = default;
  MvDbEntity(const MvDbEntity&) = default;
  MvDbEntity& operator=(const MvDbEntity&) = default;

 private:
  MvString m_layer;
  MvString m_linestyle = "BYLAYER";
  double m_linestyleScale = 1;
  int m_lineWeight = -1;
  bool m_visible = true;
  MvColor m_color;
  MvHnd m_handle;
  MvXDataDict m_xdata;
};

// How a curve shows where it runs under a contour.
struct MvHide {
  enum ActionUnderContour { kNone = 0, kHide = 1, kDash = 2, kThin = 3, kHideAndDash = 4, kHideAndThin = 5 };
};

class MvDbCurve : public MvDbEntity {
 public:
  // The plane the curve lies in: 0, or 1 for a curve that spans no plane (a straight line
  // answers a plane through it).
  virtual int getPlane(MvPlane& plane) const = 0;
  virtual bool isClosed() const = 0;
  MvHide::ActionUnderContour hideOnEdges() const { return m_hide; }
  // 3 (unchanged) outside 0 to 5.
  int setHideOnEdges(int action);

  virtual int getStartPoint(MvPoint& p) const;
  virtual int getEndPoint(MvPoint& p) const;
  // 3 for a parameter outside the range (within the shared tolerance).
  virtual int getPointAtParam(MvPoint& p, double param) const = 0;
  // The parameter of a point on the curve: 0, or 1 when the point is not on it (within the
  // shared tolerance).
  virtual int getParamAtPoint(double& param, const MvPoint& p) const = 0;
  virtual int getParamRange(double& start, double& end) const = 0;

 protected:
  MvDbCurve() = default;
  MvDbCurve(const MvDbCurve&) = default;
  MvDbCurve& operator=(const MvDbCurve&) = default;
  // Whether the parameter lies in the range, within the shared tolerance.
  bool inRange(double param) const;

 private:
  MvHide::ActionUnderContour m_hide = MvHide::kNone;
};

// Helpers of the kinds' geometry.
namespace mvgeom {
// Whether the matrix is finite and keeps angles (moves, turns, mirrors, scales alike in every
// direction); scale gets the factor.
bool isConformal(const MvMatrix& m, double& scale);
// Sets field to the unit vector of v: 0, or 3 (unchanged) for a zero-length vector.
int setUnit(MvVector& field, const MvVector& v);
// The normal of the image of the plane of unit normal n, oriented so that what ran
// counter-clockwise about n runs counter-clockwise about it (a mirror turns it round); zero for
// a matrix that flattens the plane.
MvVector imageNormal(const MvMatrix& m, const MvVector& n);
}  // namespace mvgeom
