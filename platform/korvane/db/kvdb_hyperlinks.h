// Hyperlinks on entities: a collection of (name, description, sub-location) reached through the
// protocol extension KvDbEntityHyperlinkPE of the entity class
// (entity->queryX(KvDbEntityHyperlinkPE::desc())). They are kept on the entity as extended data
// of the application "KORV_HYPERLINK" (registered in the entity's drawing when first set), three
// 1000 groups a link, so that they travel with the entity through DXF files and copies.
#pragma once

#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/rx/kvrx.h"

struct KvDbHyperlink {
  std::string name;         // the target: a file or an address
  std::string description;  // shown instead of the name when not empty
  std::string subLocation;  // a place inside the target (a view, a bookmark)
};

class KvDbHyperlinkCollection {
 public:
  int count() const { return static_cast<int>(m_links.size()); }
  // Null outside 0 to count() - 1.
  const KvDbHyperlink* item(int i) const { return i >= 0 && i < count() ? &m_links[i] : nullptr; }
  void addTail(const char* name, const char* description, const char* subLocation);
  // False outside the collection.
  bool removeAt(int i);

 private:
  std::vector<KvDbHyperlink> m_links;
};

class KvDbEntityHyperlinkPE : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbEntityHyperlinkPE);
  // The object's links as a new collection the caller deletes. oneOnly: at most the first.
  // ignoreBlockDefs: only the entity's own (the links of a block reference's block are never
  // gathered here, so both settings answer the same).
  Kv::ErrorStatus getHyperlinkCollection(const KvDbObject* obj, KvDbHyperlinkCollection*& links, bool oneOnly = false,
                                         bool ignoreBlockDefs = true) const;
  // Replaces the object's links (open for write; an empty collection removes them). Names
  // longer than the extended data holds are refused (eInvalidXData) with nothing changed.
  Kv::ErrorStatus setHyperlinkCollection(KvDbObject* obj, const KvDbHyperlinkCollection* links) const;
  Kv::ErrorStatus getHyperlinkCount(const KvDbObject* obj, unsigned& count) const;
};
