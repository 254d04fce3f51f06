// Components as the insertion events carry them: the descriptor of a component to place or of a
// placed block reference, and the placed component itself.
#pragma once

#include "korvane/db/kvdb.h"
#include "korvm/pdm/kvnv_pdm.h"

// A descriptor: of a component still to place (null reference id), whose parts the client sets,
// or of a placed reference, whose parts are read from the drawing on first request and kept.
class KvNvPDMComponentDescriptorImpl final : public KvNvPDMComponentDescriptor {
 public:
  explicit KvNvPDMComponentDescriptorImpl(const KvDbObjectId& reference) : m_reference(reference) {}
  KvNvPDMComponentDescriptorImpl(const KvNvPDMComponentDescriptorImpl&) = delete;
  KvNvPDMComponentDescriptorImpl& operator=(const KvNvPDMComponentDescriptorImpl&) = delete;

  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  KvNvPDMLocator* locator() override;
  KvNvPDMCompDefDescriptor* compDefDescriptor() override;
  KvNvPDMSpace* space() override;
  bool setLocator(KvNvPDMLocator* locator) override;
  bool setCompDefDescriptor(KvNvPDMCompDefDescriptor* descriptor) override;
  bool setSpace(KvNvPDMSpace* space) override;
  KvNvPDMDataSet* getAttributes() override;
  bool setAttributes(KvNvPDMDataSet* dataSet) override;

  bool isPlaced() const { return !m_reference.isNull(); }

 private:
  ~KvNvPDMComponentDescriptorImpl() override = default;

  int32_t m_count = 1;
  KvDbObjectId m_reference;
  KvNvCOMPtr<KvNvPDMSpace> m_space;
  KvNvCOMPtr<KvNvPDMLocator> m_locator;
  KvNvCOMPtr<KvNvPDMCompDefDescriptor> m_definition;
  KvNvCOMPtr<KvNvPDMDataSet> m_attributes;
};

// A placed component: one block reference; its descriptor and definition are made on first request.
class KvNvPDMComponentImpl final : public KvNvPDMComponent {
 public:
  explicit KvNvPDMComponentImpl(const KvDbObjectId& reference) : m_reference(reference) {}
  KvNvPDMComponentImpl(const KvNvPDMComponentImpl&) = delete;
  KvNvPDMComponentImpl& operator=(const KvNvPDMComponentImpl&) = delete;

  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  KvNvPDMComponentDescriptor* descriptor() override;
  KvNvPDMCompDef* getCompDef() override;
  bool translation(KvNvPDMVector& translation) override;

  const KvDbObjectId& reference() const { return m_reference; }

 private:
  ~KvNvPDMComponentImpl() override = default;

  int32_t m_count = 1;
  KvDbObjectId m_reference;
  KvNvCOMPtr<KvNvPDMCompDef> m_definition;
  KvNvCOMPtr<KvNvPDMComponentDescriptor> m_descriptor;
};
