// Snap settings kept in the drawing: the dictionary "KNVSNAPSETTINGS" of the named-object
// dictionary, its accessor (one per open document, short-lived ones on other databases), the
// entity filter objects it holds (KvKnvFilterDat, DXF name "KVKNVFILTERDAT"), and the in-memory
// filter list of the exclude-entities snap filter that caches them per document.
//
//   KvNvSnapFilterList* list = KvNvSnapFilterList::current();
//   KvNvSnapFilter f;
//   f.mName = "HATCH";
//   f.setObjectType("HATCH");
//   list->add(f, true);  // also written to the drawing
//
// The dictionary of the current document is created on first use, with the default filters; a
// template or foreign database is only read.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "korvane/db/kvdb_object.h"

class KvDbDatabase;
class KvDbDictionary;
class KvApDocument;

// Case-insensitive order of names.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
// True for "" and texts of blanks and tabs only.
bool isBlankString(const char* s);

using FilterEntryIdMap = std::map<std::string, KvDbObjectId, NoCaseLess>;

// One entity filter in a drawing: five wildcard patterns and the active flag.
class KvKnvFilterDat : public KvDbObject {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KvKnvFilterDat* cast(const KvRxObject* obj) {
    return obj && desc() && obj->isKindOf(desc()) ? const_cast<KvKnvFilterDat*>(static_cast<const KvKnvFilterDat*>(obj))
                                                  : nullptr;
  }
  static constexpr int16_t kVersion = 15;
  // The longest pattern a file may give (a drawing's text limit); longer ones are refused.
  static constexpr size_t kMaxPattern = 2048;

  KvKnvFilterDat() = default;
  KvKnvFilterDat(const char* objectType, const char* layer, const char* linetype, const char* color,
                 const char* container, bool active);
  const char* dxfName() const override { return "KVKNVFILTERDAT"; }

  const std::string& objectType() const;
  const std::string& layer() const;
  const std::string& linetype() const;
  const std::string& color() const;
  const std::string& container() const;
  bool active() const;
  void setObjectType(const char* s);
  void setLayer(const char* s);
  void setLinetype(const char* s);
  void setColor(const char* s);
  void setContainer(const char* s);
  void setActive(bool on);

  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  // Drawings for releases 21 and older do not get the filters (unless the sibling framework's
  // downgrade save of the document is of kind 1 or 2).
  Kv::ErrorStatus decomposeForSave(int version, KvDbObject*& replaceObj, KvDbObjectId& replaceId,
                                   bool& exchangeXData) override;

 private:
  std::string m_objectType, m_layer, m_linetype, m_color, m_container;
  bool m_active = true;
};

// The accessor of a drawing's "KNVSNAPSETTINGS". Statuses: 0 done, 1 error, 2 the dictionary
// is missing and this accessor may not create it.
class KvNvSnapSettingsDict {
 public:
  // On a database (null: the host's working database) / on a document (null: the current one).
  explicit KvNvSnapSettingsDict(KvDbDatabase* db);
  explicit KvNvSnapSettingsDict(KvApDocument* doc);
  virtual ~KvNvSnapSettingsDict() = default;

  // The current document's accessor, or null.
  static KvNvSnapSettingsDict* current();
  // The per-document accessors: made for every document from now on / all deleted.
  static void startDocuments();
  static void stopDocuments();

  int getDictionaryId(KvDbObjectId& id);
  // Adds a new object under name; the object stays open for the caller to close.
  int setAt(const char* name, KvDbObject* obj, KvDbObjectId& id);
  int eraseEntriesOfClass(const KvRxClass* cls);
  int collectEntriesOfClass(const KvRxClass* cls, FilterEntryIdMap& map);

 private:
  KvDbDatabase* database();
  // Makes the dictionary under the open named-object dictionary (closed here), with the
  // default filters.
  int makeDictionary(KvDbDictionary* nod, KvDbObjectId& id);
  int addDefaultFilters();
  template <class Fn>
  int forEachEntry(KvDb::OpenMode mode, Fn fn);
  KvDbDatabase* m_db = nullptr;
  KvApDocument* m_doc = nullptr;
};

// One filter of the exclude-entities snap filter.
class KvNvSnapFilter {
 public:
  std::string mName;
  std::string mObjectType = "*", mLayer = "*", mLineType = "*", mColor = "*", mContainer = "*";
  bool mIsActive = true;
  KvDbObjectId mDictEntryId;

  // Blank patterns are stored as "*".
  void setObjectType(const char* s) { mObjectType = pattern(s); }
  void setLayer(const char* s) { mLayer = pattern(s); }
  void setLineType(const char* s) { mLineType = pattern(s); }
  void setColor(const char* s) { mColor = pattern(s); }
  void setContainer(const char* s) { mContainer = pattern(s); }
  // Writes the patterns and the flag into the filter's object (nothing without one).
  void writeToDrawing() const;

 private:
  static std::string pattern(const char* s) { return !s || isBlankString(s) ? "*" : s; }
};

// The filters of one document by name (unique regardless of case). Statuses as named.
class KvNvSnapFilterList {
 public:
  using Map = std::map<std::string, KvNvSnapFilter, NoCaseLess>;
  // The current document's list (made on first use); null without a document.
  static KvNvSnapFilterList* current();

  const KvNvSnapFilter* find(const char* name) const;
  const Map& filters() const { return m_filters; }
  // 0, 1 drawing write failed, 2 name exists.
  int add(const KvNvSnapFilter& filter, bool write);
  // 0, 3 name not found.
  int modify(const KvNvSnapFilter& filter, bool write);
  // 0, 1 erase failed, 3 not found.
  int remove(const char* name, bool erase);
  void clear(bool erase);
  int saveToDrawing();
  int loadFromDrawing();
  // The filters of another database replace the drawing's: 0, 1, 4 none taken.
  int importFromDatabase(KvDbDatabase* db);
  // The filters of the configuration drawing ("KNVCFGSVC") are added: 0, 1, 4 no such drawing,
  // 5 it holds none.
  int importFromConfiguration();
  // The configuration drawing's filters, else the six built-in ones.
  int addDefaults();
  // Whether an active filter leaves the entity at the end of path (outermost first) out.
  bool excludes(const std::vector<KvDbObjectId>& path, int64_t marker, const std::vector<KvRxClass*>& exempt) const;

 private:
  int takeOver(KvDbDatabase* db, int emptyStatus, bool clearFirst);
  Map m_filters;
};
