/*
 * Holds one string in UTF-8 and wide form, converting when the lacking form is asked for and
 * keeping the status in m_result.
 */
#include "korvm/pdm/pdm_bstr.h"

#include <string>

BSTR KvNvPDM_BSTR::wide() {
  if (!m_wide) m_result = kvwinBstrFromUtf8(m_narrow.c_str(), m_narrow.length(), &m_wide);
  return m_wide;
}

const MvString& KvNvPDM_BSTR::narrow() {
  if (m_narrow.isEmpty() && m_wide) {
    std::string text;
    m_result = kvwinUtf8FromBstr(m_wide, &text);
    if (SUCCEEDED(m_result)) m_narrow = MvString(std::move(text));
  }
  return m_narrow;
}

void KvNvPDM_BSTR::setNarrow(const MvString& narrow) {
  SysFreeString(m_wide);
  m_wide = nullptr;
  m_narrow = narrow;
  m_result = S_OK;
}

void KvNvPDM_BSTR::takeWide(BSTR& wide) {
  // Getting its own pointer back must not free it.
  if (wide != m_wide) SysFreeString(m_wide);
  m_narrow.empty();
  m_wide = wide;
  wide = nullptr;
  m_result = S_OK;
}
