/*
 * Puts texts and blocks on the C library's heap, with block sizes of zero raised to one so that a
 * null block means only that memory ran out.
 */
#include "mavren/mvl_heap.h"

#include <cstdlib>
#include <cstring>

extern "C" {

char* mvl_strdup(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

char* mvl_strndup(const char* text, size_t n) {
  if (!text) return nullptr;
  // strnlen stops at n, so text needs no terminator within its first n bytes.
  size_t len = strnlen(text, n);
  char* copy = static_cast<char*>(std::malloc(len + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, len);
  copy[len] = '\0';
  return copy;
}

void* mvl_malloc(size_t size) { return std::malloc(size ? size : 1); }
void* mvl_calloc(size_t count, size_t size) { return std::calloc(count ? count : 1, size ? size : 1); }
void* mvl_realloc(void* block, size_t size) { return std::realloc(block, size ? size : 1); }
void* mvl_free(void* block) {
  std::free(block);
  return nullptr;
}

}  // extern "C"
