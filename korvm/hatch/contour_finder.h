// The contour engine offered to the product's other modules without selection sets: a finder
// is filled with input curves (neutral entities, host curves or object ids), a layer filter,
// control flags, an optional pick point and a gap, searches, and hands the contours back as
// neutral entities or as host entities held in shared pointers. The result of the last search
// is kept until an input changes.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/db/kvdb_object.h"
#include "korvane/kv/kv_array.h"
#include "mavren/mv_containers.h"
#include "mavren/mv_string.h"
#include "mavren/mv_vector.h"

class KvDbCurve;
class KvDbEntity;
class MvDbEntity;

class KvNvContourFinder {
 public:
  // The kind of one contour: none (no result, a bad index), an enclosing contour, an island or
  // a text frame.
  enum ContFlag { kNone = 0, kEnclosing = 1, kIsland = 2 };
  using HostContour = std::vector<boost::shared_ptr<KvDbEntity>>;

  KvNvContourFinder() : KvNvContourFinder(true) {}
  // With useDefaultLayers the layer list is defaultLayer()'s.
  explicit KvNvContourFinder(bool useDefaultLayers);
  KvNvContourFinder(const KvArray<KvDbObjectId>& ids, bool useDefaultLayers);
  explicit KvNvContourFinder(const char* layers);
  explicit KvNvContourFinder(const MvArray<MvString>& layers);
  // Copies clone the neutral entities (inputs and results) and share the host results.
  KvNvContourFinder(const KvNvContourFinder& other);
  KvNvContourFinder& operator=(const KvNvContourFinder& other);
  virtual ~KvNvContourFinder();

  // Inputs; every change drops the kept result.
  // With copy a clone is kept, else the finder takes the entity over.
  bool addEntity(const MvDbEntity& entity, bool copy);
  bool addEntity(const MvArray<MvDbEntity*>& entities, bool copy);
  // Each curve as a new neutral entity.
  bool addEntity(const KvArray<KvDbCurve*>& curves);
  bool addEntity(const KvDbObjectId& id);
  bool addEntity(const KvArray<KvDbObjectId>& ids);
  // Removes (and deletes) the kept entity that is the one passed.
  bool removeEntity(const MvDbEntity& entity);
  bool removeEntity(const MvArray<MvDbEntity*>& entities);
  bool removeEntity(const KvDbObjectId& id);
  bool removeEntity(const KvArray<KvDbObjectId>& ids);
  void removeEntities();
  bool setEntities(const MvArray<MvDbEntity*>& entities, bool copy);
  bool setEntities(const KvArray<KvDbObjectId>& ids);

  // Layer names, a text split at ",".
  bool addLayer(const char* layers);
  bool addLayer(const MvString& layers);
  bool addLayer(const MvArray<MvString>& layers);
  bool setLayer(const char* layers);
  bool setLayer(const MvString& layers);
  bool setLayer(const MvArray<MvString>& layers);
  bool removeLayer(const char* layers);
  bool removeLayer(const MvString& layers);
  bool removeLayer(const MvArray<MvString>& layers);
  void removeLayers();
  // The contour layers of the layer module and "NONE".
  bool defaultLayer();

  // Each answers the previous value. A non-zero gap also sets control flag 0x8 (the gap a
  // factor of the text height); setting a pick point enables it.
  unsigned setControl(unsigned flags);
  bool enablePickPoint(bool enable);
  double setGap(double gap);
  MvPoint setPickPoint(const MvPoint& point);
  MvPoint setPickPoint(double x, double y, double z);

  // The number of contours found (neutral: as neutral entities, else as host entities), -1
  // when the search cannot run or finds nothing.
  int16_t searchContour(bool neutral);
  // -1 without a valid result.
  int16_t getCountNum() const;
  bool hasContour() const;
  // The following search in neutral mode first when no result is valid.
  ContFlag getContType(unsigned index);
  // The host entities of a contour (after a search in host mode); kNone and out empty else.
  ContFlag getContour(unsigned index, HostContour& out);
  // Clones of the entities of every neutral contour; out's entities are deleted first.
  int16_t getAllContour(MvArray<MvDbEntity*>& out);

  // For tests: the number of engine runs of all finders so far.
  static long engineRuns();

 protected:
  // The engine's layer filter (mvl_free'd by the caller); null for an empty list.
  char* getLayer() const;

 private:
  void invalidate() { m_state = 0; }
  void clearResults();
  void copyFrom(const KvNvContourFinder& other);
  void release();

  uint32_t m_control = 0x100;
  bool m_pickEnabled = false;
  MvPoint m_pick;
  MvArray<MvString> m_layers;
  double m_gap = 0.0;
  MvArray<MvDbEntity*> m_entities;
  KvArray<KvDbObjectId> m_ids;
  int32_t m_state = 0;  // 0 none, 1 neutral result, 2 host result
  MvArray<MvArray<MvDbEntity*>> m_neutral;
  std::vector<HostContour> m_host;
  MvArray<ContFlag> m_kinds;
};
