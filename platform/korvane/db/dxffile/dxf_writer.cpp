// Writing a database as an ASCII DXF drawing file (see dxf_file.h).
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <strings.h>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/dxffile/dxf_filer.h"
#include "korvane/db/dxffile/dxf_kept_data.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_schema.h"

const char* const kKvDxfWriteVersion = "AC1015";

namespace {

// Header variables the writer sets itself.
bool writerOwnsVariable(const std::string& name) {
  return strcasecmp(name.c_str(), "$ACADVER") == 0 || strcasecmp(name.c_str(), "$ACADMAINTVER") == 0 ||
         strcasecmp(name.c_str(), "$DWGCODEPAGE") == 0 || strcasecmp(name.c_str(), "$HANDSEED") == 0;
}

// Header variables whose points have no Z in the file.
bool isTwoDimensionalVariable(const std::string& name) {
  static const char* const kNames[] = {"$LIMMIN", "$LIMMAX", "$PLIMMIN", "$PLIMMAX"};
  for (const char* n : kNames)
    if (strcasecmp(name.c_str(), n) == 0) return true;
  return false;
}

// The object of an id the database itself handed out (its tables, blocks and object list),
// when it is there and not erased. Such ids are live while the database is, so the stub is
// read directly rather than looked up again for every object written.
KvDbObject* residentObject(KvDbObjectId id) {
  const KvDbStub* s = id.stub();
  return s && s->obj && !s->erased ? s->obj : nullptr;
}

class DxfWriter {
 public:
  // version: the drawing-format version the objects hear (decomposeForSave; 0: none, the
  // objects are written as they are); below the host's own, the database is a copy the writer
  // may change. With a file, the text goes there as it is made (see flush), else to write's out.
  explicit DxfWriter(KvDbDatabase* db, int version = KvDb::kDHL_CURRENT, KvDxfAtomicFile* file = nullptr,
                     std::string path = {})
      : m_db(db), m_w(true), m_filer(db, m_w, KvDb::kDHL_1015), m_kept(kvDxfKeptData(db, false)), m_version(version),
        m_file(file), m_path(std::move(path)) {}

  bool write(std::string& out, std::string& error) {
    m_w.buffer().reserve(kFlushSize + (kFlushSize >> 2));
    if (m_version > 0) decomposeAll();
    bool ok = header() && classes() && tables() && blocks() && entities() && objects() && keptSections();
    if (!ok) {
      error = m_error.empty() ? "cannot write the drawing" : m_error;
      return false;
    }
    m_w.text(0, "EOF");
    if (!m_file) {
      out = std::move(m_w.buffer());
      return true;
    }
    flush(true);
    if (m_fileFailed && !m_fileError.empty()) {
      error = m_fileError;
      return false;
    }
    return m_file->commit(error);
  }

 private:
  static constexpr size_t kFlushSize = 256 << 10;
  KvDbDatabase* m_db;
  KvDxfGroupWriter m_w;
  KvDxfOutFiler m_filer;
  const KvDxfKeptData* m_kept;
  int m_version;
  // What objects hand to stand in for them in the file.
  std::unordered_map<const KvDbObject*, std::unique_ptr<KvDbObject>> m_replacements;
  std::string m_error;
  KvDxfAtomicFile* m_file;
  std::string m_path;
  bool m_opened = false, m_fileFailed = false;
  std::string m_fileError;  // the file could not be made

  // What the writer asks of each object's class, answered once a class (a cast walks the
  // class tree; a drawing's objects are of a few dozen classes).
  struct ClassFacts {
    const KvRxClass* key = nullptr;
    bool kept = false;           // kept as its groups (KvDbKeptKind)
    bool entity = false;
    bool tableOrRecord = false;  // a symbol table or one of its records
  };
  ClassFacts m_facts[64];
  const ClassFacts& factsOf(const KvDbObject* obj) {
    const KvRxClass* c = obj->isA();
    ClassFacts& f = kvDxfSlotOf(m_facts, c);
    if (f.key != c)
      f = {c, KvDbKeptKind::of(obj) != nullptr, KvDbEntity::cast(obj) != nullptr,
           KvDbSymbolTable::cast(obj) != nullptr || KvDbSymbolTableRecord::cast(obj) != nullptr};
    return f;
  }

  // Writing a file, the text made so far goes to it once there is enough of it (always at the
  // end), so that the drawing's text is never whole in memory. The file is made at the first
  // flush; a failure of the file is told once the drawing was written, so that an object that
  // cannot be saved is what a failing save reports first, as when the text is written whole.
  void flush(bool all = false) {
    if (!m_file || (!all && m_w.size() < kFlushSize)) return;
    if (!m_opened) {
      m_opened = true;
      m_fileFailed = !m_file->open(m_path, m_fileError);
    }
    if (!m_fileFailed && !m_file->write(m_w.buffer())) m_fileFailed = true;
    m_w.buffer().clear();
  }

  // Every object hears the version before anything is written, so that what one erases is
  // left out everywhere (dictionaries drop their entry). Objects are opened for write only in a
  // copy written for an older version: the drawing itself must not change for its own format.
  void decomposeAll() {
    const bool copy = m_version < KvDb::kDHL_CURRENT;
    bool override = m_db->lockedLayerOverride();
    if (copy) m_db->setLockedLayerOverride(true);
    m_db->forEachObjectId([&](KvDbObjectId id) {
      KvDbObject* obj = residentObject(id);
      if (!obj) return;
      if (copy && kvdbOpenKvDbObject(obj, id, KvDb::kForWrite) != Kv::eOk) return;
      KvDbObject* replacement = nullptr;
      KvDbObjectId replaceId;
      bool exchangeXData = false;
      if (obj->decomposeForSave(m_version, replacement, replaceId, exchangeXData) == Kv::eOk && replacement &&
          replacement != obj && replacement->objectId().isNull()) {
        replacement->setOwnerId(obj->ownerId());
        m_replacements[obj].reset(replacement);
      }
      if (copy) obj->close();
    });
    if (copy) m_db->setLockedLayerOverride(override);
  }

  void beginSection(const char* name) {
    m_w.text(0, "SECTION");
    m_w.text(2, name);
  }
  void endSection() {
    m_w.text(0, "ENDSEC");
    flush();
  }

  bool failObject(const KvDbObject* obj, const std::string& what) {
    m_error = std::string(obj->dxfName()) + " (handle " + obj->objectHandle().text() + "): " + what;
    return false;
  }

  bool header() {
    beginSection("HEADER");
    m_w.text(9, "$ACADVER");
    m_w.text(1, kKvDxfWriteVersion);
    m_w.text(9, "$ACADMAINTVER");
    m_w.integer(70, 6);
    m_w.text(9, "$DWGCODEPAGE");
    m_w.text(3, "ANSI_1252");
    for (const std::string& name : m_db->headerVarNames()) {
      if (writerOwnsVariable(name)) continue;
      m_w.text(9, name);
      m_filer.beginHeaderVariable(isTwoDimensionalVariable(name));
      for (const resbuf* rb = m_db->headerVar(name.c_str()); rb; rb = rb->next) {
        if (m_filer.writeItem(rb) != Kv::eOk) {
          m_error = "header variable " + name + ": " + m_filer.errorMessage();
          return false;
        }
      }
    }
    m_w.text(9, "$HANDSEED");
    m_w.handle(5, m_db->handseed().value());
    endSection();
    return true;
  }

  bool classes() {
    beginSection("CLASSES");
    std::set<std::string> written;
    auto entry = [&](const std::string& dxfName, const std::string& cls, const std::string& app, int32_t flags,
                     int wasProxy, int isEntity) {
      if (!written.insert(dxfName).second) return;
      m_w.text(0, "CLASS");
      m_w.text(1, kvDxfTypeToFile(dxfName));
      m_w.text(2, cls);
      m_w.text(3, app);
      m_w.integer(90, flags);
      m_w.integer(280, wasProxy);
      m_w.integer(281, isEntity);
    };
    // Module classes of the objects written (their current registration), then what the
    // file that was read listed.
    m_db->forEachObjectId([&](KvDbObjectId id) {
      KvDbObject* obj = residentObject(id);
      if (!obj || obj->isA()->isHostClass()) return;
      const KvRxClass* c = obj->isA();
      entry(obj->dxfName(), c->name(), c->appName(), c->proxyFlags(), 0,
            c->isDerivedFrom(KvDbEntity::desc()) ? 1 : 0);
    });
    if (m_kept)
      for (const KvDxfKeptData::ClassEntry& c : m_kept->classes)
        entry(c.dxfName, c.className, c.appName, c.proxyFlags, c.wasProxy, c.isEntity);
    endSection();
    return true;
  }

  // One object: its 0 and handle groups, its fields, a module class's stream, its extended data.
  bool writeObject(KvDbObject* obj) {
    auto it = m_replacements.find(obj);
    if (it != m_replacements.end()) return writeFields(it->second.get(), obj->objectHandle(), obj);
    return writeFields(obj, obj->objectHandle(), obj);
  }

  bool writeFields(KvDbObject* obj, KvDbHandle handle, const KvDbObject* xdataFrom) {
    const std::string_view type = obj->dxfName();
    m_filer.resetFilerStatus();
    m_filer.beginObject(type);
    const KvDbFileSpelling* spelling = m_filer.spelling();
    m_w.text(0, spelling && spelling->fileName ? std::string_view(spelling->fileName) : type);
    m_w.handle(spelling ? spelling->handleCode : 5, handle.value());
    std::vector<unsigned char> stream;
    Kv::ErrorStatus es;
    if (obj->isA()->isHostClass()) {
      es = obj->dxfOutFields(&m_filer);
      if (factsOf(obj).kept)
        if (const KvDbKeptKind* kept = KvDbKeptKind::of(obj)) stream = kept->keptStream();
    } else {
      // A module class: the object level here, its own DXF groups when it files any, and its
      // binary stream, which carries everything it keeps.
      es = obj->KvDbObject::dxfOutFields(&m_filer);
      if (es == Kv::eOk) {
        KvDxfGroupWriter own(true);
        KvDxfOutFiler ownFiler(m_db, own, KvDb::kDHL_1015);
        ownFiler.beginObject(type);
        ownFiler.setDropObjectLevel(true);
        if (obj->dxfOutFields(&ownFiler) == Kv::eOk && ownFiler.filerStatus() == Kv::eOk)
          m_w.buffer().append(own.buffer());
        KvDbMemoryDwgFiler dwg(m_db);
        Kv::ErrorStatus ds = obj->dwgOutFields(&dwg);
        if (ds == Kv::eOk) ds = dwg.filerStatus();
        if (ds != Kv::eOk) return failObject(obj, "its data cannot be saved (status " + std::to_string(ds) + ")");
        stream = dwg.bytes();
      }
    }
    if (es == Kv::eOk) es = m_filer.filerStatus();
    if (es != Kv::eOk) {
      return failObject(obj, *m_filer.errorMessage() ? m_filer.errorMessage()
                                                     : "its data cannot be saved (status " + std::to_string(es) + ")");
    }
    if (!stream.empty()) {
      m_w.text(100, kKvDxfStreamMarker);
      m_w.binary(310, std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));
    }
    for (const KvDbField& f : xdataFrom->xDataFields())
      if (m_filer.writeField(f) != Kv::eOk) return failObject(obj, m_filer.errorMessage());
    flush();
    return true;
  }

  bool tables() {
    beginSection("TABLES");
    for (KvDbObjectId tid : m_db->tableIds()) {
      KvDbSymbolTable* table = KvDbSymbolTable::cast(residentObject(tid));
      if (!table) continue;
      m_filer.resetFilerStatus();
      m_filer.beginObject("TABLE");
      m_w.text(0, "TABLE");
      m_w.text(2, table->tableName());
      m_w.handle(5, table->objectHandle().value());
      if (table->dxfOutFields(&m_filer) != Kv::eOk || m_filer.filerStatus() != Kv::eOk)
        return failObject(table, m_filer.errorMessage());
      for (const KvDbField& f : table->xDataFields()) m_filer.writeField(f);
      for (KvDbObjectId rid : table->recordIds()) {
        KvDbObject* rec = residentObject(rid);
        if (rec && !writeObject(rec)) return false;
      }
      m_w.text(0, "ENDTAB");
    }
    endSection();
    return true;
  }

  // Entities of a block (with their sub-entities).
  bool writeEntities(const KvDbBlockTableRecord* btr) {
    for (KvDbObjectId id : btr->entityIds()) {
      KvDbObject* obj = residentObject(id);
      if (!obj || !factsOf(obj).entity) continue;
      auto* ent = static_cast<KvDbEntity*>(obj);
      if (!writeObject(ent)) return false;
      for (KvDbObjectId sub : ent->subEntityIds()) {
        KvDbObject* s = residentObject(sub);
        if (s && !writeObject(s)) return false;
      }
      if (KvDbObject* end = residentObject(ent->seqEndId()))
        if (!writeObject(end)) return false;
    }
    return true;
  }

  static bool isActiveSpace(const KvDbBlockTableRecord* btr) {
    return strcasecmp(btr->getName(), KVDB_MODEL_SPACE) == 0 || strcasecmp(btr->getName(), KVDB_PAPER_SPACE) == 0;
  }

  std::vector<KvDbBlockTableRecord*> blockRecords() {
    std::vector<KvDbBlockTableRecord*> v;
    KvDbSymbolTable* bt = KvDbSymbolTable::cast(residentObject(m_db->blockTableId()));
    if (!bt) return v;
    for (KvDbObjectId id : bt->recordIds())
      if (auto* r = KvDbBlockTableRecord::cast(residentObject(id))) v.push_back(r);
    return v;
  }

  bool blocks() {
    beginSection("BLOCKS");
    for (KvDbBlockTableRecord* btr : blockRecords()) {
      KvDbObject* begin = residentObject(btr->blockBeginId());
      KvDbObject* end = residentObject(btr->blockEndId());
      if (!begin || !end) {
        m_error = std::string("block ") + btr->getName() + " has no BLOCK or ENDBLK entity";
        return false;
      }
      if (!writeObject(begin)) return false;
      if (!isActiveSpace(btr) && !writeEntities(btr)) return false;
      if (!writeObject(end)) return false;
    }
    endSection();
    return true;
  }

  bool entities() {
    beginSection("ENTITIES");
    std::vector<KvDbBlockTableRecord*> spaces;
    for (KvDbBlockTableRecord* btr : blockRecords())
      if (isActiveSpace(btr)) spaces.push_back(btr);
    // Model space first, then paper space.
    for (int pass = 0; pass < 2; ++pass)
      for (KvDbBlockTableRecord* btr : spaces)
        if (btr->isModelSpace() == (pass == 0) && !writeEntities(btr)) return false;
    endSection();
    return true;
  }

  bool objects() {
    beginSection("OBJECTS");
    KvDbObject* nod = residentObject(m_db->namedObjectsDictionaryId());
    if (!nod) {
      m_error = "the drawing has no named-object dictionary";
      return false;
    }
    if (!writeObject(nod)) return false;
    // In handle order, which does not depend on the order in which a reader met references.
    std::vector<std::pair<uint64_t, KvDbObjectId>> objs;
    m_db->forEachObjectId([&](KvDbObjectId id) {
      KvDbObject* obj = residentObject(id);
      if (!obj || obj == nod) return;
      if (const ClassFacts& f = factsOf(obj); !f.entity && !f.tableOrRecord)
        objs.emplace_back(id.stub()->handle.value(), id);
    });
    std::sort(objs.begin(), objs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    OwnerChains chains;
    for (const auto& [handle, id] : objs) {
      // Saving an object before may have erased this one (an object standing in for another).
      KvDbObject* obj = residentObject(id);
      if (!obj) continue;
      // It goes with an erased owner, or with the erased owner of an owner (the records of an
      // erased entity's extension dictionary).
      if (chains.goesWithOwner(obj->ownerId())) continue;
      if (!writeObject(obj)) return false;
    }
    endSection();
    return true;
  }

  // Whether an owner chain holds an erased object, each owner's answer kept: the objects of a
  // chain as deep as the drawing walk it once together, not once each. A chain that comes back
  // to itself (a damaged drawing) holds no erased object unless one is met on the way.
  class OwnerChains {
   public:
    bool goesWithOwner(KvDbObjectId owner) {
      std::vector<const KvDbStub*> path;
      bool erased = false;
      for (;;) {
        if (owner.isNull() || !owner.isValid()) break;
        const KvDbStub* st = owner.stub();
        auto known = m_erasedAbove.find(st);
        if (known != m_erasedAbove.end()) {
          erased = known->second;
          break;
        }
        if (owner.isErased()) {
          erased = true;
          break;
        }
        if (!m_onPath.insert(st).second) break;  // round again: no erased owner on it
        path.push_back(st);
        owner = st->owner;
      }
      for (const KvDbStub* st : path) {
        m_erasedAbove[st] = erased;
        m_onPath.erase(st);
      }
      return erased;
    }

   private:
    std::unordered_map<const KvDbStub*, bool> m_erasedAbove;  // the chain from it holds an erased one
    std::unordered_set<const KvDbStub*> m_onPath;
  };

  bool keptSections() {
    if (!m_kept) return true;
    for (const KvDxfKeptData::Section& s : m_kept->sections) {
      beginSection(s.name.c_str());
      for (const auto& [code, value] : s.groups) {
        if (kvDxfValueType(code) == KvDxfValueType::Text) m_w.text(code, value);
        else m_w.raw(code, value);
      }
      endSection();
    }
    return true;
  }
};

}  // namespace

// Writes with a writer made by make(); exceptions become the error.
template <class Make>
static bool writeWith(KvDbDatabase* db, std::string& text, std::string& error, Make make) {
  if (!db) {
    error = "no drawing to write";
    return false;
  }
  try {
    DxfWriter w = make();
    return w.write(text, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory writing the drawing";
  } catch (const std::exception& e) {
    error = std::string("cannot write the drawing: ") + e.what();
  }
  return false;
}

bool kvdxfWriteText(KvDbDatabase* db, std::string& text, std::string& error) {
  return writeWith(db, text, error, [&] { return DxfWriter(db); });
}

// A file written as the text is made (the text is never whole in memory).
static bool writeFile(KvDbDatabase* db, int version, const std::string& path, std::string& error) {
  KvDxfAtomicFile file;
  std::string unused;
  return writeWith(db, unused, error, [&] { return DxfWriter(db, version, &file, path); });
}

bool kvdxfWriteFile(KvDbDatabase* db, const std::string& path, std::string& error) {
  return writeFile(db, KvDb::kDHL_CURRENT, path, error);
}

bool kvdxfWriteFileForVersion(KvDbDatabase* db, const std::string& path, int dwgVersion, std::string& error) {
  if (dwgVersion >= KvDb::kDHL_CURRENT) return kvdxfWriteFile(db, path, error);
  // The copy is read from the drawing as it stands; its objects then hear the older version.
  std::string text;
  if (!writeWith(db, text, error, [&] { return DxfWriter(db, 0); })) return false;
  std::unique_ptr<KvDbDatabase> copy = kvdxfReadText(std::move(text), error);
  if (!copy) {
    error = "cannot copy the drawing for the older format: " + error;
    return false;
  }
  return writeFile(copy.get(), dwgVersion > 0 ? dwgVersion : 1, path, error);
}
