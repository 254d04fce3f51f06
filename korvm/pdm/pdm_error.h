// The last error and the last warning of the product-data-management interface, and the scoped
// record that every operation which can fail opens under its own name.
//
// The interface answers a client as a component does: a plain result (null, false, 0) and a code
// left behind, which the client asks for afterwards. Opening a record clears both codes; the
// operation sets them (with the detail number of the step that failed); closing the record, on
// every way out, prints on the command line the texts of the codes the application's report mode
// asks for (bit 1 the error, bit 2 the warning), each after a line break. Records nest: an inner
// operation clears the codes when it starts, so a code it leaves behind is printed again by the
// outer record when that one closes.
#pragma once

#include <cstdint>

#include "korvm/pdm/kvnv_pdm.h"

class KvNvPDMError {
 public:
  explicit KvNvPDMError(const char* name);
  KvNvPDMError(const KvNvPDMError&) = delete;
  KvNvPDMError& operator=(const KvNvPDMError&) = delete;
  virtual ~KvNvPDMError();

  // Last error := code, and the step that failed.
  void error(int32_t code, int16_t detail);
  // Last warning := code, and the step.
  void warning(int32_t code, int16_t detail);
  const MvString& name() const { return m_name; }
  int16_t errorDetail() const { return m_errorDetail; }
  int16_t warningDetail() const { return m_warningDetail; }

  static int32_t lastError();
  static int32_t lastWarning();
  static void setLastError(int32_t code);
  static void setLastWarning(int32_t code);
  // The text of a code: empty for 0, else "Error: " and the code's message ("Number N" for a code
  // without one).
  static MvString messageText(int32_t code);

 private:
  MvString m_name;
  int16_t m_errorDetail = 0;
  int16_t m_warningDetail = 0;
};
