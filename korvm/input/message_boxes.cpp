// Simple message boxes: message references, wrapping and the warning box.
#include "korvm/input/message_boxes.h"

#include <cstdio>
#include <vector>

#include "mavren/mvl_msg.h"
#include "win/kvwin_system.h"

std::string mvl_dcl_resolve(const char* text) {
  if (!text) return "";
  if (text[0] != '#') return text;
  int number = 0;
  char catalogue[64] = "";
  int read = std::sscanf(text, "#%d:%63s", &number, catalogue);
  if (read < 1) return text;
  const char* message = nullptr;
  if (mvl_msg(read == 2 ? catalogue : "mvlezdcl", static_cast<int16_t>(number), &message) != 1 || !message)
    return text;
  return message;
}

std::string mvl_dcl_wrap(std::string text) {
  size_t length = text.size();
  if (length <= 55 || text.find('\n') != std::string::npos) return text;
  size_t n = length / (length / 55 + 1);
  for (size_t k = 1; k <= length / 55; ++k)
    for (size_t i = k * n; i < k * n + n && i < length; ++i)
      if (text[i] == ' ') {
        text[i] = '\n';
        break;
      }
  return text;
}

extern "C" void mvl_vdclwarning(const char* caption, const char* format, va_list args) {
  std::string resolved = mvl_dcl_resolve(format);
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, resolved.c_str(), copy);
  va_end(copy);
  // The message holds at most 4095 characters.
  std::vector<char> buffer(static_cast<size_t>(size > 0 ? (size < 4095 ? size : 4095) : 0) + 1, '\0');
  std::vsnprintf(buffer.data(), buffer.size(), resolved.c_str(), args);
  std::string title = mvl_dcl_resolve(caption ? caption : "#100");
  MessageBoxA(nullptr, mvl_dcl_wrap(buffer.data()).c_str(), title.c_str(), MB_ICONEXCLAMATION);
}

extern "C" void mvl_dclwarning(const char* caption, const char* format, ...) {
  va_list args;
  va_start(args, format);
  mvl_vdclwarning(caption, format, args);
  va_end(args);
}
