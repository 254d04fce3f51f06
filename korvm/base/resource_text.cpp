/*
 * Reads localised texts from the module that a frame hook supplies, and fills a text's first
 * placeholder by plain replacement.
 */
#include "korvm/base/resource_text.h"

#include "korvm/base/frame_hooks.h"
#include "win/kvwin_modules.h"

std::string mvl_res_text(uint32_t id) {
  auto library = mvl_frame_hooks().resourceModule;
  void* module = library ? library() : nullptr;
  // LoadStringA cuts a longer text to 1023 characters.
  char text[1024];
  if (!module || LoadStringA(module, id, text, sizeof text) <= 0) return {};
  return text;
}

std::string mvl_res_fill(std::string text, const std::string& argument) {
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}
