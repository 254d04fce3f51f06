// The effective properties of an entity picked inside nested block references: the layer,
// linetype, colour and lineweight it is drawn with, after the inheritance of layer "0", BYBLOCK
// and BYLAYER out through the references that hold it.
//
//   KnvB2eEntityProp prop(path, marker);  // outermost reference first, the entity last
//   const char* layer = nullptr;
//   bool fromSub = false;
//   if (prop.layerName(layer, fromSub, 1) == 1) ...
//
// Every query answers 1 (done) or 0 (empty path, an object that cannot be opened, a record
// without a name). useSub 1 starts from the sub-entity at the marker (a polyline segment) when
// it carries the property (fromSub then set); resolve 1 resolves fully for display, 0 reports
// BYBLOCK at the top as BYBLOCK. Answers are cached per combination of the two flags.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb_entity.h"

class KvDbLayerTableRecord;

class KnvB2eEntityProp {
 public:
  KnvB2eEntityProp(const std::vector<KvDbObjectId>& pathOutermostFirst, int64_t marker);
  virtual ~KnvB2eEntityProp();
  KnvB2eEntityProp(const KnvB2eEntityProp&) = delete;
  KnvB2eEntityProp& operator=(const KnvB2eEntityProp&) = delete;

  // Forgets the sub-entity and every cached answer.
  void reset();

  // The sub-entity of the picked entity at the marker (owned here), or null: 1 when evaluated.
  int subEntity(KvDbEntity*& entity);
  int layerId(KvDbObjectId& id, bool& fromSub, int useSub);
  int layerName(const char*& name, bool& fromSub, int useSub);
  int linetypeId(KvDbObjectId& id, bool& fromSub, int useSub, int resolve);
  int linetypeName(const char*& name, bool& fromSub, int useSub, int resolve);
  int colorIndex(int16_t& color, bool& fromSub, int useSub, int resolve);
  int lineWeight(int32_t& weight, bool& fromSub, int useSub, int resolve);

 private:
  struct Cached {
    bool known = false;
    bool fromSub = false;
    KvDbObjectId id;
    int32_t value = 0;
    std::string name;
  };
  // How a numeric property inherits: whether a sub-entity carries it, an entity's and a layer's
  // value, the BYBLOCK and BYLAYER values and the resolved value of a BYBLOCK at the top.
  struct Inheritance {
    bool (*carries)(const KvDbEntity*);
    int32_t (*own)(const KvDbEntity*);
    int32_t (*ofLayer)(const KvDbLayerTableRecord*);
    int32_t byBlock, byLayer, resolvedDefault;
  };
  // The effective layer from a starting layer, walking out from path index next.
  bool layerOf(size_t next, KvDbObjectId first, KvDbObjectId& out);
  bool linetypeRecord(const char* name, KvDbObjectId& out) const;
  int inherited(Cached& c, int useSub, int resolve, const Inheritance& how);
  KvDbEntity* sub();

  std::vector<KvDbObjectId> m_path;  // innermost first
  int64_t m_marker;
  bool m_subLooked = false;
  std::unique_ptr<KvDbEntity> m_sub;
  Cached m_layer[2], m_linetype[2][2], m_color[2][2], m_weight[2][2];
};
