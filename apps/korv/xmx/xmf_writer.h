// Writes compiled message files: the host's own "korv.xmx" (at build time) and those of the
// reader's tests, benchmark and fuzz seeds. The layout, signature and transforms of
// korvm/base/xmf_reader.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvm/base/xmf_reader.h"

namespace xmfwrite {

struct Record {
  int kind = 1;
  std::string text;        // bytes of kinds other than 9
  std::u16string wide;     // characters of kind 9
};

struct Layout {
  std::vector<std::vector<Record>> modules;  // message n of a module is its record n - 1
  uint32_t perBlock = 10;                    // H8
  uint32_t limit = 0xFFFFFFFFu;              // H14
  std::vector<uint32_t> keep;                // block indexes with the keep flag
  bool highFirst = false;                    // numbers of header and tables high byte first
  uint16_t format = 1;
  std::string prefix = "anything before the message data";
  std::string title = "messages";            // the file's title (83 bytes at the most)
};

// Offsets inside the written file, for tests that spoil it.
struct Written {
  std::vector<uint8_t> bytes;
  size_t dataStart = 0;
  size_t headerValues = 0;  // H0
  size_t moduleTable = 0;
  size_t blockTable = 0;
  std::vector<size_t> blockStarts;
  size_t trailer = 0;
};

inline void put16(std::vector<uint8_t>& out, uint32_t v, bool highFirst) {
  if (highFirst) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  } else {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
}

inline void put32(std::vector<uint8_t>& out, uint32_t v, bool highFirst) {
  if (highFirst) {
    put16(out, v >> 16, true);
    put16(out, v & 0xFFFF, true);
  } else {
    put16(out, v & 0xFFFF, false);
    put16(out, v >> 16, false);
  }
}

inline Written write(const Layout& l) {
  // The blocks first, to know their offsets and lengths.
  struct Block {
    std::vector<uint8_t> bytes;
    uint16_t flags;
  };
  std::vector<Block> blocks;
  std::vector<uint32_t> firstBlock;
  for (const auto& module : l.modules) {
    firstBlock.push_back(static_cast<uint32_t>(blocks.size()));
    for (size_t n = 0; n < module.size(); ++n) {
      if (n % l.perBlock == 0) blocks.push_back({{}, 0x0002});
      std::vector<uint8_t>& b = blocks.back().bytes;
      if (b.size() % 2) b.push_back(0);
      const Record& r = module[n];
      std::vector<uint8_t> text;
      if (r.kind == 9) {
        for (char16_t c : r.wide) put16(text, c, l.highFirst);
      } else {
        text.assign(r.text.begin(), r.text.end());
        if (r.kind != 1 && r.kind != 7) text.push_back(0);
        if (r.kind != 7)
          for (size_t i = 0; i < text.size(); ++i) text[i] ^= xmf_scramble_key(i);
      }
      uint32_t number = static_cast<uint32_t>(n + 1);
      uint32_t length = static_cast<uint32_t>(text.size() + 8);
      uint8_t head[8] = {static_cast<uint8_t>((number >> 8) & 0x7F), static_cast<uint8_t>(number),
                         static_cast<uint8_t>(r.kind), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                         0, 0, 0};
      b.insert(b.end(), head, head + 8);
      b.insert(b.end(), text.begin(), text.end());
    }
  }
  for (uint32_t k : l.keep)
    if (k < blocks.size()) blocks[k].flags |= 0x8000;

  Written w;
  std::vector<uint8_t>& out = w.bytes;
  out.assign(l.prefix.begin(), l.prefix.end());
  w.dataStart = out.size();
  const size_t charTable = 200;
  const size_t moduleTable = charTable + 256 * 6 + 2;
  const size_t blockTable = moduleTable + l.modules.size() * 6;
  size_t blockData = blockTable + blocks.size() * 8;
  // Header: four texts, the format word, H0..H15.
  std::vector<uint8_t> header(83 + 21 + 21 + 9, 0);
  std::copy(l.title.begin(), l.title.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(l.title.size(), 83)),
            header.begin());
  header[83 + 21 + 21] = 'A';
  header[83 + 21 + 21 + 1] = 'B';
  out.insert(out.end(), header.begin(), header.end());
  put16(out, l.format, l.highFirst);
  w.headerValues = out.size();
  uint32_t h[16] = {};
  h[1] = static_cast<uint32_t>(charTable);
  h[6] = static_cast<uint32_t>(l.modules.size());
  h[7] = static_cast<uint32_t>(moduleTable);
  h[8] = l.perBlock;
  h[9] = static_cast<uint32_t>(blocks.size());
  h[14] = l.limit;
  for (uint32_t v : h) put32(out, v, l.highFirst);
  for (int i = 0; i < 256; ++i) {
    put16(out, static_cast<uint32_t>(i), l.highFirst);
    put16(out, static_cast<uint32_t>(i), l.highFirst);
    put16(out, static_cast<uint32_t>(i), l.highFirst);
  }
  put16(out, 1, l.highFirst);
  w.moduleTable = out.size();
  for (size_t m = 0; m < l.modules.size(); ++m) {
    put16(out, static_cast<uint32_t>(l.modules[m].size()), l.highFirst);
    put32(out, firstBlock[m], l.highFirst);
  }
  w.blockTable = out.size();
  size_t offset = blockData;
  for (const Block& b : blocks) {
    put16(out, b.flags, l.highFirst);
    put16(out, static_cast<uint32_t>(b.bytes.size()), l.highFirst);
    put32(out, static_cast<uint32_t>(offset), l.highFirst);
    offset += b.bytes.size() + (b.bytes.size() % 2);
  }
  for (const Block& b : blocks) {
    w.blockStarts.push_back(out.size());
    out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    if (b.bytes.size() % 2) out.push_back(0);
  }
  // Trailer: data length (low byte first unless highFirst) and the signature.
  w.trailer = out.size();
  put32(out, static_cast<uint32_t>(out.size() - w.dataStart), l.highFirst);
  for (int i = 0; i < 3; ++i) out.push_back(xmf_signature_byte(static_cast<uint8_t>(kXmfSignature[i])));
  return w;
}

}  // namespace xmfwrite
