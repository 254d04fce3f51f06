// The text and binary values of a group (see kvdb_field_values.h).
#include "korvane/db/kvdb_field_values.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <new>
#include <ostream>

#include "korvane/kv/kv_sanitizer.h"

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
  char* b = static_cast<char*>(kvdbGroupBlockTake(sizeof(size_t) + s.size() + 1));
  const size_t n = s.size();
  std::memcpy(b, &n, sizeof n);
  std::memcpy(b + sizeof n, s.data(), n);
  b[sizeof n + n] = '\0';
  release();
  std::memcpy(m_raw, &b, sizeof b);
}

void KvDbFieldText::freeBlock(const char* b) { kvdbGroupBlockGive(const_cast<char*>(b), sizeof(size_t) + load(b) + 1); }

void KvDbFieldText::release() {
  if (ownsBlock()) freeBlock(block());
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
  if (!t.isInline() && (t.word() & kLasting)) freeBlock(t.block());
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

// ---------------------------------------------------------------- blocks of groups

#if KV_ADDRESS_SANITIZER()
// The sanitizer sees every block on its own.
void* kvdbGroupBlockTake(size_t bytes) { return ::operator new(bytes); }
void kvdbGroupBlockGive(void* p, size_t) noexcept { ::operator delete(p); }
void kvdbObjectBlockGive(void* p, size_t) noexcept { ::operator delete(p); }

void* kvdbZeroedTake(size_t bytes) {
  void* p = std::calloc(bytes ? bytes : 1, 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void kvdbZeroedGive(void* p, size_t) noexcept { std::free(p); }
#else
namespace {
constexpr size_t kHugePage = size_t{2} << 20;

// Zeroed memory on a huge-page boundary (the kernel backs only whole aligned huge pages), bytes
// a multiple of kHugePage.
void* mapHuge(size_t bytes) {
  const size_t mapped = bytes + kHugePage;
  void* r = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (r == MAP_FAILED) throw std::bad_alloc();
  char* const at = static_cast<char*>(r);
  char* const start = at + (kHugePage - reinterpret_cast<uintptr_t>(at) % kHugePage) % kHugePage;
  if (start > at) ::munmap(at, static_cast<size_t>(start - at));
  if (at + mapped > start + bytes) ::munmap(start + bytes, static_cast<size_t>(at + mapped - (start + bytes)));
  ::madvise(start, bytes, MADV_HUGEPAGE);  // a hint: without huge pages the memory still works
  return start;
}

// Opening a drawing makes millions of groups, and the first touch of each new small page of the
// heap they filled was most of an open's time. Their blocks come from large regions the kernel
// may back with huge pages instead, by size in steps of 16 bytes, each size with its free list;
// larger blocks from the heap. Regions live as long as the process; freed blocks are taken again.
class GroupBlocks {
 public:
  static constexpr size_t kStep = 16, kLargest = 4096, kRegion = size_t{32} << 20;

  void* take(size_t bytes) {
    if (bytes > kLargest) return ::operator new(bytes);
    const size_t c = sizeClass(bytes);
    Lock lock(m_busy);
    if (Free* f = m_free[c]) {
      m_free[c] = f->next;
      return f;
    }
    const size_t size = c * kStep;
    if (static_cast<size_t>(m_end - m_next) < size) refill();
    void* p = m_next;
    m_next += size;
    return p;
  }
  // Whether p is a block of the regions (not one of the heap's).
  bool owns(const void* p) noexcept {
    const char* const c = static_cast<const char*>(p);
    Lock lock(m_busy);
    for (size_t i = 0; i < m_regionCount; ++i)
      if (c >= m_regions[i] && c < m_regions[i] + kRegion) return true;
    return false;
  }
  void give(void* p, size_t bytes) noexcept {
    if (!p) return;
    if (bytes > kLargest) {
      ::operator delete(p);
      return;
    }
    const size_t c = sizeClass(bytes);
    Lock lock(m_busy);
    auto* f = static_cast<Free*>(p);
    f->next = m_free[c];
    m_free[c] = f;
  }

 private:
  struct Free {
    Free* next;
  };
  // The lists are held for a few instructions (a new region now and then): a flag taken by
  // exchange costs a fraction of a mutex's lock and unlock, which every group block paid twice.
  class Lock {
   public:
    explicit Lock(std::atomic<bool>& busy) : m_busy(busy) {
      while (m_busy.exchange(true, std::memory_order_acquire))
        while (m_busy.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    ~Lock() { m_busy.store(false, std::memory_order_release); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    std::atomic<bool>& m_busy;
  };
  static size_t sizeClass(size_t bytes) { return bytes ? (bytes + kStep - 1) / kStep : 1; }
  void refill() {
    if (m_regionCount == kMaxRegions) throw std::bad_alloc();
    m_next = static_cast<char*>(mapHuge(kRegion));
    m_end = m_next + kRegion;
    m_regions[m_regionCount++] = m_next;
  }

  std::atomic<bool> m_busy{false};
  Free* m_free[kLargest / kStep + 1] = {};
  char* m_next = nullptr;
  char* m_end = nullptr;
  // Every region taken (kMaxRegions of them make 32 GiB of groups).
  static constexpr size_t kMaxRegions = 1024;
  char* m_regions[kMaxRegions] = {};
  size_t m_regionCount = 0;
};

// Never freed: groups of statics may go after any other static at exit.
GroupBlocks& groupBlocks() {
  static GroupBlocks* const blocks = new GroupBlocks;
  return *blocks;
}
}  // namespace

void* kvdbGroupBlockTake(size_t bytes) { return groupBlocks().take(bytes); }
void kvdbGroupBlockGive(void* p, size_t bytes) noexcept { groupBlocks().give(p, bytes); }

void kvdbObjectBlockGive(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes <= GroupBlocks::kLargest && groupBlocks().owns(p))
    groupBlocks().give(p, bytes);
  else
    ::operator delete(p);
}

// Below this an array is a small part of a huge page: the heap's zeroed memory serves it.
constexpr size_t kZeroedMapped = size_t{1} << 20;

static size_t hugePages(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

void* kvdbZeroedTake(size_t bytes) {
  if (bytes >= kZeroedMapped) return mapHuge(hugePages(bytes));
  void* p = std::calloc(bytes ? bytes : 1, 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void kvdbZeroedGive(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes >= kZeroedMapped)
    ::munmap(p, hugePages(bytes));
  else
    std::free(p);
}
#endif
