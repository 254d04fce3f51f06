// The text and binary values of a DXF group (KvDbField), each held in one word: a drawing
// keeps millions of groups, most of them numbers, so the values that need memory of their own
// take it only when they are there.
//
// KvDbFieldText: UTF-8 text (a std::string's contents). Texts of up to kInline bytes (layer "0",
// short handles, "{") live inside the word; longer ones in one heap block with their length
// and a terminating zero (c_str). Reads as a std::string_view; compares with texts.
// KvDbFieldBytes: binary data in one heap block with its length (none when empty).
// KvDbGroupAllocator: the blocks of lists of groups, taken from the group blocks (see
// kvdbGroupBlockTake), as the long texts' blocks are.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

static_assert(sizeof(void*) == 8, "a group's value word holds a pointer");

class KvDbFieldText {
 public:
  // The longest text kept inside the word (with its terminating zero and the tag byte).
  static constexpr size_t kInline = 6;

  KvDbFieldText() noexcept = default;
  explicit KvDbFieldText(std::string_view s) { assign(s); }
  explicit KvDbFieldText(const char* s) { assign(s ? std::string_view(s) : std::string_view()); }
  KvDbFieldText(const KvDbFieldText& o) {
    if (o.ownsBlock()) assign(o.view());
    else std::memcpy(m_raw, o.m_raw, sizeof m_raw);
  }
  KvDbFieldText(KvDbFieldText&& o) noexcept { std::memcpy(m_raw, o.m_raw, sizeof m_raw); std::memset(o.m_raw, 0, sizeof o.m_raw); }
  ~KvDbFieldText() {
    if (ownsBlock()) release();
  }
  KvDbFieldText& operator=(const KvDbFieldText& o) {
    if (this == &o) return *this;
    if (o.ownsBlock()) {
      assign(o.view());
    } else {
      if (ownsBlock()) release();
      std::memcpy(m_raw, o.m_raw, sizeof m_raw);
    }
    return *this;
  }
  KvDbFieldText& operator=(KvDbFieldText&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(m_raw, o.m_raw, sizeof m_raw);
      std::memset(o.m_raw, 0, sizeof o.m_raw);
    }
    return *this;
  }
  KvDbFieldText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  KvDbFieldText& operator=(const char* s) {
    assign(s ? std::string_view(s) : std::string_view());
    return *this;
  }

  size_t size() const {
    if (isInline()) return static_cast<size_t>((static_cast<unsigned char>(m_raw[kTag]) >> 1) & 7);
    const char* b = block();
    return b ? load(b) : 0;
  }
  bool empty() const { return size() == 0; }
  const char* c_str() const {
    if (isInline()) return m_raw + kChars;
    const char* b = block();
    return b ? b + sizeof(size_t) : "";
  }
  const char* data() const { return c_str(); }
  std::string_view view() const { return {c_str(), size()}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  void clear() {
    release();
    std::memset(m_raw, 0, sizeof m_raw);
  }
  void assign(std::string_view s);

  // A text whose block outlives every copy of it (the names of a table kept for the program):
  // copies take the word, and only releaseLasting frees the block.
  static KvDbFieldText makeLasting(std::string_view s);
  static void releaseLasting(KvDbFieldText& t);

  friend bool operator==(const KvDbFieldText& a, const KvDbFieldText& b) { return a.view() == b.view(); }
  friend bool operator==(const KvDbFieldText& a, std::string_view b) { return a.view() == b; }

 private:
  // The tag byte is the pointer's lowest byte: its low bit is 0 for a heap block (blocks are
  // aligned) and 1 for an inline text, whose length is in bits 1-3 and whose bytes follow in
  // the other seven. Bit 1 of a block's pointer marks a lasting block.
  static constexpr int kTag = std::endian::native == std::endian::little ? 0 : 7;
  static constexpr int kChars = std::endian::native == std::endian::little ? 1 : 0;
  static constexpr uintptr_t kLasting = 2;
  bool isInline() const { return m_raw[kTag] & 1; }
  uintptr_t word() const {
    uintptr_t w;
    std::memcpy(&w, m_raw, sizeof w);
    return w;
  }
  bool ownsBlock() const { return !isInline() && word() && !(word() & kLasting); }
  const char* block() const { return reinterpret_cast<const char*>(word() & ~uintptr_t{7}); }
  static size_t load(const char* b) {
    size_t n;
    std::memcpy(&n, b, sizeof n);
    return n;
  }
  void release();
  static void freeBlock(const char* b);
  alignas(8) char m_raw[8] = {};
};
std::ostream& operator<<(std::ostream& os, const KvDbFieldText& t);

class KvDbFieldBytes {
 public:
  using value_type = unsigned char;
  using const_iterator = const unsigned char*;
  using iterator = const unsigned char*;

  KvDbFieldBytes() noexcept = default;
  KvDbFieldBytes(const KvDbFieldBytes& o) {
    if (o.m_block) assign(o.data(), o.data() + o.size());
  }
  KvDbFieldBytes(KvDbFieldBytes&& o) noexcept : m_block(o.m_block) { o.m_block = nullptr; }
  ~KvDbFieldBytes() {
    if (m_block) clear();
  }
  KvDbFieldBytes& operator=(const KvDbFieldBytes& o) {
    if (this == &o) return *this;
    if (o.m_block) assign(o.data(), o.data() + o.size());
    else if (m_block) clear();
    return *this;
  }
  KvDbFieldBytes& operator=(KvDbFieldBytes&& o) noexcept {
    if (this != &o) {
      clear();
      m_block = o.m_block;
      o.m_block = nullptr;
    }
    return *this;
  }

  size_t size() const {
    if (!m_block) return 0;
    size_t n;
    std::memcpy(&n, m_block, sizeof n);
    return n;
  }
  bool empty() const { return m_block == nullptr; }
  const unsigned char* data() const { return m_block ? m_block + sizeof(size_t) : nullptr; }
  const unsigned char* begin() const { return data(); }
  const unsigned char* end() const { return data() + size(); }
  std::vector<unsigned char> vec() const { return {begin(), end()}; }
  void clear();
  // The bytes from first to last (pointers or iterators of char or unsigned char).
  template <class It>
  void assign(It first, It last) {
    std::vector<unsigned char> v(first, last);
    set(v.data(), v.size());
  }
  void assign(const unsigned char* first, const unsigned char* last) { set(first, static_cast<size_t>(last - first)); }
  void assign(const char* first, const char* last) {
    set(reinterpret_cast<const unsigned char*>(first), static_cast<size_t>(last - first));
  }

  friend bool operator==(const KvDbFieldBytes& a, const KvDbFieldBytes& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
  }
  friend bool operator==(const KvDbFieldBytes& a, const std::vector<unsigned char>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
  }

 private:
  void set(const unsigned char* p, size_t n);
  unsigned char* m_block = nullptr;  // the length, then the bytes
};

// Blocks for the groups of drawings: lists of groups and long texts. Opening a drawing makes
// millions; they come from large regions rather than the general heap (see
// kvdb_field_values.cpp). give takes the size the block was taken with.
void* kvdbGroupBlockTake(size_t bytes);
void kvdbGroupBlockGive(void* p, size_t bytes) noexcept;
// Gives back an object's block, or frees it from the heap when it came from there (an object
// made by new (std::nothrow), see KvDbObject::operator new).
void kvdbObjectBlockGive(void* p, size_t bytes) noexcept;

// Zeroed memory for a drawing's large arrays (its index of handles, its id records): from a
// MiB on, mapped on huge-page boundaries, so that a drawing's random lookups miss the
// translation buffer far less and the kernel zeroes the array as it is first touched. give
// takes the size the array was taken with.
void* kvdbZeroedTake(size_t bytes);
void kvdbZeroedGive(void* p, size_t bytes) noexcept;

// The allocator of a drawing's large arrays over kvdbZeroedTake.
template <class T>
struct KvDbZeroedAllocator {
  using value_type = T;
  KvDbZeroedAllocator() noexcept = default;
  template <class U>
  KvDbZeroedAllocator(const KvDbZeroedAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(kvdbZeroedTake(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { kvdbZeroedGive(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const KvDbZeroedAllocator<U>&) const noexcept { return true; }
};

template <class T>
struct KvDbGroupAllocator {
  using value_type = T;
  KvDbGroupAllocator() noexcept = default;
  template <class U>
  KvDbGroupAllocator(const KvDbGroupAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(kvdbGroupBlockTake(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { kvdbGroupBlockGive(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const KvDbGroupAllocator<U>&) const noexcept { return true; }
};
