// MvMsgException: the framework's message exception. Code anywhere throws it; the module's
// entry point catches it and calls report(). The text comes either from a printf format filled
// at construction (the arguments cannot outlive the throwing frame, so they are formatted at
// once into the text buffer) or, with the message-system flag, from the message catalogue of
// the exception's module, looked up when reported.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class MvMsgException : public std::exception {
 public:
  // msgId: the thrower's id (often the source line); module: "mvl" for the main module's own
  // exceptions, "mv_kern" for the framework kernel's; sourceFile: the throwing unit; altName:
  // an alternative name for the source (null: the source file); sourceText: the thrower's text
  // (null: empty); msgNo: catalogue message number, kept only with the message-system flag;
  // format: printf format filled with the following arguments (null: none).
  MvMsgException(int16_t msgId, const char* module, const char* sourceFile, const char* altName,
                 const char* sourceText, int16_t msgNo, bool messageSystem, bool silent,
                 const char* format = nullptr, ...) __attribute__((format(printf, 10, 11)));

  // An exception raised on behalf of the framework kernel: module "mv_kern", the message number
  // is the source line, message-system and silent flags set (such exceptions print nothing).
  static MvMsgException kernel(const char* sourceFile, int line, const char* sourceText);

  int16_t messageId() const { return m_msgId; }
  const char* moduleName() const { return m_module.c_str(); }
  const char* sourceFile() const { return m_sourceFile.c_str(); }
  const char* alternativeName() const { return m_altName.c_str(); }
  const char* sourceText() const { return m_sourceText.c_str(); }
  bool hasFormat() const { return m_hasFormat; }
  const char* format() const { return m_hasFormat ? m_format.c_str() : nullptr; }
  int16_t messageNumber() const { return m_msgNo; }
  bool messageSystem() const { return m_messageSystem; }
  bool silent() const { return m_silent; }
  // The filled format (empty without a format).
  const char* text() const { return m_text.c_str(); }
  const char* what() const noexcept override;

  // Prints the exception as the entry point reports it (see the implementation); never throws.
  void report() const noexcept;

 private:
  int16_t m_msgId;
  std::string m_module;
  std::string m_sourceFile;
  std::string m_altName;
  std::string m_sourceText;
  std::string m_format;
  bool m_hasFormat;
  int16_t m_msgNo;
  bool m_messageSystem;
  bool m_silent;
  std::string m_text;
};
