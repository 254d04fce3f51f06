// The text and binary values of a group (see kvdb_field_values.h).
#include "korvane/db/kvdb_field_values.h"

#include <cstdlib>
#include <new>
#include <ostream>

void KvDbFieldText::assign(std::string_view s) {
  if (s.size() <= kInline) {
    // The text may be this one's own: copied out before the word changes.
    char bytes[kInline] = {};
    if (!s.empty()) std::memcpy(bytes, s.data(), s.size());
    release();
    std::memset(m_raw, 0, sizeof m_raw);
    m_raw[kTag] = static_cast<char>(1 | (s.size() << 1));
    std::memcpy(m_raw + kChars, bytes, s.size());
    return;
  }
  char* b = static_cast<char*>(std::malloc(sizeof(size_t) + s.size() + 1));
  if (!b) throw std::bad_alloc();
  const size_t n = s.size();
  std::memcpy(b, &n, sizeof n);
  std::memcpy(b + sizeof n, s.data(), n);
  b[sizeof n + n] = '\0';
  release();
  std::memcpy(m_raw, &b, sizeof b);
}

void KvDbFieldText::release() {
  if (ownsBlock()) std::free(const_cast<char*>(block()));
}

KvDbFieldText KvDbFieldText::makeLasting(std::string_view s) {
  KvDbFieldText t;
  if (s.size() <= kInline) {
    t.assign(s);
    return t;
  }
  t.assign(s);
  const uintptr_t w = t.word() | kLasting;
  std::memcpy(t.m_raw, &w, sizeof w);
  return t;
}

void KvDbFieldText::releaseLasting(KvDbFieldText& t) {
  if (!t.isInline() && (t.word() & kLasting)) std::free(const_cast<char*>(t.block()));
  std::memset(t.m_raw, 0, sizeof t.m_raw);
}

std::ostream& operator<<(std::ostream& os, const KvDbFieldText& t) { return os << t.view(); }

void KvDbFieldBytes::clear() {
  std::free(m_block);
  m_block = nullptr;
}

void KvDbFieldBytes::set(const unsigned char* p, size_t n) {
  unsigned char* b = nullptr;
  if (n > 0) {
    b = static_cast<unsigned char*>(std::malloc(sizeof n + n));
    if (!b) throw std::bad_alloc();
    std::memcpy(b, &n, sizeof n);
    std::memcpy(b + sizeof n, p, n);
  }
  clear();
  m_block = b;
}
