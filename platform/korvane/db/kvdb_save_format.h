// The host's save formats, and saving a database in one of them.
//
// A document keeps the code of the format its saves are for (SAVEAS sets it). The file is
// always the host's ASCII DXF; the format says for which release of the host it is meant, and
// the objects of a drawing hear it through decomposeForSave (the drawing-format version below)
// so that they can stand in something that release knows:
//
//   code  for                                  drawing-format version
//    4    the oldest drawings the host writes   19
//    8    the older drawings                    21
//   12    2000 drawings                         23 (KvDb::kDHL_1015)
//   24    the host's own drawings               25 (KvDb::kDHL_CURRENT)
//
// 4 and 8 are the two oldest formats; 12 is the one downgrade saves use. A save in any format
// but the host's own is a save in an older format: it is made from a copy of the drawing, so
// that what objects replace or erase for it goes only into the written file and the drawing in
// memory stays as it is.
//
// Saving goes through the saver the editor installs (kvdbSetSaver): it tells the editor's
// reactors and keeps a document's file name and modification flag. Without one, the database
// is written as it stands.
#pragma once

#include <vector>

#include "korvane/db/kvdb_object.h"

class KvDbDatabase;

struct KvDbSaveFormat {
  int code;
  const char* description;  // what it is for
  int dwgVersion;           // the drawing-format version its objects hear
};

namespace KvDb {
enum SaveFormatCode : int {
  kOldestFormat = 4,
  kOlderFormat = 8,
  k2000Format = 12,
  kNativeFormat = 24,
};
}  // namespace KvDb

// Every format, oldest first.
const std::vector<KvDbSaveFormat>& kvdbSaveFormats();
// The format of a code; null for a code the host does not know.
const KvDbSaveFormat* kvdbSaveFormat(int code);
// True for a known format older than the host's own.
bool kvdbIsOlderSaveFormat(int code);

// The editor's side of a save: RTNORM-like eOk when the file was written.
class KvDbSaver {
 public:
  virtual ~KvDbSaver() = default;
  virtual Kv::ErrorStatus save(KvDbDatabase* db, const char* fileName, int formatCode) = 0;
};
// Installs the saver (null removes it); answers the one it replaces.
KvDbSaver* kvdbSetSaver(KvDbSaver* saver);

// Saves the database to the file in the format (an unknown code gives eInvalidInput and writes
// nothing). eOk, or the reason it was not saved.
Kv::ErrorStatus kvdbSaveAs(KvDbDatabase* db, const char* fileName, int formatCode);
// The host's save in its 2000 format (code 12).
Kv::ErrorStatus kvdbSaveAs2000(KvDbDatabase* db, const char* fileName);
