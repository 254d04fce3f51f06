// The input of a fuzz target read piece by piece: bytes, and texts each ended by a zero byte (or
// by the end of the input). Past the end it answers zero bytes and empty texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct KvFuzzInput {
  const uint8_t* p;
  const uint8_t* end;
  bool more() const { return p < end; }
  uint8_t byte() { return p < end ? *p++ : 0; }
  std::string text() {
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    const uint8_t* stop = zero ? zero : end;
    std::string s(reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
    p = zero ? zero + 1 : end;
    return s;
  }
};
