// Any host entity (also one that is not in a drawing) as an entity list: the entity writes its
// DXF fields into a filer that turns every write into one result-buffer node, in the order of
// the writes. Old-style polylines carry their vertices as sub-lists behind their handle.
#pragma once

#include <optional>

#include "korvane/db/kvdb_filer.h"

class KvDbEntity;

// The filer behind mvl_kvdbEntityToRb. Writes answer success whether or not a node could be
// made; its read cursor starts empty, so reading answers the end at once.
class DxfFiler : public KvDbDxfFiler {
 public:
  DxfFiler() = default;
  ~DxfFiler() override = default;
  DxfFiler(const DxfFiler&) = delete;
  DxfFiler& operator=(const DxfFiler&) = delete;

  KvDb::FilerType filerType() const override { return KvDb::kFileFiler; }
  KvDbDatabase* database() const override { return nullptr; }
  Kv::ErrorStatus readItem(resbuf* item) override;
  Kv::ErrorStatus pushBackItem() override { return Kv::eOk; }
  bool atEOF() override { return m_cursor == nullptr; }
  Kv::ErrorStatus writeItem(const resbuf* item) override;

  // The entity's type, handle and fields (an old-style polyline's vertices behind its handle).
  void writeEntity(const KvDbEntity* entity);
  // The list written; the filer no longer holds it.
  resbuf* takeList();

 private:
  void append(resbuf* chain);
  void appendVertices(const char* handle);

  KvRbChain m_list;
  std::optional<KvRbAppender> m_out{std::in_place, m_list};  // made again when the list is taken
  resbuf* m_cursor = nullptr;
  bool m_polyline = false;
};

extern "C" {
// 1 with *list the entity's list (null when nothing was written; the caller releases it with
// kvutRelRb); 0 when the entity or the out pointer is null (the out pointer untouched). The
// entity must be open for reading.
int mvl_kvdbEntityToRb(const KvDbEntity* entity, resbuf** list);
}
