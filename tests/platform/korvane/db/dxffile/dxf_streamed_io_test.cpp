// Drawing files read and written a piece at a time: a file (or stream) larger than the pieces
// reads as its whole text reads, with lines that run over the end of a piece, line ends of
// either kind and texts longer than a piece; a file written as it is made holds what the text
// written whole holds; failures are told as before and leave nothing behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/dxffile/dxf_groups.h"
#include "korvane/db/kvdb.h"

namespace fs = std::filesystem;

namespace {

fs::path scratchDir(const char* name) {
  fs::path d = fs::temp_directory_path() / ("kvdxf_stream_" + std::string(name) + "_" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A drawing of some megabytes: lines, and texts of all lengths (one far longer than a piece).
std::unique_ptr<KvDbDatabase> bigDrawing() {
  auto db = std::make_unique<KvDbDatabase>();
  KvDbBlockTableRecord* ms = nullptr;
  if (kvdbOpenObject(ms, db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) return nullptr;
  for (int i = 0; i < 12000; ++i) {
    KvDbEntity* e = nullptr;
    if (i % 3) {
      e = new KvDbLine({i * 0.1, 1.0 / (i + 1), 0}, {i * 0.2, 2.5, 0});
    } else {
      std::string text(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26));
      if (i == 3000) text.assign(700 * 1024, 'L');
      e = new KvDbText({i * 1.0, 0, 0}, text.c_str(), 0.5, 0.0);
    }
    if (ms->appendKvDbEntity(e) != Kv::eOk) return nullptr;
    e->close();
  }
  ms->close();
  return db;
}

std::string rewrite(KvDbDatabase* db) {
  std::string out, error;
  if (!db || !kvdxfWriteText(db, out, error)) return "not written: " + error;
  return out;
}

// Groups read from a source a few bytes at a time are those read from the whole text, wherever
// the ends of the pieces fall: the text is shifted by a comment of every length from 0 to 15
// bytes, so that each place of a piece's end meets every byte of a line and of a CR LF.
TEST(DxfStreamedIo, GroupsReadInPiecesAreThoseOfTheWholeText) {
  std::string body;
  for (int i = 0; body.size() < (1u << 20); ++i) {
    body += "  0\r\nLINE\r\n  8\r\n0\r\n 10\r\n";
    body += std::to_string(i * 0.5) + "\r\n  1\r\n" + std::string(static_cast<size_t>(i % 13), 't') + "\r\n";
  }
  for (size_t shift = 0; shift < 16; ++shift) {
    const std::string data = "999\r\n" + std::string(shift, 'c') + "\r\n" + body;
    KvDxfGroupReader whole(data);
    size_t at = 0;
    KvDxfGroupReader pieces([&](char* buf, size_t n) {
      n = std::min({n, size_t{7}, data.size() - at});
      std::memcpy(buf, data.data() + at, n);
      at += n;
      return n;
    });
    KvDxfGroup a, b;
    size_t groups = 0;
    for (;;) {
      const bool more = whole.next(a);
      ASSERT_EQ(pieces.next(b), more) << shift << " " << groups;
      if (!more) break;
      ASSERT_TRUE(a.code == b.code && a.raw == b.raw && a.line == b.line) << shift << " " << groups;
      ++groups;
    }
    EXPECT_FALSE(whole.failed() || pieces.failed());
    EXPECT_GT(groups, 50000u);
  }
}

TEST(DxfStreamedIo, FilesAndStreamsInPiecesReadAndWriteAsWholeTexts) {
  std::unique_ptr<KvDbDatabase> db = bigDrawing();
  ASSERT_TRUE(db);
  std::string text, error;
  ASSERT_TRUE(kvdxfWriteText(db.get(), text, error)) << error;
  ASSERT_GT(text.size(), 3u << 20);
  fs::path dir = scratchDir("pieces");
  const std::string path = (dir / "big.dxf").string();
  ASSERT_TRUE(kvdxfWriteFile(db.get(), path, error)) << error;
  EXPECT_TRUE(slurp(path) == text) << "the file written in pieces differs from the text";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // The same text with CR LF line ends and a byte-order mark.
  std::string crlf = "\xEF\xBB\xBF";
  crlf.reserve(text.size() * 2);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const std::string crlfPath = (dir / "crlf.dxf").string();
  std::ofstream(crlfPath, std::ios::binary) << crlf;

  const std::string expected = rewrite(kvdxfReadText(text, error).get());
  ASSERT_NE(expected.rfind("not written:", 0), 0u) << expected;
  EXPECT_TRUE(expected == text);
  for (const std::string& p : {path, crlfPath}) {
    std::unique_ptr<KvDbDatabase> back = kvdxfReadFile(p, error);
    ASSERT_TRUE(back) << error;
    EXPECT_TRUE(rewrite(back.get()) == expected) << p;
  }
  std::istringstream stream(crlf);
  std::unique_ptr<KvDbDatabase> fromStream = kvdxfReadStream(stream, error);
  ASSERT_TRUE(fromStream) << error;
  EXPECT_TRUE(rewrite(fromStream.get()) == expected);
  fs::remove_all(dir);
}

// A line longer than any a drawing holds is refused by its number, whether the text is read whole
// or in pieces (without reading the rest of the line into memory); a line at the limit is read.
TEST(DxfStreamedIo, OverlongLinesAreRefusedByTheirNumber) {
  fs::path dir = scratchDir("long");
  // The texts appended piece by piece: a literal + a string inserts at the front of a temporary, a
  // copy in which GCC 12 at -O3 sees an offset out of bounds (a false -Warray-bounds).
  const std::string tooLong =
      std::string("line 6 too long (more than ").append(std::to_string(kKvDxfMaxLineLength)).append(" bytes)");
  struct Case {
    size_t length;
    bool read;
  } cases[] = {{kKvDxfMaxLineLength, true}, {kKvDxfMaxLineLength + 1, false}, {4 * kKvDxfMaxLineLength, false}};
  for (const Case& c : cases) {
    const std::string data =
        std::string("0\nSECTION\n2\nHEADER\n999\n").append(c.length, 'a').append("\r\n0\nENDSEC\n0\nEOF\n");
    std::string error;
    EXPECT_EQ(kvdxfReadText(data, error) != nullptr, c.read) << c.length;
    if (!c.read) {
      EXPECT_EQ(error, tooLong) << c.length;
    }
    const std::string p = (dir / "long.dxf").string();
    std::ofstream(p, std::ios::binary) << data;
    EXPECT_EQ(kvdxfReadFile(p, error) != nullptr, c.read) << c.length;
    if (!c.read) {
      EXPECT_EQ(error, p + ": " + tooLong) << c.length;
    }
  }
  fs::remove_all(dir);
}

TEST(DxfStreamedIo, FailuresAreToldAsForWholeTexts) {
  std::unique_ptr<KvDbDatabase> db = bigDrawing();
  ASSERT_TRUE(db);
  std::string text, error;
  ASSERT_TRUE(kvdxfWriteText(db.get(), text, error)) << error;
  fs::path dir = scratchDir("failures");

  // A file cut short, and one with a bad group far into it: the file's name before what the
  // text alone tells.
  struct Case {
    const char* name;
    std::string data;
  };
  std::string bad = text;
  size_t at = bad.find("\n 10\n", bad.size() / 2);
  ASSERT_NE(at, std::string::npos);
  // The character set in place, not replaced: GCC 12 at -O3 sees an impossible size in the copy
  // of a replacement (a false -Wstringop-overflow).
  bad.at(at + 5) = 'x';
  const Case cases[] = {{"cut.dxf", text.substr(0, text.size() / 2 + 3)}, {"bad.dxf", bad}};
  for (const Case& c : cases) {
    std::string textError;
    EXPECT_FALSE(kvdxfReadText(c.data, textError));
    const std::string p = (dir / c.name).string();
    std::ofstream(p, std::ios::binary) << c.data;
    EXPECT_FALSE(kvdxfReadFile(p, error));
    EXPECT_EQ(error, p + ": " + textError);
  }
  EXPECT_FALSE(kvdxfReadFile((dir / "none.dxf").string(), error));
  EXPECT_EQ(error.rfind("cannot open", 0), 0u) << error;

  // A file that cannot be made: the error, and nothing beside the place it was meant for.
  const std::string missing = (dir / "missing" / "x.dxf").string();
  EXPECT_FALSE(kvdxfWriteFile(db.get(), missing, error));
  EXPECT_EQ(error.rfind("cannot create a file beside", 0), 0u) << error;
  // A file replaced: the new drawing, no temporary file left.
  const std::string existing = (dir / "cut.dxf").string();
  ASSERT_TRUE(kvdxfWriteFile(db.get(), existing, error)) << error;
  EXPECT_TRUE(slurp(existing) == text);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  fs::remove_all(dir);
}

}  // namespace
