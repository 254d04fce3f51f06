// mvl_kvdbEntityToRb and its filer.
#include "korvm/blocks/block_entities.h"

#include <cctype>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entity.h"

namespace {

// "Polyline" in any case of its letters after the first, the first either case.
bool namesPolyline(const char* text) {
  static const char kWord[] = "polyline";
  if (!text || std::strlen(text) != sizeof kWord - 1) return false;
  for (size_t i = 0; i < sizeof kWord - 1; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != kWord[i]) return false;
  return true;
}

}  // namespace

void DxfFiler::append(resbuf* chain) { m_out->append(chain); }

Kv::ErrorStatus DxfFiler::readItem(resbuf* item) {
  if (!m_cursor || !item) return Kv::eEndOfFile;
  item->next = m_cursor->next;
  item->restype = m_cursor->restype;
  item->resval = m_cursor->resval;
  m_cursor = m_cursor->next;
  return Kv::eOk;
}

Kv::ErrorStatus DxfFiler::writeItem(const resbuf* item) {
  if (!item) return Kv::eOk;
  int code = item->restype;
  // References to other objects are not part of the list.
  if (kvutCodeKind(code) == KvRbKind::Name) return Kv::eOk;
  if (code == 0) {
    const char* text = item->resval.str;
    m_polyline = namesPolyline(text);
    if (resbuf* rb = kvutBuildList(RTDXF0, text ? text : "", 0)) {
      rb->restype = 0;
      append(rb);
    }
    return Kv::eOk;
  }
  append(kvutCopyRb(item));
  if (m_polyline && kvutCodeKind(code) == KvRbKind::Handle) appendVertices(item->resval.str);
  return Kv::eOk;
}

// The vertices of the polyline of the handle, each as a sub-list of its own fields.
void DxfFiler::appendVertices(const char* handle) {
  m_polyline = false;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db || !handle) return;
  KvDbObjectId id = db->getIdForHandle(KvDbHandle(handle));
  KvDbPolylineBase* polyline = nullptr;
  if (id.isNull() || kvdbOpenObject(polyline, id, KvDb::kForRead) != Kv::eOk || !polyline) return;
  if (KvDb2dPolyline::cast(polyline) || KvDb3dPolyline::cast(polyline)) {
    for (const KvDbObjectId& v : polyline->subEntityIds()) {
      if (v.isNull()) continue;
      KvDbEntity* vertex = nullptr;
      if (kvdbOpenObject(vertex, v, KvDb::kForRead) != Kv::eOk || !vertex) continue;
      append(kvutBuildList(RTLB, 0));
      writeEntity(vertex);
      append(kvutBuildList(RTLE, 0));
      vertex->close();
    }
  }
  polyline->close();
}

void DxfFiler::writeEntity(const KvDbEntity* entity) {
  // The host's field writer leaves the type and the handle to the whole-object writer: they
  // come first, as the entity's own list has them.
  writeString(0, entity->dxfName());
  KvDbHandle handle = entity->objectId().handle();
  if (!handle.isNull()) writeHandle(5, handle);
  else m_polyline = false;
  entity->dxfOutFields(this);
}

resbuf* DxfFiler::takeList() {
  resbuf* head = m_list.release();
  m_out.emplace(m_list);
  m_cursor = nullptr;
  return head;
}

extern "C" int mvl_kvdbEntityToRb(const KvDbEntity* entity, resbuf** list) {
  if (!entity || !list) return 0;
  try {
    DxfFiler filer;
    filer.writeEntity(entity);
    *list = filer.takeList();
    return 1;
  } catch (...) {
    *list = nullptr;
    return 0;
  }
}
