// Locators: the placement of a component as one matrix of the host's geometry.
#pragma once

#include "korvane/ge/kvge.h"
#include "korvm/pdm/kvnv_pdm.h"

class KvNvPDMLocatorImpl final : public KvNvPDMLocator {
 public:
  // The working drawing's user coordinate system (the world's without a drawing), moved to the
  // position and then scaled about the origin by the factor, from the right: the position stays
  // the translation.
  KvNvPDMLocatorImpl(const KvGePoint3d& position, double scale);
  KvNvPDMLocatorImpl(const KvNvPDMLocatorImpl&) = delete;
  KvNvPDMLocatorImpl& operator=(const KvNvPDMLocatorImpl&) = delete;

  int32_t addRef() override;
  int32_t release() override;
  KvNvPDMVector translation() override;
  double scale() override;
  void getMatrix(double matrix[4][4]) override;
  void setTranslation(const KvNvPDMVector& translation) override;
  void scaleBy(double factor) override;
  void setMatrix(const double matrix[4][4]) override;

  const KvGeMatrix3d& matrix() const { return m_matrix; }

 private:
  ~KvNvPDMLocatorImpl() override = default;

  KvGeMatrix3d m_matrix;
  int32_t m_count = 1;
};
