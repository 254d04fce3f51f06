// MvKorvane: the framework's CAD system interface (MvCad, mavren/mv_cad.h) on the host.
//
// Every operation that reaches into the host takes the object's reader/writer guard first
// (prompts, entity picks, layers, system variables, slides, text extents, per-drawing globals)
// and answers 5 (false, null) without touching anything when it is busy; it gives the guard back
// on every way out. Number formats, the current UCS, the scales and the contour-layer search
// need no guard. Points and directions cross in world coordinates; the host's input works in the
// current UCS. Every input sets the object snaps the caller asks for (an OSMODE override other
// than kMvKeepOsmode) for its duration and puts them back however it ends.
//
// The adapter follows the host's documents: its document-manager reactor turns the events into
// framework notices (60 created, 61 to be activated, 62 to be deactivated, 63 to be destroyed,
// with {"KorvDoc": document}), and the framework hands them back through onReactor. Per drawing
// it keeps copies of the registered globals (MvDwgGlobals): the first record, without a
// document, holds the registered objects themselves; each document's record holds copies.
#pragma once

#include <cstdint>
#include <list>

#include "mavren/mv_cad.h"
#include "mavren/mv_containers.h"
#include "mavren/mv_string.h"

class KvApDocument;
class MvKorvDocMgrReactor;

class MvKorvane : public MvCad {
 public:
  // The globals of one document (null: the registered template objects).
  struct DocGlobs {
    KvApDocument* doc = nullptr;
    MvHashDict<MvDwgGlobals*, MvString> globals;
  };

  MvKorvane();
  MvKorvane(const MvKorvane& other);
  MvKorvane& operator=(const MvKorvane&) = delete;
  ~MvKorvane() override;

  void onReactor(int notice, MvVariant* data) override;
  // Deletes itself and answers 0 for "mv_korv" (any case); 1 for null or another name.
  int release(const char* module) override;

  bool getDirectionSupport() override { return true; }
  int getDirection(MvVector& dir, const char* prompt, const MvPoint* base, const MvVector& defaultDir, uint32_t osmode,
                   int reserved, MvString* keyword, const char* keywords) override;
  bool getLengthSupport() override { return true; }
  int getLength(double& length, MvVector* vector, const char* prompt, const MvPoint* base, const double* defaultLength,
                const MvVector* defaultVector, uint32_t osmode, int reserved, MvString* keyword,
                const char* keywords) override;
  bool getPointSupport() override { return true; }
  int getPoint(MvPoint& point, const char* prompt, const MvPoint* base, uint32_t osmode, int reserved,
               MvString* keyword, const char* keywords) override;
  bool pickEntitySupport() override { return true; }
  int pickEntity(const char* prompt, int typeFlags, MvDbEntity*& entity, MvPoint& pickPoint,
                 uint32_t pickMode) override;

  int findContourLayer(const MvPoint& point, MvString& layer, MvString passOver, double distance) override;
  int createLayer(const char* name, const MvColor& color, const char* linetype, int lineWeight, int flags) override;
  int currentLayer(MvString& name) override;
  int getLayerProperties(const char* name, MvColor& color, MvString& linetype, int& lineWeight, int& flags) override;
  bool isLayerDefined(const char* name) override;
  int setCurrentLayer(const char* name) override;
  int setLayerProperties(const char* name, const MvColor& color, const char* linetype, int lineWeight,
                         int flags) override;

  // a / b of the configuration's "MVL@DRAWING@MVLPLOTSCALE" ("a:b"), 1.0 without a usable one.
  double basicScale() override;
  // The drawing scale of the utility module KNVUTIL15 at the point, 1.0 without the module.
  double drawingScaleAt(const MvPoint& point) override;
  int makeSlide(const char* fileName, const char* message) override;
  bool makeSlideSupport() override { return true; }
  int getCurrentUcs(MvCoSystem& ucs) override;
  int getTextExtents(const MvDbText& text, MvArray<MvPoint>& points, KvDbDatabase* db) override;
  bool dynamicDragSupport() override { return true; }
  int sysVar(const char* name, MvVariant& value) override;
  int realToString(MvString& text, double value, int format, int precision) override;

  int registerGlobals(MvDwgGlobals* globals) override;
  int unregisterGlobals(const char* name) override;
  MvDwgGlobals* dwgGlobals(const char* name) override;
  void documentCreated(KvApDocument* doc) override;
  void documentToBeDestroyed(KvApDocument* doc) override;
  void documentToBeActivated(KvApDocument* doc) override;

  // The document the globals follow (null before any activation).
  KvApDocument* currentDocument() const { return m_current; }
  // The records, the template first.
  const std::list<DocGlobs>& records() const { return m_records; }

 private:
  DocGlobs* recordOf(KvApDocument* doc);
  void copyTemplateInto(DocGlobs& record) const;

  std::list<DocGlobs> m_records;
  KvApDocument* m_current = nullptr;
  MvKorvDocMgrReactor* m_reactor = nullptr;
};

extern "C" {
// A new adapter, or null.
MvKorvane* mvNewKorvane();
}

// The product layer that a contour found at the point lies on (see the layer service,
// mavren/mv_layer_service.h): the first entity within distance of the point whose layer is a
// visible or hidden edge layer gives it (a later one may replace one named passOver); when the
// current layer is a hidden one the matching hidden layer is answered. Without such an entity
// the current layer when it is an edge layer, else the visible edge layer matching it. 0, or the
// layer service's status when it cannot form a name.
int mvKorvFindContourLayer(const MvPoint& point, MvString& layer, MvString passOver, double distance);
