// Component definitions as the client sees them: a block of a drawing (defined in it or attached
// as an external reference) with the file behind it, and the collection of a drawing's
// definitions (every block but the layouts').
#pragma once

#include "korvane/db/kvdb.h"
#include "korvm/pdm/kvnv_pdm.h"

class KvNvPDMCompDefImpl final : public KvNvPDMCompDef {
 public:
  explicit KvNvPDMCompDefImpl(const KvDbObjectId& blockId) : m_blockId(blockId) {}
  KvNvPDMCompDefImpl(const KvNvPDMCompDefImpl&) = delete;
  KvNvPDMCompDefImpl& operator=(const KvNvPDMCompDefImpl&) = delete;

  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  KvNvPDMCompDefDescriptor* getDescriptor() override;
  KvNvPDMDrawing* getDrawing() override;
  // False, with error -1, when the block cannot be read.
  bool isEmbedded() override;
  void blockId(KvDbObjectId& id) override { id = m_blockId; }
  bool isInUse() override;

 private:
  ~KvNvPDMCompDefImpl() override = default;

  int32_t m_count = 1;
  KvDbObjectId m_blockId;
  KvNvCOMPtr<KvNvPDMCompDefDescriptor> m_descriptor;
  KvNvCOMPtr<KvNvPDMDrawing> m_drawing;
};

class KvNvPDMCompDefsImpl final : public KvNvPDMCompDefs {
 public:
  explicit KvNvPDMCompDefsImpl(const KvDbObjectId& blockTableId) : m_tableId(blockTableId) {}
  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  int32_t count() override;
  KvNvPDMCompDef* item(const MvString& blockName) override;
  KvNvPDMCompDef* item(int32_t index) override;

 private:
  ~KvNvPDMCompDefsImpl() override = default;

  int32_t m_count = 1;
  KvDbObjectId m_tableId;
};
