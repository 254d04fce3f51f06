// Deep cloning inside a database and write-block cloning into another: copies with what they
// own, the id mapping, the translation of references, the records a copy needs in another
// drawing, and the editor's notifications through the notifier it installs.
#include "korvane/db/kvdb_clone.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_internal.h"
#include "korvane/db/utf8_case.h"

namespace {

KvDbDeepCloneNotifier* g_notifier = nullptr;

// The notifier's calls; nothing it does may end the clone by an exception.
template <class F>
void tell(F&& call) {
  if (!g_notifier) return;
  try {
    call(*g_notifier);
  } catch (...) {
  }
}

// Opens for write whatever the layer of an entity: a clone is the database's own work.
class WriteOpen {
 public:
  explicit WriteOpen(KvDbObjectId id) { m_status = kvdbOpenKvDbObject(m_obj, id, KvDb::kForWrite, true); }
  ~WriteOpen() {
    if (m_obj) m_obj->close();
  }
  WriteOpen(const WriteOpen&) = delete;
  WriteOpen& operator=(const WriteOpen&) = delete;
  KvDbObject* get() const { return m_obj; }
  Kv::ErrorStatus status() const { return m_status; }

 private:
  KvDbObject* m_obj = nullptr;
  Kv::ErrorStatus m_status = Kv::eNullObjectId;
};

bool isOwnerReference(int code) { return code >= 350 && code <= 369; }

// A block name the block table numbers: "*" and a letter of its kinds of anonymous blocks.
bool isAnonymousName(const char* name) {
  return name[0] == '*' && name[1] && std::strchr("UXDTEAuxdtea", name[1]) != nullptr;
}

class Cloner {
 public:
  // Inside one database (deep clone).
  Cloner(KvDbDatabase* db, KvDbIdMapping& map) : m_src(db), m_dest(db), m_map(map), m_firstPair(map.pairs().size()) {}
  // From src into dest (write-block clone): pairs the mapping already has count as known.
  Cloner(KvDbDatabase* src, KvDbDatabase* dest, KvDbIdMapping& map, KvDb::DuplicateRecordCloning drc)
      : m_src(src), m_dest(dest), m_map(map), m_firstPair(map.pairs().size()), m_wblock(true), m_drc(drc) {}
  ~Cloner() { releaseBlock(); }
  Cloner(const Cloner&) = delete;
  Cloner& operator=(const Cloner&) = delete;

  // Closes the block the copies went into last (holdBlock); whatever follows the appends opens
  // it as it likes.
  void releaseBlock() {
    if (KvDbObject* block = m_heldBlock) {
      m_heldBlock = nullptr;
      m_heldBlockId = KvDbObjectId();
      block->close();
    }
  }

  // Copies src with what it owns under owner: a primary copy goes into a block or a
  // dictionary (under a generated key), an entry into its dictionary under key, anything else
  // is owned plainly. copyId receives the new id (null when src was skipped: an erased object
  // that is not primary).
  Kv::ErrorStatus cloneTree(KvDbObjectId src, KvDbObjectId owner, bool primary, const std::string* key,
                            KvDbObjectId& copyId) {
    copyId = KvDbObjectId();
    KvDbIdPair known(src, KvDbObjectId(), false);
    if (m_map.compute(known) && (known.isCloned() || known.value().isNull() || m_wblock)) {
      // Cloned already, kept as the destination's, or mapped to nothing: not copied.
      copyId = known.value();
      return Kv::eOk;
    }
    if (!src.isResident() || src.database() != m_src) return primary ? Kv::eWrongDatabase : Kv::eOk;
    // Ownership this deep is no drawing's: refused rather than exhausting the stack.
    if (m_depth >= kMaxDepth) return Kv::eInvalidInput;
    struct Deeper {
      int& d;
      explicit Deeper(int& depth) : d(depth) { ++d; }
      ~Deeper() { --d; }
    } deeper(m_depth);
    if (src.isErased()) return primary ? Kv::eWasErased : Kv::eOk;
    KvDbObject* source = src.stub()->obj;
    KvDbObject* copy = nullptr;
    {
      // Another drawing's records stand while its objects are copied.
      std::optional<KvDbRecordMemoScope> memo;
      if (m_wblock) memo.emplace(&m_srcRecords);
      copy = source->cloneObject();
    }
    if (!copy) return Kv::eOutOfMemory;
    KvDbObjectId id;
    Kv::ErrorStatus es = add(copy, owner, primary, key, id);
    if (es != Kv::eOk) {
      delete copy;
      return es;
    }
    copy->close();
    m_made.push_back(id);
    m_map.assign(KvDbIdPair(src, id, true, primary, true));
    copyId = id;
    return cloneOwned(source, id);
  }

  // The groups of the copied entities: each group with a copied member gets a new unnamed
  // group of the copies, with its extended data as it stands.
  Kv::ErrorStatus copyGroups() {
    releaseBlock();
    const auto* dict = m_src->groupDictionaryId().isResident() ? KvDbDictionary::cast(m_src->groupDictionaryId().stub()->obj)
                                                               : nullptr;
    if (!dict) return Kv::eOk;
    std::vector<std::pair<std::string, KvDbObjectId>> groups = dict->entries();
    for (const auto& entry : groups) {
      KvDbObjectId group = entry.second;
      const auto* g = group.isResident() && !group.isErased() ? KvDbGroup::cast(group.stub()->obj) : nullptr;
      if (!g) continue;
      std::vector<KvDbObjectId> copies;
      for (const KvDbObjectId& member : g->allEntityIds()) {
        KvDbIdPair p(member, KvDbObjectId(), false);
        if (m_map.compute(p) && p.isCloned() && !p.value().isNull()) copies.push_back(p.value());
      }
      if (copies.empty()) continue;
      KvDbObjectId copyId;
      if (Kv::ErrorStatus es = cloneTree(group, m_src->groupDictionaryId(), true, nullptr, copyId)) return es;
      m_map.assign(KvDbIdPair(group, copyId, true, false, true));
      WriteOpen w(copyId);
      auto* copy = KvDbGroup::cast(w.get());
      if (!copy) return w.status() != Kv::eOk ? w.status() : Kv::eWrongObjectType;
      copy->clear();
      copy->setAnonymous();
      for (const KvDbObjectId& c : copies) copy->append(c);
    }
    return Kv::eOk;
  }

  // Translates the references of every copy made into the mapping since this clone began,
  // also those of clones nested in it.
  Kv::ErrorStatus translate() {
    releaseBlock();
    for (const KvDbObjectId& id : copiesOfThisClone()) {
      WriteOpen w(id);
      if (!w.get()) return w.status();
      KvDbObject* obj = w.get();
      for (KvDbFieldList* list : {&obj->fieldsForWrite(), &obj->tailFieldsForWrite()})
        for (KvDbField& f : *list)
          if (!f.id.isNull()) f.id = mapped(f.id);
      std::vector<KvDbObjectId> reactors = obj->persistentReactors();
      for (const KvDbObjectId& r : reactors) {
        KvDbObjectId to = mapped(r);
        if (to == r) continue;
        obj->removePersistentReactor(r);
        obj->addPersistentReactor(to);
      }
      KvDbFieldList xdata = obj->xDataFields();
      bool changed = false;
      for (KvDbField& f : xdata) {
        if (f.code != 1005) continue;
        KvDbObjectId ref = m_src->getIdForHandle(KvDbHandle(f.text.c_str()));
        KvDbObjectId to = mapped(ref);
        if (to == ref) continue;
        f.text = to.handle().text();
        changed = true;
      }
      if (changed) obj->setXDataFields(std::move(xdata));
    }
    return Kv::eOk;
  }

  // Takes back what a failed clone made (nested clones' copies included).
  void eraseCopies() {
    releaseBlock();
    std::vector<KvDbObjectId> made = copiesOfThisClone();
    made.insert(made.end(), m_made.begin(), m_made.end());
    for (const KvDbObjectId& id : made) {
      WriteOpen w(id);
      if (w.get() && !w.get()->isErased()) w.get()->erase(true);
    }
  }

 private:
  // A copied object's copy; an object mapped to nothing, nothing; any other itself.
  KvDbObjectId mapped(KvDbObjectId id) const {
    KvDbIdPair p(id, KvDbObjectId(), false);
    if (!m_map.compute(p)) return id;
    return p.isCloned() || p.value().isNull() ? p.value() : id;
  }

  // The copies the mapping gained since this clone began (in this database).
  std::vector<KvDbObjectId> copiesOfThisClone() const {
    std::vector<KvDbObjectId> out;
    const std::vector<KvDbIdPair>& pairs = m_map.pairs();
    for (size_t i = m_firstPair; i < pairs.size(); ++i)
      if (pairs[i].isCloned() && pairs[i].value().isResident() && pairs[i].value().database() == m_dest)
        out.push_back(pairs[i].value());
    return out;
  }

  // Puts the new copy under its owner; it stays open for write.
  Kv::ErrorStatus add(KvDbObject* copy, KvDbObjectId owner, bool primary, const std::string* key, KvDbObjectId& id) {
    KvDbObject* ownerObj = owner.isResident() ? owner.stub()->obj : nullptr;
    if (!primary && !key) return m_dest->addKvDbObject(id, copy, owner);
    if (auto* btr = KvDbBlockTableRecord::cast(primary ? ownerObj : nullptr)) {
      auto* ent = KvDbEntity::cast(copy);
      if (!ent) return Kv::eWrongObjectType;
      if (Kv::ErrorStatus es = holdBlock(owner)) return es;
      return btr->appendKvDbEntity(id, ent);
    }
    if (auto* dict = KvDbDictionary::cast(ownerObj)) {
      WriteOpen w(owner);
      if (!w.get()) return w.status();
      std::string k = key ? *key : generatedKey(dict);
      return dict->setAt(k.c_str(), copy, id);
    }
    return m_dest->addKvDbObject(id, copy, owner);
  }

  // Opens the block for the copies' appends, or keeps it open from the append before: the many
  // copies of a clone into one block open it once and modify it once.
  Kv::ErrorStatus holdBlock(KvDbObjectId block) {
    if (m_heldBlock && m_heldBlockId == block) return Kv::eOk;
    releaseBlock();
    KvDbObject* obj = nullptr;
    if (Kv::ErrorStatus es = kvdbOpenKvDbObject(obj, block, KvDb::kForWrite, true)) return es;
    m_heldBlock = obj;
    m_heldBlockId = block;
    return Kv::eOk;
  }

  // The first "*A<n>" the dictionary does not hold.
  static std::string generatedKey(const KvDbDictionary* dict) {
    for (unsigned n = 1;; ++n) {
      std::string k = "*A" + std::to_string(n);
      bool taken = false;
      for (const auto& e : dict->entries()) taken = taken || kvhostNameEq(e.first.c_str(), k.c_str());
      if (!taken) return k;
    }
  }

  Kv::ErrorStatus cloneOwned(const KvDbObject* source, KvDbObjectId id) {
    KvDbObjectId newId;
    // The extension dictionary.
    if (KvDbObjectId xd = source->extensionDictionary(); !xd.isNull() && !xd.isErased()) {
      if (Kv::ErrorStatus es = cloneTree(xd, id, false, nullptr, newId)) return es;
      WriteOpen w(id);
      if (!w.get()) return w.status();
      w.get()->setExtensionDictionaryId(newId);
    }
    // The entries of a dictionary: the copy starts without them, then takes each copied entry.
    if (const auto* dict = KvDbDictionary::cast(source)) {
      std::vector<std::pair<std::string, KvDbObjectId>> entries = dict->entries();
      {
        WriteOpen w(id);
        auto* copy = KvDbDictionary::cast(w.get());
        if (!copy) return w.status() != Kv::eOk ? w.status() : Kv::eWrongObjectType;
        for (const auto& e : entries) copy->remove(e.first.c_str());
      }
      for (const auto& e : entries)
        if (Kv::ErrorStatus es = cloneTree(e.second, id, false, &e.first, newId)) return es;
    }
    // The sub-entities and the sequence end of a complex entity (a copy starts without them: a
    // simple entity's is left as it is).
    if (const auto* ent = KvDbEntity::cast(source); ent && (!ent->subEntityIds().empty() || !ent->seqEndId().isNull())) {
      std::vector<KvDbObjectId> subs;
      for (const KvDbObjectId& s : ent->subEntityIds()) {
        if (Kv::ErrorStatus es = cloneTree(s, id, false, nullptr, newId)) return es;
        if (!newId.isNull()) subs.push_back(newId);
      }
      KvDbObjectId seqEnd;
      if (!ent->seqEndId().isNull())
        if (Kv::ErrorStatus es = cloneTree(ent->seqEndId(), id, false, nullptr, seqEnd)) return es;
      WriteOpen w(id);
      auto* copy = KvDbEntity::cast(w.get());
      if (!copy) return w.status() != Kv::eOk ? w.status() : Kv::eWrongObjectType;
      copy->setSubEntities(std::move(subs), seqEnd);
    }
    // A dimension's anonymous block belongs to that dimension alone: inside the drawing the
    // copy gets a block of its own, also from a write-block clone within it (an in-place edit's
    // copies are moved, and would move the picture of the dimension they were made of); another
    // drawing numbers it anew (addNamedRecords).
    if (const auto* dim = KvDbDimension::cast(source); dim && (!m_wblock || m_src == m_dest))
      if (Kv::ErrorStatus es = cloneOwnBlock(dim->dimBlockId(), id)) return es;
    // Objects the source owns through its groups.
    for (const KvDbFieldList* list : {&source->fields(), &source->tailFields()})
      for (const KvDbField& f : *list)
        if (isOwnerReference(f.code) && f.id.isResident() && f.id.stub()->owner == source->objectId())
          if (Kv::ErrorStatus es = cloneTree(f.id, id, false, nullptr, newId)) return es;
    return Kv::eOk;
  }

  // An entity of a block the clone brings along, appended to the block's copy as a primary copy
  // is appended to its block, but not one of the primary copies (those asked for, which the
  // callers then place): it stays where its block has it.
  Kv::ErrorStatus cloneBlockEntity(KvDbObjectId e, KvDbObjectId destBlock) {
    KvDbIdPair known(e, KvDbObjectId(), false);
    const bool before = m_map.compute(known);
    KvDbObjectId copy;
    if (Kv::ErrorStatus es = cloneTree(e, destBlock, true, nullptr, copy)) return es;
    if (!before && !copy.isNull()) m_map.assign(KvDbIdPair(e, copy, true, false, true));
    return Kv::eOk;
  }

  // A copy of the anonymous block, named by the copied entity (group 2).
  Kv::ErrorStatus cloneOwnBlock(KvDbObjectId block, KvDbObjectId copyId) {
    const auto* src = block.isResident() && !block.isErased() ? KvDbBlockTableRecord::cast(block.stub()->obj) : nullptr;
    if (!src || src->isLayout()) return Kv::eOk;
    if (!isAnonymousName(src->getName())) return Kv::eOk;
    WriteOpen table(m_dest->blockTableId());
    auto* blocks = KvDbSymbolTable::cast(table.get());
    if (!blocks) return table.status() != Kv::eOk ? table.status() : Kv::eWrongObjectType;
    auto btr = std::make_unique<KvDbBlockTableRecord>();
    btr->setName(std::string(src->getName()).substr(0, 2).c_str());
    btr->setFlags(src->flags());
    btr->setOrigin(src->origin());
    KvDbObjectId newBlock;
    if (Kv::ErrorStatus es = blocks->add(newBlock, btr.get())) return es;
    std::string name = btr->getName();
    btr.release()->close();
    m_made.push_back(newBlock);
    for (const KvDbObjectId& e : src->entityIds()) {
      if (!e.isResident() || e.isErased()) continue;
      if (Kv::ErrorStatus es = cloneBlockEntity(e, newBlock)) return es;
    }
    releaseBlock();
    WriteOpen w(copyId);
    if (!w.get()) return w.status();
    return w.get()->setField(KvDbField::ofText(2, name.c_str()));
  }

  static constexpr int kMaxDepth = 512;
  KvDbDatabase* m_src;
  KvDbDatabase* m_dest;
  KvDbIdMapping& m_map;
  size_t m_firstPair;
  std::vector<KvDbObjectId> m_made;
  // The source drawing's records its copies name, and the destination's their translations name.
  KvDbRecordMemo m_srcRecords{m_src};
  KvDbRecordMemo m_destRecords{m_dest};
  // The copies of m_made that found their records (addNamedRecords).
  size_t m_named = 0;
  // The names one copy gives, kept from copy to copy (addRecordsNamedBy).
  std::vector<std::tuple<const char*, std::string, int16_t>> m_names;
  int m_depth = 0;
  // The block held open for the appends (holdBlock), null when none is.
  KvDbObject* m_heldBlock = nullptr;
  KvDbObjectId m_heldBlockId;
  bool m_wblock = false;
  KvDb::DuplicateRecordCloning m_drc = KvDb::kDrcIgnore;
  // Block records whose copies got another name (anonymous blocks are numbered anew).
  std::vector<std::pair<std::string, std::string>> m_blockNames;
  // The records already brought along ("TABLE\nNAME", the name in capitals): the many copies
  // that name one layer look it up once. Beside each, the name the copies give it where that
  // is not the source's (a dependent record of an external reference), else empty.
  std::unordered_map<std::string, std::string> m_recordsDone;
  // The entry of the record asked last, as it was asked (table and name as given): copy after
  // copy names the same layer, found again without building its key.
  const std::string* m_lastDone = nullptr;
  std::string m_lastTable, m_lastName;
  // "REF|" while an external reference's drawing is loaded into its block REF: the named
  // records its copies name become the drawing's records dependent on that reference.
  std::string m_dependentPrefix;

 public:
  // ---- Write-block cloning (another database).

  // The clone loads an external reference's drawing into the reference's block: the layers,
  // linetypes, text and dimension styles and blocks its copies name become records of the
  // drawing dependent on the reference, "REF|NAME", flagged so (16, and 32: resolved), and take
  // the data of the reference's drawing each time it is loaded. What every drawing shares stays
  // the drawing's own: layers "0" and "DEFPOINTS", the linetype "CONTINUOUS", applications,
  // anonymous blocks. What the reference's drawing has from a reference of its own (the block of
  // a nested reference NESTED, its records "NESTED|NAME") keeps its name: the nested reference
  // names them, not each reference around it.
  void setDependentOn(const std::string& reference) { m_dependentPrefix = reference + "|"; }

  // A source object whose copy goes where the source's own owner has its counterpart: into a
  // dictionary under the source's key (a dictionary the destination has under that key is taken
  // as it is; another object there is replaced or kept as the policy says), else under owner.
  Kv::ErrorStatus cloneFollowingOwner(KvDbObjectId src, KvDbObjectId owner) {
    KvDbIdPair known(src, KvDbObjectId(), false);
    if (m_map.compute(known) && !known.value().isNull()) return Kv::eOk;
    if (!src.isResident() || src.database() != m_src) return Kv::eWrongDatabase;
    std::string key;
    KvDbObjectId srcOwner = src.stub()->owner;
    const auto* srcDict = srcOwner.isResident() ? KvDbDictionary::cast(srcOwner.stub()->obj) : nullptr;
    KvDbObjectId destOwner = srcDict && srcDict->nameAt(src, key) ? counterpart(srcOwner, 0) : KvDbObjectId();
    auto* destDict = destOwner.isResident() ? KvDbDictionary::cast(destOwner.stub()->obj) : nullptr;
    KvDbObjectId copy;
    if (!destDict) {
      // An entity follows its block: into the block's counterpart, the source's model space
      // standing for the destination's.
      const auto* srcBlock = srcOwner.isResident() ? KvDbBlockTableRecord::cast(srcOwner.stub()->obj) : nullptr;
      if (srcBlock && KvDbEntity::cast(src.isResident() ? src.stub()->obj : nullptr)) {
        KvDbIdPair mapped(srcOwner, KvDbObjectId(), false);
        KvDbObjectId destBlock = m_map.compute(mapped) && !mapped.value().isNull() ? mapped.value()
                                 : srcBlock->isModelSpace()                         ? m_dest->modelSpaceId()
                                                                                    : KvDbObjectId();
        if (destBlock.isResident() && KvDbBlockTableRecord::cast(destBlock.stub()->obj))
          return cloneTree(src, destBlock, true, nullptr, copy);
      }
      return cloneTree(src, owner, false, nullptr, copy);
    }
    KvDbObjectId existing;
    if (destDict->getAt(key.c_str(), existing) == Kv::eOk) {
      if (m_drc != KvDb::kDrcReplace) {
        m_map.assign(KvDbIdPair(src, existing, false, false, true));
        return Kv::eOk;
      }
      WriteOpen w(destOwner);
      if (auto* d = KvDbDictionary::cast(w.get())) d->remove(key.c_str());
      if (WriteOpen old(existing); old.get()) old.get()->erase(true);
    }
    return cloneTree(src, destOwner, false, &key, copy);
  }

  // The source drawing's root dictionary and tables stand for the destination's.
  void mapRoots() {
    auto premap = [&](KvDbObjectId from, KvDbObjectId to) {
      KvDbIdPair p(from, KvDbObjectId(), false);
      if (!from.isNull() && !to.isNull() && !m_map.compute(p)) m_map.assign(KvDbIdPair(from, to, false, false, true));
    };
    premap(m_src->namedObjectsDictionaryId(), m_dest->namedObjectsDictionaryId());
    std::vector<KvDbObjectId> from = m_src->tableIds(), to = m_dest->tableIds();
    for (size_t i = 0; i < from.size() && i < to.size(); ++i) premap(from[i], to[i]);
  }

  // Whether a write-block clone takes the object as a symbol record of its table: any kind,
  // blocks (with their entities) other than the layouts.
  bool isPlainRecord(KvDbObjectId id) const {
    const auto* rec = id.isResident() ? KvDbSymbolTableRecord::cast(id.stub()->obj) : nullptr;
    const auto* btr = KvDbBlockTableRecord::cast(rec);
    return rec && !(btr && btr->isLayout());
  }
  // A symbol record given to a write-block clone goes into the destination's table of its kind
  // as a record that a copy names does: kept (or with the replace policy given the source's
  // data) when the destination has one of its name, else copied.
  Kv::ErrorStatus cloneRecord(KvDbObjectId src) {
    if (src.isErased()) return Kv::eWasErased;
    const auto* rec = KvDbSymbolTableRecord::cast(src.stub()->obj);
    return addRecord(KvDbBlockTableRecord::cast(rec) ? "BLOCK" : rec->tableName(), rec->getName());
  }

  // Every copy made since the last call finds the records it names in the destination: layers,
  // linetypes, text and dimension styles, blocks (with their entities) and the applications of
  // its extended data. A record the destination has is kept, or with the replace policy takes
  // the source's data; one it lacks is copied. A copy is named once: a reference renamed to a
  // block's new name must not be renamed again where that name was another block's.
  Kv::ErrorStatus addNamedRecords() {
    for (size_t& i = m_named; i < m_made.size(); ++i) {
      KvDbObjectId id = m_made[i];
      if (!id.isResident()) continue;
      if (Kv::ErrorStatus es = addRecordsNamedBy(id)) return es;
      KvDbObject* obj = id.stub()->obj;
      // A block copied under another name is named so by its references.
      if (KvDbBlockReference::cast(obj) || KvDbDimension::cast(obj)) {
        std::string ref = obj->textField(2, "");
        for (const auto& [from, to] : m_blockNames)
          if (kvhostNameEq(from.c_str(), ref.c_str())) {
            WriteOpen w(id);
            if (w.get()) w.get()->setField(KvDbField::ofText(2, to.c_str()));
          }
      }
    }
    return Kv::eOk;
  }

  // The records one object names found or brought along; where a record is a dependent one, the
  // object names it so.
  Kv::ErrorStatus addRecordsNamedBy(KvDbObjectId id) {
    const KvDbObject* obj = id.stub()->obj;
    // (table, name, group code; 0 for an application of the extended data), in the list the
    // calls before left (a record's own names, asked meanwhile, take another).
    std::vector<std::tuple<const char*, std::string, int16_t>> names;
    names.swap(m_names);
    names.clear();
    for (const KvDbField& f : obj->xDataFields())
      if (f.code == 1001) names.emplace_back("APPID", f.text, 0);
    for (const KvDbField& f : obj->fields())
      if (const char* table = kvdbRecordTableOfGroup(obj, f.code)) names.emplace_back(table, f.text, f.code);
    Kv::ErrorStatus es = Kv::eOk;
    for (const auto& [table, name, code] : names) {
      std::string renamed;
      if ((es = addRecord(table, name, &renamed))) break;
      if (renamed.empty() || code == 0) continue;
      WriteOpen w(id);
      if (!w.get()) {
        es = w.status();
        break;
      }
      if ((es = w.get()->setField(KvDbField::ofText(code, renamed.c_str())))) break;
    }
    m_names.swap(names);
    return es;
  }

  // Translates the references of every copy of the mapping (also those made by other clone
  // calls of the same operation): its data is filed out with each reference to the source
  // drawing as its counterpart (none when it has none) and filed back in; handles in its
  // extended data name their counterparts' handles.
  Kv::ErrorStatus translateAcross() {
    releaseBlock();
    auto acrossThis = [](const void* cloner, KvDbObjectId id) { return static_cast<const Cloner*>(cloner)->across(id); };
    // The copies name the same few records of the destination, found once while nothing changes.
    KvDbRecordMemoScope memo(&m_destRecords);
    for (const KvDbIdPair& pair : m_map.pairs()) {
      if (!pair.isCloned() || !pair.value().isResident() || pair.value().database() != m_dest) continue;
      // A copy that names nothing of the source (most entities: their records are found by name)
      // refiles as it is: it is left closed and unchanged.
      if (const KvDbStub* st = pair.value().stub();
          !st->writer && st->readers == 0 && !namesHandles(st->obj) && kvdbRefileKeeps(st->obj, m_dest, acrossThis, this))
        continue;
      WriteOpen w(pair.value());
      KvDbObject* obj = w.get();
      if (!obj) return w.status();
      // The kinds filed as objects alone are refiled without the stream.
      if (!kvdbRefileFields(obj, m_dest, acrossThis, this)) {
        XlateFiler out(m_dest, *this);
        if (Kv::ErrorStatus es = obj->dwgOutFields(&out)) return es;
        KvDbMemoryDwgFiler in(m_dest, out.bytes(), KvDb::kIdXlateFiler);
        if (Kv::ErrorStatus es = obj->dwgInFields(&in)) return es;
      }
      KvDbFieldList xdata = obj->xDataFields();
      bool changed = false;
      for (KvDbField& f : xdata) {
        if (f.code != 1005) continue;
        KvDbObjectId ref = m_src->getIdForHandle(KvDbHandle(f.text.c_str()));
        KvDbIdPair p(ref, KvDbObjectId(), false);
        if (ref.isNull() || !m_map.compute(p) || p.value().isNull()) continue;
        f.text = p.value().handle().text();
        changed = true;
      }
      if (changed) obj->setXDataFields(std::move(xdata));
    }
    return Kv::eOk;
  }

  // Whether the extended data of an object name objects by their handles (1005).
  static bool namesHandles(const KvDbObject* obj) {
    for (const KvDbField& f : obj->xDataFields())
      if (f.code == 1005) return true;
    return false;
  }

  // A reference of a copy as the destination sees it.
  KvDbObjectId across(KvDbObjectId id) const {
    if (!id.isValid()) return KvDbObjectId();
    const KvDbDatabase* db = id.stub()->db;
    KvDbIdPair p(id, KvDbObjectId(), false);
    // Inside one drawing a reference to what was copied names the copy, any other stays.
    if (db == m_src && m_map.compute(p)) return p.value();
    return db == m_dest ? id : KvDbObjectId();
  }

 private:
  // Files references as their counterparts in the destination.
  class XlateFiler : public KvDbMemoryDwgFiler {
   public:
    XlateFiler(KvDbDatabase* dest, const Cloner& c) : KvDbMemoryDwgFiler(dest, KvDb::kIdXlateFiler), m_c(c) {}
    Kv::ErrorStatus writeHardOwnershipId(KvDbObjectId id) override { return writeHandle(m_c.across(id).handle()); }
    Kv::ErrorStatus writeSoftOwnershipId(KvDbObjectId id) override { return writeHandle(m_c.across(id).handle()); }
    Kv::ErrorStatus writeHardPointerId(KvDbObjectId id) override { return writeHandle(m_c.across(id).handle()); }
    Kv::ErrorStatus writeSoftPointerId(KvDbObjectId id) override { return writeHandle(m_c.across(id).handle()); }

   private:
    const Cloner& m_c;
  };

  // The destination's counterpart of a source object that owns copies: mapped already, or a
  // dictionary the destination has under the same key in the counterpart of its owner, or a
  // new empty dictionary made there.
  KvDbObjectId counterpart(KvDbObjectId src, int depth) {
    KvDbIdPair p(src, KvDbObjectId(), false);
    if (m_map.compute(p) && !p.value().isNull()) return p.value();
    if (depth > kMaxDepth || !src.isResident() || src.database() != m_src || src.isErased()) return KvDbObjectId();
    const auto* dict = KvDbDictionary::cast(src.stub()->obj);
    KvDbObjectId srcParent = src.stub()->owner;
    const auto* parentDict = srcParent.isResident() ? KvDbDictionary::cast(srcParent.stub()->obj) : nullptr;
    std::string key;
    if (!dict || !parentDict || !parentDict->nameAt(src, key)) return KvDbObjectId();
    KvDbObjectId destParent = counterpart(srcParent, depth + 1);
    if (!destParent.isResident() || !KvDbDictionary::cast(destParent.stub()->obj)) return KvDbObjectId();
    WriteOpen w(destParent);
    auto* destDict = KvDbDictionary::cast(w.get());
    if (!destDict) return KvDbObjectId();
    KvDbObjectId existing;
    if (destDict->getAt(key.c_str(), existing) == Kv::eOk) {
      if (!existing.isResident() || !KvDbDictionary::cast(existing.stub()->obj)) return KvDbObjectId();
      m_map.assign(KvDbIdPair(src, existing, false, false, true));
      return existing;
    }
    auto made = std::make_unique<KvDbDictionary>();
    made->setMergeStyle(dict->mergeStyle());
    made->setTreatElementsAsHard(dict->isTreatElementsAsHard());
    KvDbObjectId id;
    if (destDict->setAt(key.c_str(), made.get(), id) != Kv::eOk) return KvDbObjectId();
    made.release()->close();
    m_made.push_back(id);
    m_map.assign(KvDbIdPair(src, id, true, false, true));
    return id;
  }

  // Whether a record of the reference's drawing stays the drawing's own when it is loaded.
  static bool sharedRecord(const char* table, const std::string& name) {
    if (kvhostNameEq(table, "APPID")) return true;
    if (kvhostNameEq(table, "LAYER")) return name == "0" || kvhostNameEq(name.c_str(), "DEFPOINTS");
    if (kvhostNameEq(table, "LTYPE")) return kvhostNameEq(name.c_str(), "CONTINUOUS");
    if (kvhostNameEq(table, "BLOCK")) return name[0] == '*';
    return false;
  }

  // A record the copies name, found in the destination or brought there. renamed (when given)
  // receives the name the copies are to give it instead, empty when they keep theirs.
  Kv::ErrorStatus addRecord(const char* table, const std::string& name, std::string* renamed = nullptr) {
    releaseBlock();
    if (renamed) renamed->clear();
    if (name.empty() || (kvhostNameEq(table, "LTYPE") && (kvhostNameEq(name.c_str(), "BYLAYER") ||
                                                        kvhostNameEq(name.c_str(), "BYBLOCK"))))
      return Kv::eOk;
    if (m_lastDone && name == m_lastName && m_lastTable == table) {
      if (renamed) *renamed = *m_lastDone;
      return Kv::eOk;
    }
    auto done = m_recordsDone.try_emplace(std::string(table) + '\n' + kvUtf8ToUpper(name));
    if (!done.second) {
      m_lastDone = &done.first->second;
      m_lastTable = table;
      m_lastName = name;
      if (renamed) *renamed = done.first->second;
      return Kv::eOk;
    }
    KvDbObjectId src = kvdbFindRecord(m_src, table, name.c_str());
    if (!src.isResident()) return Kv::eOk;  // the copy names what its own drawing lacks
    if (!m_dependentPrefix.empty() && !sharedRecord(table, name)) {
      const std::string dependentName = keepsItsName(table, src, name) ? name : m_dependentPrefix + name;
      Kv::ErrorStatus es = addDependentRecord(table, src, dependentName);
      if (es == Kv::eOk) done.first->second = dependentName;
      if (renamed) *renamed = done.first->second;
      return es;
    }
    KvDbIdPair known(src, KvDbObjectId(), false);
    if (m_map.compute(known) && !known.value().isNull()) return Kv::eOk;
    const bool block = kvhostNameEq(table, "BLOCK");
    // An anonymous block of the same name in the destination is another block: the source's is
    // copied under a new number.
    const bool anonymousElsewhere = block && isAnonymousName(name.c_str()) && m_src != m_dest;
    KvDbObjectId existing = anonymousElsewhere ? KvDbObjectId() : kvdbFindRecord(m_dest, table, name.c_str());
    if (existing.isResident()) {
      m_map.assign(KvDbIdPair(src, existing, false, false, true));
      if (m_drc != KvDb::kDrcReplace) return Kv::eOk;
      return block ? replaceBlock(src, existing) : replaceRecordData(src, existing);
    }
    WriteOpen table_(m_dest->tableIdByName(table));
    auto* destTable = KvDbSymbolTable::cast(table_.get());
    if (!destTable) return table_.status() != Kv::eOk ? table_.status() : Kv::eWrongObjectType;
    const auto* srcRec = KvDbSymbolTableRecord::cast(src.stub()->obj);
    std::unique_ptr<KvDbSymbolTableRecord> copy;
    if (block) {
      auto btr = std::make_unique<KvDbBlockTableRecord>();
      // An anonymous block takes the next number of its kind here.
      btr->setName(anonymousElsewhere ? std::string(srcRec->getName(), 2).c_str() : srcRec->getName());
      btr->setFlags(srcRec->flags());
      copy = std::move(btr);
    } else {
      copy.reset(KvDbSymbolTableRecord::cast(srcRec->cloneObject()));
      if (!copy) return Kv::eOutOfMemory;
    }
    return addCopy(destTable, std::move(copy), src, block, true);
  }

  // Whether a record of the reference's drawing is there from a reference of that drawing's own
  // (a dependent record, the block of a reference) and keeps its name in the destination: unless
  // the destination has a record of the name that is its own, which no reference may replace.
  bool keepsItsName(const char* table, KvDbObjectId src, const std::string& name) const {
    const auto* srcRec = KvDbSymbolTableRecord::cast(src.stub()->obj);
    if (!srcRec || !fromReference(srcRec)) return false;
    const KvDbObjectId existing = kvdbFindRecord(m_dest, table, name.c_str());
    const auto* existingRec = existing.isResident() ? KvDbSymbolTableRecord::cast(existing.stub()->obj) : nullptr;
    if (existingRec && !fromReference(existingRec)) return false;
    // A record dependent on a nested reference ("NESTED|NAME") follows that reference's block:
    // where the block takes the prefix of the reference around it, so do its records, which
    // would name the destination's own block otherwise.
    const auto* srcBlock = KvDbBlockTableRecord::cast(srcRec);
    const size_t bar = name.rfind('|');
    if ((srcBlock && srcBlock->isFromExternalReference()) || bar == std::string::npos || bar == 0) return true;
    const std::string nested = name.substr(0, bar);
    const KvDbObjectId nestedBlock = kvdbFindRecord(m_src, "BLOCK", nested.c_str());
    return !nestedBlock.isResident() || nestedBlock == src || keepsItsName("BLOCK", nestedBlock, nested);
  }
  static bool fromReference(const KvDbSymbolTableRecord* rec) {
    const auto* btr = KvDbBlockTableRecord::cast(rec);
    return rec->isDependent() || (btr && btr->isFromExternalReference());
  }

  // The dependent record of a source record: the destination's of that name takes the source's
  // data (a block its entities; the block of a reference the drawing has attached on its own
  // keeps its drawing's), else a copy is made under the name; either way flagged dependent and
  // resolved.
  Kv::ErrorStatus addDependentRecord(const char* table, KvDbObjectId src, const std::string& dependentName) {
    constexpr int16_t kDependentResolved = 16 | 32;
    const bool block = kvhostNameEq(table, "BLOCK");
    const auto* srcRec = KvDbSymbolTableRecord::cast(src.stub()->obj);
    KvDbObjectId existing = kvdbFindRecord(m_dest, table, dependentName.c_str());
    if (existing.isResident()) {
      if (block) {
        m_map.assign(KvDbIdPair(src, existing, false, false, true));
        if (const auto* own = KvDbBlockTableRecord::cast(existing.stub()->obj); own && own->xrefDatabase())
          return Kv::eOk;
        if (Kv::ErrorStatus es = replaceBlock(src, existing)) return es;
      } else if (Kv::ErrorStatus es = replaceRecordData(src, existing)) {
        return es;
      }
      {
        WriteOpen w(existing);
        auto* rec = KvDbSymbolTableRecord::cast(w.get());
        if (!rec) return w.status() != Kv::eOk ? w.status() : Kv::eWrongObjectType;
        if (Kv::ErrorStatus es = rec->setFlags(static_cast<int16_t>(srcRec->flags() | kDependentResolved))) return es;
      }
      // Its own names (a layer's linetype) are the reference's too.
      return block ? Kv::eOk : addRecordsNamedBy(existing);
    }
    WriteOpen table_(m_dest->tableIdByName(table));
    auto* destTable = KvDbSymbolTable::cast(table_.get());
    if (!destTable) return table_.status() != Kv::eOk ? table_.status() : Kv::eWrongObjectType;
    std::unique_ptr<KvDbSymbolTableRecord> copy;
    if (block) copy = std::make_unique<KvDbBlockTableRecord>();
    else copy.reset(KvDbSymbolTableRecord::cast(srcRec->cloneObject()));
    if (!copy) return Kv::eOutOfMemory;
    copy->setName(dependentName.c_str());
    copy->setFlags(static_cast<int16_t>(srcRec->flags() | kDependentResolved));
    return addCopy(destTable, std::move(copy), src, block, false);
  }

  // Adds the copy of the source record to the destination's table and maps the source to it;
  // the copy of a block takes the source's origin, path and entities. With noteRename a block
  // whose copy has another name (an anonymous block numbered anew) is noted, so that the
  // references copied with it name the copy.
  Kv::ErrorStatus addCopy(KvDbSymbolTable* destTable, std::unique_ptr<KvDbSymbolTableRecord> copy, KvDbObjectId src,
                          bool block, bool noteRename) {
    KvDbObjectId id;
    if (Kv::ErrorStatus es = destTable->add(id, copy.get())) return es;
    KvDbSymbolTableRecord* added = copy.release();
    m_map.assign(KvDbIdPair(src, id, true, false, true));
    if (!block) {
      added->close();
      m_made.push_back(id);
      return Kv::eOk;
    }
    auto* btr = static_cast<KvDbBlockTableRecord*>(added);
    const auto* srcBtr = KvDbBlockTableRecord::cast(src.stub()->obj);
    btr->setOrigin(srcBtr->origin());
    if (*srcBtr->pathName()) btr->setPathName(srcBtr->pathName());
    if (noteRename && !kvhostNameEq(btr->getName(), srcBtr->getName()))
      m_blockNames.emplace_back(srcBtr->getName(), btr->getName());
    btr->close();
    return cloneBlockEntities(srcBtr, id);
  }

  Kv::ErrorStatus cloneBlockEntities(const KvDbBlockTableRecord* srcBtr, KvDbObjectId destBtr) {
    std::vector<KvDbObjectId> entities = srcBtr->entityIds();
    for (const KvDbObjectId& e : entities) {
      if (!e.isResident() || e.isErased()) continue;
      if (Kv::ErrorStatus es = cloneBlockEntity(e, destBtr)) return es;
    }
    releaseBlock();
    return Kv::eOk;
  }

  // The record of the destination takes the source record's data (its name stays).
  Kv::ErrorStatus replaceRecordData(KvDbObjectId src, KvDbObjectId existing) {
    WriteOpen w(existing);
    KvDbObject* rec = w.get();
    if (!rec) return w.status();
    const KvDbObject* from = src.stub()->obj;
    std::string name = KvDbSymbolTableRecord::cast(rec)->getName();
    rec->fieldsForWrite() = from->fields();
    rec->tailFieldsForWrite() = from->tailFields();
    KvDbSymbolTableRecord::cast(rec)->setName(name.c_str());
    m_map.assign(KvDbIdPair(src, existing, true, false, true));
    return Kv::eOk;
  }

  // The block of the destination takes the source block's entities.
  Kv::ErrorStatus replaceBlock(KvDbObjectId src, KvDbObjectId existing) {
    std::vector<KvDbObjectId> old;
    {
      WriteOpen w(existing);
      auto* btr = KvDbBlockTableRecord::cast(w.get());
      if (!btr) return w.status() != Kv::eOk ? w.status() : Kv::eWrongObjectType;
      if (btr->isLayout()) return Kv::eOk;  // the layouts of a drawing are never replaced
      old = btr->entityIds();
      btr->setOrigin(static_cast<const KvDbBlockTableRecord*>(src.stub()->obj)->origin());
    }
    for (const KvDbObjectId& e : old)
      if (WriteOpen w(e); w.get() && !w.get()->isErased()) w.get()->erase(true);
    return cloneBlockEntities(static_cast<const KvDbBlockTableRecord*>(src.stub()->obj), existing);
  }
};

}  // namespace

namespace {
// A clone meets its sources about in the order the database made their ids, whose records lie
// one after another; distinct records never share a number (they are a record's size apart at
// least).
size_t keySlot(KvDbObjectId key, size_t mask) {
  return kvdbRunSlot(static_cast<uint64_t>(key.asOldId()) / sizeof(KvDbStub), mask);
}
}  // namespace

long KvDbIdMapping::find(KvDbObjectId key) const {
  if (m_slots.empty()) return -1;
  const size_t mask = m_slots.size() - 1;
  for (size_t i = keySlot(key, mask);; i = (i + 1) & mask) {
    const uint32_t at = m_slots[i];
    if (at == 0) return -1;
    if (m_pairs[at - 1].key() == key) return static_cast<long>(at - 1);
  }
}

void KvDbIdMapping::index(size_t at) {
  if ((at + 1) * 2 > m_slots.size()) {
    reindex(at + 1);
    return;
  }
  const size_t mask = m_slots.size() - 1;
  size_t i = keySlot(m_pairs[at].key(), mask);
  while (m_slots[i] != 0) i = (i + 1) & mask;
  m_slots[i] = static_cast<uint32_t>(at + 1);
}

void KvDbIdMapping::reindex(size_t room) {
  size_t size = 16;
  while (size < room * 2) size *= 2;
  m_slots.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t at = 0; at < m_pairs.size(); ++at) {
    size_t i = keySlot(m_pairs[at].key(), mask);
    while (m_slots[i] != 0) i = (i + 1) & mask;
    m_slots[i] = static_cast<uint32_t>(at + 1);
  }
}

void KvDbIdMapping::reserve(size_t n) {
  // Grown as push_back grows it: a mapping reserved again for each of many small clones stays
  // linear.
  if (n > m_pairs.capacity()) m_pairs.reserve(std::max(n, m_pairs.capacity() * 2));
  if (n * 2 > m_slots.size()) reindex(n);
}

void KvDbIdMapping::assign(const KvDbIdPair& pair) {
  long i = find(pair.key());
  if (i >= 0) {
    m_pairs[static_cast<size_t>(i)] = pair;
  } else {
    m_pairs.push_back(pair);
    index(m_pairs.size() - 1);
  }
}

bool KvDbIdMapping::compute(KvDbIdPair& pair) const {
  long i = find(pair.key());
  if (i < 0) return false;
  pair = m_pairs[static_cast<size_t>(i)];
  return true;
}

bool KvDbIdMapping::change(const KvDbIdPair& pair) {
  long i = find(pair.key());
  if (i < 0) return false;
  m_pairs[static_cast<size_t>(i)] = pair;
  return true;
}

bool KvDbIdMapping::del(KvDbObjectId key) {
  long i = find(key);
  if (i < 0) return false;
  m_pairs.erase(m_pairs.begin() + i);
  reindex(m_pairs.size());
  return true;
}

bool KvDbIdMappingIter::getMap(KvDbIdPair& pair) const {
  if (done()) return false;
  pair = m_map.pairs()[m_pos];
  return true;
}

void kvdbEndWblock(KvDbDatabase* to, bool written) {
  if (written) tell([&](KvDbDeepCloneNotifier& n) { n.endWblock(to); });
  else tell([&](KvDbDeepCloneNotifier& n) { n.abortWblock(to); });
}

KvDbDeepCloneNotifier* kvdbSetDeepCloneNotifier(KvDbDeepCloneNotifier* notifier) {
  KvDbDeepCloneNotifier* old = g_notifier;
  g_notifier = notifier;
  return old;
}

Kv::ErrorStatus KvDbDatabase::deepCloneObjects(const KvDbObjectIdArray& ids, KvDbObjectId owner, KvDbIdMapping& idMap,
                                               KvDb::DuplicateRecordCloning drc) {
  // A module's clone of objects, unless its caller named the operation (EXPLODE, BLOCK).
  KvDb::DeepCloneType context = idMap.deepCloneContext();
  if (context == KvDb::kDcCopy && !idMap.isCloning()) context = KvDb::kDcObjects;
  return deepCloneObjects(ids, owner, idMap, context, drc);
}

Kv::ErrorStatus KvDbDatabase::deepCloneObjects(const KvDbObjectIdArray& ids, KvDbObjectId owner, KvDbIdMapping& idMap,
                                               KvDb::DeepCloneType context, KvDb::DuplicateRecordCloning drc) {
  try {
    if (!owner.isResident() || owner.database() != this || owner.isErased()) return Kv::eInvalidInput;
    if (idMap.destDb() && idMap.destDb() != this) return Kv::eWrongDatabase;
    for (const KvDbObjectId& id : ids) {
      if (id.isNull()) return Kv::eNullObjectId;
      if (!id.isResident() || id.database() != this) return Kv::eWrongDatabase;
    }
    // A clone started while another runs with the same mapping (a reactor completing it at the
    // translation) is nested: its copies join the mapping, and the running clone translates
    // them with its own. It keeps the running clone's context and database pair.
    const bool nested = idMap.isCloning();
    if (!nested) {
      idMap.setDestDb(this);
      idMap.setOrigDb(this);
      idMap.setDeepCloneContext(context);
      idMap.setDuplicateRecordCloning(drc);
    }
    tell([&](KvDbDeepCloneNotifier& n) { n.beginDeepClone(this, idMap); });
    bool override = lockedLayerOverride();
    setLockedLayerOverride(true);
    idMap.reserve(idMap.pairs().size() + ids.size());
    Cloner cloner(this, idMap);
    Kv::ErrorStatus es = Kv::eOk;
    for (const KvDbObjectId& id : ids) {
      KvDbObjectId copy;
      es = cloner.cloneTree(id, owner, true, nullptr, copy);
      if (es != Kv::eOk) break;
    }
    cloner.releaseBlock();
    // A copy of group members is grouped as its sources are.
    if (es == Kv::eOk && !nested && context == KvDb::kDcCopy) es = cloner.copyGroups();
    if (es == Kv::eOk && !nested) {
      int status = Kv::eOk;
      idMap.setCloning(true);
      tell([&](KvDbDeepCloneNotifier& n) { n.beginDeepCloneXlation(idMap, &status); });
      idMap.setCloning(false);
      es = status != Kv::eOk ? static_cast<Kv::ErrorStatus>(status) : cloner.translate();
    }
    if (es != Kv::eOk) cloner.eraseCopies();
    setLockedLayerOverride(override);
    if (es != Kv::eOk) {
      tell([&](KvDbDeepCloneNotifier& n) { n.abortDeepClone(idMap); });
      return es;
    }
    tell([&](KvDbDeepCloneNotifier& n) { n.endDeepClone(idMap); });
    return Kv::eOk;
  } catch (...) {
    idMap.setCloning(false);
    return Kv::eOutOfMemory;
  }
}

namespace {

// The new drawing's insertion base point ($INSBASE).
void setInsertionBase(KvDbDatabase* db, const KvGePoint3d& base) {
  resbuf rb{};
  rb.restype = 10;
  rb.resval.point[0] = base.x;
  rb.resval.point[1] = base.y;
  rb.resval.point[2] = base.z;
  db->setHeaderVar("$INSBASE", &rb);
}

// The copies of a write-block clone, made and translated, with the notifications around them.
// nested: the mapping belongs to a clone under way (a reactor adds to it), which translates.
Kv::ErrorStatus runWblockClone(KvDbDatabase* from, KvDbDatabase* to, const KvDbObjectIdArray& ids, KvDbObjectId owner,
                               KvDbIdMapping& idMap, KvDb::DuplicateRecordCloning drc, bool primary,
                               const std::function<void(KvDbIdMapping&)>& beforeXlation) {
  // A pair for each object given at least, most of them copies, each with its new handle.
  idMap.reserve(idMap.pairs().size() + ids.size());
  to->reserveObjects(ids.size());
  Cloner cloner(from, to, idMap, drc);
  cloner.mapRoots();
  // An external reference's drawing loaded into its block: what it names becomes dependent on it.
  if (idMap.deepCloneContext() == KvDb::kDcXrefInsert)
    if (const auto* btr = owner.isResident() ? KvDbBlockTableRecord::cast(owner.stub()->obj) : nullptr;
        btr && !btr->isLayout())
      cloner.setDependentOn(btr->getName());
  bool fromOverride = from->lockedLayerOverride(), toOverride = to->lockedLayerOverride();
  from->setLockedLayerOverride(true);
  to->setLockedLayerOverride(true);
  Kv::ErrorStatus es = Kv::eOk;
  for (const KvDbObjectId& id : ids) {
    KvDbObjectId copy;
    if (cloner.isPlainRecord(id)) es = cloner.cloneRecord(id);
    else es = primary ? cloner.cloneTree(id, owner, true, nullptr, copy) : cloner.cloneFollowingOwner(id, owner);
    if (es != Kv::eOk) break;
  }
  cloner.releaseBlock();
  if (es == Kv::eOk) es = cloner.addNamedRecords();
  if (es == Kv::eOk && beforeXlation) {
    beforeXlation(idMap);
    es = cloner.addNamedRecords();
  }
  if (es == Kv::eOk && !idMap.isCloning()) {
    int status = Kv::eOk;
    // What reactors clone into the mapping now joins this clone and its translation.
    idMap.setCloning(true);
    tell([&](KvDbDeepCloneNotifier& n) { n.beginDeepCloneXlation(idMap, &status); });
    idMap.setCloning(false);
    es = status != Kv::eOk ? static_cast<Kv::ErrorStatus>(status) : cloner.translateAcross();
  }
  if (es != Kv::eOk) cloner.eraseCopies();
  from->setLockedLayerOverride(fromOverride);
  to->setLockedLayerOverride(toOverride);
  return es;
}

}  // namespace

Kv::ErrorStatus KvDbDatabase::wblockCloneObjects(const KvDbObjectIdArray& ids, KvDbObjectId owner, KvDbIdMapping& idMap,
                                                 KvDb::DuplicateRecordCloning drc, bool primary) {
  return wblockCloneObjects(ids, owner, idMap, KvDb::kDcWblkObjects, drc, primary);
}

Kv::ErrorStatus KvDbDatabase::wblockCloneObjects(const KvDbObjectIdArray& ids, KvDbObjectId owner, KvDbIdMapping& idMap,
                                                 KvDb::DeepCloneType context, KvDb::DuplicateRecordCloning drc,
                                                 bool primary) {
  try {
    KvDbDatabase* to = owner.database();
    if (!to || !owner.isResident() || owner.isErased()) return Kv::eInvalidInput;
    if (idMap.destDb() && idMap.destDb() != to) return Kv::eWrongDatabase;
    if (idMap.origDb() && idMap.origDb() != this) return Kv::eWrongDatabase;
    for (const KvDbObjectId& id : ids) {
      if (id.isNull()) return Kv::eNullObjectId;
      if (!id.isResident() || id.database() != this) return Kv::eWrongDatabase;
    }
    // Inside a clone under way (a reactor adds to it), the copies join it: that clone
    // translates them and tells the editor.
    if (idMap.isCloning()) return runWblockClone(this, to, ids, owner, idMap, drc, primary, nullptr);
    idMap.setDestDb(to);
    idMap.setOrigDb(this);
    idMap.setDeepCloneContext(context);
    idMap.setDuplicateRecordCloning(drc);
    tell([&](KvDbDeepCloneNotifier& n) { n.beginWblockObjects(this, idMap); });
    tell([&](KvDbDeepCloneNotifier& n) { n.beginDeepClone(to, idMap); });
    Kv::ErrorStatus es = runWblockClone(this, to, ids, owner, idMap, drc, primary, nullptr);
    if (es != Kv::eOk) {
      tell([&](KvDbDeepCloneNotifier& n) { n.abortDeepClone(idMap); });
      return es;
    }
    tell([&](KvDbDeepCloneNotifier& n) { n.endDeepClone(idMap); });
    return Kv::eOk;
  } catch (...) {
    return Kv::eOutOfMemory;
  }
}

namespace {

// What a write-out writes, and so which of the editor's beginWblock forms it sends.
enum class WblockForm { kInsertionPoint, kBlock, kObjects };

// Writes the entities into a new drawing's model space; the base point becomes its insertion
// base. Records given (symbol records, blocks) go into their tables of the new drawing.
Kv::ErrorStatus writeOut(KvDbDatabase* from, KvDbDatabase*& out, const KvDbObjectIdArray& ids, const KvGePoint3d& basePoint,
                         KvDb::DuplicateRecordCloning drc, WblockForm form, KvDbObjectId block) {
  out = nullptr;
  std::unique_ptr<KvDbDatabase> to;
  try {
    to = std::make_unique<KvDbDatabase>(true);
    KvDbDatabase* dest = to.get();
    setInsertionBase(dest, basePoint);
    KvDbIdMapping idMap;
    idMap.setDestDb(dest);
    idMap.setOrigDb(from);
    idMap.setDeepCloneContext(KvDb::kDcWblock);
    idMap.setDuplicateRecordCloning(drc);
    // The source's model space stands for the new drawing's, where the entities go.
    idMap.assign(KvDbIdPair(from->modelSpaceId(), dest->modelSpaceId(), false, false, true));
    tell([&](KvDbDeepCloneNotifier& n) { n.wblockNotice(from); });
    const KvGePoint3d* insertion = &basePoint;
    if (form == WblockForm::kInsertionPoint) tell([&](KvDbDeepCloneNotifier& n) { n.beginWblock(dest, from, insertion); });
    else if (form == WblockForm::kBlock) tell([&](KvDbDeepCloneNotifier& n) { n.beginWblock(dest, from, block); });
    else tell([&](KvDbDeepCloneNotifier& n) { n.beginWblock(dest, from); });
    tell([&](KvDbDeepCloneNotifier& n) { n.beginDeepClone(dest, idMap); });
    // The entities go to the new drawing's model space; what the editor's reactors add when
    // told of the other objects joins the same translation.
    Kv::ErrorStatus es = runWblockClone(
        from, dest, ids, dest->modelSpaceId(), idMap, drc, true, [&](KvDbIdMapping& map) {
          map.setCloning(true);
          tell([&](KvDbDeepCloneNotifier& n) { n.otherWblock(dest, map, from); });
          map.setCloning(false);
        });
    if (es != Kv::eOk) {
      tell([&](KvDbDeepCloneNotifier& n) { n.abortDeepClone(idMap); });
      tell([&](KvDbDeepCloneNotifier& n) { n.abortWblock(dest); });
      return es;
    }
    tell([&](KvDbDeepCloneNotifier& n) { n.endDeepClone(idMap); });
    out = to.release();
    return Kv::eOk;
  } catch (...) {
    return Kv::eOutOfMemory;
  }
}

Kv::ErrorStatus checkEntities(KvDbDatabase* db, const KvDbObjectIdArray& ids) {
  for (const KvDbObjectId& id : ids) {
    if (id.isNull()) return Kv::eNullObjectId;
    if (!id.isResident() || id.database() != db) return Kv::eWrongDatabase;
    if (!KvDbEntity::cast(id.stub()->obj)) return Kv::eWrongObjectType;
  }
  return Kv::eOk;
}

// The entities of a block that are not erased.
KvDbObjectIdArray liveEntities(KvDbObjectId block) {
  KvDbObjectIdArray ids;
  const auto* btr = block.isResident() ? KvDbBlockTableRecord::cast(block.stub()->obj) : nullptr;
  if (btr)
    for (const KvDbObjectId& e : btr->entityIds())
      if (e.isResident() && !e.isErased()) ids.append(e);
  return ids;
}

}  // namespace

Kv::ErrorStatus KvDbDatabase::wblock(KvDbDatabase*& out, const KvDbObjectIdArray& ids, const KvGePoint3d& basePoint,
                                     KvDb::DuplicateRecordCloning drc) {
  out = nullptr;
  if (Kv::ErrorStatus es = checkEntities(this, ids)) return es;
  Kv::ErrorStatus es = writeOut(this, out, ids, basePoint, drc, WblockForm::kInsertionPoint, KvDbObjectId());
  if (es == Kv::eOk) tell([&](KvDbDeepCloneNotifier& n) { n.endWblock(out); });
  return es;
}

Kv::ErrorStatus KvDbDatabase::wblockObjects(KvDbDatabase*& out, const KvDbObjectIdArray& ids,
                                            const KvGePoint3d& basePoint) {
  out = nullptr;
  if (Kv::ErrorStatus es = checkEntities(this, ids)) return es;
  return writeOut(this, out, ids, basePoint, KvDb::kDrcIgnore, WblockForm::kObjects, KvDbObjectId());
}

Kv::ErrorStatus KvDbDatabase::wblockBlock(KvDbDatabase*& out, KvDbObjectId blockId) {
  out = nullptr;
  const auto* btr = blockId.isResident() && blockId.database() == this && !blockId.isErased()
                        ? KvDbBlockTableRecord::cast(blockId.stub()->obj)
                        : nullptr;
  if (!btr || btr->isLayout()) return Kv::eInvalidInput;
  return writeOut(this, out, liveEntities(blockId), btr->origin(), KvDb::kDrcIgnore, WblockForm::kBlock, blockId);
}

Kv::ErrorStatus KvDbDatabase::wblockWhole(KvDbDatabase*& out) {
  out = nullptr;
  const resbuf* insbase = headerVar("$INSBASE");
  KvGePoint3d base = insbase && (insbase->restype == 10 || insbase->restype == 5009)
                         ? KvGePoint3d(insbase->resval.point[0], insbase->resval.point[1], insbase->resval.point[2])
                         : KvGePoint3d::kOrigin;
  // The model space's entities, then every named record: the drawing keeps its layers,
  // styles and blocks also where nothing names them (anonymous blocks come with what shows
  // them, the viewports are the new drawing's own).
  KvDbObjectIdArray ids = liveEntities(modelSpaceId());
  for (const KvDbObjectId& table : tableIds()) {
    const auto* t = table.isResident() ? KvDbSymbolTable::cast(table.stub()->obj) : nullptr;
    if (!t || kvhostNameEq(t->tableName(), "VPORT")) continue;
    for (const KvDbObjectId& rec : t->recordIds()) {
      if (!rec.isResident() || rec.isErased()) continue;
      const auto* btr = KvDbBlockTableRecord::cast(rec.stub()->obj);
      if (btr && (btr->isLayout() || btr->getName()[0] == '*')) continue;
      ids.append(rec);
    }
  }
  return writeOut(this, out, ids, base, KvDb::kDrcIgnore, WblockForm::kInsertionPoint, KvDbObjectId());
}

Kv::ErrorStatus KvDbDatabase::insertDrawing(KvDbDatabase* from, KvDbObjectId owner, const char* blockName,
                                            const KvGeMatrix3d& xform, KvDbIdMapping& idMap) {
  try {
    if (!from || from == this || !owner.isResident() || owner.database() != this || owner.isErased())
      return Kv::eInvalidInput;
    if (!KvDbBlockTableRecord::cast(owner.stub()->obj)) return Kv::eWrongObjectType;
    KvDbObjectIdArray ids = liveEntities(from->modelSpaceId());
    idMap.setDestDb(this);
    idMap.setOrigDb(from);
    idMap.setDeepCloneContext(KvDb::kDcInsert);
    idMap.setDuplicateRecordCloning(KvDb::kDrcIgnore);
    if (blockName) tell([&](KvDbDeepCloneNotifier& n) { n.beginInsert(this, blockName, from); });
    else tell([&](KvDbDeepCloneNotifier& n) { n.beginInsert(this, xform, from); });
    tell([&](KvDbDeepCloneNotifier& n) { n.beginDeepClone(this, idMap); });
    Kv::ErrorStatus es = runWblockClone(from, this, ids, owner, idMap, KvDb::kDrcIgnore, true, [&](KvDbIdMapping& map) {
      map.setCloning(true);
      tell([&](KvDbDeepCloneNotifier& n) { n.otherInsert(this, map, from); });
      map.setCloning(false);
    });
    if (es != Kv::eOk) {
      tell([&](KvDbDeepCloneNotifier& n) { n.abortDeepClone(idMap); });
      tell([&](KvDbDeepCloneNotifier& n) { n.abortInsert(this); });
      return es;
    }
    if (!blockName) {
      bool override = lockedLayerOverride();
      setLockedLayerOverride(true);
      for (const KvDbIdPair& pair : idMap.pairs()) {
        if (!pair.isPrimary() || !pair.isCloned()) continue;
        WriteOpen w(pair.value());
        if (auto* e = KvDbEntity::cast(w.get()); e && e->transformBy(xform) != Kv::eOk) e->erase();
      }
      setLockedLayerOverride(override);
    }
    tell([&](KvDbDeepCloneNotifier& n) { n.endDeepClone(idMap); });
    tell([&](KvDbDeepCloneNotifier& n) { n.endInsert(this); });
    return Kv::eOk;
  } catch (...) {
    idMap.setCloning(false);
    return Kv::eOutOfMemory;
  }
}
