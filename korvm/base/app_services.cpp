// The application services for the product's other modules.
#include "korvm/base/app_services.h"

#include <cstdarg>
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/os_registry.h"
#include "korvm/base/script_call.h"
#include "mavren/mvl_heap.h"

namespace {

// The module-wide walk of app_getRecInfo. It watches its drawing: a drawing deleted in the
// middle of a walk ends the walk with it, so that nothing of the walk outlives the drawing.
struct RecordWalk : KvDbDatabaseReactor {
  // Set exactly while the reactor is attached, so end() knows from it whether there is one to
  // remove.
  KvDbDatabase* db = nullptr;
  KvDbSymbolTable* table = nullptr;
  // Non-null means a walk is in progress; app_getRecInfo tests this before it continues.
  KvDbSymbolTableIterator* it = nullptr;
  ~RecordWalk() override { end(); }
  void start(KvDbDatabase* database) {
    db = database;
    db->addReactor(this);
  }
  // May be called at any time, even with no walk open, because each pointer is tested or harmless
  // when null and then cleared. The iterator goes before the table it came from is closed.
  void end() {
    delete it;
    it = nullptr;
    if (table) table->close();
    table = nullptr;
    if (db) db->removeReactor(this);
    db = nullptr;
  }
  // Afterwards the iterator is null, so a caller that tries to continue gets false and its walking
  // mark reset to 0.
  void goodbye(const KvDbDatabase*) override { end(); }
};
// One walk is shared by all callers: starting a second one ends the first, so walks cannot be
// nested.
RecordWalk g_walk;

void warning(const char* caption, const char* format, ...) {
  auto show = mvl_neighbour_services().vdclwarning;
  if (!show) return;
  va_list args;
  va_start(args, format);
  show(caption, format, args);
  va_end(args);
}

}  // namespace

extern "C" {

int app_relrb(resbuf* chain) { return kvutRelRb(chain); }
void app_abort2(const char* message) { mvl_abort(message); }
// The text goes in as an argument, not as the format, so percent signs in it print as they stand.
int app_prompt(const char* text) { return kvutPrintf("%s", text ? text : ""); }
int app_tblobjname(const char* table, const char* name, kds_name result) { return kvdbTblObjName(table, name, result); }
int app_regapp(const char* application) { return kvdbRegApp(application); }
int app_wcmatch(const char* text, const char* pattern) { return kvutWcMatch(text, pattern); }
int app_getfiled(const char* title, const char* defaultName, const char* extensions, int flags, resbuf* result) {
  return kvedGetFileD(title, defaultName, extensions, flags, result);
}
int app_findfile(const char* fileName, char* result, int resultLength) {
  return kvedFindFile(fileName, result, resultLength);
}
resbuf* app_tblnext(const char* table, int rewind) { return kvdbTblNext(table, rewind); }
resbuf* app_tblsearch(const char* table, const char* name, int setNext) { return kvdbTblSearch(table, name, setNext); }
int app_getstring(int cronly, const char* prompt, char* result, size_t length) {
  return kvedGetString(cronly, prompt, result, length);
}
int app_getvar(const char* name, resbuf* result) { return kvedGetVar(name, result); }

const char* mvl_get_mavren_path(void) { return mvl_load_dir(); }

// Compares the drawing's original file version with the wanted one by the operator text. With
// "<=", a lower version passes on the first character and an equal one on the second; with "<", an
// equal version fails.
bool app_forceVersion(KvDbDatabase* db, const char* op, int wanted) {
  if (!db || !op || !*op) return false;
  int version = kvdbOriginalFileVersion(db);
  // A version beyond the current one gives false for every operator, even ">".
  if (version > KvDb::kDHL_CURRENT) return false;
  if (version < wanted) return op[0] == '<';
  if (version > wanted) return op[0] == '>';
  return op[1] == '=';
}

resbuf* app_GetRecordXData(KvDbDatabase* db, const KvDbObjectId* id) {
  if (!db || !id) return nullptr;
  KvDbSymbolTable* table = nullptr;
  if (kvdbOpenObject(table, db->regAppTableId(), KvDb::kForRead) != Kv::eOk) return nullptr;
  KvDbSymbolTableIterator* raw = nullptr;
  table->newIterator(raw);
  std::unique_ptr<KvDbSymbolTableIterator> it(raw);
  table->close();
  if (!it) return nullptr;
  for (; !it->done(); it->step()) {
    KvDbObjectId rec;
    // Only ids found in the application table are accepted; the id of any other object ends in
    // null.
    if (it->getRecordId(rec) != Kv::eOk || rec != *id) continue;
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, rec, KvDb::kForRead) != Kv::eOk) return nullptr;
    resbuf* xdata = obj->xData();
    obj->close();
    return xdata;
  }
  return nullptr;
}

KvDbDatabase* app_openDwgFile(const char* path) {
  KvDbDatabase* db = nullptr;
  Kv::ErrorStatus es = kvdbReadDwgFile(path, db);
  if (es == Kv::eOk) return db;
  // The warning's %s must not be given a null pointer.
  const char* p = path ? path : "";
  if (es == Kv::eFileNotFound) warning("Reading file error", "drawing %s could not be found", p);
  else warning("Reading file error", "drawing %s could not be opened", p);
  // A failed read may have left a database behind; deleting null does nothing.
  delete db;
  return nullptr;
}

// Start with *walking at 0 and pass it back unchanged. Each call then delivers one record, and the
// end is true with *walking at 0 and no outputs written, so test the mark as well as the result.
// With two records, calls one and two leave 1 and the third leaves 0. The database is only looked
// at on the starting call.
bool app_getRecInfo(KvDbDatabase* db, char** name, KvDbObjectId* id, char* handle, resbuf** xdata, int* walking) {
  if (!walking) return false;
  if (*walking == 0) {
    // A walk left open by a caller ends before a new one starts.
    g_walk.end();
    if (!db || kvdbOpenObject(g_walk.table, db->regAppTableId(), KvDb::kForRead) != Kv::eOk) {
      g_walk.table = nullptr;
      return false;
    }
    // Attached only after the table is open, so a failed opening leaves no reactor behind.
    g_walk.start(db);
    g_walk.table->newIterator(g_walk.it);
    if (!g_walk.it) {
      g_walk.end();
      return false;
    }
  } else if (!g_walk.it) {
    *walking = 0;
    return false;
  } else {
    // Stepping comes before reading, since the iterator still stands on the record delivered last
    // time.
    g_walk.it->step();
  }
  *walking = 1;
  if (g_walk.it->done()) {
    *walking = 0;
    g_walk.end();
    return true;
  }
  KvDbSymbolTableRecord* rec = nullptr;
  // A failure here leaves the walk open and *walking at 1, so the next call moves on to the
  // following record.
  if (g_walk.it->getRecord(rec, KvDb::kForRead) != Kv::eOk) return false;
  const char* recName = rec->getName();
  KvDbHandle h = rec->objectId().handle();
  if (!recName || h.isNull()) {
    rec->close();
    return false;
  }
  // The name is copied because the record is closed before returning; the caller frees the copy
  // with mvl_free.
  if (name) *name = mvl_strdup(recName);
  if (id) *id = rec->objectId();
  if (handle) h.getIntoAsciiBuffer(handle);
  if (xdata) *xdata = rec->xData();
  rec->close();
  return true;
}

}  // extern "C"
