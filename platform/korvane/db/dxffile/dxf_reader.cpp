// Reading ASCII DXF drawing files into a new database (see dxf_file.h).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/dxffile/dxf_filer.h"
#include "korvane/db/dxffile/dxf_kept_data.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_schema.h"
#include "korvane/rx/host_names.h"

namespace {

std::string handleText(uint64_t h) { return KvDbHandle(h).text(); }

// The symbol tables of the file format: a new table object and a new record for a table name.
// The kind of a table a file names: its name as files spell it.
const KvDbSymbolTableKind* findTableKind(std::string_view name) {
  for (const KvDbSymbolTableKind& k : kKvDbSymbolTableKinds)
    if (name == k.name) return &k;
  return nullptr;
}

class DxfReader {
 public:
  explicit DxfReader(std::string data) : m_bytes(data.size()), m_r(std::move(data)), m_db(new KvDbDatabase(false)) {
    // Objects the file gives no handle get theirs when every handle of the file is known.
    m_db->deferHandles();
  }
  // bytes: the size of what source gives, when it is known (0: not known).
  DxfReader(KvDxfGroupReader::Source source, uint64_t bytes)
      : m_bytes(bytes), m_r(std::move(source)), m_db(new KvDbDatabase(false)) {
    m_db->deferHandles();
  }

  std::unique_ptr<KvDbDatabase> read(std::string& error, std::vector<std::string>* warnings) {
    bool ok = readSections() && finish();
    if (!ok) {
      error = m_r.failed() ? m_r.error() : "line " + std::to_string(m_r.currentLine()) + ": unreadable file";
      return nullptr;
    }
    kvDxfSetKeptData(m_db.get(), std::move(m_kept));
    if (warnings) {
      *warnings = std::move(m_warnings);
      if (!m_r.encodingWarning().empty()) warnings->push_back(m_r.encodingWarning());
    }
    return std::move(m_db);
  }

 private:
  uint64_t m_bytes;  // the file's size, 0 when not known
  KvDxfGroupReader m_r;
  std::unique_ptr<KvDbDatabase> m_db;
  KvDxfKeptData m_kept;
  uint64_t m_fileHandseed = 0;
  bool m_beforeR13 = true;  // until $ACADVER tells otherwise
  std::vector<std::string> m_warnings;

  // Adds an object read from the file under the file's handle. A handle the file already gave
  // another object is not refused: the object gets a new handle, as an audit would give it.
  Kv::ErrorStatus addRead(KvDbObjectId& id, KvDbObject* obj, KvDbObjectId owner) {
    if (!m_obj.handle) return m_db->addKvDbObject(id, obj, owner);
    Kv::ErrorStatus es = m_db->addObjectWithHandle(id, obj, KvDbHandle(m_obj.handle), owner);
    if (es != Kv::eHandleInUse) return es;
    m_warnings.push_back("line " + std::to_string(m_obj.line + 1) + ": " + what() +
                         ": handle used twice, the object gets a new one");
    return m_db->addKvDbObject(id, obj, owner);
  }

  bool fail(size_t line, const std::string& what) { return m_r.failAtLine(line, what); }

  bool expectZero(KvDxfGroup& g, const char* what) {
    if (!m_r.next(g)) {
      if (m_r.failed()) return false;
      return fail(m_r.currentLine(), std::string("unexpected end of file, ") + what + " missing");
    }
    if (g.code != 0)
      return fail(g.line, "group code " + std::to_string(g.code) + " where a 0 group was expected");
    return true;
  }

  bool readSections() {
    KvDxfGroup g;
    bool afterHeader = false;
    for (;;) {
      if (!m_r.next(g)) {
        if (m_r.failed()) return false;
        return fail(m_r.currentLine(), "unexpected end of file, 0 EOF missing");
      }
      // Some writers end the HEADER section early and go on with its variables: they are kept
      // as the header's, not taken for a broken file.
      if (afterHeader && g.code == 9) {
        m_warnings.push_back("line " + std::to_string(g.line) + ": header variables after the end of HEADER, read as part of it");
        if (!readHeader(&g)) return false;
        continue;
      }
      std::string_view kw = KvDxfGroupReader::keyword(g);
      if (g.code != 0)
        return fail(g.line, "group code " + std::to_string(g.code) + " outside a section");
      if (kw == "EOF") return true;
      if (kw != "SECTION") return fail(g.line + 1, "expected SECTION or EOF, found '" + std::string(kw) + "'");
      if (!m_r.next(g) || g.code != 2) {
        if (m_r.failed()) return false;
        return fail(g.line, "section without its name (group code 2)");
      }
      std::string name = m_r.word(g);
      bool ok = name == "HEADER"     ? readHeader()
                : name == "CLASSES"  ? readClasses()
                : name == "TABLES"   ? readTables()
                : name == "BLOCKS"   ? readBlocks()
                : name == "ENTITIES" ? readEntities()
                : name == "OBJECTS"  ? readObjects()
                                     : keepSection(name);
      if (!ok) return false;
      afterHeader = name == "HEADER";
    }
  }

  // ---- HEADER ----
  // first: the section's first group when the caller has read it already.
  bool readHeader(const KvDxfGroup* first = nullptr) {
    KvDxfGroup g;
    for (;;) {
      if (first) {
        g = *first;
        first = nullptr;
      } else if (!m_r.next(g)) {
        return m_r.failed() ? false : fail(m_r.currentLine(), "unexpected end of file in HEADER");
      }
      if (g.code == 0) {
        if (KvDxfGroupReader::keyword(g) == "ENDSEC") return true;
        return fail(g.line + 1, "unexpected '" + std::string(KvDxfGroupReader::keyword(g)) + "' in HEADER");
      }
      if (g.code != 9) return fail(g.line, "group code " + std::to_string(g.code) + " where a header variable name was expected");
      std::string name = m_r.word(g);
      KvDbFieldList items;
      if (!kvDxfCollectGroups(m_r, m_db.get(), items, true)) return false;
      if (name == "$ACADVER" && !items.empty()) {
        m_r.setVersion(items[0].text);
        // "AC1012" (R13) and later compare greater as texts of the same form.
        std::string v = items[0].text.str();
        m_beforeR13 = !(v.size() == 6 && v.rfind("AC", 0) == 0 && v >= "AC1012");
      }
      if (name == "$DWGCODEPAGE" && !items.empty()) m_r.setCodePage(items[0].text);
      if (name == "$HANDSEED") {
        if (!items.empty()) KvDbHandle::parse(items[0].text.c_str(), m_fileHandseed);
        // The objects to come number about the seed: their index is made at its size at once
        // rather than doubling its way there. A seed far beyond the file is taken at one object
        // for every 32 bytes (an object of a drawing takes more), so that what is made ahead
        // costs no more than the file's size; the index still grows past it if need be.
        if (m_bytes) m_db->reserveObjects(static_cast<size_t>(std::min<uint64_t>(m_fileHandseed, m_bytes / 32)));
        continue;  // the database keeps the seed itself
      }
      KvRbChain value;
      KvRbAppender out(value);
      for (const KvDbField& it : items)
        if (!out.append(it.toResbuf())) break;
      Kv::ErrorStatus es = m_db->setHeaderVar(name.c_str(), value.get());
      if (es != Kv::eOk) return fail(g.line + 1, "header variable " + name + " refused (status " + std::to_string(es) + ")");
    }
  }

  // ---- CLASSES ----
  bool readClasses() {
    KvDxfGroup g;
    for (;;) {
      if (!expectZero(g, "ENDSEC of CLASSES")) return false;
      std::string_view kw = KvDxfGroupReader::keyword(g);
      if (kw == "ENDSEC") return true;
      if (kw != "CLASS") return fail(g.line + 1, "unexpected '" + std::string(kw) + "' in CLASSES");
      KvDbFieldList items;
      if (!kvDxfCollectGroups(m_r, m_db.get(), items, false)) return false;
      KvDxfKeptData::ClassEntry c;
      for (const KvDbField& it : items) {
        switch (it.code) {
          case 1: c.dxfName = kvDxfTypeFromFile(it.text); break;
          case 2: c.className = it.text; break;
          case 3: c.appName = it.text; break;
          case 90: c.proxyFlags = it.integer; break;
          case 280: c.wasProxy = static_cast<int16_t>(it.integer); break;
          case 281: c.isEntity = static_cast<int16_t>(it.integer); break;
          default: break;
        }
      }
      if (!c.dxfName.empty() && !m_kept.findClass(c.dxfName)) m_kept.classes.push_back(std::move(c));
    }
  }

  // ---- unmodelled sections ----
  bool keepSection(const std::string& name) {
    KvDxfKeptData::Section s;
    s.name = name;
    KvDxfGroup g;
    for (;;) {
      if (!m_r.next(g)) return m_r.failed() ? false : fail(m_r.currentLine(), "unexpected end of file in " + name);
      if (g.code == 0 && KvDxfGroupReader::keyword(g) == "ENDSEC") break;
      KvDxfValueType t = kvDxfValueType(g.code);
      s.groups.emplace_back(g.code, t == KvDxfValueType::Text ? m_r.text(g) : std::string(KvDxfGroupReader::keyword(g)));
    }
    m_kept.sections.push_back(std::move(s));
    return true;
  }

  // ---- objects ----

  // The host's type of the object whose 0 group g is, into m_obj.type (whose buffer stays):
  // an ASCII type (every type) as it stands in the file, without a text made of it first.
  void takeType(const KvDxfGroup& g) {
    const std::string_view w = KvDxfGroupReader::keyword(g);
    for (char ch : w)
      if (static_cast<unsigned char>(ch) >= 0x80) {
        m_obj.type = kvDxfTypeFromFile(m_r.word(g));
        return;
      }
    const KvDbFileSpelling* s = kvdbFileSpellingOfFileName(w);
    m_obj.type.assign(s ? std::string_view(s->dxfName) : w);
  }

  // Reads the object whose 0 group was just read, creates it and adds it to the database.
  // owner: the owner to give when the file names none. On success id is the new object's id.
  bool readObject(const KvDxfGroup& zero, bool isEntity, KvDbObjectId owner, KvDbObjectId& id,
                  KvDbObject** opened = nullptr) {
    m_obj.clear();
    takeType(zero);
    m_obj.line = zero.line;
    if (!kvDxfCollectObject(m_r, m_db.get(), m_obj)) return false;
    return makeObject(isEntity, owner, id, opened);
  }

  std::string what() const {
    return m_obj.type + (m_obj.handle ? " (handle " + handleText(m_obj.handle) + ")" : std::string());
  }

  // What fileIn asks of an object's class, by class (a drawing's objects are of a few dozen
  // classes, and the answers are the class's): a host class, one that keeps a stream, a region,
  // a solid.
  struct ClassTraits {
    const KvRxClass* key = nullptr;
    bool host = false, kept = false, region = false, solid = false;
  };
  ClassTraits m_traits[32];
  const ClassTraits& traitsOf(const KvDbObject* obj) {
    const KvRxClass* cls = obj->isA();
    ClassTraits& t = kvDxfSlotOf(m_traits, cls);
    if (t.key != cls)
      t = {cls, cls->isHostClass(), KvDbKeptKind::of(obj) != nullptr, KvDbRegion::cast(obj) != nullptr,
           KvDb3dSolid::cast(obj) != nullptr};
    return t;
  }

  // The data filed back into a new object; false when the object refuses it.
  Kv::ErrorStatus fileIn(KvDbObject* obj, std::string& message) {
    KvDxfInFiler filer(m_db.get(), m_obj.items);
    Kv::ErrorStatus es = obj->dxfInFields(&filer);
    const ClassTraits& traits = traitsOf(obj);
    if (es == Kv::eNotApplicable && !traits.host) es = Kv::eOk;  // no DXF data of its own
    if (es == Kv::eOk && m_obj.hasStream && !traits.host) {
      std::vector<unsigned char> bytes(m_obj.stream.begin(), m_obj.stream.end());
      KvDbMemoryDwgFiler dwg(m_db.get(), std::move(bytes));
      es = obj->dwgInFields(&dwg);
      if (es == Kv::eOk) es = dwg.filerStatus();
    } else if (es == Kv::eOk && traits.host) {
      // A kind of the host that keeps a stream (a region's faces) keeps it as it came.
      if (KvDbKeptKind* kept = traits.kept ? KvDbKeptKind::of(obj) : nullptr)
        kept->keptStream().assign(m_obj.stream.begin(), m_obj.stream.end());
      if (KvDbRegion* region = traits.region ? KvDbRegion::cast(obj) : nullptr) {
        std::string why;
        if (region->readFacesStream(&why) != Kv::eOk)
          m_warnings.push_back("line " + std::to_string(m_obj.line + 1) + ": " + what() + ": " + why +
                               "; the region is read without faces, its data kept");
      } else if (KvDb3dSolid* solid = traits.solid ? KvDb3dSolid::cast(obj) : nullptr) {
        std::string why;
        if (solid->readBodyStream(&why) != Kv::eOk)
          m_warnings.push_back("line " + std::to_string(m_obj.line + 1) + ": " + what() + ": " + why +
                               "; the solid is read without a body, its data kept");
      }
    }
    if (es != Kv::eOk) message = *filer.errorMessage() ? filer.errorMessage() : "status " + std::to_string(es);
    return es;
  }

  std::unique_ptr<KvDbObject> newGeneric(bool isEntity) {
    std::unique_ptr<KvDbObject> obj;
    if (isEntity) obj = std::make_unique<KvDbGenericEntity>(m_obj.type.c_str());
    else obj = std::make_unique<KvDbGenericObject>(m_obj.type.c_str());
    KvDbKeptKind* kept = KvDbKeptKind::of(obj.get());
    if (const KvDxfKeptData::ClassEntry* c = m_kept.findClass(m_obj.type)) kept->setOriginalClassName(c->className.c_str());
    kept->keptStream().assign(m_obj.stream.begin(), m_obj.stream.end());
    return obj;
  }

  // premade: the object to read into (table records), else one made for the type.
  bool makeObject(bool isEntity, KvDbObjectId owner, KvDbObjectId& id, KvDbObject** opened,
                  KvDbObject* premade = nullptr) {
    std::unique_ptr<KvDbObject> obj(premade);
    if (!obj) {
      resbuf flags{};
      const KvDbField* f70 = m_obj.find(70);
      flags.restype = 70;
      flags.resval.i16 = static_cast<int16_t>(f70 ? f70->integer : 0);
      obj.reset(kvdbNewObjectForDxf(m_obj.type.c_str(), &flags, isEntity));
    }
    if (!obj) return fail(m_obj.line + 1, "object without a type name");
    if (isEntity != (KvDbEntity::cast(obj.get()) != nullptr))
      return fail(m_obj.line + 1, m_obj.type + (isEntity ? " is not an entity" : " is an entity outside an entity section"));
    if (obj->isA() == KvDbGenericObject::desc() || obj->isA() == KvDbGenericEntity::desc()) obj = newGeneric(isEntity);
    // The object reads its data before it joins the database (its links to owner, extension
    // dictionary and reactors are taken from the file then). Data a module class refuses (a
    // newer version of its class) leaves the class out: a proxy keeps the data instead.
    // Data a kind of the host refuses (values its checks reject, such as layer names other
    // programs allowed) is kept as the kind's groups, so that the drawing still opens and
    // nothing is lost; symbol table records must be what they are.
    std::string message;
    if (fileIn(obj.get(), message) != Kv::eOk) {
      if (premade) return fail(m_obj.line + 1, what() + ": " + message);
      const std::string refused = message;
      obj = newGeneric(isEntity);
      if (fileIn(obj.get(), message) != Kv::eOk) return fail(m_obj.line + 1, what() + ": " + message);
      m_warnings.push_back("line " + std::to_string(m_obj.line + 1) + ": " + what() + ": " + refused +
                           "; kept as its groups");
    }
    // Sub-entities belong to their main entity, whatever owner the file names (some programs
    // name the block).
    if (!m_obj.owner.isNull() && !m_subEntity) owner = m_obj.owner;
    Kv::ErrorStatus es = addRead(id, obj.get(), owner);
    if (es != Kv::eOk) return fail(m_obj.line + 1, what() + ": refused (status " + std::to_string(es) + ")");
    KvDbObject* added = obj.release();  // the database's now
    if (!m_obj.xdata.empty())  // at its exact size (the reader's list grew for any object)
      added->setXDataFields(KvDbFieldList(std::make_move_iterator(m_obj.xdata.begin()),
                                          std::make_move_iterator(m_obj.xdata.end())));
    if (opened) *opened = added;
    else added->close();
    return true;
  }

  // ---- TABLES ----
  bool readTables() {
    KvDxfGroup g;
    if (!expectZero(g, "ENDSEC of TABLES")) return false;
    for (;;) {
      std::string_view kw = KvDxfGroupReader::keyword(g);
      if (kw == "ENDSEC") return true;
      if (kw != "TABLE") return fail(g.line + 1, "unexpected '" + std::string(kw) + "' in TABLES");
      if (!readTable(g)) return false;
    }
  }

  // Reads a table and its records; g is the 0 TABLE group and ends as the group after ENDTAB.
  bool readTable(KvDxfGroup& g) {
    m_obj.clear();
    m_obj.type = "TABLE";
    m_obj.line = g.line;
    if (!kvDxfCollectObject(m_r, m_db.get(), m_obj)) return false;
    if (m_obj.items.empty() || m_obj.items[0].code != 2) return fail(g.line, "TABLE without its name (group code 2)");
    std::string name = m_obj.items[0].text.str();
    const KvDbSymbolTableKind* kind = findTableKind(name);
    std::unique_ptr<KvDbSymbolTable> made(kind ? kind->makeTable() : nullptr);
    KvDbObjectId tableId;
    if (!made) {
      // A table the host does not know: its records are skipped with it.
      for (;;) {
        if (!expectZero(g, "ENDTAB")) return false;
        if (KvDxfGroupReader::keyword(g) == "ENDTAB") break;
        KvDbFieldList skip;
        if (!kvDxfCollectGroups(m_r, m_db.get(), skip, false)) return false;
      }
      return expectZero(g, "ENDSEC of TABLES");
    }
    m_obj.items.erase(m_obj.items.begin());
    std::string message;
    if (fileIn(made.get(), message) != Kv::eOk) return fail(g.line + 1, "TABLE " + name + ": " + message);
    Kv::ErrorStatus es = addRead(tableId, made.get(), KvDbObjectId());
    if (es != Kv::eOk) return fail(g.line + 1, "TABLE " + name + ": refused (status " + std::to_string(es) + ")");
    KvDbSymbolTable* table = made.release();  // the database's now
    if (m_db->setTableId(tableId) != Kv::eOk) {
      table->close();
      return fail(g.line + 1, "TABLE " + name + " given twice");
    }
    for (;;) {
      if (!expectZero(g, "ENDTAB")) {
        table->close();
        return false;
      }
      std::string_view kw = KvDxfGroupReader::keyword(g);
      if (kw == "ENDTAB") break;
      KvDbObjectId recId;
      KvDbObject* rec = nullptr;
      m_obj.clear();
      takeType(g);
      m_obj.line = g.line;
      if (m_obj.type != name) {
        table->close();
        return fail(g.line + 1, m_obj.type + " does not belong to the table " + name);
      }
      if (!kvDxfCollectObject(m_r, m_db.get(), m_obj) ||
          !makeObject(false, tableId, recId, &rec, kind->makeRecord())) {
        table->close();
        return false;
      }
      bool fits = KvDbSymbolTableRecord::cast(rec) && table->acceptsRecord(KvDbSymbolTableRecord::cast(rec));
      rec->close();
      if (!fits) {
        table->close();
        return fail(m_obj.line + 1, what() + " does not belong to the table " + name);
      }
      table->adoptRecord(recId);
    }
    table->close();
    return expectZero(g, "ENDSEC of TABLES");
  }

  // ---- BLOCKS and ENTITIES ----

  // The block table record of a name, made when the file lacks it (files without the table).
  // The table's index by name finds it: one look-up costs the same however many blocks there
  // are.
  KvDbObjectId blockRecord(const std::string& name) {
    if (m_db->blockTableId().isNull()) {
      KvDbObjectId tid;
      auto t = std::make_unique<KvDbBlockTable>();
      if (m_db->addKvDbObject(tid, t.get()) != Kv::eOk) return {};
      t.release()->close();
      m_db->setTableId(tid);
    }
    const KvDbObjectId tableId = m_db->blockTableId();
    auto* bt = KvDbSymbolTable::cast(tableId.isResident() ? tableId.stub()->obj : nullptr);
    if (!bt) return {};
    if (KvDbObjectId found; bt->getAt(name.c_str(), found) == Kv::eOk) return found;
    // A record of its own, framed by a begin and an end as the table frames a record it adds
    // (those of the file's block take their place).
    auto* rec = new KvDbBlockTableRecord;
    rec->setName(name.c_str());
    KvDbObjectId id, beginId, endId;
    if (m_db->addKvDbObject(id, rec, tableId) != Kv::eOk) {
      delete rec;
      return {};
    }
    auto* begin = new KvDbBlockBegin;
    auto* end = new KvDbBlockEnd;
    m_db->addKvDbObject(beginId, begin, id);
    m_db->addKvDbObject(endId, end, id);
    begin->close();
    end->close();
    rec->setBeginEnd(beginId, endId);
    rec->close();
    bt->adoptRecord(id);
    return id;
  }

  // Places a read entity in its block (model or paper space join the drawing's entity walk).
  // The block record is the reader's own until the drawing is handed over: it is reached
  // without opening it, once per entity.
  void placeEntity(KvDbObjectId entId, KvDbObjectId blockId) {
    if (!blockId.isResident()) return;
    auto* btr = KvDbBlockTableRecord::cast(blockId.stub()->obj);
    if (!btr) return;
    btr->adoptEntity(entId);
    if (btr != m_placedIn) {
      m_placedIn = btr;
      m_placedInLayout = btr->isLayout();
    }
    if (m_placedInLayout) m_db->noteSpaceEntity(entId);
  }
  // The block the last entity was placed in and whether it is a layout's, asked again only for
  // another block (entities of one block come one after another); forgotten at each section
  // and block of the file.
  const KvDbBlockTableRecord* m_placedIn = nullptr;
  bool m_placedInLayout = false;

  // Reads an entity (g is its 0 group) with its sub-entities; g ends as the group after it.
  // blockId: the block of the entity when the file names no owner; in the ENTITIES section
  // (topLevel) an entity with 67 = 1 and no owner belongs to paper space.
  bool readEntity(KvDxfGroup& g, KvDbObjectId blockId, const char* endWord, bool topLevel) {
    m_obj.clear();
    takeType(g);
    m_obj.line = g.line;
    if (!kvDxfCollectObject(m_r, m_db.get(), m_obj)) return false;
    if (topLevel && m_obj.owner.isNull()) {
      const KvDbField* space = m_obj.find(67);
      if (space && space->integer == 1) blockId = blockRecord(KVDB_PAPER_SPACE);
    }
    KvDbObjectId id;
    KvDbObject* obj = nullptr;
    if (!makeObject(true, blockId, id, &obj)) return false;
    KvDbEntity* ent = KvDbEntity::cast(obj);
    KvDbObjectId owner = ent->ownerId();
    // Sub-entities follow the kinds that have them: always, or when a flag group says so.
    // (as kvdbSubEntityType tells, from the kind at hand)
    const KvDbKindSpec* kind = kvdbKindSpec(ent->schemaName());
    const char* subType = kind && kind->subEntities &&
                                  (!kind->subEntitiesFlag || ent->intField(kind->subEntitiesFlag, 0) == 1)
                              ? kind->subEntities
                              : nullptr;
    bool always = subType && !kind->subEntitiesFlag;
    std::string type = m_obj.type;
    ent->close();
    if (owner.isNull() || owner == id) owner = blockId;
    if (!expectZero(g, endWord)) return false;
    if (subType) {
      std::vector<KvDbObjectId> subs;
      KvDbObjectId seqEnd;
      for (;;) {
        std::string_view kw = KvDxfGroupReader::keyword(g);
        KvDbObjectId subId;
        if (kw == "SEQEND") {
          m_subEntity = true;
          bool ok = readObject(g, true, id, seqEnd);
          m_subEntity = false;
          if (!ok) return false;
          if (!expectZero(g, endWord)) return false;
          break;
        }
        if (kw != subType) {
          if (always || !subs.empty())
            return fail(g.line + 1, "SEQEND missing after the " + std::string(subType) + " entities of " + type);
          break;  // an INSERT flagged with attributes that has none
        }
        m_subEntity = true;
        bool ok = readObject(g, true, id, subId);
        m_subEntity = false;
        if (!ok) return false;
        subs.push_back(subId);
        if (!expectZero(g, endWord)) return false;
      }
      KvDbEntity* e = nullptr;
      if (kvdbOpenObject(e, id, KvDb::kForRead) == Kv::eOk) {
        e->setSubEntities(std::move(subs), seqEnd);
        e->close();
      }
    }
    placeEntity(id, owner);
    return true;
  }

  bool readBlocks() {
    KvDxfGroup g;
    if (!expectZero(g, "ENDSEC of BLOCKS")) return false;
    for (;;) {
      std::string_view kw = KvDxfGroupReader::keyword(g);
      if (kw == "ENDSEC") return true;
      if (kw != "BLOCK") return fail(g.line + 1, "unexpected '" + std::string(kw) + "' in BLOCKS");
      m_placedIn = nullptr;
      // The block begin: its owner is the block table record (by handle, else by name).
      m_obj.clear();
      m_obj.type = "BLOCK";
      m_obj.line = g.line;
      if (!kvDxfCollectObject(m_r, m_db.get(), m_obj)) return false;
      const KvDbField* nameItem = m_obj.find(2);
      if (!nameItem) return fail(g.line, "BLOCK without its name (group code 2)");
      // A copy: the groups of the block's entities replace the block's own.
      std::string blockName = nameItem->text.str();
      // Files before R13 name the layout blocks with a dollar sign.
      if (m_beforeR13 && strcasecmp(blockName.c_str(), "$MODEL_SPACE") == 0) blockName = KVDB_MODEL_SPACE;
      if (m_beforeR13 && strcasecmp(blockName.c_str(), "$PAPER_SPACE") == 0) blockName = KVDB_PAPER_SPACE;
      if (blockName != nameItem->text) {
        const std::string fileName = nameItem->text.str();
        for (KvDbField& it : m_obj.items)
          if ((it.code == 2 || it.code == 3) && it.text == fileName) it.text = blockName;
      }
      KvDbObjectId btrId = m_obj.owner;
      if (btrId.isNull() || !btrId.isResident()) {
        btrId = blockRecord(blockName);
        m_obj.owner = btrId;
      }
      KvDbBlockTableRecord* probe = nullptr;
      if (kvdbOpenObject(probe, btrId, KvDb::kForRead) != Kv::eOk)
        return fail(g.line + 1, "BLOCK " + blockName + " has no block record");
      probe->close();
      // The block's flags (anonymous, external reference, ...) are written on its BLOCK: they
      // go to its record, which answers for them.
      const KvDbField* flagItem = m_obj.find(70);
      const int16_t blockFlags = flagItem ? static_cast<int16_t>(flagItem->integer) : 0;
      KvDbObjectId beginId, endId;
      if (!makeObject(true, btrId, beginId, nullptr)) return false;
      if (!expectZero(g, "ENDBLK")) return false;
      while (KvDxfGroupReader::keyword(g) != "ENDBLK") {
        if (KvDxfGroupReader::keyword(g) == "ENDSEC" || KvDxfGroupReader::keyword(g) == "BLOCK")
          return fail(g.line + 1, "ENDBLK missing in block " + blockName);
        if (!readEntity(g, btrId, "ENDBLK", false)) return false;
      }
      if (!readObject(g, true, btrId, endId)) return false;
      KvDbBlockTableRecord* btr = nullptr;
      if (kvdbOpenObject(btr, btrId, KvDb::kForWrite) == Kv::eOk) {
        btr->setBeginEnd(beginId, endId);
        btr->setFlags(blockFlags);
        btr->close();
      }
      if (!expectZero(g, "ENDSEC of BLOCKS")) return false;
    }
  }

  bool readEntities() {
    KvDxfGroup g;
    if (!expectZero(g, "ENDSEC of ENTITIES")) return false;
    m_placedIn = nullptr;
    KvDbObjectId model;
    for (;;) {
      if (KvDxfGroupReader::keyword(g) == "ENDSEC") return true;
      if (model.isNull()) model = blockRecord(KVDB_MODEL_SPACE);
      if (!readEntity(g, model, "ENDSEC of ENTITIES", true)) return false;
    }
  }

  bool readObjects() {
    KvDxfGroup g;
    if (!expectZero(g, "ENDSEC of OBJECTS")) return false;
    bool first = true;
    for (;;) {
      std::string_view kw = KvDxfGroupReader::keyword(g);
      if (kw == "ENDSEC") return true;
      KvDbObjectId id;
      if (!readObject(g, false, KvDbObjectId(), id)) return false;
      if (first) {
        if (m_obj.type != "DICTIONARY") return fail(m_obj.line + 1, "the first object is not the root dictionary");
        m_db->setNamedObjectsDictionaryId(id);
        first = false;
      }
      if (!expectZero(g, "ENDSEC of OBJECTS")) return false;
    }
  }

  bool finish() {
    if (m_fileHandseed > m_db->handseed().value()) m_db->setHandseed(KvDbHandle(m_fileHandseed));
    m_db->assignDeferredHandles();
    // The root dictionary's entries for groups and layouts must be dictionaries; one that names
    // nothing the file holds is made anew.
    KvDbDictionary* nod = nullptr;
    if (kvdbOpenObject(nod, m_db->namedObjectsDictionaryId(), KvDb::kForWrite) == Kv::eOk) {
      std::string wrong;
      for (const char* key : {"KORV_GROUP", "KORV_LAYOUT"}) {
        KvDbObjectId entry;
        if (nod->getAt(key, entry) != Kv::eOk) continue;
        std::string fileKey = kvDxfDictionaryKeyToFile(key);
        if (!entry.isResident()) {
          nod->remove(key);
          m_warnings.push_back("the root dictionary's entry " + fileKey + " names no object of the file; it is made anew");
        } else if (!KvDbDictionary::cast(entry.stub()->obj)) {
          wrong = "the root dictionary's entry " + fileKey + " is " + kvDxfTypeToFile(entry.stub()->obj->dxfName()) +
                  ", not a dictionary";
          break;
        }
      }
      nod->close();
      if (!wrong.empty()) return fail(m_r.currentLine(), wrong);
    }
    Kv::ErrorStatus es = m_db->completeDefaults();
    if (es != Kv::eOk) return fail(m_r.currentLine(), "the drawing is incomplete (status " + std::to_string(es) + ")");
    // Block records the file gave no BLOCK and ENDBLK get them, so that the drawing can be
    // saved again.
    auto* bt = KvDbSymbolTable::cast(m_db->blockTableId().isResident() ? m_db->blockTableId().stub()->obj : nullptr);
    for (KvDbObjectId rid : bt ? bt->recordIds() : std::vector<KvDbObjectId>()) {
      auto* btr = rid.isResident() ? KvDbBlockTableRecord::cast(rid.stub()->obj) : nullptr;
      if (!btr || (btr->blockBeginId().isResident() && btr->blockEndId().isResident())) continue;
      KvDbObjectId beginId = btr->blockBeginId(), endId = btr->blockEndId();
      if (!beginId.isResident()) {
        auto begin = std::make_unique<KvDbBlockBegin>();
        if (m_db->addKvDbObject(beginId, begin.get(), rid) != Kv::eOk) continue;
        begin.release()->close();
      }
      if (!endId.isResident()) {
        auto end = std::make_unique<KvDbBlockEnd>();
        if (m_db->addKvDbObject(endId, end.get(), rid) != Kv::eOk) continue;
        end.release()->close();
      }
      btr->setBeginEnd(beginId, endId);
    }
    return true;
  }

  KvDxfObjectData m_obj;
  bool m_subEntity = false;
};

}  // namespace

// Reads with a reader made by make(); exceptions become the error.
template <class Make>
static std::unique_ptr<KvDbDatabase> readWith(std::string& error, std::vector<std::string>* warnings, Make make) {
  if (warnings) warnings->clear();
  try {
    DxfReader reader = make();
    return reader.read(error, warnings);
  } catch (const std::bad_alloc&) {
    error = "out of memory reading the drawing";
  } catch (const std::exception& e) {
    error = std::string("cannot read the drawing: ") + e.what();
  }
  return nullptr;
}

std::unique_ptr<KvDbDatabase> kvdxfReadText(std::string text, std::string& error,
                                            std::vector<std::string>* warnings) {
  return readWith(error, warnings, [&] { return DxfReader(std::move(text)); });
}

// Streams and files are read a piece at a time as the reader goes (their text is never whole
// in memory); a file that fails to be read is told as such, whatever the reader made of the
// part it got.
std::unique_ptr<KvDbDatabase> kvdxfReadStream(std::istream& in, std::string& error,
                                              std::vector<std::string>* warnings) {
  if (in.bad()) {
    if (warnings) warnings->clear();
    error = "cannot read the drawing stream";
    return nullptr;
  }
  // From the stream's buffer, whatever the stream's state, as copying it whole reads it.
  std::streambuf* buffer = in.rdbuf();
  auto source = [buffer](char* buf, size_t n) -> size_t {
    std::streamsize got = buffer ? buffer->sgetn(buf, static_cast<std::streamsize>(n)) : 0;
    return got > 0 ? static_cast<size_t>(got) : 0;
  };
  return readWith(error, warnings, [&] { return DxfReader(source, 0); });
}

std::unique_ptr<KvDbDatabase> kvdxfReadFile(const std::string& path, std::string& error,
                                            std::vector<std::string>* warnings) {
  if (warnings) warnings->clear();
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) {
    error = "cannot open \"" + path + "\": " + std::strerror(errno);
    return nullptr;
  }
  auto source = [&f](char* buf, size_t n) { return std::fread(buf, 1, n, f.get()); };
  struct stat st {};
  const uint64_t bytes = ::fstat(::fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  std::unique_ptr<KvDbDatabase> db = readWith(error, warnings, [&] { return DxfReader(source, bytes); });
  if (std::ferror(f.get())) {
    if (warnings) warnings->clear();
    error = "cannot read \"" + path + "\"";
    return nullptr;
  }
  if (!db) error = path + ": " + error;
  return db;
}

void kvdxfSayWarnings(const std::string& path, const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) std::fprintf(stderr, "korv: %s: warning: %s\n", path.c_str(), w.c_str());
}
