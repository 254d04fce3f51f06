/*
 * Opens a compiled message file and answers its texts by module and number. xmf_open checks the
 * trailer and the header, then reads the character table and the tables of modules and blocks;
 * xmf_get_message works out which block holds a message, loads that block when it is not in memory
 * and restores the text in place. All of this shares one global State, so one file is open at a
 * time and callers must not run in parallel. File access goes through the routines in g.io, chosen
 * together with the byte order before the first read.
 */
#include "korvm/base/xmf_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mavren/mvl_output.h"

namespace {

// Lengths of the header's four texts, 83 + 21 + 21 + 9 = 134 bytes. With the 2-byte format and
// sixteen 4-byte words this gives kHeaderSize: 134 + 2 + 64 = 200.
constexpr int kHeaderTexts[4] = {83, 21, 21, 9};
constexpr int64_t kHeaderSize = 200;
// 256 entries of three 16-bit words, then the 16-bit alphabetic mode: 1538 bytes.
constexpr int64_t kCharTableSize = 256 * 6 + 2;
[[maybe_unused]] constexpr uint16_t kInUse = 0x0002;  // named with the format's other flags; not read
constexpr uint16_t kLoaded = 0x0004;
// Set in the file's block table: such a block stays in memory when the others are flushed.
constexpr uint16_t kKeep = 0x8000;
constexpr size_t kWindow = 4096;
// 4096 - 512: a window aligned to 512 holds at least 3585 bytes from the wanted position on, so a
// read up to this size needs at most one refill.
constexpr size_t kDirectAbove = 3584;

// --- File access ---------------------------------------------------------------------------------
// A file read through a 4096-byte window aligned to 512 bytes, so that small reads (header,
// tables) cost few system calls.
struct XmfFile {
  int fd = -1;
  int64_t pos = 0;        // logical position
  int64_t phys = 0;       // position of the descriptor
  int64_t winStart = 0;   // file position of the window's first byte
  size_t winLength = 0;   // bytes in the window (0: none)
  unsigned char window[kWindow];
};

XmfFile* xmf_io_open(const char* name) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // The window's bytes stay uninitialized; winLength 0 keeps them from being used.
  auto* f = new (std::nothrow) XmfFile;
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  f->fd = fd;
  return f;
}

void xmf_io_close(XmfFile* f) {
  if (!f) return;
  ::close(f->fd);
  delete f;
}

bool physicalSeek(XmfFile* f, int64_t to) {
  // Saves the system call when reads follow each other, which works as long as every read and seek
  // on fd keeps phys up to date.
  if (f->phys == to) return true;
  if (::lseek(f->fd, to, SEEK_SET) != to) return false;
  f->phys = to;
  return true;
}

size_t readFully(XmfFile* f, unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(f->fd, out + got, n - got);
    // read may deliver less than asked, hence the loop. End of file and error both end it, and the
    // short count is all the caller sees of either.
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  f->phys += static_cast<int64_t>(got);
  return got;
}

size_t xmf_io_read(void* buffer, size_t itemSize, size_t count, XmfFile* f) {
  if (!f || itemSize == 0 || count > SIZE_MAX / itemSize) return 0;
  size_t total = itemSize * count;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t delivered = 0;
  if (total > kDirectAbove) {
    // Large reads bypass the window and leave it as it is; its bytes still match the file, which
    // is open for reading only.
    if (!physicalSeek(f, f->pos)) return 0;
    delivered = readFully(f, out, total);
  } else {
    while (delivered < total) {
      if (f->pos >= f->winStart && f->pos < f->winStart + static_cast<int64_t>(f->winLength)) {
        size_t at = static_cast<size_t>(f->pos - f->winStart);
        size_t n = std::min(total - delivered, f->winLength - at);
        std::memcpy(out + delivered, f->window + at, n);
        delivered += n;
        f->pos += static_cast<int64_t>(n);
        continue;
      }
      // Position 1300 gives start 1024, so the window covers 1024 to 5119 and the wanted byte lies
      // 276 into it.
      int64_t start = f->pos & ~static_cast<int64_t>(511);
      // Emptied first, so that a failed seek leaves no window claiming bytes it does not hold.
      f->winLength = 0;
      if (!physicalSeek(f, start)) break;
      f->winStart = start;
      f->winLength = readFully(f, f->window, kWindow);
      // Without this test a position at or past the end would refill the window forever.
      if (f->pos >= f->winStart + static_cast<int64_t>(f->winLength)) break;  // the end of the file
    }
    return delivered / itemSize;
  }
  f->pos += static_cast<int64_t>(delivered);
  return delivered / itemSize;
}

size_t xmf_io_write(const void* buffer, size_t itemSize, size_t count, XmfFile* f) {
  // The reader opens files for reading only; a write is refused (and would not reach the file).
  (void)buffer;
  (void)itemSize;
  (void)count;
  if (f) f->winLength = 0;
  return 0;
}

int xmf_io_seek(XmfFile* f, int64_t offset, int method) {
  if (!f) return -1;
  if (method == SEEK_SET) {
    f->pos = offset;
  } else if (method == SEEK_CUR) {
    f->pos += offset;
  } else {
    // The end is known to the descriptor alone, so this seek does reach the system, while the two
    // above just move pos.
    off_t r = ::lseek(f->fd, offset, SEEK_END);
    if (r < 0) return -1;
    f->pos = f->phys = r;
  }
  return f->pos < 0 ? -1 : 0;
}

int64_t xmf_io_tell(XmfFile* f) { return f ? f->pos : -1; }

void swapNone(void*, int) {}
void swapReverse(void* value, int width) {
  auto* b = static_cast<unsigned char*>(value);
  for (int i = 0; i < width / 2; ++i) std::swap(b[i], b[width - 1 - i]);
}
void copyPlain(void* to, const void* from, int width) { std::memcpy(to, from, static_cast<size_t>(width)); }
// to and from must not overlap, as the first bytes written would destroy the last ones still to be
// read.
void copyReversed(void* to, const void* from, int width) {
  auto* t = static_cast<unsigned char*>(to);
  auto* f = static_cast<const unsigned char*>(from);
  for (int i = 0; i < width; ++i) t[i] = f[width - 1 - i];
}

// The eight replaceable routines.
struct XmfIo {
  XmfFile* (*open)(const char*) = xmf_io_open;
  void (*close)(XmfFile*) = xmf_io_close;
  size_t (*read)(void*, size_t, size_t, XmfFile*) = xmf_io_read;
  size_t (*write)(const void*, size_t, size_t, XmfFile*) = xmf_io_write;
  int (*seek)(XmfFile*, int64_t, int) = xmf_io_seek;
  int64_t (*tell)(XmfFile*) = xmf_io_tell;
  void (*swap)(void*, int) = swapNone;
  void (*copy)(void*, const void*, int) = copyPlain;
};

// --- State ---------------------------------------------------------------------------------------
struct XmfModule {
  // Message numbers run from 1 to count; message 1 lies in the block with index firstBlock.
  uint16_t count;
  uint32_t firstBlock;
};

// A block entry: the file's words, and beside them the address of the loaded block.
struct XmfBlockEntry {
  uint16_t flags;
  // Sixteen bits limit a block to 65535 bytes, which is why the record index can keep offsets as
  // uint16_t.
  uint16_t length;
  // Counted from g.dataStart, not from the start of the file.
  uint32_t offset;
  unsigned char* memory;
};

struct XmfKept {
  // Remembers where a kept block belongs, because xmf_read_tables clears the memory pointer of
  // every entry. The node does not own the memory.
  uint32_t index;
  unsigned char* memory;
  XmfKept* next;
};

struct State {
  bool open = false;
  int64_t dataStart = 0;  // D
  int64_t dataEnd = 0;    // T: the trailer's start
  XmfFile* file = nullptr;
  int64_t loaded = 0;  // bytes of blocks loaded since opening
  bool wasLoaded = false;
  int32_t fourthValue = 0;
  XmfErrorHandler handler = xmf_default_error_handler;
  // Header words used here: h[1] offset of the character table, h[6] number of modules, h[7]
  // offset of the tables, h[8] messages per block, h[9] number of blocks, h[14] limit of loaded
  // bytes before flushing.
  uint32_t h[16] = {};
  char texts[4][84] = {};
  struct {
    uint16_t first;
    uint8_t second;
    uint8_t third;
  } ctype[256] = {};
  int alphaMode = -1;
  XmfModule* modules = nullptr;
  XmfBlockEntry* blocks = nullptr;
  XmfKept* kept = nullptr;
  XmfIo io;
  int byteOrder = 0;
  std::string fileName;
};

State g;
// Answer for failures and for number -1, while number 0 gets null; callers can tell the two apart.
const char kEmpty[1] = "";

// Arguments passed to xmf_error must match these formats in type and order; text 14 takes a long,
// hence the 12L in xmf_keep_block.
const char* errorText(int n) {
  switch (n) {
    case 1: return "Can't open compiled message file '%s'";
    case 2: return "Error loading ctype definitions from compiled message file '%s'";
    case 3: return "Error loading alphabetic mode from compiled message file '%s'";
    case 4: return "Not a regular compiled message file '%s'";
    case 5: return "Odd malloc buffer: %04lx";
    case 6: return "Error loading message %d:%d from compiled message file.";
    case 7: return "Invalid message number %d:%d";
    case 8: return "Could not find first token in list. %d:%d";
    case 9: return "Token count (%d) does not match specified element count %d\nMessage %d:%d";
    case 10: return "Error loading header of message %d:%d from compiled messge file.";
    case 11: return "Error reading compiled message file header.";
    case 12: return "Error reading file index table.";
    case 13: return "Error reading message offset table.";
    case 14: return "Error getting %ld bytes of memory.";
    case 15: return "Incorrect XMX file binary format.";
    case 16: return "Not able to retrieve message %d:%d. Initialization failure.";
    case 17: return "Unknown platform type. Can't initialize the byteswapping function.";
    case 18: return "Invalid module id %d";
    default: return "Unknown error type.";
  }
}

int xmf_set_io_defaults() {
  g.io = XmfIo();
  // The file's numbers are little-endian. A first byte of 0x34 means the host is too and nothing
  // is swapped; 0x12 selects the reversing routines. A byteOrder of 1 or 2 overrides what the
  // probe found.
  uint16_t probe = 0x1234;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  if (g.byteOrder == 1) first = 0x12;
  else if (g.byteOrder == 2) first = 0x34;
  if (first == 0x12) {
    g.io.swap = swapReverse;
    g.io.copy = copyReversed;
  } else if (first != 0x34) {
    return -1;
  }
  return 0;
}

bool xmf_read16(uint16_t* value) {
  if (g.io.read(value, 2, 1, g.file) != 1) return false;
  g.io.swap(value, 2);
  return true;
}

bool xmf_read32(uint32_t* value) {
  if (g.io.read(value, 4, 1, g.file) != 1) return false;
  g.io.swap(value, 4);
  return true;
}

size_t xmf_read_array(void* values, size_t count, int width) {
  size_t n = g.io.read(values, static_cast<size_t>(width), count, g.file);
  auto* b = static_cast<unsigned char*>(values);
  for (size_t i = 0; i < n; ++i) g.io.swap(b + i * static_cast<size_t>(width), width);
  return n;
}

bool xmf_check_trailer() {
  if (g.io.seek(g.file, 0, SEEK_END) != 0) return false;
  int64_t size = g.io.tell(g.file);
  if (size < 7) return false;
  g.io.seek(g.file, size - 7, SEEK_SET);
  uint32_t length = 0;
  unsigned char signature[3];
  if (!xmf_read32(&length) || g.io.read(signature, 1, 3, g.file) != 3) return false;
  // The trailer is a 4-byte length and 3 signature bytes. With a size of 10007 and a length of
  // 9000 the data runs from 1000 to 10000; whatever precedes it is ignored.
  if (length == 0 || static_cast<int64_t>(length) > size - 7) return false;
  for (int i = 0; i < 3; ++i)
    if (xmf_signature_byte(signature[i]) != static_cast<uint8_t>(kXmfSignature[i])) return false;
  g.dataEnd = size - 7;
  g.dataStart = g.dataEnd - length;
  return true;
}

// The bytes [offset, offset + length) of the data lie inside it.
bool inData(int64_t offset, int64_t length) {
  return offset >= 0 && length >= 0 && g.dataStart + offset + length <= g.dataEnd;
}

void freeBlocks(bool flushing) {
  if (!g.blocks) return;
  // Every loaded block is walked, not only those before the first entry out of use, so that no
  // block is lost when the tables are read again or the file closes.
  for (uint32_t i = 0; i < g.h[9]; ++i) {
    XmfBlockEntry& b = g.blocks[i];
    if (!b.memory) continue;
    // A flush spares kept blocks; release passes false and frees them too.
    if (flushing && (b.flags & kKeep)) continue;
    std::free(b.memory);
    b.memory = nullptr;
    b.flags &= static_cast<uint16_t>(~kLoaded);
  }
}

void freeKept() {
  while (g.kept) {
    XmfKept* next = g.kept->next;
    delete g.kept;
    g.kept = next;
  }
}

bool xmf_read_tables() {
  if (g.io.seek(g.file, g.dataStart + g.h[7], SEEK_SET) != 0) return false;
  for (uint32_t i = 0; i < g.h[6]; ++i) {
    // Read field by field, since an entry takes 6 bytes in the file but the struct is padded in
    // memory. The 8-byte block entries follow directly.
    if (!xmf_read16(&g.modules[i].count) || !xmf_read32(&g.modules[i].firstBlock)) {
      xmf_error(12);
      return false;
    }
  }
  for (uint32_t i = 0; i < g.h[9]; ++i) {
    XmfBlockEntry& b = g.blocks[i];
    if (!xmf_read16(&b.flags) || !xmf_read16(&b.length) || !xmf_read32(&b.offset)) {
      xmf_error(13);
      return false;
    }
    b.flags &= static_cast<uint16_t>(~kLoaded);  // loaded is a state of memory, never of the file
    // Overwritten without being freed, so freeBlocks has to run before the tables are read again.
    b.memory = nullptr;
  }
  return true;
}

// Releases the unkept blocks, reads the tables again and puts the kept blocks back.
bool xmf_flush_blocks() {
  freeBlocks(true);
  // The kept blocks' memory is in the keep list; the entries are read afresh.
  if (!xmf_read_tables()) return false;
  for (XmfKept* k = g.kept; k; k = k->next) {
    if (k->index >= g.h[9]) continue;
    g.blocks[k->index].memory = k->memory;
    g.blocks[k->index].flags |= kLoaded;
  }
  return true;
}

bool xmf_keep_block(uint32_t index, unsigned char* memory) {
  auto* node = new (std::nothrow) XmfKept{index, memory, nullptr};
  if (!node) {
    xmf_error(14, 12L);
    return false;
  }
  XmfKept** link = &g.kept;
  while (*link) link = &(*link)->next;
  *link = node;
  return true;
}

void release() {
  // Comes first, while g.blocks and the count in g.h[9] are still there. Null tables are accepted,
  // so a half-finished open can be released as well.
  freeBlocks(false);
  // Kept blocks were released with the table entries; the list only remembers them.
  freeKept();
  delete[] g.modules;
  delete[] g.blocks;
  g.modules = nullptr;
  g.blocks = nullptr;
  if (g.file) g.io.close(g.file);
  g.file = nullptr;
  g.open = false;
}

int32_t openFile(const char* name) {
  if (xmf_set_io_defaults() != 0) {
    xmf_error(17);
    return -1;
  }
  g.fileName = name ? name : "";
  g.file = name ? g.io.open(name) : nullptr;
  if (!g.file) {
    xmf_error(1, g.fileName.c_str());
    return -1;
  }
  if (!xmf_check_trailer()) {
    xmf_error(4, g.fileName.c_str());
    return -1;
  }
  // Header.
  if (!inData(0, kHeaderSize)) {
    xmf_error(15);
    return -1;
  }
  g.io.seek(g.file, g.dataStart, SEEK_SET);
  g.dataStart = g.io.tell(g.file);
  for (int i = 0; i < 4; ++i) {
    std::memset(g.texts[i], 0, sizeof g.texts[i]);
    if (g.io.read(g.texts[i], 1, static_cast<size_t>(kHeaderTexts[i]), g.file) != static_cast<size_t>(kHeaderTexts[i])) {
      xmf_error(11);
      return -1;
    }
  }
  uint16_t format = 0;
  if (!xmf_read16(&format) || xmf_read_array(g.h, 16, 4) != 16) {
    xmf_error(11);
    return -1;
  }
  // h[8] is a divisor later, so zero is refused here. The tables take 6 bytes per module and 8 per
  // block: 10 modules and 40 blocks need 60 + 320 = 380 bytes inside the data.
  if (format != 1 || g.h[8] == 0 || !inData(g.h[1], kCharTableSize) ||
      !inData(g.h[7], static_cast<int64_t>(g.h[6]) * 6 + static_cast<int64_t>(g.h[9]) * 8)) {
    xmf_error(15);
    return -1;
  }
  // Character table and alphabetic mode.
  g.io.seek(g.file, g.dataStart + g.h[1], SEEK_SET);
  for (auto& c : g.ctype) {
    uint16_t v[3];
    if (xmf_read_array(v, 3, 2) != 3) {
      xmf_error(2, g.fileName.c_str());
      return -1;
    }
    c.first = v[0];
    c.second = static_cast<uint8_t>(v[1] & 0xFF);
    c.third = static_cast<uint8_t>(v[2] & 0xFF);
  }
  uint16_t alpha = 0;
  if (!xmf_read16(&alpha)) {
    xmf_error(3, g.fileName.c_str());
    return -1;
  }
  g.alphaMode = alpha >= 1 && alpha <= 3 ? alpha : -1;
  // Tables.
  g.modules = new (std::nothrow) XmfModule[g.h[6] ? g.h[6] : 1];
  // The () zeroes the entries, so that release finds null memory pointers if reading the tables
  // fails.
  g.blocks = new (std::nothrow) XmfBlockEntry[g.h[9] ? g.h[9] : 1]();
  if (!g.modules || !g.blocks) {
    xmf_error(14, static_cast<long>((static_cast<int64_t>(g.h[6]) + g.h[9]) * 8));
    return -1;
  }
  // Check value over the data's first 512 bytes.
  unsigned char first[512] = {};
  g.io.seek(g.file, g.dataStart, SEEK_SET);
  g.io.read(first, 1, static_cast<size_t>(std::min<int64_t>(512, g.dataEnd - g.dataStart)), g.file);
  // XOR of 128 words in host byte order. Data shorter than 512 bytes is padded with zeros, which
  // do not change the result. The value is returned, not compared with anything.
  uint32_t check = 0;
  for (int i = 0; i < 128; ++i) {
    uint32_t w;
    std::memcpy(&w, first + i * 4, 4);
    check ^= w;
  }
  if (!xmf_read_tables()) return -1;
  // Set last, because xmf_open takes it as the sign that every step succeeded.
  g.open = true;
  g.loaded = 0;
  freeKept();
  // First byte times 128 plus the second: 65 and 66 give 8386. The casts keep bytes above 127 from
  // turning negative.
  g.fourthValue = static_cast<unsigned char>(g.texts[3][0]) * 128 + static_cast<unsigned char>(g.texts[3][1]);
  return static_cast<int32_t>(check);
}

// The records of a block are indexed once when it is loaded, so that a lookup does not walk the
// records before its own: slot (number - 1) % H8 holds the offset of the first sound record of
// that number (0xFFFF: none). A lookup the index does not answer walks the records as ever.
size_t slotCount(size_t blockLength) { return std::min<size_t>(g.h[8], blockLength / 8); }

// Where the index begins: after the block and its two spare bytes, at an even offset.
size_t indexOffset(size_t blockLength) { return (blockLength + 3) & ~static_cast<size_t>(1); }

uint16_t* slotsOf(unsigned char* memory, size_t blockLength) {
  // For a block of 101 bytes the spare bytes are 101 and 102 and the index starts at 104, aligned
  // for uint16_t.
  return reinterpret_cast<uint16_t*>(memory + indexOffset(blockLength));
}

void buildIndex(unsigned char* memory, size_t blockLength) {
  const size_t count = slotCount(blockLength);
  uint16_t* slots = slotsOf(memory, blockLength);
  for (size_t i = 0; i < count; ++i) slots[i] = 0xFFFF;
  size_t at = 0;
  for (uint32_t i = 0; i < g.h[8] && at + 8 <= blockLength; ++i) {
    const unsigned char* head = memory + at;
    // A record's head has 8 bytes: number in bytes 0 and 1 (the top bit is a flag), kind in byte
    // 2, length including the head in bytes 3 and 4, high byte first. 0x01 0x2C is number 300.
    size_t recordLength = static_cast<size_t>(head[3]) << 8 | head[4];
    // An unsound length gives no way to the next record, so indexing ends here; the slots filled
    // so far stay usable.
    if (recordLength < 8 || at + recordLength > blockLength || (head[2] == 9 && (recordLength - 8) % 2)) return;
    int number = (head[0] & 0x7F) << 8 | head[1];
    if (number >= 1) {
      size_t slot = static_cast<uint32_t>(number - 1) % g.h[8];
      // The first record of a slot wins, as it would in a walk. With h[8] = 50, number 120 goes to
      // slot 119 % 50 = 19.
      if (slot < count && slots[slot] == 0xFFFF) slots[slot] = static_cast<uint16_t>(at);
    }
    at += recordLength;
    // Records start at even offsets.
    if (at % 2) ++at;
  }
}

// Applies the text transform: the key repeats every 256 bytes, so it is taken from a table of
// two periods, eight bytes at a time.
void unscramble(unsigned char* text, size_t n) {
  static const auto keys = [] {
    std::array<unsigned char, 512 + 8> k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = xmf_scramble_key(i);
    return k;
  }();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t t, k;
    std::memcpy(&t, text + i, 8);
    std::memcpy(&k, keys.data() + (i & 255), 8);
    // XOR undoes itself: a second pass over the same text would spoil it, so the caller marks
    // records already done.
    t ^= k;
    std::memcpy(text + i, &t, 8);
  }
  for (; i < n; ++i) text[i] = static_cast<unsigned char>(text[i] ^ xmf_scramble_key(i));
}

// Loads block entry index into memory. Null after an error (reported).
unsigned char* loadBlock(uint32_t index, int m, int n) {
  XmfBlockEntry& b = g.blocks[index];
  if (b.memory) {
    g.wasLoaded = true;
    return b.memory;
  }
  g.wasLoaded = false;
  if (b.length < 8 || !inData(b.offset, b.length)) {
    xmf_error(15);
    return nullptr;
  }
  // 0xFFFFFFFF means no limit. Otherwise the running total, which a flush does not lower, triggers
  // a flush before the load once it reaches h[14].
  if (g.h[14] != 0xFFFFFFFFu) {
    g.loaded += b.length;
    if (g.loaded >= static_cast<int64_t>(g.h[14]) && !xmf_flush_blocks()) return nullptr;
  }
  XmfBlockEntry& entry = g.blocks[index];  // the tables may have been read again
  if (entry.memory) return entry.memory;   // a kept block put back
  if (entry.length < 8 || !inData(entry.offset, entry.length)) {
    xmf_error(15);
    return nullptr;
  }
  g.io.seek(g.file, g.dataStart + entry.offset, SEEK_SET);
  // Two spare bytes, zero, end the last record's text in every case; the record index follows.
  const size_t slots = slotCount(entry.length);
  auto* memory = static_cast<unsigned char*>(std::malloc(indexOffset(entry.length) + slots * sizeof(uint16_t)));
  if (!memory) {
    xmf_error(14, static_cast<long>(entry.length + 1));
    return nullptr;
  }
  // The first head is read alone because its kind decides how the rest is read: kind 9 as 16-bit
  // units in host order, others as plain bytes.
  if (g.io.read(memory, 1, 8, g.file) != 8) {
    std::free(memory);
    xmf_error(10, m, n);
    return nullptr;
  }
  size_t rest = entry.length - 8u;
  bool ok;
  if (memory[2] == 9) {
    if (rest % 2) {
      std::free(memory);
      xmf_error(15);
      return nullptr;
    }
    ok = xmf_read_array(memory + 8, rest / 2, 2) == rest / 2;
  } else {
    ok = g.io.read(memory + 8, 1, rest, g.file) == rest;
  }
  if (!ok) {
    std::free(memory);
    xmf_error(6, m, n);
    return nullptr;
  }
  memory[entry.length] = memory[entry.length + 1] = 0;
  buildIndex(memory, entry.length);
  entry.memory = memory;
  entry.flags |= kLoaded;
  // Without a node in the keep list the next flush would lose the pointer, so the load is undone
  // when the node cannot be made.
  if ((entry.flags & kKeep) && !xmf_keep_block(index, memory)) {
    entry.memory = nullptr;
    entry.flags &= static_cast<uint16_t>(~kLoaded);
    std::free(memory);
    return nullptr;
  }
  return memory;
}

}  // namespace

extern "C" {

void xmf_default_error_handler(const char* text) { mvl_printf("%s\n\n", text ? text : ""); }

void xmf_error(int number, ...) {
  char buffer[1024];
  int n = std::snprintf(buffer, sizeof buffer, "XMFLIB :%2d ", number);
  va_list args;
  va_start(args, number);
  if (n > 0 && static_cast<size_t>(n) < sizeof buffer) {
    // The arguments of each text are those its format names (ints, a long, a file name).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), errorText(number), args);
#pragma GCC diagnostic pop
  }
  va_end(args);
  // The handler gets a buffer on this stack frame and must copy the text if it wants to keep it.
  // Longer texts are cut at 1023 characters.
  XmfErrorHandler handler = g.handler ? g.handler : xmf_default_error_handler;
  handler(buffer);
}

int xmf_set_byte_order(int order) {
  if (order < 0 || order > 2) return 0;
  // Takes effect at the next xmf_open, which selects the routines anew.
  g.byteOrder = order;
  return 1;
}

int32_t xmf_open(const char* fileName, XmfErrorHandler handler) {
  if (g.open || g.file) release();
  // Set before openFile, so that errors of this open already reach the new handler.
  g.handler = handler ? handler : xmf_default_error_handler;
  int32_t check = openFile(fileName);
  // Success is judged by g.open, since a valid check value can itself be -1.
  if (!g.open) {
    release();
    return -1;
  }
  return check;
}

const char* xmf_get_message(int moduleId, int number, int* length) {
  if (length) *length = 0;
  if (!g.open) {
    xmf_error(16, moduleId, number);
    return kEmpty;
  }
  if (number == 0) return nullptr;
  if (number == -1) return kEmpty;
  if (moduleId < 0 || static_cast<uint32_t>(moduleId) >= g.h[6]) {
    xmf_error(18, moduleId);
    return kEmpty;
  }
  const XmfModule& module = g.modules[moduleId];
  if (number < 1 || number > module.count) {
    xmf_error(7, moduleId, number);
    return kEmpty;
  }
  // With firstBlock 10 and h[8] = 50, number 120 lies in block 10 + 119 / 50 = 12. The sum is 64
  // bits wide, so a large firstBlock cannot wrap past the test below.
  uint64_t index = static_cast<uint64_t>(module.firstBlock) + static_cast<uint64_t>(number - 1) / g.h[8];
  if (index >= g.h[9]) {
    xmf_error(15);
    return kEmpty;
  }
  unsigned char* block = loadBlock(static_cast<uint32_t>(index), moduleId, number);
  if (!block) return kEmpty;
  const size_t blockLength = g.blocks[index].length;
  size_t at = 0;
  unsigned char* record = nullptr;
  const size_t slot = static_cast<size_t>(number - 1) % g.h[8];
  if (slot < slotCount(blockLength)) {
    uint16_t indexed = slotsOf(block, blockLength)[slot];
    // The number is compared again because several share a slot: 70 and 120 both fall on 19 when
    // h[8] is 50.
    if (indexed != 0xFFFF && ((block[indexed] & 0x7F) << 8 | block[indexed + 1]) == number) record = block + indexed;
  }
  // The walk applies the same soundness tests as buildIndex, but here an unsound record is
  // reported.
  for (uint32_t i = 0; !record && i < g.h[8] && at + 8 <= blockLength; ++i) {
    unsigned char* head = block + at;
    size_t recordLength = static_cast<size_t>(head[3]) << 8 | head[4];
    if (recordLength < 8 || at + recordLength > blockLength || (head[2] == 9 && (recordLength - 8) % 2)) {
      xmf_error(15);
      return kEmpty;
    }
    int recordNumber = (head[0] & 0x7F) << 8 | head[1];
    if (recordNumber == number) {
      record = head;
      break;
    }
    at += recordLength;
    if (at % 2) ++at;
  }
  if (!record) {
    xmf_error(7, moduleId, number);
    return kEmpty;
  }
  size_t recordLength = static_cast<size_t>(record[3]) << 8 | record[4];
  int kind = record[2];
  if (length) {
    // A record length of 28 gives 20 bytes for kinds 1 and 7, 10 units for kind 9 and 19 bytes for
    // the rest.
    if (kind == 1 || kind == 7) *length = static_cast<int>(recordLength - 8);
    else if (kind == 9) *length = static_cast<int>((recordLength - 8) / 2);
    else *length = recordLength >= 9 ? static_cast<int>(recordLength - 9) : 0;
  }
  // The top bit of byte 0 marks a text already restored, so repeated lookups leave it alone.
  // Number comparisons mask that bit out. Kinds 7 and 9 are returned as stored.
  if (kind != 7 && kind != 9 && !(record[0] & 0x80)) {
    unscramble(record + 8, recordLength - 8);
    record[0] |= 0x80;
  }
  // Points into the block's memory: it is valid until a flush frees the block, or for a kept block
  // until the file is closed or another opened.
  return reinterpret_cast<const char*>(record + 8);
}

void xmf_close(void) {
  // Closing twice, or without an open file, does nothing.
  if (!g.open && !g.file) return;
  release();
}

}  // extern "C"
