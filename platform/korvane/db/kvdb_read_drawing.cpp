// Drawing files read into side databases; the drawing-format version of their file.
#include "korvane/db/kvdb_read_drawing.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/resbuf.h"

namespace {

// Translates $ACADVER texts to drawing-format numbers by exact match in one table, and loads
// drawing files into new databases that pass to the caller. The version query relies on the header
// variable the database carries and opens no file.
struct FormatVersion {
  const char* text;
  int version;
};
constexpr FormatVersion kVersions[] = {{"AC1006", 16}, {"AC1009", 17}, {"AC1012", 19}, {"AC1014", 21},
                                       {"AC1015", 23}, {"AC1018", 25}, {"AC1021", 27}, {"AC1024", 29},
                                       {"AC1027", 31}, {"AC1032", 33}};

}  // namespace

int kvdbDwgVersionOfFormat(const char* formatVersion) {
  if (!formatVersion) return 0;
  for (const FormatVersion& v : kVersions)
    if (std::strcmp(v.text, formatVersion) == 0) return v.version;
  return 0;
}

int kvdbOriginalFileVersion(const KvDbDatabase* db) {
  const resbuf* v = db ? db->headerVar("$ACADVER") : nullptr;
  // A null db, a missing variable and a null string all give the host's own version; a text that
  // is present but not in the table gives 0.
  if (!v || !v->resval.str) return KvDb::kDHL_CURRENT;
  return kvdbDwgVersionOfFormat(v->resval.str);
}

Kv::ErrorStatus kvdbReadDwgFile(const char* path, KvDbDatabase*& db, std::string* error) {
  db = nullptr;
  struct stat st {};
  // A directory passes stat, so it is turned away separately; error stays untouched on this path.
  if (!path || !*path || ::stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return Kv::eFileNotFound;
  std::string message;
  std::vector<std::string> warnings;
  std::unique_ptr<KvDbDatabase> read = kvdxfReadFile(path, message, &warnings);
  // Said before the result is tested, so a failed read reports its warnings too.
  kvdxfSayWarnings(path, warnings);
  if (!read) {
    if (error) *error = message;
    return Kv::eInvalidInput;
  }
  db = read.release();
  return Kv::eOk;
}
