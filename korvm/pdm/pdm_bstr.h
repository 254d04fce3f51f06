// KvNvPDM_BSTR holds one text in the two forms the interface passes it: the module's UTF-8 text
// and the host automation's BSTR (UTF-16). Each form is made from the other when it is first
// asked for and kept; the holder owns its BSTR and frees it when it goes. A text that is not valid
// in its form is refused, never cut: the other form is then not made and result() tells why.
#pragma once

#include "korvm/pdm/kvnv_pdm.h"

class KvNvPDM_BSTR {
 public:
  explicit KvNvPDM_BSTR(const MvString& narrow) : m_narrow(narrow) {}
  // Takes over a BSTR; the caller's pointer is cleared.
  explicit KvNvPDM_BSTR(BSTR& wide) : m_wide(wide) { wide = nullptr; }
  KvNvPDM_BSTR(const KvNvPDM_BSTR&) = delete;
  KvNvPDM_BSTR& operator=(const KvNvPDM_BSTR&) = delete;
  virtual ~KvNvPDM_BSTR() { SysFreeString(m_wide); }

  // The BSTR, made from the UTF-8 text when there is none yet (the empty text gives an empty
  // BSTR, not null); null when the text is not valid UTF-8. The holder keeps it.
  BSTR wide();
  // The UTF-8 text, made from the BSTR when the text is empty and a BSTR is held; it stays empty
  // when the BSTR holds a lone surrogate.
  const MvString& narrow();
  // Replaces the text; the BSTR made from the old one is freed.
  void setNarrow(const MvString& narrow);
  // Takes over another BSTR in place of both forms; the caller's pointer is cleared.
  void takeWide(BSTR& wide);
  // S_OK, or why the last conversion was refused.
  HRESULT result() const { return m_result; }

 private:
  MvString m_narrow;
  BSTR m_wide = nullptr;
  HRESULT m_result = S_OK;
};
