// WBLOCK and the clipboard: drawings written out of the current one, and the clipboard's
// drawing pasted back.
#include "korvane/ed/host_command_writeout.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/sysvar_store.h"
#include "korvane/ge/kvge.h"
#include "korvane/rx/host_output.h"

namespace {

// Writes the drawing of a write-out (its save notifications come with it) and ends the
// write-out; false after a message when it could not be made or written.
bool finishWriteOut(KvDbDatabase* out, Kv::ErrorStatus es, const std::string& path) {
  std::unique_ptr<KvDbDatabase> written(out);
  if (es != Kv::eOk) {
    std::fprintf(stderr, "korv: cannot write %s: the objects could not be copied (status %d)\n", path.c_str(),
                 static_cast<int>(es));
    kvutPrintf("\nThe block was not written.\n");
    return false;
  }
  // The save reports its own failure (standard error, abortSave).
  const bool saved = written->saveAs(path.c_str()) == Kv::eOk;
  kvdbEndWblock(written.get(), saved);
  if (!saved) kvutPrintf("\nThe block was not written.\n");
  return saved;
}

}  // namespace

// The file, then what goes into it: "*" the whole drawing, "=" the block of the file's name,
// a block's name, or Enter for objects (then their base point and the selection). The new
// drawing is written with its save notifications before the write-out ends.
int kvedCmdWblock() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  if (!doc) return RTERROR;
  KvDbDatabase* db = doc->database();
  std::string path;
  // EXPERT above 1 replaces an existing file unasked; a No to the question ends the command.
  const KvReplaceQuestion replace = kvdraw::realVar("EXPERT", 0) > 1 ? KvReplaceQuestion::kNone : KvReplaceQuestion::kNoEnds;
  int st = kvedAskFileName("\nFile name", "", "", &path, replace);
  if (st != RTNORM) return st;
  // What goes into the file: Enter for objects, asked next with their base point.
  std::string what;
  st = kvdraw::getString(true,
                         "\nEnter name of existing block or [= (block=output file)/* (whole drawing)] "
                         "<define new drawing>: ",
                         &what);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTERROR;
  size_t b = what.find_first_not_of(' ');
  what = b == std::string::npos ? std::string() : what.substr(b, what.find_last_not_of(' ') - b + 1);
  KvDbDatabase* out = nullptr;
  Kv::ErrorStatus es = Kv::eOk;
  if (what == "*") {
    es = db->wblockWhole(out);
  } else if (!what.empty()) {
    if (what == "=") {
      size_t slash = path.find_last_of('/');
      what = path.substr(slash == std::string::npos ? 0 : slash + 1);
      if (size_t dot = what.find_last_of('.'); dot != std::string::npos && dot > 0) what = what.substr(0, dot);
    }
    KvDbObjectId block;
    if (KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead); table)
      table->getAt(what.c_str(), block);
    KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForRead);
    if (!rec || rec->isLayout()) {
      kvutPrintf("\nBlock \"%s\" not found.\n", what.c_str());
      return RTERROR;
    }
    rec->close();
    es = db->wblockBlock(out, block);
  } else {
    // The base point (Enter: the origin), then the objects.
    double base[3] = {0, 0, 0};
    st = kvdraw::getPoint(nullptr, "\nSpecify insertion base point <0,0,0>: ", base);
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE) base[0] = base[1] = base[2] = 0;
    else if (st != RTNORM) return RTERROR;
    kds_name ss = {0, 0};
    st = kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss);
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM) {
      kvutPrintf("\nNothing selected: no file written.\n");
      return RTNORM;
    }
    std::vector<KvDbObjectId> selected = kvdraw::selectedIds(ss);
    KvDbObjectIdArray ids(selected.begin(), selected.end());
    kvedSSFree(ss);
    es = db->wblockObjects(out, ids, kvdraw::toWorld(base));
  }
  return finishWriteOut(out, es, path) ? RTNORM : RTERROR;
}

namespace {

// The clipboard: a drawing file of this session, made anew (exclusively, in the temporary
// folder) for each copy; the previous one is removed.
struct Clipboard {
  std::string path;
  ~Clipboard() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

Clipboard& clipboard() {
  static Clipboard c;
  return c;
}

// A new file, created so that no other file can be taken for it; "" when none can be made.
std::string newClipboardFile() {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/korv-clip-XXXXXX.dxf";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  int fd = ::mkstemps(buf.data(), 4);
  if (fd < 0) return std::string();
  ::close(fd);
  return std::string(buf.data());
}

// The selection written to a new clipboard file, its base point the lower left corner of its
// extents; the selected ids in *ids. RTNORM, RTNONE (nothing selected), RTCAN, RTERROR.
int copyToClipboard(std::vector<KvDbObjectId>* ids) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return RTERROR;
  kds_name ss = {0, 0};
  int st = kvdraw::selection(ss);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTNONE;
  *ids = kvdraw::selectedIds(ss);
  kvedSSFree(ss);
  KvDbExtents all;
  for (const KvDbObjectId& id : *ids) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    KvDbExtents ext;
    if (e && e->getGeomExtents(ext) == Kv::eOk && ext.isValid()) all.addExt(ext);
  }
  std::string path = newClipboardFile();
  if (path.empty()) {
    kvutPrintf("\nThe clipboard file cannot be made.\n");
    return RTERROR;
  }
  KvDbObjectIdArray clones(ids->begin(), ids->end());
  KvDbDatabase* out = nullptr;
  Kv::ErrorStatus es = db->wblockObjects(out, clones, all.isValid() ? all.minPoint() : KvGePoint3d::kOrigin);
  if (!finishWriteOut(out, es, path)) {
    ::unlink(path.c_str());
    return RTERROR;
  }
  if (!clipboard().path.empty()) ::unlink(clipboard().path.c_str());
  clipboard().path = path;
  return RTNORM;
}

}  // namespace

int kvedCmdCopyClip() {
  std::vector<KvDbObjectId> ids;
  int st = copyToClipboard(&ids);
  return st == RTNONE ? RTNORM : st;
}

int kvedCmdCutClip() {
  std::vector<KvDbObjectId> ids;
  int st = copyToClipboard(&ids);
  if (st == RTNORM) kvedEraseForOops(kvDocManagerPtr()->curDocument(), ids);
  return st == RTNONE ? RTNORM : st;
}

int kvedCmdPasteClip() {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return RTERROR;
  if (clipboard().path.empty()) {
    kvutPrintf("\nThe clipboard is empty.\n");
    return RTERROR;
  }
  double at[3];
  int st = kvdraw::getPoint(nullptr, "\nSpecify insertion point: ", at, {1});
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
  KvDbDatabase* read = nullptr;
  std::string error;
  if (kvdbReadDwgFile(clipboard().path.c_str(), read, &error) != Kv::eOk) {
    delete read;
    kvutPrintf("\nThe clipboard cannot be read: %s.\n", error.c_str());
    return RTERROR;
  }
  std::unique_ptr<KvDbDatabase> side(read);
  const resbuf* insbase = side->headerVar("$INSBASE");
  KvGePoint3d base = insbase ? KvGePoint3d(insbase->resval.point[0], insbase->resval.point[1], insbase->resval.point[2])
                             : KvGePoint3d::kOrigin;
  KvDbIdMapping map;
  KvGeMatrix3d place = KvGeMatrix3d::translation(kvdraw::toWorld(at) - base);
  if (db->insertDrawing(side.get(), db->currentSpaceId(), nullptr, place, map) != Kv::eOk) {
    kvutPrintf("\nThe clipboard could not be pasted.\n");
    return RTERROR;
  }
  // The copies that could not be placed are gone again: named, not left at the clipboard's
  // coordinates. Placed, an associative hatch is no longer one.
  kvdraw::Untransformed refused;
  for (const KvDbIdPair& pair : map.pairs()) {
    if (!pair.isPrimary() || !pair.isCloned()) continue;
    if (!pair.value().isErased()) {
      KvDbObjectPointer<KvDbEntity> source(pair.key(), KvDb::kForRead);
      if (source) refused.noteDissociated(source.get());
      continue;
    }
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, pair.value(), KvDb::kForRead, true) != Kv::eOk || !e) continue;
    refused.note(e);
    e->close();
  }
  refused.report("not pasted");
  return RTNORM;
}

// DXFOUT: a copy of the drawing written as DXF to the file asked for. The drawing keeps its own
// file name and its modification flag; the editor's reactors hear beginDxfOut, then
// dxfOutComplete or abortDxfOut.
int kvedCmdDxfOut() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  if (!doc) return RTERROR;
  KvDbDatabase* db = doc->database();
  std::string current = doc->isTitled() ? doc->fileName() : kvedWorkingFolder() + doc->docTitle();
  std::string path;
  int st = kvedAskFileName("\nFile name", current, doc->isTitled() ? doc->fileName() : "", &path);
  if (st != RTNORM) return st;
  const int dbmod = db->dbmod();
  kvedEditor()->notify([&](KvEditorReactor* r) { r->beginDxfOut(db); });
  std::string error;
  const bool written = kvdxfWriteFile(db, path, error);
  db->setDbmod(dbmod);
  if (written) {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->dxfOutComplete(db); });
    kvutPrintf("\nWrote %s.\n", path.c_str());
    return RTNORM;
  }
  kvedEditor()->notify([&](KvEditorReactor* r) { r->abortDxfOut(db); });
  std::fprintf(stderr, "korv: cannot write %s: %s\n", path.c_str(), error.c_str());
  kvutPrintf("\nThe drawing was not written.\n");
  return RTERROR;
}
