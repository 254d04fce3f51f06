/*
 * Holds a counted placement as one 4x4 matrix whose last column is the translation, which the
 * constructor, the setters and the getters all share.
 */
#include "korvm/pdm/pdm_locator.h"

#include <cstring>

#include "korvane/db/kvdb.h"

// getMatrix and setMatrix copy the entries as one block into or from a double[4][4], so the sizes
// must agree.
static_assert(sizeof(KvGeMatrix3d::entry) == 16 * sizeof(double));

KvNvPDMLocatorImpl::KvNvPDMLocatorImpl(const KvGePoint3d& position, double scale) {
  kvdbUcsMatrix(m_matrix);
  setTranslation({position.x, position.y, position.z});
  scaleBy(scale);
}

int32_t KvNvPDMLocatorImpl::addRef() { return ++m_count; }

int32_t KvNvPDMLocatorImpl::release() {
  // The count starts at 1 for the creator; the release that reaches 0 deletes the object, so no
  // member may be read after it.
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

KvNvPDMVector KvNvPDMLocatorImpl::translation() {
  return {m_matrix.entry[0][3], m_matrix.entry[1][3], m_matrix.entry[2][3]};
}

double KvNvPDMLocatorImpl::scale() { return m_matrix.scale(); }

void KvNvPDMLocatorImpl::getMatrix(double matrix[4][4]) { std::memcpy(matrix, m_matrix.entry, sizeof m_matrix.entry); }

void KvNvPDMLocatorImpl::setTranslation(const KvNvPDMVector& translation) {
  m_matrix.entry[0][3] = translation.x;
  m_matrix.entry[1][3] = translation.y;
  m_matrix.entry[2][3] = translation.z;
}

void KvNvPDMLocatorImpl::scaleBy(double factor) { m_matrix.postMultBy(KvGeMatrix3d::scaling(factor)); }

void KvNvPDMLocatorImpl::setMatrix(const double matrix[4][4]) {
  std::memcpy(m_matrix.entry, matrix, sizeof m_matrix.entry);
}
