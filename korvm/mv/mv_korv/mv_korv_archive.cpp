// The framework's archive over the host's DWG and DXF filers.
#include "korvm/mv/mv_korv/mv_korv_archive.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The reads report failure through this exception. The writes do not call it and leave errors to
// the filer's own state.
[[noreturn]] void fail() { throw MvSysErr(1); }

void check(Kv::ErrorStatus es) {
  if (es != Kv::eOk) fail();
}

// The copy comes from new[], so whoever receives it must free it with delete[].
char* newText(const char* s, size_t n) {
  char* t = new char[n + 1];
  std::memcpy(t, s, n);
  t[n] = '\0';
  return t;
}

}  // namespace

// ---------------------------------------------------------------- DWG

void MvKorvDwgFiler::readBin(void* data, unsigned length) {
  std::vector<unsigned char> bytes;
  check(m_filer->readBytes(&bytes));
  // A block of another length than asked is not this value.
  if (bytes.size() != length) {
    // The status goes onto the filer before the throw, so the host learns the reason as well; the
    // exception itself carries just the number 1.
    m_filer->setFilerStatus(Kv::eInvalidDxfBinaryChunk);
    fail();
  }
  // A zero length skips the copy, since memcpy must not be given null pointers even for 0 bytes,
  // and an empty vector may hold one.
  if (length) std::memcpy(data, bytes.data(), length);
}
void MvKorvDwgFiler::read(MvVector& v) {
  KvGeVector3d g;
  check(m_filer->readVector3d(&g));
  v = MvVector(g.x, g.y, g.z);
}
void MvKorvDwgFiler::read(MvPoint& v) {
  KvGePoint3d g;
  check(m_filer->readPoint3d(&g));
  v = MvPoint(g.x, g.y, g.z);
}
void MvKorvDwgFiler::read(MvString& v) {
  std::string s;
  check(m_filer->readString(&s));
  v = MvString(std::move(s));
}
// The caller owns the new text. The pointer v held before is overwritten without being freed, so
// it must not be the last one to a live buffer.
void MvKorvDwgFiler::read(char*& v) {
  std::string s;
  check(m_filer->readString(&s));
  v = newText(s.data(), s.size());
}
void MvKorvDwgFiler::read(double& v) { check(m_filer->readDouble(&v)); }
// Unsigned values travel as signed ones of the same width and are cast back here: 4294967295 is
// filed as -1 and returns as 4294967295. The 16-bit and 8-bit forms below work the same way.
void MvKorvDwgFiler::read(unsigned& v) {
  int32_t i = 0;
  check(m_filer->readInt32(&i));
  v = static_cast<unsigned>(i);
}
void MvKorvDwgFiler::read(int& v) {
  int32_t i = 0;
  check(m_filer->readInt32(&i));
  v = i;
}
void MvKorvDwgFiler::read(unsigned short& v) {
  int16_t i = 0;
  check(m_filer->readInt16(&i));
  v = static_cast<unsigned short>(i);
}
void MvKorvDwgFiler::read(short& v) {
  int16_t i = 0;
  check(m_filer->readInt16(&i));
  v = i;
}
void MvKorvDwgFiler::read(unsigned char& v) {
  int8_t i = 0;
  check(m_filer->readInt8(&i));
  v = static_cast<unsigned char>(i);
}
void MvKorvDwgFiler::read(signed char& v) {
  int8_t i = 0;
  check(m_filer->readInt8(&i));
  v = i;
}
void MvKorvDwgFiler::read(bool& v) { check(m_filer->readBool(&v)); }

// The name argument is ignored in all the writes, so nothing in the file identifies a value. Reads
// must follow in the same order and with the same types as the writes.
void MvKorvDwgFiler::writeBin(const void* data, unsigned length, const char*) { m_filer->writeBytes(data, length); }
void MvKorvDwgFiler::write(const MvVector& v, const char*) { m_filer->writeVector3d(KvGeVector3d(v.x, v.y, v.z)); }
void MvKorvDwgFiler::write(const MvPoint& v, const char*) { m_filer->writePoint3d(KvGePoint3d(v.x, v.y, v.z)); }
void MvKorvDwgFiler::write(const MvString& v, const char*) { m_filer->writeString(v.c_str()); }
// Null is filed as an empty string, so it reads back as an allocated empty text and not as null.
void MvKorvDwgFiler::write(const char* v, const char*) { m_filer->writeString(v ? v : ""); }
void MvKorvDwgFiler::write(double v, const char*) { m_filer->writeDouble(v); }
void MvKorvDwgFiler::write(unsigned v, const char*) { m_filer->writeInt32(static_cast<int32_t>(v)); }
void MvKorvDwgFiler::write(int v, const char*) { m_filer->writeInt32(v); }
void MvKorvDwgFiler::write(unsigned short v, const char*) { m_filer->writeInt16(static_cast<int16_t>(v)); }
void MvKorvDwgFiler::write(short v, const char*) { m_filer->writeInt16(v); }
void MvKorvDwgFiler::write(unsigned char v, const char*) { m_filer->writeInt8(static_cast<int8_t>(v)); }
void MvKorvDwgFiler::write(signed char v, const char*) { m_filer->writeInt8(v); }
void MvKorvDwgFiler::write(bool v, const char*) { m_filer->writeBool(v); }

// ---------------------------------------------------------------- DXF

const resbuf& MvKorvDxfFiler::next(int code) {
  m_item = resbuf{};
  // A failed read and an item with another group code are handled alike. The code is the one check
  // that reads and writes are in step, and int and unsigned share 90, so it cannot tell those two
  // apart.
  if (m_filer->readItem(&m_item) != Kv::eOk || m_item.restype != code) {
    m_filer->setError(Kv::eBadDxfSequence, "Bad DXF Sequence");
    fail();
  }
  return m_item;
}

void MvKorvDxfFiler::readBin(void* data, unsigned length) {
  const resbuf& rb = next(310);
  // The sign is tested first because a length of -1 would turn into 4294967295 in the unsigned
  // comparison.
  if (rb.resval.bin.len < 0 || static_cast<unsigned>(rb.resval.bin.len) != length) {
    m_filer->setError(Kv::eInvalidDxfBinaryChunk, "Invalid DXF Binary Chunk");
    fail();
  }
  if (length) std::memcpy(data, rb.resval.bin.data, length);
}
void MvKorvDxfFiler::read(MvVector& v) {
  // Group codes here must stay equal to those in the matching write: 210 for vectors, 10 for
  // points, 300 for text. Changing one side alone makes next() throw.
  const resbuf& rb = next(210);
  v = MvVector(rb.resval.point[0], rb.resval.point[1], rb.resval.point[2]);
}
void MvKorvDxfFiler::read(MvPoint& v) {
  const resbuf& rb = next(10);
  v = MvPoint(rb.resval.point[0], rb.resval.point[1], rb.resval.point[2]);
}
void MvKorvDxfFiler::read(MvString& v) {
  const resbuf& rb = next(300);
  v = rb.resval.str ? rb.resval.str : "";
}
void MvKorvDxfFiler::read(char*& v) {
  const resbuf& rb = next(300);
  const char* s = rb.resval.str ? rb.resval.str : "";
  // The length comes from the terminator here, while the DWG form uses the size of the string it
  // read.
  v = newText(s, std::strlen(s));
}
void MvKorvDxfFiler::read(double& v) { v = next(40).resval.real; }
void MvKorvDxfFiler::read(unsigned& v) { v = static_cast<unsigned>(next(90).resval.i32); }
void MvKorvDxfFiler::read(int& v) { v = next(90).resval.i32; }
void MvKorvDxfFiler::read(unsigned short& v) { v = static_cast<unsigned short>(next(70).resval.i16); }
void MvKorvDxfFiler::read(short& v) { v = next(70).resval.i16; }
void MvKorvDxfFiler::read(unsigned char& v) { v = static_cast<unsigned char>(next(280).resval.i16); }
void MvKorvDxfFiler::read(signed char& v) { v = static_cast<signed char>(next(280).resval.i16); }
// Any value other than 0 reads as true.
void MvKorvDxfFiler::read(bool& v) { v = next(280).resval.i16 != 0; }

void MvKorvDxfFiler::writeBin(const void* data, unsigned length, const char*) {
  // One chunk carries at most the host's 16-bit length; a longer block cannot be filed whole.
  if (length > static_cast<unsigned>(std::numeric_limits<int16_t>::max())) {
    // A block of 32767 bytes still goes out, while one of 32768 sets the error and writes nothing.
    // There is no throw, so the caller has to look at the filer's status.
    m_filer->setError(Kv::eInvalidDxfBinaryChunk, "Invalid DXF Binary Chunk");
    return;
  }
  m_filer->writeBinaryChunk(310, data, static_cast<int16_t>(length));
}
void MvKorvDxfFiler::write(const MvVector& v, const char*) { m_filer->writeVector3d(210, KvGeVector3d(v.x, v.y, v.z)); }
void MvKorvDxfFiler::write(const MvPoint& v, const char*) { m_filer->writePoint3d(10, KvGePoint3d(v.x, v.y, v.z)); }
void MvKorvDxfFiler::write(const MvString& v, const char*) { m_filer->writeString(300, v.c_str()); }
void MvKorvDxfFiler::write(const char* v, const char*) { m_filer->writeString(300, v ? v : ""); }
void MvKorvDxfFiler::write(double v, const char*) { m_filer->writeDouble(40, v); }
void MvKorvDxfFiler::write(unsigned v, const char*) { m_filer->writeInt32(90, static_cast<int32_t>(v)); }
void MvKorvDxfFiler::write(int v, const char*) { m_filer->writeInt32(90, v); }
void MvKorvDxfFiler::write(unsigned short v, const char*) { m_filer->writeInt16(70, static_cast<int16_t>(v)); }
void MvKorvDxfFiler::write(short v, const char*) { m_filer->writeInt16(70, v); }
// The value goes through a signed byte before it is widened: 200 is filed as -56, and the read
// casts -56 back to 200.
void MvKorvDxfFiler::write(unsigned char v, const char*) { m_filer->writeInt16(280, static_cast<int8_t>(v)); }
void MvKorvDxfFiler::write(signed char v, const char*) { m_filer->writeInt16(280, v); }
void MvKorvDxfFiler::write(bool v, const char*) { m_filer->writeBool(280, v); }
