// Drawing files of documents, through the DXF reader and writer of the database library, and
// the saves the database starts.
#include "korvane/ed/drawing_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/dxffile/dxf_groups.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_save_format.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_documents.h"

// Moves drawings between DXF files and databases and puts the editor's notifications around saves.
// kvedSaveNotified asks the reactors first, then has kvedWriteDrawing turn the format code into a
// drawing version for the DXF writer. Saves the database starts come in through a saver registered
// during static initialization. Reading releases the new database to the caller, who then owns it.
KvDbDatabase* kvedReadDrawing(const std::string& path, std::string* error) {
  std::string why;
  std::vector<std::string> warnings;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(path, why, &warnings);
  if (!db && error) *error = why.empty() ? "unreadable drawing" : why;
  kvdxfSayWarnings(path, warnings);
  return db.release();
}

bool kvedWriteDrawing(KvDbDatabase* db, const std::string& path, int formatCode, std::string* error) {
  std::string why;
  const KvDbSaveFormat* format = kvdbSaveFormat(formatCode);
  // An unknown code gives a null format; the && then skips the write, so dwgVersion is not read
  // through null.
  bool ok = format && kvdxfWriteFileForVersion(db, path, format->dwgVersion, why);
  if (!format) why = "unknown file format " + std::to_string(formatCode);
  if (!ok && error) *error = why.empty() ? "the file could not be written" : why;
  return ok;
}

bool kvedCanSaveDrawingTo(const std::string& path, std::string* why) {
  std::string reason;
  bool ok = KvDxfAtomicFile::check(path, reason);
  if (!ok && why) *why = reason;
  return ok;
}

bool kvedSaveNotified(KvDbDatabase* db, const std::string& target, int formatCode,
                      const std::function<void()>& written) {
  if (kvedEditor()->notifyVetoable([&](KvEditorReactor* r) { r->beginSave(db, target.c_str()); })) {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->abortSave(db); });
    std::fprintf(stderr, "korv: the save of %s was refused\n", target.c_str());
    return false;
  }
  // Sent only after the veto has passed, so a refused save announces no downgrade.
  if (kvdbIsOlderSaveFormat(formatCode))
    kvedEditor()->notify([&](KvEditorReactor* r) { r->downgradeSave(db, formatCode); });
  std::string error;
  if (!kvedWriteDrawing(db, target, formatCode, &error)) {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->abortSave(db); });
    std::fprintf(stderr, "korv: cannot save drawing %s: %s\n", target.c_str(), error.c_str());
    return false;
  }
  // Runs before saveComplete, so reactors see what the callback changed. The default argument is
  // an empty function, and calling that would throw.
  if (written) written();
  kvedEditor()->notify([&](KvEditorReactor* r) { r->saveComplete(db, target.c_str()); });
  return true;
}

namespace {

// Saves that the database starts (its save-as, the 2000 save): a document's drawing is saved as
// the document; another database is written with the same notifications around it.
class EditorSaver : public KvDbSaver {
 public:
  Kv::ErrorStatus save(KvDbDatabase* db, const char* fileName, int formatCode) override {
    // Any result but RTNORM, a cancel included, reaches the database as eNotApplicable.
    if (KvApDocument* doc = kvDocManagerPtr()->document(db))
      return kvDocManagerPtr()->saveDocument(doc, fileName, formatCode) == RTNORM ? Kv::eOk : Kv::eNotApplicable;
    return kvedSaveNotified(db, fileName, formatCode) ? Kv::eOk : Kv::eNotApplicable;
  }
};

const bool kInstalled = [] {
  // Static, so the pointer registered below stays valid after the lambda returns.
  static EditorSaver saver;
  kvdbSetSaver(&saver);
  return true;
}();

}  // namespace

KvEdFileStamp kvedFileStamp(const std::string& path) {
  KvEdFileStamp stamp;
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  // Widened before multiplying to keep the product in 64 bits: 5 s and 20 ns give 5000000020.
  stamp.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  return stamp;
}

bool kvedSameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // Inode numbers are unique only within one device, so both are compared. A path that cannot be
  // read gives false, even against itself.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}
