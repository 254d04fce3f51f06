/*
 * Carries a message from the throwing code to report(), which picks one output route from the
 * format, the catalogue number and the two flags. The constructor copies its strings, so the
 * caller's buffers need not outlive the throw.
 */
#include "mavren/mv_msg_exception.h"

#include <cstdarg>

#include "mavren/mv_string.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

MvMsgException::MvMsgException(int16_t msgId, const char* module, const char* sourceFile,
                               const char* altName, const char* sourceText, int16_t msgNo,
                               bool messageSystem, bool silent, const char* format, ...)
    : m_msgId(msgId),
      m_module(module ? module : ""),
      m_sourceFile(sourceFile ? sourceFile : ""),
      m_altName(altName ? altName : (sourceFile ? sourceFile : "")),
      m_sourceText(sourceText ? sourceText : ""),
      m_format(format ? format : ""),
      m_hasFormat(format != nullptr),
      m_msgNo(messageSystem ? msgNo : 0),
      m_messageSystem(messageSystem),
      m_silent(silent) {
  if (format) {
    va_list args;
    va_start(args, format);
    m_text = mvFormatV(format, args);
    va_end(args);
  }
}

MvMsgException MvMsgException::kernel(const char* sourceFile, int line, const char* sourceText) {
  return MvMsgException(static_cast<int16_t>(line), "mv_kern", sourceFile, nullptr, sourceText,
                        static_cast<int16_t>(line), true, true);
}

const char* MvMsgException::what() const noexcept {
  // An exception without a format, or whose filled text is empty, falls back to the source text.
  if (!m_text.empty()) return m_text.c_str();
  return m_sourceText.c_str();
}

void MvMsgException::report() const noexcept {
  try {
    const bool hasNumber = m_msgNo != 0;
    auto internalProblem = [this] {
      mvl_printf("\nMAVREN - internal problem:%s@%8d [%s,%s]", m_sourceText.c_str(), m_msgId,
                 m_module.c_str(), m_sourceFile.c_str());
    };
    // With neither text nor number, the message system gets the exception itself to describe.
    if (!hasNumber && !m_hasFormat) {
      if (m_messageSystem) {
        if (!m_silent) mvl_hl_msg("mvlsys", 3, this);
      } else {
        internalProblem();
      }
      return;
    }
    if (m_messageSystem) {
      // The silent flag counts only together with the message-system flag; other exceptions print
      // regardless.
      if (m_silent) return;
      // A filled format wins over the catalogue number when both are present.
      if (m_hasFormat)
        mvl_prompt(m_text.c_str());
      else
        mvl_hl_msg(m_module.c_str(), m_msgNo, nullptr);
      return;
    }
    if (m_hasFormat)
      mvl_prompt(m_text.c_str());
    else
      internalProblem();
  } catch (...) {
    // Reporting must never throw out of an entry point.
  }
}
