// Filers: the DXF filer's typed writers, the entity-list filer over result-buffer chains, and
// the in-memory DWG filer.
#include "korvane/db/kvdb_filer.h"

#include <cstdlib>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_internal.h"

// Carries the values of drawing objects in two forms, as DXF groups in resbufs and as tagged bytes
// in a vector. The typed DXF writers all end in writeItem, and the readers build on readItem with
// a push-back of one item; the list filer supplies these three over a resbuf chain. On the DWG
// side, ids travel as handles and points as plain doubles, through the primitive reads and writes
// that the memory filer implements. Its buffer holds nothing but values in sequence, so they must
// be read back in the order and with the types in which they were written.
KVRX_DEFINE_MEMBERS(KvDbDxfFiler, KvRxObject)
KVRX_DEFINE_MEMBERS(KvDbListDxfFiler, KvDbDxfFiler)
KVRX_DEFINE_MEMBERS(KvDbDwgFiler, KvRxObject)
KVRX_DEFINE_MEMBERS(KvDbMemoryDwgFiler, KvDbDwgFiler)

// ---------------------------------------------------------------- DXF filer

void KvDbDxfFiler::setError(Kv::ErrorStatus es, const char* message) {
  // The first error stays: a later one, often only its consequence, changes neither the status nor
  // the message.
  if (m_status != Kv::eOk) return;
  m_status = es;
  m_error = message ? message : "";
}

// Looks at the next group and consumes it only when it is a 100 with exactly this marker; any
// other group is pushed back for the next read. After a failed read nothing may be pushed back:
// the list filer would still remember the item before it and give that one a second time.
bool KvDbDxfFiler::atSubclassData(const char* marker) {
  resbuf rb{};
  if (readItem(&rb) != Kv::eOk) return false;
  if (rb.restype == 100 && rb.resval.str && marker && std::strcmp(rb.resval.str, marker) == 0) return true;
  pushBackItem();
  return false;
}

// The name returned lives in the filer's m_layoutName, so the next call that finds a layout block
// overwrites it. Copy it to keep it longer.
const std::string* KvDbDxfFiler::ownerLayout(KvDbObjectId owner, bool& paperSpace) {
  paperSpace = false;
  if (!kvdbIsLayoutBlock(owner, &paperSpace)) return nullptr;
  m_layoutName = kvdbLayoutNameOf(owner, paperSpace);
  return &m_layoutName;
}

// Groups are handed to writeItem in a buffer on the stack that points into the value given:
// writeItem copies what it keeps.
Kv::ErrorStatus KvDbDxfFiler::writeField(const KvDbField& f) {
  resbuf rb{};
  f.fill(&rb);
  return writeItem(&rb);
}

Kv::ErrorStatus KvDbDxfFiler::readField(KvDbField& f) {
  resbuf rb{};
  Kv::ErrorStatus es = readItem(&rb);
  if (es != Kv::eOk) return es;
  // The group is already consumed when it turns out to have no value kind. Unlike a failed
  // readItem, whose status is just passed on, this failure is also recorded in the filer.
  if (!kvdbFieldFromRb(f, &rb)) {
    setError(Kv::eBadDxfSequence, "group code without a value kind");
    return Kv::eBadDxfSequence;
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbDxfFiler::writeString(int code, const char* value) {
  resbuf rb{};
  rb.restype = static_cast<int16_t>(code);
  switch (kvutCodeKind(code)) {
    case KvRbKind::Text:
    // The cast only satisfies the resbuf's non-const pointer. A null value is written as an empty
    // text.
    case KvRbKind::Handle: rb.resval.str = const_cast<char*>(value ? value : ""); break;
    default: return writeField(KvDbField::ofText(code, value));  // not a text group: as a field gives it
  }
  return writeItem(&rb);
}
Kv::ErrorStatus KvDbDxfFiler::writeInt16(int code, int16_t value) { return writeField(KvDbField::ofInt(code, value)); }
Kv::ErrorStatus KvDbDxfFiler::writeInt32(int code, int32_t value) { return writeField(KvDbField::ofInt(code, value)); }
Kv::ErrorStatus KvDbDxfFiler::writeDouble(int code, double value) { return writeField(KvDbField::ofReal(code, value)); }
Kv::ErrorStatus KvDbDxfFiler::writePoint3d(int code, const KvGePoint3d& p) { return writeField(KvDbField::ofPoint(code, p)); }
Kv::ErrorStatus KvDbDxfFiler::writePoint2d(int code, const KvGePoint2d& p) {
  return writeField(KvDbField::ofPoint(code, {p.x, p.y, 0.0}));
}
Kv::ErrorStatus KvDbDxfFiler::writeVector3d(int code, const KvGeVector3d& v) {
  return writeField(KvDbField::ofPoint(code, {v.x, v.y, v.z}));
}
Kv::ErrorStatus KvDbDxfFiler::writeObjectId(int code, KvDbObjectId id) {
  // Under a handle code the id goes out as the text of its handle; under any other code the field
  // keeps the id itself.
  if (kvutCodeKind(code) == KvRbKind::Handle) return writeHandle(code, id.handle());
  return writeField(KvDbField::ofId(code, id));
}
Kv::ErrorStatus KvDbDxfFiler::writeHandle(int code, KvDbHandle h) {
  // Room for the 16 hex digits of a 64-bit handle and the terminating zero. The resbuf points at
  // this buffer until writeString returns.
  char text[17];
  return writeString(code, h.getIntoAsciiBuffer(text));
}
Kv::ErrorStatus KvDbDxfFiler::writeBinaryChunk(int code, const void* data, int16_t len) {
  KvDbField f(code);
  // With null data or a length of zero or less the bytes stay empty, but the group is still
  // written.
  if (len > 0 && data) f.bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + len);
  return writeField(f);
}

// ---------------------------------------------------------------- entity-list filer

KvDbListDxfFiler::KvDbListDxfFiler(KvDbDatabase* db) : m_db(db) { m_out.emplace(m_list); }

// The chain is walked in place and not copied, so it must outlive the reading. m_in keeps its head
// for xdataStart while m_cur moves on; m_out is set up here too, because writeItem uses it without
// a test.
KvDbListDxfFiler::KvDbListDxfFiler(KvDbDatabase* db, const resbuf* list) : m_db(db), m_in(list), m_cur(list) {
  m_out.emplace(m_list);
}

KvDbListDxfFiler::~KvDbListDxfFiler() = default;

// Entity names, types and the like (negative codes) are the list layer's; -3 ends the data.
static const resbuf* skipHeader(const resbuf* rb) {
  while (rb && rb->restype < 0 && rb->restype != -3) rb = rb->next;
  // Null at the end of the chain, otherwise the -3 group or the first one with a code of zero or
  // more.
  return rb;
}

Kv::ErrorStatus KvDbListDxfFiler::readItem(resbuf* item) {
  m_cur = skipHeader(m_cur);
  // Extended data ends the object's own groups, whether it begins with the -3 group or directly
  // with an application name (1001). m_cur stays in front of it, so further reads report the end
  // again.
  if (!m_cur || m_cur->restype == -3 || m_cur->restype == 1001) return Kv::eEndOfFile;
  // For a chain of codes -1, 0, 100, 8 the header skip passes the -1, this loop passes the 0, and
  // the first item given is the 100.
  while (m_cur && m_cur->restype == 0) {  // the type is the caller's
    m_cur = skipHeader(m_cur->next);
    if (!m_cur || m_cur->restype == -3 || m_cur->restype == 1001) return Kv::eEndOfFile;
  }
  *item = *m_cur;
  // The copy is shallow: a text in it still belongs to the chain. Clearing next makes it stand as
  // a single item.
  item->next = nullptr;
  m_last = m_cur;
  m_cur = m_cur->next;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbListDxfFiler::pushBackItem() {
  // Only one item can be pushed back: m_last is cleared below, so a second call without a read in
  // between fails.
  if (!m_last) return Kv::eInvalidInput;
  m_cur = m_last;
  m_last = nullptr;
  return Kv::eOk;
}

// Looks past the list layer's groups without moving m_cur, so asking does not disturb the next
// readItem.
bool KvDbListDxfFiler::atEOF() {
  const resbuf* rb = skipHeader(m_cur);
  return !rb || rb->restype == -3 || rb->restype == 1001;
}

// Searches from the head of the chain and not from m_cur, so the answer does not depend on how
// much has been read.
const resbuf* KvDbListDxfFiler::xdataStart() const {
  for (const resbuf* rb = m_in; rb; rb = rb->next)
    if (rb->restype == -3) return rb;
  return nullptr;
}

Kv::ErrorStatus KvDbListDxfFiler::writeItem(const resbuf* item) {
  if (!m_out->append(kvutCopyRb(item))) {
    setError(Kv::eOutOfMemory, "out of memory");
    // setError keeps an earlier error, so this may return that one rather than eOutOfMemory.
    return m_status;
  }
  return Kv::eOk;
}

// The caller becomes the owner of the chain. m_out was built over the list just released, so it is
// made anew, and later writes start a fresh chain.
resbuf* KvDbListDxfFiler::takeList() {
  resbuf* list = m_list.release();
  m_out.emplace(m_list);
  return list;
}

// ---------------------------------------------------------------- DWG filer

Kv::ErrorStatus KvDbDwgFiler::readString(char** v) {
  std::string s;
  Kv::ErrorStatus es = readString(&s);
  // On failure the caller gets a null pointer; on success a malloc'd copy, which it must release
  // with free.
  if (es != Kv::eOk) { *v = nullptr; return es; }
  *v = static_cast<char*>(std::malloc(s.size() + 1));
  if (!*v) return Kv::eOutOfMemory;
  std::memcpy(*v, s.c_str(), s.size() + 1);
  return Kv::eOk;
}

// A null handle, or a filer without a database, gives a default id and still succeeds. The handle
// is read from the stream first in either case, so the values after it stay in step.
static Kv::ErrorStatus readId(KvDbDwgFiler* f, KvDbObjectId* id) {
  KvDbHandle h;
  Kv::ErrorStatus es = f->readHandle(&h);
  if (es != Kv::eOk) return es;
  *id = (h.isNull() || !f->database()) ? KvDbObjectId() : f->database()->getIdForHandle(h, true);
  return Kv::eOk;
}
// The four kinds of reference are all stored as a bare handle here; the kind itself is not
// recorded.
Kv::ErrorStatus KvDbDwgFiler::readHardOwnershipId(KvDbObjectId* id) { return readId(this, id); }
Kv::ErrorStatus KvDbDwgFiler::readSoftOwnershipId(KvDbObjectId* id) { return readId(this, id); }
Kv::ErrorStatus KvDbDwgFiler::readHardPointerId(KvDbObjectId* id) { return readId(this, id); }
Kv::ErrorStatus KvDbDwgFiler::readSoftPointerId(KvDbObjectId* id) { return readId(this, id); }
Kv::ErrorStatus KvDbDwgFiler::writeHardOwnershipId(KvDbObjectId id) { return writeHandle(id.handle()); }
Kv::ErrorStatus KvDbDwgFiler::writeSoftOwnershipId(KvDbObjectId id) { return writeHandle(id.handle()); }
Kv::ErrorStatus KvDbDwgFiler::writeHardPointerId(KvDbObjectId id) { return writeHandle(id.handle()); }
Kv::ErrorStatus KvDbDwgFiler::writeSoftPointerId(KvDbObjectId id) { return writeHandle(id.handle()); }

Kv::ErrorStatus KvDbDwgFiler::readPoint3d(KvGePoint3d* p) {
  Kv::ErrorStatus es;
  // This relies on eOk being zero: the chain stops at the first failing read, leaving the
  // coordinates before it already stored and those after it untouched.
  if ((es = readDouble(&p->x)) || (es = readDouble(&p->y)) || (es = readDouble(&p->z))) return es;
  return Kv::eOk;
}
Kv::ErrorStatus KvDbDwgFiler::readPoint2d(KvGePoint2d* p) {
  Kv::ErrorStatus es;
  if ((es = readDouble(&p->x)) || (es = readDouble(&p->y))) return es;
  return Kv::eOk;
}
Kv::ErrorStatus KvDbDwgFiler::readVector3d(KvGeVector3d* v) {
  Kv::ErrorStatus es;
  if ((es = readDouble(&v->x)) || (es = readDouble(&v->y)) || (es = readDouble(&v->z))) return es;
  return Kv::eOk;
}
Kv::ErrorStatus KvDbDwgFiler::writePoint3d(const KvGePoint3d& p) {
  writeDouble(p.x); writeDouble(p.y);
  return writeDouble(p.z);
}
Kv::ErrorStatus KvDbDwgFiler::writePoint2d(const KvGePoint2d& p) {
  writeDouble(p.x);
  return writeDouble(p.y);
}
Kv::ErrorStatus KvDbDwgFiler::writeVector3d(const KvGeVector3d& v) {
  writeDouble(v.x); writeDouble(v.y);
  return writeDouble(v.z);
}

// ---------------------------------------------------------------- memory DWG filer

namespace {
// The tag in front of each value makes a read of the wrong type fail instead of misreading the
// bytes. Handles have a tag apart from tI64, though both are eight bytes long.
enum Tag : unsigned char { tBool = 1, tI8, tI16, tI32, tI64, tDouble, tString, tBytes, tHandle };
}

int KvDbDwgFiler::putShared(std::shared_ptr<const void>, SharedEqual) { return -1; }
std::shared_ptr<const void> KvDbDwgFiler::takeShared(int) const { return nullptr; }

// Only copy and undo filers share objects; the others, and a null object, give -1. The number
// returned is the index in m_shared, so the first object gets 0, and the filer's reference keeps
// the object alive.
int KvDbMemoryDwgFiler::putShared(std::shared_ptr<const void> object, SharedEqual equal) {
  if ((m_type != KvDb::kCopyFiler && m_type != KvDb::kUndoFiler) || !object) return -1;
  m_shared.push_back({std::move(object), equal});
  return static_cast<int>(m_shared.size() - 1);
}
std::shared_ptr<const void> KvDbMemoryDwgFiler::takeShared(int number) const {
  // The sign is tested before the cast, so the -1 of a refused putShared gives null rather than a
  // huge index.
  return number >= 0 && static_cast<size_t>(number) < m_shared.size() ? m_shared[number].object : nullptr;
}
// Equal means the same bytes and, place by place, equal shared objects. The same pointer passes at
// once; two different objects need the same comparison function on both sides, and without one
// they count as different.
bool KvDbMemoryDwgFiler::holds(const std::vector<unsigned char>& bytes, const std::vector<Shared>& shared) const {
  if (m_buf != bytes || m_shared.size() != shared.size()) return false;
  for (size_t i = 0; i < shared.size(); ++i) {
    const Shared& a = m_shared[i];
    const Shared& b = shared[i];
    if (a.object == b.object) continue;
    if (!a.equal || a.equal != b.equal || !a.equal(a.object.get(), b.object.get())) return false;
  }
  return true;
}

// A filer to write usually holds one object's values (a copy, a translation, an undo record):
// room for a usual object's from the start rather than growing a few bytes at a time.
KvDbMemoryDwgFiler::KvDbMemoryDwgFiler(KvDbDatabase* db, KvDb::FilerType type) : m_db(db), m_type(type) {
  m_buf.reserve(256);
}
KvDbMemoryDwgFiler::KvDbMemoryDwgFiler(KvDbDatabase* db, std::vector<unsigned char> bytes, KvDb::FilerType type)
    : m_db(db), m_type(type), m_buf(std::move(bytes)) {}
// The numbers given to takeShared are indexes into shared, so its order must be the one in which
// putShared filled it.
KvDbMemoryDwgFiler::KvDbMemoryDwgFiler(KvDbDatabase* db, std::vector<unsigned char> bytes, KvDb::FilerType type,
                                       std::vector<Shared> shared)
    : m_db(db), m_type(type), m_buf(std::move(bytes)), m_shared(std::move(shared)) {}

// Writes the tag, then the value in the machine's own byte order. An int16_t of 5 becomes three
// bytes: 3 (tI16), 5, 0 on a little-endian machine.
void KvDbMemoryDwgFiler::put(unsigned char tag, const void* in, size_t n) {
  m_buf.push_back(tag);
  const unsigned char* p = static_cast<const unsigned char*>(in);
  m_buf.insert(m_buf.end(), p, p + n);
}

Kv::ErrorStatus KvDbMemoryDwgFiler::take(unsigned char tag, void* out, size_t n) {
  // The order of the tests matters: once m_pos is known to be below the size, the subtraction
  // cannot wrap. With 10 bytes and m_pos at 4, five are left after the tag, too few for a double.
  // On failure neither m_pos nor the output changes.
  if (m_pos >= m_buf.size() || m_buf[m_pos] != tag || m_buf.size() - m_pos - 1 < n) {
    setFilerStatus(m_pos >= m_buf.size() ? Kv::eEndOfFile : Kv::eBadDxfSequence);
    return m_pos >= m_buf.size() ? Kv::eEndOfFile : Kv::eBadDxfSequence;
  }
  std::memcpy(out, m_buf.data() + m_pos + 1, n);
  m_pos += n + 1;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbMemoryDwgFiler::readBool(bool* v) {
  unsigned char c = 0;
  Kv::ErrorStatus es = take(tBool, &c, 1);
  // Read through a byte because a bool may not hold an arbitrary bit pattern; any nonzero byte
  // counts as true.
  if (es == Kv::eOk) *v = c != 0;
  return es;
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readInt8(int8_t* v) { return take(tI8, v, 1); }
Kv::ErrorStatus KvDbMemoryDwgFiler::readInt16(int16_t* v) { return take(tI16, v, 2); }
Kv::ErrorStatus KvDbMemoryDwgFiler::readInt32(int32_t* v) { return take(tI32, v, 4); }
Kv::ErrorStatus KvDbMemoryDwgFiler::readInt64(int64_t* v) { return take(tI64, v, 8); }
Kv::ErrorStatus KvDbMemoryDwgFiler::readDouble(double* v) { return take(tDouble, v, 8); }
Kv::ErrorStatus KvDbMemoryDwgFiler::readHandle(KvDbHandle* v) {
  uint64_t h = 0;
  Kv::ErrorStatus es = take(tHandle, &h, 8);
  if (es == Kv::eOk) *v = KvDbHandle(h);
  return es;
}

Kv::ErrorStatus KvDbMemoryDwgFiler::readString(std::string* v) {
  uint32_t n = 0;
  if (Kv::ErrorStatus es = take(tString, &n, 4)) return es;
  // take has moved m_pos past the tag and the four length bytes, at most to the end of the buffer,
  // so this cannot wrap. The length is checked before the text is touched.
  if (m_buf.size() - m_pos < n) { setFilerStatus(Kv::eBadDxfSequence); return Kv::eBadDxfSequence; }
  v->assign(reinterpret_cast<const char*>(m_buf.data() + m_pos), n);
  m_pos += n;
  return Kv::eOk;
}
// Laid out as a string is, but under its own tag, so neither can be read as the other.
Kv::ErrorStatus KvDbMemoryDwgFiler::readBytes(std::vector<unsigned char>* v) {
  uint32_t n = 0;
  if (Kv::ErrorStatus es = take(tBytes, &n, 4)) return es;
  if (m_buf.size() - m_pos < n) { setFilerStatus(Kv::eBadDxfSequence); return Kv::eBadDxfSequence; }
  v->assign(m_buf.begin() + static_cast<long>(m_pos), m_buf.begin() + static_cast<long>(m_pos + n));
  m_pos += n;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbMemoryDwgFiler::writeBool(bool v) { unsigned char c = v ? 1 : 0; put(tBool, &c, 1); return Kv::eOk; }
Kv::ErrorStatus KvDbMemoryDwgFiler::writeInt8(int8_t v) { put(tI8, &v, 1); return Kv::eOk; }
Kv::ErrorStatus KvDbMemoryDwgFiler::writeInt16(int16_t v) { put(tI16, &v, 2); return Kv::eOk; }
Kv::ErrorStatus KvDbMemoryDwgFiler::writeInt32(int32_t v) { put(tI32, &v, 4); return Kv::eOk; }
Kv::ErrorStatus KvDbMemoryDwgFiler::writeInt64(int64_t v) { put(tI64, &v, 8); return Kv::eOk; }
Kv::ErrorStatus KvDbMemoryDwgFiler::writeDouble(double v) { put(tDouble, &v, 8); return Kv::eOk; }
Kv::ErrorStatus KvDbMemoryDwgFiler::writeHandle(KvDbHandle v) { uint64_t h = v.value(); put(tHandle, &h, 8); return Kv::eOk; }
Kv::ErrorStatus KvDbMemoryDwgFiler::writeString(const char* v) {
  // Null is written as length zero and so reads back as an empty string. "AB" takes seven bytes:
  // the tag, four for the length 2, then the two characters.
  uint32_t n = v ? static_cast<uint32_t>(std::strlen(v)) : 0;
  put(tString, &n, 4);
  if (n) m_buf.insert(m_buf.end(), v, v + n);
  return Kv::eOk;
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeBytes(const void* data, size_t len) {
  uint32_t n = static_cast<uint32_t>(len);
  put(tBytes, &n, 4);
  // With a length of zero data is not touched, so it may be null.
  if (n) m_buf.insert(m_buf.end(), static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + n);
  return Kv::eOk;
}
