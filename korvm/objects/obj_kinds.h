// The kinds of object behind a handle (KvNvObjObjectImpl, obj_object.h): none, simple, complex
// and extension, each working on its copy of the entity's extended data, and the helpers they
// share over that data. Internal to korvm/objects: the handle resolves the kinds
// (obj_object.cpp); the complex kind's member and reference work is in obj_complex.cpp.
#pragma once

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_object.h"
#include "kvme/kn2d_struct_service.h"

namespace kvnv_obj {

// ---- application names ----

struct AppNames {
  // Each name has room for 31 characters and the terminator. The names def, lis and ent are
  // compared exactly with the 1001 entries of the extended data, while tag is a wildcard pattern
  // that one entity may match several times.
  char def[32], lis[32], ent[32], tag[32], ref[32];
  size_t tagLiteral = 0;  // how many characters the tag pattern begins with before its first wildcard
  AppNames();
};
const AppNames& names();
// Whether the application name is a type tag (matches the tag pattern).
bool isTypeTag(const char* app);
// The complex object carried by the entity, read for its members and its erased mark only (not
// the whole of its data: nothing else of it may be asked); null when the entity carries no
// complex object or cannot be read.
KvNvObjObject* complexForMembers(KvDbObjectId id);
// The carrier entities of the complex object carried by the entity, read straight from their
// extended data (no object is built): 1 with `chain` holding the carrier and its extensions in
// order, as the object's extension walk gives them; -1 when the carrier's own reference is
// missing or names another entity, so that the object fails its check; 0 when the entity carries
// no complex object or cannot be read, for which the object is read as a whole.
int complexCarrierChain(KvDbObjectId id, KvNvObjIdArray& chain);

// ---- result buffers ----

resbuf* rbText(int code, const char* text);
// The last element of a chain (null for none).
resbuf* chainLast(resbuf* chain);
// Puts the element (one) in the place of the one after at, which goes.
void replaceAfter(resbuf* at, resbuf* element);
bool isText(const resbuf* rb, int code, const char* text);
// The last entry of the group starting at head (before the next 1001).
resbuf* groupLast(resbuf* head);
// The key entry of the group: a 1000 equal to key at bracket depth 1; null when absent.
resbuf* findKey(resbuf* head, const char* key);

std::string handleText(KvDbObjectId id);
KvDbDatabase* currentDatabase();
// Whether the drawing of the id has the application registered; registers it when not.
bool registerApp(KvDbDatabase* db, const char* app);
int errorOfWriteOpen(Kv::ErrorStatus es);
bool notAMemberKind(const KvDbEntity* e);
KvKn2dStructApi* structApi();
// Erases the entity when it is not erased; kept for the ends of objects.
int eraseEntity(KvDbObjectId id);

// ---- the kinds ----

// What the kinds of one entity (no object, simple object) share: the object is its entity, erased
// with it; a failing erase is reported, not hidden.
class KvNvObjOneEntityKind : public KvNvObjObject {
 public:
  // The erased state and the erase come straight from the entity here. The complex kind replaces
  // both, because its object can end by a mark in the data and spans several entities.
  explicit KvNvObjOneEntityKind(KvDbObjectId id) : KvNvObjObject(id) {}
  int isErased(bool& erased) override {
    erased = m_id.isErased();
    return 0;
  }
  int erase(bool) override {
    KvDbEntity* e = nullptr;
    const Kv::ErrorStatus es = kvdbOpenObject(e, m_id, KvDb::kForWrite);
    if (es != Kv::eOk) return errorOfWriteOpen(es);
    const Kv::ErrorStatus er = e->erase();
    // The entity is closed whether or not the erase worked, and the result is judged afterwards;
    // left open for write it would block later opens.
    e->close();
    return er == Kv::eOk ? 0 : KVNV_OBJ_NOT_WRITABLE;
  }
};

class KvNvObjNoObjectImpl : public KvNvObjOneEntityKind {
 public:
  // Stands in for an entity without object data, so callers need no null test. Plain reads answer
  // 0 or an empty list, and whatever would need object data answers KVNV_OBJ_NOT_FOR_KIND.
  explicit KvNvObjNoObjectImpl(KvDbObjectId id) : KvNvObjOneEntityKind(id) {}
  int getHierarchy(int16_t& v) override { v = 0; return 0; }
  int getReactors(KvNvObjIdArray& out) override { out.clear(); return 0; }
  int getManualEdit(int16_t& v) override { v = 0; return 0; }
  int getTypes(KvNvObjTextArray&, KvNvObjTextArray&) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int getNoSelect(int16_t& v) override { v = 0; return 0; }
  int getBehind(int16_t& v) override { v = 0; return 0; }
  int getOther(int16_t& v) override { v = 0; return 0; }
  // The entity counts as its own single member. It is appended without a look at the erased state
  // or at repeats, unlike in the simple kind.
  int getMembers(KvNvObjIdArray& out, bool) override {
    out.push_back(m_id);
    return 0;
  }
  int getKind(int& k) override { k = KVNV_OBJ_KIND_NONE; return 0; }
  int addType(const char*, const char*) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int removeType(const char*, const char*) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int hasType(const char*, const char*, bool& found) override { found = false; return KVNV_OBJ_NOT_FOR_KIND; }
  int setHierarchy(int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setMembers(const KvNvObjIdArray&) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int exchangeMembers(const KvNvObjIdArray&, const KvNvObjIdArray&) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setReactors(const KvNvObjIdArray&) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setForeignXdata(const char*, const resbuf*, int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setManualEdit(int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setBehind(int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int save() override { return KVNV_OBJ_NOT_FOR_KIND; }
  int dissolve(bool) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int check(KvDbObjectId, int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int clearGroup(bool) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setNeedsUpdate(int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int getNeedsUpdate(int16_t&) override { return KVNV_OBJ_NOT_FOR_KIND; }
};

class KvNvObjSimpleObjectImpl : public KvNvObjOneEntityKind {
 public:
  // Bits of m_read. A set bit means that the matching field holds the current value and the chain
  // need not be searched again; clearing a bit forces a new read from the chain.
  enum : uint32_t {
    kReadTypes = 1, kReadHier = 2, kReadReactors = 4, kReadManEdit = 8, kReadNoSel = 0x10,
    kReadBehind = 0x20, kReadOther = 0x40, kReadMembers = 0x80, kReadErased = 0x100, kReadNeeds = 0x200,
  };

  // An existing object: the chain (taken over, may be null) and its groups are located again.
  KvNvObjSimpleObjectImpl(KvDbObjectId id, resbuf* chain) : KvNvObjOneEntityKind(id), m_chain(chain) {
    // With a null chain the object stays unloaded, and the first call that needs data reads it
    // from the entity through readDefinition.
    m_loaded = m_chain != nullptr;
    if (m_chain) locate();
  }
  // A new object.
  KvNvObjSimpleObjectImpl(KvDbObjectId id, const KvNvObjTextArray& owners, const KvNvObjTextArray& types,
                          const KvNvObjIdArray& reactors)
      : KvNvObjOneEntityKind(id), m_owners(owners), m_types(types), m_reactors(reactors) {
    // A new object has nothing to read, so it counts as loaded and the bits below mark its fields
    // as current. Otherwise a getter would open the entity and replace the values given here.
    m_loaded = true;
    m_read = kReadTypes | kReadHier | kReadReactors | kReadManEdit | kReadNoSel | kReadBehind | kReadOther | kReadNeeds;
  }
  ~KvNvObjSimpleObjectImpl() override {
    // Whatever is still pending reaches the drawing; a failure has nobody to tell.
    if (!m_id.isNull()) save();
  }

  // These values reach the data only through writeDefinition, so the call has to come before
  // finishCreation.
  void setNewValues(int16_t noSel, int16_t other, int16_t hier) {
    m_nosel = noSel;
    m_other = other;
    m_hier = hier;
  }
  // Mode 1 replaces the application's data. The values are only queued here and reach the entity
  // with the next save.
  int setForeignNow(const char* app, const resbuf* values) { return setForeignXdata(app, values, 1); }
  // The data made so far, handed out (for data made without an entity): nothing stays pending.
  resbuf* takeData() {
    resbuf* chain = m_chain.release();
    // These pointers lead into the chain that now belongs to the caller. They are cleared so that
    // a later save or search does not follow them.
    m_last = m_def = nullptr;
    m_tags.clear();
    m_changed.clear();
    return chain;
  }

  // ---- reading ----
  virtual int readDefinition() {
    // The extended data is read once per object. All later reads and edits work on this copy, so
    // changes made to the entity by others in the meantime are not seen.
    if (m_loaded) return 0;
    KvDbEntity* e = nullptr;
    if (kvdbOpenObject(e, m_id, KvDb::kForRead, true) != Kv::eOk) return KVNV_OBJ_NOT_OPENED;
    // Without an application name the call returns the data of all applications. The kinds keep
    // the groups that are not theirs in the chain and write back only those marked as changed.
    m_chain.reset(e->xData());
    e->close();
    m_loaded = true;
    locate();
    return 0;
  }
  virtual void locate() {
    // The pointers found here lead into m_chain without owning anything, so they are valid only as
    // long as the entries they name. Code that cuts or appends entries must keep m_last right
    // itself, since this search is not repeated after an edit.
    m_def = nullptr;
    m_tags.clear();
    m_last = nullptr;
    for (resbuf* r = m_chain.get(); r; r = r->next) {
      m_last = r;
      if (r->restype != 1001 || !r->resval.str) continue;
      if (!m_def && !std::strcmp(r->resval.str, names().def)) m_def = r;
      else if (isTypeTag(r->resval.str)) m_tags.push_back(r);
      locateMore(r);
    }
  }
  virtual void locateMore(resbuf*) {}

  // Common reader for the 16-bit values of the definition. The value has to be a 1070 entry
  // directly behind its key; a missing key or another type there reads as 0 and is not an error.
  int readShort(const char* key, uint32_t flag, int16_t& kept, int16_t& out) {
    if (!(m_read & flag)) {
      const int rc = readDefinition();
      if (rc) return rc;
      resbuf* k = findKey(m_def, key);
      kept = (k && k->next && k->next->restype == 1070) ? k->next->resval.i16 : 0;
      m_read |= flag;
    }
    out = kept;
    return 0;
  }

  // The simple kind has no stored hierarchy to report and answers 0 without touching the data; the
  // complex kind reads the HIER key instead.
  int getHierarchy(int16_t& v) override { v = 0; return 0; }
  int getManualEdit(int16_t& v) override { v = 0; return 0; }
  int getNoSelect(int16_t& v) override { return readShort("NOSEL", kReadNoSel, m_nosel, v); }
  int getBehind(int16_t& v) override { return readShort("BEHIND", kReadBehind, m_behind, v); }
  int getOther(int16_t& v) override { return readShort("OTHER", kReadOther, m_other, v); }
  int getNeedsUpdate(int16_t& v) override { return readShort("NEEDSUPDATE", kReadNeeds, m_needs, v); }

  int getReactors(KvNvObjIdArray& out) override {
    if (!(m_read & kReadReactors)) {
      const int rc = readDefinition();
      if (rc) return rc;
      m_reactors.clear();
      KvDbDatabase* db = m_id.database();
      if (resbuf* k = findKey(m_def, "REACTOR")) {
        // The handles follow the key directly, and the first entry of another type, normally the
        // closing bracket, ends the list. A handle that gives no id is left out, so the result can
        // be shorter than the stored list.
        for (resbuf* r = k->next; r && r->restype == 1005; r = r->next) {
          const KvDbObjectId id = kvnvObjIdOfHandle(db, r->resval.str);
          if (!id.isNull()) m_reactors.push_back(id);
        }
      }
      m_read |= kReadReactors;
    }
    out = m_reactors;
    return 0;
  }

  int getTypes(KvNvObjTextArray& owners, KvNvObjTextArray& types) override {
    if (!(m_read & kReadTypes)) {
      const int rc = readDefinition();
      if (rc) return rc;
      m_owners.clear();
      m_types.clear();
      for (resbuf* g : m_tags) {
        const std::string n = g->resval.str;
        const size_t first = n.find('-'), last = n.rfind('-'), us = n.rfind('_');
        // A tag needs two hyphens and an underscore behind the second. For a tag "X-ab-cd_1" the
        // hyphens are at 1 and 4 and the underscore at 7, which gives the owner "MVAB" and the
        // type "CD". Other names are skipped in both arrays, so owner i always belongs to type i.
        if (first == std::string::npos || last <= first || us == std::string::npos || us <= last) continue;
        std::string owner = "MV" + n.substr(first + 1, last - first - 1);
        std::string type = n.substr(last + 1, us - last - 1);
        for (char& c : owner) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        m_owners.push_back(owner);
        m_types.push_back(type);
      }
      m_read |= kReadTypes;
    }
    owners = m_owners;
    types = m_types;
    return 0;
  }

  int getMembers(KvNvObjIdArray& out, bool skipErased) override {
    // Appends to what the caller has already collected, so members of several objects can be
    // gathered in one array without repeating this entity.
    if (std::find(out.begin(), out.end(), m_id) != out.end()) return 0;
    if (skipErased && m_id.isErased()) return 0;
    out.push_back(m_id);
    return 0;
  }
  int getKind(int& k) override { k = KVNV_OBJ_KIND_SIMPLE; return 0; }

  int hasType(const char* owner, const char* type, bool& found) override {
    found = false;
    KvNvObjTextArray o, t;
    const int rc = getTypes(o, t);
    if (rc) return rc;
    for (size_t i = 0; i < o.size(); ++i) {
      if (kvutWcMatch(owner ? owner : "", o[i].c_str()) == RTNORM && kvutWcMatch(type ? type : "", t[i].c_str()) == RTNORM) {
        found = true;
        break;
      }
    }
    return 0;
  }

  // ---- writing ----
  void markChanged(resbuf* group) {
    // The save writes the listed groups in this order. Listing each group once keeps an object
    // changed several times from writing the same data repeatedly.
    if (group && std::find(m_changed.begin(), m_changed.end(), group) == m_changed.end()) m_changed.push_back(group);
  }
  void appendGroup(resbuf* group) {
    // The first group of an empty chain becomes its owner-held head; later ones are linked behind
    // the last entry. The group may have several entries, so m_last then moves on to its real end.
    if (m_last) m_last->next = group; else m_chain.reset(group);
    m_last = group;
    while (m_last->next) m_last = m_last->next;
  }
  // Puts the block at the end of the group (before the next application's data); a null block
  // is memory that ran out.
  int appendToGroup(resbuf* group, KvRbChain block) {
    if (!block) return KVNV_OBJ_NO_MEMORY;
    resbuf* tail = chainLast(block.get());
    resbuf* last = groupLast(group);
    // The block is linked in front of the next application's 1001 entry. Appended at the end of
    // the whole chain instead, it would become part of the last application's data.
    tail->next = last->next;
    last->next = block.release();
    if (m_last == last) m_last = tail;
    markChanged(group);
    return 0;
  }

  int addType(const char* owner, const char* type) override {
    std::string tag;
    if (!kvnvObjTypeTagName(owner, type, tag)) return KVNV_OBJ_BAD_TYPE_TAG;
    int rc = readDefinition();
    if (rc) return rc;
    KvNvObjTextArray o, t;
    // Loads m_owners and m_types before the new pair is added at the end. Added to unread arrays,
    // the pair would be lost when the first read clears them.
    if ((rc = getTypes(o, t))) return rc;
    for (resbuf* g : m_tags)
      if (!strcasecmp(g->resval.str, tag.c_str())) return 0;
    resbuf* g = tagGroup(tag.c_str(), owner);
    if (!g) return KVNV_OBJ_BAD_TYPE_TAG;
    appendGroup(g);
    m_tags.push_back(g);
    markChanged(g);
    m_owners.push_back(owner);
    m_types.push_back(type);
    return 0;
  }
  static resbuf* tagGroup(const char* tag, const char* owner) {
    return kvutBuildList(1001, tag, 1002, "{", 1000, "OWNER", 1000, owner, 1002, "}", 0);
  }

  int removeType(const char* owner, const char* type) override {
    std::string tag;
    if (!kvnvObjTypeTagName(owner, type, tag)) return KVNV_OBJ_BAD_TYPE_TAG;
    int rc = readDefinition();
    if (rc) return rc;
    for (resbuf* g : m_tags) {
      if (strcasecmp(g->resval.str, tag.c_str())) continue;
      cutGroup(g);
      // The cached names still include the removed type, so the next getTypes builds them again
      // from the remaining tags.
      m_read &= ~kReadTypes;
      // Changing m_tags inside the loop over it is possible only because the method returns right
      // after. The cut group stays in the chain and in m_changed until the save has removed it
      // from the entity.
      m_tags.erase(std::find(m_tags.begin(), m_tags.end(), g));
      m_cutTags.push_back(g);
      return 0;
    }
    return KVNV_OBJ_TYPE_ABSENT;
  }
  // Cuts the group down to its 1001 entry (the save then removes the application's data).
  void cutGroup(resbuf* g) {
    resbuf* last = groupLast(g);
    resbuf* after = last->next;
    if (last != g) {
      // Only the entries behind the 1001 entry go, up to the next application's data. When no data
      // follows, g is the new end of the chain and m_last must not keep pointing at a released
      // entry.
      kvutDropRbs(&g->next, after);
      if (!after) m_last = g;
    }
    markChanged(g);
  }

  int setShort(const char* key, uint32_t flag, int16_t& kept, int16_t v) {
    int rc = readDefinition();
    if (rc) return rc;
    resbuf* k = findKey(m_def, key);
    // Only an existing key is changed. An object whose definition lacks the key gets an error and
    // no new entry.
    if (!k || !k->next || k->next->restype != 1070) return KVNV_OBJ_KEY_MISSING;
    // An unchanged value does not mark the group, so setting the same value again causes no write
    // to the drawing.
    if (k->next->resval.i16 != v) {
      k->next->resval.i16 = v;
      markChanged(m_def);
    }
    kept = v;
    m_read |= flag;
    return 0;
  }
  int setHierarchy(int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int setManualEdit(int16_t v) override { return setShort("MANEDIT", kReadManEdit, m_manedit, v); }
  int setBehind(int16_t v) override { return setShort("BEHIND", kReadBehind, m_behind, v); }

  int setNeedsUpdate(int16_t v) override {
    int rc = readDefinition();
    if (rc) return rc;
    if (!m_def) return KVNV_OBJ_KEY_MISSING;
    resbuf* k = findKey(m_def, "NEEDSUPDATE");
    // Unlike the other keys this one exists only while its value is not 0. Setting 0 takes the
    // whole bracketed entry out, and setting another value either changes it in place or appends a
    // new entry.
    if (k) {
      if (!k->next || k->next->restype != 1070) return KVNV_OBJ_KEY_MISSING;
      if (v) {
        if (k->next->resval.i16 != v) {
          k->next->resval.i16 = v;
          markChanged(m_def);
        }
      } else {
        // Remove "{" key value "}" as a whole, so the brackets stay balanced.
        resbuf* before = m_def;
        while (before->next && before->next->next != k) before = before->next;
        resbuf* open = before->next;
        resbuf* close = k->next->next;
        if (!open || !isText(open, 1002, "{") || !close || close->restype != 1002) return KVNV_OBJ_KEY_MISSING;
        // The chain's end is moved before the entries are released, because m_last would otherwise
        // point at the released closing bracket.
        if (m_last == close) m_last = before;
        kvutDropRbs(&before->next, close->next);
        markChanged(m_def);
      }
    } else if (v) {
      KvRbChain block(kvutBuildList(1002, "{", 1000, "NEEDSUPDATE", 1070, static_cast<int>(v), 1002, "}", 0));
      if (int rc = appendToGroup(m_def, std::move(block))) return rc;
    }
    m_needs = v;
    m_read |= kReadNeeds;
    return 0;
  }

  int setReactors(const KvNvObjIdArray& ids) override {
    int rc = readDefinition();
    if (rc) return rc;
    resbuf* k = findKey(m_def, "REACTOR");
    resbuf* close = k ? k->next : nullptr;
    while (close && close->restype != 1002 && close->restype != 1001) close = close->next;
    // The closing bracket is the fixed point between which and the key the handles are exchanged.
    // Without it the next application's data could be taken for part of the list.
    if (!k || !close || !isText(close, 1002, "}")) return KVNV_OBJ_KEY_MISSING;
    if (ids.empty()) return KVNV_OBJ_NO_MEMORY;
    KvRbChain list;
    KvRbAppender out(list);
    for (KvDbObjectId id : ids) out.append(rbText(1005, handleText(id).c_str()));
    if (out.failed()) return KVNV_OBJ_NO_MEMORY;
    // The tail is found while the new list still stands alone; once it is linked in, the search
    // would run on to the end of the whole chain. The new list is also complete before the old one
    // is dropped, so running out of memory leaves the old reactors in place.
    resbuf* tail = chainLast(list.get());
    kvutDropRbs(&k->next, close);
    k->next = list.release();
    tail->next = close;
    m_reactors = ids;
    m_read |= kReadReactors;
    markChanged(m_def);
    return 0;
  }

  int setForeignXdata(const char* app, const resbuf* values, int16_t mode) override {
    if (mode < 0 || mode > 2) return KVNV_OBJ_BAD_ARGUMENT;
    if (!values) return KVNV_OBJ_KEY_MISSING;
    // The values must start with extended data other than an application name, because saveForeign
    // puts the 1001 entry in front itself.
    if (values && (values->restype < 1000 || values->restype == 1001)) return KVNV_OBJ_KEY_MISSING;
    if (!app || !*app) return KVNV_OBJ_BAD_ARGUMENT;
    KvRbChain copy(kvutCopyChain(values));
    if (!copy) return KVNV_OBJ_NO_MEMORY;
    // One foreign write can wait at a time: a second call before the save replaces the first, even
    // for another application. A copy is kept, so the caller's list may go at once.
    m_foreignValues = std::move(copy);
    m_foreignApp = app;
    m_foreignMode = mode;
    return 0;
  }

  // The definition and type tags of a new object.
  virtual int writeDefinition() {
    if (m_owners.size() != m_types.size()) return KVNV_OBJ_DEFINITION_NOT_WRITTEN;
    KvRbChain def;
    KvRbAppender b(def);
    // Each value gets its own brackets with the key in front, four entries in all, which is the
    // form readShort and setShort look for.
    auto key = [&b](const char* k, int16_t v) {
      b.append(kvutBuildList(1002, "{", 1000, k, 1070, static_cast<int>(v), 1002, "}", 0));
    };
    b.append(rbText(1001, names().def));
    key("HIER", m_hier);
    key("MANEDIT", m_manedit);
    key("NOSEL", m_nosel);
    key("BEHIND", m_behind);
    key("OTHER", m_other);
    // The reactor list is built in three steps because its length varies. The brackets are written
    // even without reactors, since setReactors needs both the key and the closing bracket to find
    // its place.
    b.append(kvutBuildList(1002, "{", 1000, "REACTOR", 0));
    for (KvDbObjectId id : m_reactors) b.append(rbText(1005, handleText(id).c_str()));
    b.append(rbText(1002, "}"));
    // Written only when it is not 0, as setNeedsUpdate also keeps the entry only for such values.
    if (m_needs) key("NEEDSUPDATE", m_needs);
    if (b.failed()) return KVNV_OBJ_DEFINITION_NOT_WRITTEN;
    resbuf* g = def.release();
    appendGroup(g);
    m_def = g;
    markChanged(g);
    for (size_t i = 0; i < m_owners.size(); ++i) {
      std::string tag;
      if (!kvnvObjTypeTagName(m_owners[i].c_str(), m_types[i].c_str(), tag)) return KVNV_OBJ_BAD_TYPE_TAG;
      resbuf* t = tagGroup(tag.c_str(), m_owners[i].c_str());
      if (!t) return KVNV_OBJ_BAD_TYPE_TAG;
      appendGroup(t);
      m_tags.push_back(t);
      markChanged(t);
    }
    return 0;
  }

  // Writes and saves a new object; its id, or the null id.
  virtual KvDbObjectId finishCreation() {
    if (writeDefinition() || save()) return KvDbObjectId();
    return m_id;
  }

  int save() override {
    // The foreign write is tested apart from the groups, as it can be the only thing pending.
    if (m_changed.empty() && m_foreignMode < 0) return 0;
    KvDbDatabase* db = m_id.database();
    // Applications are registered before the entity is opened for write. Extended data under an
    // unregistered name would be refused, and a failure here leaves the entity untouched.
    for (resbuf* g : m_changed)
      if (!registerApp(db, g->resval.str)) return KVNV_OBJ_NO_REGAPP;
    if (m_foreignMode >= 0 && !registerApp(db, m_foreignApp.c_str())) return KVNV_OBJ_NO_REGAPP;
    KvDbEntity* e = nullptr;
    const Kv::ErrorStatus es = kvdbOpenObject(e, m_id, KvDb::kForWrite, true);
    if (es != Kv::eOk) return errorOfWriteOpen(es);
    int rc = 0;
    for (resbuf* g : m_changed) {
      resbuf* last = groupLast(g);
      resbuf* after = last->next;
      last->next = nullptr;  // hand the host exactly this group
      const Kv::ErrorStatus ws = e->setXData(g);
      // The chain is joined again even when the write failed; otherwise the groups behind this one
      // would be cut off and lost.
      last->next = after;
      // The first error is kept, and the remaining groups are still written.
      if (ws != Kv::eOk && !rc) rc = KVNV_OBJ_NOT_WRITABLE;
    }
    if (!rc && m_foreignMode >= 0) rc = saveForeign(e);
    e->close();
    if (rc) return rc;
    // Reached only after success. After an error the groups stay listed, so the next save, at the
    // latest the one in the destructor, tries them again unless discardChanges is called.
    m_changed.clear();
    return 0;
  }
  int saveForeign(KvDbEntity* e) {
    KvRbChain data;
    // Mode 2 adds the values behind the application's existing data. When there is none, it goes
    // on below and has the same effect as mode 1.
    if (m_foreignMode == 2) {
      data.reset(e->xData(m_foreignApp.c_str()));
      if (data && !KvRbAppender(data).append(kvutCopyChain(m_foreignValues.get()))) return KVNV_OBJ_NO_MEMORY;
    }
    if (!data) {
      data.reset(rbText(1001, m_foreignApp.c_str()));
      if (!data) return KVNV_OBJ_NO_MEMORY;
      // Mode 0 leaves the 1001 entry alone in the chain, which removes the application's data from
      // the entity.
      if (m_foreignMode != 0 && !KvRbAppender(data).append(kvutCopyChain(m_foreignValues.get())))
        return KVNV_OBJ_NO_MEMORY;
    }
    if (e->setXData(data.get()) != Kv::eOk) return KVNV_OBJ_NOT_WRITABLE;
    // Cleared only after the write succeeded, so that a failed foreign write stays pending.
    m_foreignMode = -1;
    m_foreignValues.reset();
    return 0;
  }

  virtual void discardChanges() {
    // Only the pending writes are forgotten. Edits already made to the chain in memory remain
    // there and are still seen by later reads of this object.
    m_changed.clear();
    m_foreignMode = -1;
  }

  // dissolve: the entity loses its object data.
  int dissolve(bool) override {
    int rc = readDefinition();
    if (rc) return rc;
    // Groups cut down to their 1001 entry delete the stored data when saved. The entity itself
    // stays in the drawing, unlike the carrier of a complex object.
    if (m_def) cutGroup(m_def);
    for (resbuf* g : m_tags) cutGroup(g);
    return save();
  }
  int setMembers(const KvNvObjIdArray&) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int exchangeMembers(const KvNvObjIdArray&, const KvNvObjIdArray&) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int check(KvDbObjectId, int16_t) override { return KVNV_OBJ_NOT_FOR_KIND; }
  int clearGroup(bool) override { return KVNV_OBJ_NOT_FOR_KIND; }

 protected:
  KvNvObjTextArray m_owners, m_types;
  KvRbChain m_chain;
  resbuf* m_last = nullptr;
  resbuf* m_def = nullptr;
  std::vector<resbuf*> m_tags;
  std::vector<resbuf*> m_cutTags;
  std::vector<resbuf*> m_changed;
  KvNvObjIdArray m_reactors;
  int16_t m_foreignMode = -1;
  std::string m_foreignApp;
  KvRbChain m_foreignValues;
  int16_t m_hier = 0, m_manedit = 0, m_nosel = 0, m_other = 0, m_behind = 0, m_needs = 0;
  uint32_t m_read = 0;
  bool m_loaded = false;
};

class KvNvObjExtensionObjectImpl;

class KvNvObjComplexObjectImpl : public KvNvObjSimpleObjectImpl {
 public:
  // The base gets a null chain on purpose. Virtual calls made in a base constructor do not reach
  // this class, so locate would run there without locateMore, and the list and reference groups
  // would not be found. The chain is therefore set and searched here.
  KvNvObjComplexObjectImpl(KvDbObjectId id, resbuf* chain) : KvNvObjSimpleObjectImpl(id, nullptr) {
    m_chain.reset(chain);
    m_loaded = m_chain != nullptr;
    if (m_chain) locate();
  }
  KvNvObjComplexObjectImpl(const KvNvObjIdArray& members, const KvNvObjTextArray& owners,
                           const KvNvObjTextArray& types, const KvNvObjIdArray& reactors)
      : KvNvObjSimpleObjectImpl(KvDbObjectId(), owners, types, reactors), m_members(members) {
    // The member list comes from the caller and a new object is not erased, so both count as read.
    // The id stays null until createCarrier makes the entity.
    m_read |= kReadMembers | kReadErased;
  }
  // Only declared here, because m_next points to a type that is still incomplete at this place;
  // the definition needs the full extension class. Once the base destructor runs, its save is the
  // simple kind's, not the override of this class.
  ~KvNvObjComplexObjectImpl() override;

  void locateMore(resbuf* r) override {
    // The head of the chain starts a new search, so pointers from an earlier one are dropped.
    // After that the first group of each name counts.
    if (r == m_chain.get()) m_lis = m_ent = nullptr;
    if (!m_lis && !std::strcmp(r->resval.str, names().lis)) m_lis = r;
    if (!m_ent && !std::strcmp(r->resval.str, names().ent)) m_ent = r;
  }
  virtual int limit() const { return 100; }

  int getHierarchy(int16_t& v) override { return readShort("HIER", kReadHier, m_hier, v); }
  int getManualEdit(int16_t& v) override { return readShort("MANEDIT", kReadManEdit, m_manedit, v); }
  int setHierarchy(int16_t v) override { return setShort("HIER", kReadHier, m_hier, v); }
  int getKind(int& k) override { k = KVNV_OBJ_KIND_COMPLEX; return 0; }

  int isErased(bool& erased) override {
    if (!(m_read & kReadErased)) {
      const int rc = readDefinition();
      if (rc) return rc;
      resbuf* k = findKey(m_ent, "MYREF");
      // A complex object counts as erased when its own reference is the handle "0", whatever the
      // state of the carrier entity. A missing reference does not count as erased here; check
      // reports that case.
      m_erased = k && k->next && k->next->restype == 1005 && !std::strcmp(k->next->resval.str, "0");
      m_read |= kReadErased;
    }
    erased = m_erased;
    return 0;
  }

  // Reads this carrier's member list and builds the extension chain behind it.
  int readMembers();
  int allMembers(KvNvObjIdArray& out, bool skipErased, bool& repeated);
  int getMembers(KvNvObjIdArray& out, bool skipErased) override {
    bool repeated = false;
    // The members are collected apart first, so the caller's array stays unchanged when the read
    // fails and keeps its earlier entries when it succeeds.
    KvNvObjIdArray all;
    const int rc = allMembers(all, skipErased, repeated);
    if (rc) return rc;
    out.insert(out.end(), all.begin(), all.end());
    return 0;
  }

  std::string ownHandle() {
    // Asked anew as long as it is empty, because the carrier of a new object does not exist from
    // the start.
    if (m_ownHandle.empty()) m_ownHandle = handleText(m_id);
    return m_ownHandle;
  }

  int writeOwnReference(bool withGroup) {
    const std::string h = ownHandle();
    if (h.empty()) return KVNV_OBJ_NO_OWN_HANDLE;
    KvRbChain ent(kvutBuildList(1001, names().ent, 1002, "{", 1000, "MYREF", 1005, h.c_str(), 1002, "}", 0));
    // The group reference starts as "0", which clearGroup reads as no group. The key has to be
    // there from the beginning, since clearGroup fails without it.
    if (ent && withGroup && !KvRbAppender(ent).append(kvutBuildList(1002, "{", 1000, "GRP", 1005, "0", 1002, "}", 0)))
      ent.reset();
    if (!ent) return KVNV_OBJ_NO_MEMORY;
    resbuf* g = ent.release();
    appendGroup(g);
    m_ent = g;
    markChanged(g);
    return 0;
  }

  int createCarrier(KvDbObjectId reference);
  int writeMembers();
  int removeExtensions();
  int collectExtensions(KvNvObjIdArray& out, bool extensionsOnly);
  int addBackReferences(const KvNvObjIdArray& skip);
  static void removeBackReferences(const KvNvObjIdArray& ids, const std::string& handle);
  // Whether a member refers back to another object as well.
  bool sharedWithOthers(const KvNvObjIdArray& members);
  // The other objects of the members: those whose members all go with this object's are
  // dissolved; those that lose only some members are marked as edited by hand.
  void tellOthers(const KvNvObjIdArray& members);

  KvDbObjectId finishCreation() override {
    // The carrier must exist first: the own reference written next needs its handle. The members
    // get their back references last, when the object they point to has been saved.
    if (createCarrier(KvDbObjectId())) return KvDbObjectId();
    if (writeDefinition() || writeOwnReference(true) || writeMembers() || save()) return KvDbObjectId();
    if (addBackReferences(KvNvObjIdArray())) {
      // Members that do not refer back must not stay listed: the new object goes again, with the
      // references written so far.
      dissolve(true);
      return KvDbObjectId();
    }
    return m_id;
  }

  int save() override;
  void discardChanges() override;

  int setMembers(const KvNvObjIdArray& ids) override {
    KvNvObjIdArray old;
    bool repeated = false;
    // Erased members are included, so that they too are compared with the new list.
    int rc = allMembers(old, false, repeated);
    if (rc) return rc;
    KvNvObjIdArray removed;
    for (KvDbObjectId id : old)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) removed.push_back(id);
    // The old extensions go before the new list is set, as the member list is then distributed
    // over the carriers again by writeMembers.
    if ((rc = removeExtensions())) return rc;
    m_members = ids;
    if ((rc = writeMembers())) return rc;
    const std::string h = ownHandle();
    if (h.empty()) return KVNV_OBJ_NO_OWN_HANDLE;
    removeBackReferences(removed, h);
    KvNvObjIdArray kept;  // old minus removed: they carry the reference already
    for (KvDbObjectId id : old)
      if (std::find(removed.begin(), removed.end(), id) == removed.end()) kept.push_back(id);
    // With old members A, B, C and new ones B, C, D, removed is A and kept is B, C. So A loses its
    // reference to this object, and B and C are passed over when D gets one.
    return addBackReferences(kept);
  }
  int exchangeMembers(const KvNvObjIdArray& add, const KvNvObjIdArray& remove) override {
    KvNvObjIdArray cur;
    bool repeated = false;
    const int rc = allMembers(cur, false, repeated);
    if (rc) return rc;
    KvNvObjIdArray next;
    // The removal applies only to the current members, and the additions follow behind them. From
    // A, B, C with D added and A removed comes B, C, D; an entity named in both lists stays a
    // member and moves to the end.
    for (KvDbObjectId id : cur)
      if (std::find(remove.begin(), remove.end(), id) == remove.end()) next.push_back(id);
    next.insert(next.end(), add.begin(), add.end());
    return setMembers(next);
  }

  int clearGroup(bool eraseGroup) override {
    int rc = readDefinition();
    if (rc) return rc;
    resbuf* k = findKey(m_ent, "GRP");
    if (!k || !k->next || k->next->restype != 1005) return KVNV_OBJ_KEY_MISSING;
    // No group is attached, so there is nothing to erase or to write.
    if (!std::strcmp(k->next->resval.str, "0")) return 0;
    if (eraseGroup) {
      const KvDbObjectId gid = kvnvObjIdOfHandle(m_id.database(), k->next->resval.str);
      KvDbObject* g = nullptr;
      // A group that cannot be found or opened is passed over, and the reference is set to "0" all
      // the same. The change is only marked here; the caller has to save.
      if (!gid.isNull() && kvdbOpenKvDbObject(g, gid, KvDb::kForWrite) == Kv::eOk) {
        g->erase();
        g->close();
      }
    }
    resbuf* zero = rbText(1005, "0");
    if (!zero) return KVNV_OBJ_NO_MEMORY;
    replaceAfter(k, zero);
    markChanged(m_ent);
    return 0;
  }

  int dissolve(bool removeBackRefs) override {
    int rc = readDefinition();
    if (rc) return rc;
    if (removeBackRefs) {
      KvNvObjIdArray members;
      // The members are read before anything is taken apart, because the extensions erased further
      // down hold part of the list.
      if ((rc = getMembers(members, true))) return rc;
      removeBackReferences(members, ownHandle());
    }
    if (m_ent) {
      resbuf* k = findKey(m_ent, "MYREF");
      // A reference that is "0" already is left alone, so dissolving an object twice does not mark
      // the group again.
      if (k && k->next && k->next->restype == 1005 && std::strcmp(k->next->resval.str, "0")) {
        resbuf* zero = rbText(1005, "0");
        if (!zero) return KVNV_OBJ_NO_MEMORY;
        replaceAfter(k, zero);
        markChanged(m_ent);
      }
      m_erased = true;
      m_read |= kReadErased;
      // The result is not used: an object without a group entry is dissolved like any other.
      clearGroup(true);
    }
    KvNvObjIdArray ext;
    collectExtensions(ext, true);
    for (KvDbObjectId id : ext)
      if (!id.isErased()) eraseEntity(id);
    // The zeroed references are written before the carrier is erased, so its data already shows
    // the object as ended. A failure is kept in rc and returned only after the carrier has been
    // dealt with.
    rc = save();
    KvKn2dStructApi* api = structApi();
    if (api || !m_id.isErased()) {
      if (!m_id.isErased()) eraseEntity(m_id);
      // The service is told even when the carrier was erased before this call, so that it can drop
      // what it holds for it.
      if (api) api->carrierDissolved(m_id);
    }
    return rc;
  }

  int erase(bool tellOtherObjects) override {
    KvNvObjIdArray members;
    int rc = getMembers(members, true);
    if (rc) return rc;
    // Other objects are told before any member is erased, while it can still be worked out which
    // of their members go with this one. An object whose members belong to nobody else skips this
    // work.
    if (tellOtherObjects && !members.empty() && sharedWithOthers(members)) tellOthers(members);
    for (KvDbObjectId id : members) eraseEntity(id);
    // Back references need not be removed, as the members carrying them have just been erased.
    if ((rc = dissolve(false))) return rc;
    return save();
  }

  int check(KvDbObjectId entity, int16_t flags) override {
    // With no test asked for and no entity given, the answer is 0 without reading the data.
    if (flags == 0 && entity.isNull()) return 0;
    int rc = readDefinition();
    if (rc) return rc;
    // Bit 1 compares the stored own reference with the carrier's handle. A copied carrier brings
    // the handle of its source along and gives a mismatch, while a dissolved object with "0" is
    // reported as invalid.
    if (flags & 1) {
      resbuf* k = findKey(m_ent, "MYREF");
      if (!k || !k->next || k->next->restype != 1005) return KVNV_OBJ_KEY_MISSING;
      uint64_t v = 0;
      if (!KvDbHandle::parse(k->next->resval.str, v) || v == 0) return KVNV_OBJ_MYREF_INVALID;
      if (KvDbHandle(v) != m_id.handle()) return KVNV_OBJ_MYREF_MISMATCH;
    }
    if (flags & 4) {
      KvNvObjData* cache = currentObjData();
      // Bit 4 passes when there is no current cache, since nothing can be said about the object
      // then.
      if (cache && !cache->contains(m_id)) return KVNV_OBJ_NOT_CACHED;
    }
    // Bit 2 needs an entity and is silently passed over without one. Erased members are left out,
    // so an erased entity is not found as a member.
    if ((flags & 2) && !entity.isNull()) {
      KvNvObjIdArray members;
      if ((rc = getMembers(members, true))) return rc;
      if (std::find(members.begin(), members.end(), entity) == members.end()) return KVNV_OBJ_NOT_A_MEMBER;
    }
    return 0;
  }

  bool repeatedMembers() {
    KvNvObjIdArray all;
    bool repeated = false;
    allMembers(all, false, repeated);
    return repeated;
  }
  int compact() {
    KvNvObjIdArray all;
    bool repeated = false;
    int rc = allMembers(all, false, repeated);
    // Without repeats the stored lists and extensions stay untouched. Otherwise the extensions are
    // removed first and the whole list is written again from this carrier on, as in setMembers.
    if (rc || !repeated) return rc;
    if ((rc = removeExtensions())) return rc;
    m_members = all;
    return writeMembers();
  }

 protected:
  KvNvObjIdArray m_members;
  resbuf* m_lis = nullptr;
  resbuf* m_ent = nullptr;
  // Owns the next carrier of the chain, which in turn owns the one behind it, so destroying the
  // first object releases all of them.
  std::unique_ptr<KvNvObjExtensionObjectImpl> m_next;
  std::string m_ownHandle;
  bool m_erased = false;
  bool m_repeated = false;
};

class KvNvObjExtensionObjectImpl : public KvNvObjComplexObjectImpl {
 public:
  // An extension reuses the complex kind's reading and writing of members; it differs in its
  // limit, its kind and in how its carrier is placed. It gets no owners, types or reactors, since
  // those belong to the first carrier.
  KvNvObjExtensionObjectImpl(KvDbObjectId id, resbuf* chain) : KvNvObjComplexObjectImpl(id, chain) {}
  explicit KvNvObjExtensionObjectImpl(const KvNvObjIdArray& members)
      : KvNvObjComplexObjectImpl(members, {}, {}, {}) {}
  int limit() const override { return 1500; }
  int getKind(int& k) override { k = KVNV_OBJ_KIND_EXTENSION; return 0; }
  // The extension's carrier is created for the entity whose owner block it joins.
  int createFor(KvDbObjectId ownerEntity) { return createCarrier(ownerEntity); }
};

}  // namespace kvnv_obj
