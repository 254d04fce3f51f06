// The host's save formats and the saves in them (see kvdb_save_format.h).
#include "korvane/db/kvdb_save_format.h"

#include <string>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb_database.h"

namespace {

// Every save here ends in kvdbSaveAs; the 2000 save and KvDbDatabase::saveAs only supply a format
// code. It checks its arguments, then hands over to the installed saver, or writes the file
// directly when there is none. The saver is shared by all databases and is not deleted here.
KvDbSaver* g_saver = nullptr;

}  // namespace

const std::vector<KvDbSaveFormat>& kvdbSaveFormats() {
  // Built on the first call and constant afterwards, so pointers from kvdbSaveFormat stay valid.
  static const std::vector<KvDbSaveFormat> formats = {
      {KvDb::kOldestFormat, "the oldest drawings the host writes", 19},
      {KvDb::kOlderFormat, "older drawings", 21},
      {KvDb::k2000Format, "2000 drawings", KvDb::kDHL_1015},
      {KvDb::kNativeFormat, "the host's own drawings", KvDb::kDHL_CURRENT},
  };
  return formats;
}

const KvDbSaveFormat* kvdbSaveFormat(int code) {
  for (const KvDbSaveFormat& f : kvdbSaveFormats())
    if (f.code == code) return &f;
  return nullptr;
}

bool kvdbIsOlderSaveFormat(int code) {
  const KvDbSaveFormat* f = kvdbSaveFormat(code);
  // Code 12 gives 23 < 25, true; code 24 gives 25 < 25, false, as is an unknown code.
  return f && f->dwgVersion < KvDb::kDHL_CURRENT;
}

KvDbSaver* kvdbSetSaver(KvDbSaver* saver) {
  KvDbSaver* old = g_saver;
  g_saver = saver;
  return old;
}

Kv::ErrorStatus kvdbSaveAs(KvDbDatabase* db, const char* fileName, int formatCode) {
  if (!db || !fileName || !*fileName) return Kv::eInvalidInput;
  const KvDbSaveFormat* format = kvdbSaveFormat(formatCode);
  if (!format) return Kv::eInvalidInput;
  try {
    // The saver receives the code itself, the direct writer the version looked up from it: 12
    // becomes 23.
    if (g_saver) return g_saver->save(db, fileName, formatCode);
    std::string error;
    return kvdxfWriteFileForVersion(db, fileName, format->dwgVersion, error) ? Kv::eOk : Kv::eNotApplicable;
  } catch (...) {
    return Kv::eOutOfMemory;
  }
}

Kv::ErrorStatus kvdbSaveAs2000(KvDbDatabase* db, const char* fileName) {
  return kvdbSaveAs(db, fileName, KvDb::k2000Format);
}

Kv::ErrorStatus KvDbDatabase::saveAs(const char* fileName) { return kvdbSaveAs(this, fileName, KvDb::kNativeFormat); }
