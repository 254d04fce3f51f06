// The groups of objects that name a symbol table record by its name.
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_internal.h"

const char* kvdbRecordTableOfGroup(const KvDbObject* obj, int code) {
  // Most groups name no record: their code tells so before the object's class is asked (every
  // group of every object filed or copied comes here).
  if (!obj || code < 2 || code > 8 || code == 4 || code == 5) return nullptr;
  if (KvDbEntity::cast(obj)) {
    switch (code) {
      case 8: return "LAYER";
      case 6: return "LTYPE";
      case 7: return KvDbText::cast(obj) || KvDbMText::cast(obj) ? "STYLE" : nullptr;
      case 3: return KvDbDimension::cast(obj) || KvDbLeader::cast(obj) || KvDbFcf::cast(obj) ? "DIMSTYLE" : nullptr;
      case 2: return KvDbBlockReference::cast(obj) || KvDbDimension::cast(obj) ? "BLOCK" : nullptr;
      default: return nullptr;
    }
  }
  return code == 6 && KvDbLayerTableRecord::cast(obj) ? "LTYPE" : nullptr;
}
