// A text of a module's resource library, loaded by its id through the library's handle (the
// resource handle a module's application object keeps).
#pragma once

#include <cstdint>
#include <string>

class ZO_Str {
 public:
  // Empty when the handle is null or the library holds no string with the id.
  ZO_Str(uint32_t id, void* resourceHandle);
  const char* c_str() const { return m_text.c_str(); }
  operator const char*() const { return m_text.c_str(); }
  bool isEmpty() const { return m_text.empty(); }

 private:
  std::string m_text;
};
