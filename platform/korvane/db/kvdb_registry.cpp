// Making objects from DXF type names: the host's kinds (their makers are rows of their
// families, see kvdb_schema.h), module classes, and kinds kept as their groups.
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_internal.h"
#include "korvane/db/kvdb_schema.h"

namespace {
int16_t flagsOf(const resbuf* data) {
  for (const resbuf* rb = data; rb && rb->restype != -3; rb = rb->next)
    if (rb->restype == 70) return rb->resval.i16;
  return 0;
}
}  // namespace

bool kvdbIsKnownEntityType(const char* name) {
  const KvDbMaker* m = kvdbMaker(name);
  return m && m->isEntity && m->fromLists;
}

KvDbObject* kvdbNewObjectForDxf(const char* dxfName, const resbuf* data, bool isEntity) {
  if (!dxfName || !*dxfName) return nullptr;
  if (const KvDbMaker* m = kvdbMaker(dxfName)) return m->make(flagsOf(data));
  // Module classes registered under their DXF name.
  if (KvRxClass* c = kvrxClassByDxfName(dxfName)) {
    KvRxObject* o = c->create();
    if (KvDbObject* obj = KvDbObject::cast(o)) return obj;
    delete o;
  }
  if (isEntity) return new KvDbGenericEntity(dxfName);
  return new KvDbGenericObject(dxfName);
}
