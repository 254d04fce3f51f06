// Heap texts and blocks handed between modules. A text made here is released by its receiver
// with mvl_free; every module uses the same heap, so ownership can cross module borders.
#pragma once

#include <cstddef>

extern "C" {
// A heap copy of text; null for a null text or when memory runs out.
char* mvl_strdup(const char* text);
// A heap copy of at most n bytes of text, always terminated; null as above.
char* mvl_strndup(const char* text, size_t n);
// Raw blocks on the same heap; mvl_calloc zeroes. Null when memory runs out.
void* mvl_malloc(size_t size);
void* mvl_calloc(size_t count, size_t size);
// Grows or shrinks a block; on failure the old block stays valid and null is returned.
void* mvl_realloc(void* block, size_t size);
// Releases a text or block from these functions; null is accepted. Always answers null.
void* mvl_free(void* block);
}
