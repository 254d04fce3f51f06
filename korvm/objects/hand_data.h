// The handle repair's state of one open document. The handle lists read the model-space and
// paper-space block ids from it to tell the space of an entity; they are read again from the
// working drawing's block table at every list creation, so a record never answers stale ids.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_object.h"

class KvApDocument;
class MvlHandMap;
class KvNvHandDatabaseReactor;

struct KnvHandData {
  int32_t flags = 0;
  int32_t cloneDepth = 0;
  int32_t cloneContext = 0;
  MvlHandMap* handMap = nullptr;  // owned
  KvDbObjectId blockToRepair;
  KvDbObjectIdArray workList;
  KvDbObjectIdArray eraseList;
  KvDbObjectIdArray restoredHolders;
  KvDbObjectIdArray appended;
  KvDbObjectId checkoutReference;
  int32_t operation = 0;
  std::string commandName;
  // The ids of `appended` (asOldId), for telling a repeated notice in constant time: an insert
  // appends thousands of entities.
  std::unordered_set<int64_t> appendedSet;
  KvDbObjectId modelSpace;
  KvDbObjectId paperSpace;
  KvApDocument* document = nullptr;
  KvNvHandDatabaseReactor* databaseReactor = nullptr;  // owned; made by a check-in of an external reference

  explicit KnvHandData(KvApDocument* doc) : document(doc) {}
  ~KnvHandData();
  KnvHandData(const KnvHandData&) = delete;
  KnvHandData& operator=(const KnvHandData&) = delete;
};

// The record of the active document; null before the module started or without a document.
// Records are made when documents are created and deleted (their handle maps with them) when
// the documents go.
// (Read inline: every command asks, twice.)
extern KnvHandData* g_knvHandCurrent;
inline KnvHandData* knv_hand_data_current() { return g_knvHandCurrent; }
// The record of the document, or null when it has none.
KnvHandData* knv_hand_data_of(KvApDocument* doc);

extern "C" {
// The model-space and paper-space block ids of the current document's record, fetched from the
// working drawing's block table when asked to reload or when either is still null. 1 with both
// cells set; 0 when there is no document record.
int mvl_hand_getspaces(KvDbObjectId* modelSpace, KvDbObjectId* paperSpace, int reload);
}
