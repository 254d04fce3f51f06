// Drawing files of documents, through the DXF reader and writer of the database library.
#include "korvane/ed/drawing_files.h"

#include <cstdio>
#include <vector>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb_database.h"

KvDbDatabase* kvedReadDrawing(const std::string& path, std::string* error) {
  std::string why;
  std::vector<std::string> warnings;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(path, why, &warnings);
  if (!db && error) *error = why.empty() ? "unreadable drawing" : why;
  // What the reader mended is said where errors go, so that scripted output stays the drawing's.
  for (const std::string& w : warnings) std::fprintf(stderr, "korv: %s: warning: %s\n", path.c_str(), w.c_str());
  return db.release();
}

bool kvedWriteDrawing(KvDbDatabase* db, const std::string& path, std::string* error) {
  std::string why;
  bool ok = kvdxfWriteFile(db, path, why);
  if (!ok && error) *error = why.empty() ? "the file could not be written" : why;
  return ok;
}
