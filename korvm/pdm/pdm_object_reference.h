// Object references: a drawing object handed to the client by its id. The client may set a
// replacement id; the effective id is that one while it names a live object, else the id given
// at creation.
#pragma once

#include "korvane/db/kvdb_object.h"
#include "korvm/pdm/kvnv_pdm.h"

class KvNvPDMObjectReferenceImpl final : public KvNvPDMObjectReference {
 public:
  explicit KvNvPDMObjectReferenceImpl(const KvDbObjectId& id) : m_given(id) {}
  KvNvPDMObjectReferenceImpl(const KvNvPDMObjectReferenceImpl&) = delete;
  KvNvPDMObjectReferenceImpl& operator=(const KvNvPDMObjectReferenceImpl&) = delete;

  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  MvString handleText() override;
  int32_t isValid() override;
  bool isEqual(KvNvPDMObjectReference* other) override;
  KvDbObjectId objectId() override;
  void setObjectId(const KvDbObjectId& id) override { m_current = id; }
  bool highlight(bool on) override;

 private:
  ~KvNvPDMObjectReferenceImpl() override = default;
  int32_t m_count = 1;
  KvDbObjectId m_given;
  KvDbObjectId m_current;
};
