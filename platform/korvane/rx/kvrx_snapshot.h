// The reactors a notification is delivered to: those there were when it began, kept on the stack
// when they are few (the usual case), so that a notification does not allocate.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

template <class T, size_t N = 16>
class KvRxSnapshot {
 public:
  explicit KvRxSnapshot(const std::vector<T*>& from) : m_size(from.size()) {
    if (m_size <= N) std::copy(from.begin(), from.end(), m_small);
    else m_large.assign(from.begin(), from.end());
  }
  KvRxSnapshot(const KvRxSnapshot&) = delete;
  KvRxSnapshot& operator=(const KvRxSnapshot&) = delete;
  T* const* begin() const { return m_size <= N ? m_small : m_large.data(); }
  T* const* end() const { return begin() + m_size; }

 private:
  size_t m_size;
  T* m_small[N];
  std::vector<T*> m_large;
};
