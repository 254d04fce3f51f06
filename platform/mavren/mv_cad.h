// The framework's interface to the CAD system it runs in (MvCad) and what goes with it: the
// number formats (MvRFormat) and per-drawing data (MvDwgGlobals). Framework code asks the CAD
// system through the current system object (MvSystem::cad) for directions, lengths, points and
// entities, manages layers, reads system variables, formats numbers, asks for the current
// coordinate system and text extents, makes slides and keeps data per drawing, without knowing
// the host. A module of the host implements it.
//
// Status codes of the interface: 0 success; 1 failure (the host answered an error, an object is
// missing); 3 invalid argument; 5 busy (the object's reader/writer guard cannot be taken, see
// MvSysObj); 10 cancelled by the user. Points and directions cross the interface in world
// coordinates.
#pragma once

#include <cstdint>

#include "mavren/mv_color.h"
#include "mavren/mv_containers.h"
#include "mavren/mv_file_system.h"
#include "mavren/mv_matrix.h"
#include "mavren/mv_string.h"
#include "mavren/mv_sys_obj.h"
#include "mavren/mv_variant.h"

class KvApDocument;
class KvDbDatabase;
class MvDbEntity;
class MvDbText;

// How realToString writes a number.
enum MvRFormat : int {
  kMvRFormatCurrent = 1,       // the drawing's own mode
  kMvRFormatScientific = 2,
  kMvRFormatDecimal = 3,
  kMvRFormatEngineering = 4,   // written as decimal
  kMvRFormatFractional = 5,
  kMvRFormatFractionalStacked = 6,
  kMvRFormatFractionalDiagonal = 7,
  kMvRFormatArchitectural = 8,
};

// Named data that framework code keeps per drawing. The registered object is the template: every
// drawing gets its own copy (copy()), under the same name.
class MvDwgGlobals {
 public:
  explicit MvDwgGlobals(const char* name) : m_name(name ? name : "") {}
  virtual ~MvDwgGlobals() = default;
  const MvString& name() const { return m_name; }
  // A new object of the same kind with the same data; the caller owns it.
  virtual MvDwgGlobals* copy() const = 0;

 protected:
  MvDwgGlobals(const MvDwgGlobals&) = default;
  MvDwgGlobals& operator=(const MvDwgGlobals&) = default;

 private:
  MvString m_name;
};

// The OSMODE override argument that leaves the running object snaps as they are.
constexpr uint32_t kMvKeepOsmode = 0x80000000u;

// The entity kinds pickEntity accepts (its type flags). Kinds that no flag names are always
// accepted, block references never.
enum : int {
  kMvPickLines = 0x2,      // lines, infinite lines and rays
  kMvPickArcs = 0x4,       // circles and arcs
  kMvPickEllipses = 0x8,   // ellipses and elliptical arcs
  kMvPickPolylines = 0x20,
  kMvPickTexts = 0x40,
};

class MvCad : public MvSysObj {
 public:
  // Input. The ignored arguments are the keyword interface of richer systems.
  virtual bool getDirectionSupport() = 0;
  // dir: a unit vector; base may be null; osmode: kMvKeepOsmode or the snaps to use.
  virtual int getDirection(MvVector& dir, const char* prompt, const MvPoint* base, const MvVector& defaultDir,
                           uint32_t osmode, int reserved, MvString* keyword, const char* keywords) = 0;
  virtual bool getLengthSupport() = 0;
  virtual int getLength(double& length, MvVector* vector, const char* prompt, const MvPoint* base,
                        const double* defaultLength, const MvVector* defaultVector, uint32_t osmode, int reserved,
                        MvString* keyword, const char* keywords) = 0;
  virtual bool getPointSupport() = 0;
  virtual int getPoint(MvPoint& point, const char* prompt, const MvPoint* base, uint32_t osmode, int reserved,
                       MvString* keyword, const char* keywords) = 0;
  virtual bool pickEntitySupport() = 0;
  // entity: a new neutral entity the caller owns, in world coordinates. pickMode non-zero asks
  // for the point first (and is the OSMODE override then, kMvKeepOsmode keeping the snaps).
  virtual int pickEntity(const char* prompt, int typeFlags, MvDbEntity*& entity, MvPoint& pickPoint,
                         uint32_t pickMode) = 0;

  // Layers. State flags: 0x1 off, 0x2 locked, 0x4 frozen.
  virtual int findContourLayer(const MvPoint& point, MvString& layer, MvString passOver, double distance) = 0;
  virtual int createLayer(const char* name, const MvColor& color, const char* linetype, int lineWeight,
                          int flags) = 0;
  virtual int currentLayer(MvString& name) = 0;
  virtual int getLayerProperties(const char* name, MvColor& color, MvString& linetype, int& lineWeight,
                                 int& flags) = 0;
  virtual bool isLayerDefined(const char* name) = 0;
  virtual int setCurrentLayer(const char* name) = 0;
  virtual int setLayerProperties(const char* name, const MvColor& color, const char* linetype, int lineWeight,
                                 int flags) = 0;

  // Scales: the basic (plot) scale of the drawing and the drawing scale at a world point.
  virtual double basicScale() = 0;
  virtual double drawingScaleAt(const MvPoint& point) = 0;

  // A slide of the current view into a file; message (may be null) is shown first.
  virtual int makeSlide(const char* fileName, const char* message) = 0;
  virtual bool makeSlideSupport() = 0;
  virtual int getCurrentUcs(MvCoSystem& ucs) = 0;
  // Appends the four corners of the text's box (world); db: the drawing it is measured in
  // (null: the host's choice).
  virtual int getTextExtents(const MvDbText& text, MvArray<MvPoint>& points, KvDbDatabase* db) = 0;
  virtual bool dynamicDragSupport() = 0;
  // A system variable: reals as kReal, whole numbers as kShort (3 for other types).
  virtual int sysVar(const char* name, MvVariant& value) = 0;
  // A number as text (text holds at most 255 characters).
  virtual int realToString(MvString& text, double value, int format, int precision) = 0;

  // Per-drawing data (MvDwgGlobals). registerGlobals takes the object over.
  virtual int registerGlobals(MvDwgGlobals* globals) = 0;
  virtual int unregisterGlobals(const char* name) = 0;
  // The current drawing's copy, or null.
  virtual MvDwgGlobals* dwgGlobals(const char* name) = 0;
  virtual void documentCreated(KvApDocument* doc) = 0;
  virtual void documentToBeDestroyed(KvApDocument* doc) = 0;
  virtual void documentToBeActivated(KvApDocument* doc) = 0;
};
