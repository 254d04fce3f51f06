// Handles, object ids, fields, and the object base: open state, erase, identity swap, extended
// data, extension dictionaries, opening by id; the filing of objects is kvdb_object_filing.cpp.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_set>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_internal.h"
#include "korvane/db/kvdb_schema.h"
#include "korvane/db/kvdb_undo.h"

// ---------------------------------------------------------------- handles

bool KvDbHandle::parse(const char* hex, uint64_t& out) {
  out = 0;
  // Null and empty text are refused here, so the loop below always has a digit to read.
  if (!hex || !*hex) return false;
  size_t n = std::strlen(hex);
  // 16 hexadecimal digits are exactly 64 bits, so with longer text refused the shift below cannot
  // push out a digit that counts.
  if (n > 16) return false;
  for (size_t i = 0; i < n; ++i) {
    int c = static_cast<unsigned char>(hex[i]);
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    // The earlier digits move up four bits and the new one fills the gap: "1F" goes 0, 1, then 1 *
    // 16 + 15 = 31. Text that fails part way leaves the digits read so far in out ("1G" leaves 1),
    // so callers must go by the answer, not by out.
    out = (out << 4) | static_cast<uint64_t>(v);
  }
  return true;
}

KvDbHandle::KvDbHandle(const char* hex) {
  uint64_t v;
  // A failed parse may leave part of a number in v, so its value counts only when parse answers
  // true. A parsed "0" and unreadable text both end as the null handle; parse itself must be
  // called to tell them apart.
  m_value = parse(hex, v) ? v : 0;
}

// Upper-case hexadecimal without leading zeros ("0" for zero), without a formatted print: every
// entity list and every object of a saved drawing names its handle.
char* KvDbHandle::getIntoAsciiBuffer(char* buf) const {
  char digits[16];
  int n = 0;
  uint64_t v = m_value;
  // Digits come out lowest first: 31 gives 'F', then '1', which the loop below turns round to
  // "1F". The test stands at the end so that zero still yields its one digit. At most 16 rounds
  // run, since each takes four of the 64 bits.
  do {
    digits[n++] = "0123456789ABCDEF"[v & 15];
    v >>= 4;
  } while (v);
  for (int i = 0; i < n; ++i) buf[i] = digits[n - 1 - i];
  buf[n] = '\0';
  return buf;
}

std::string KvDbHandle::text() const {
  // 16 digits and the terminating zero, the longest text getIntoAsciiBuffer writes.
  char b[17];
  return getIntoAsciiBuffer(b);
}

// Does nothing for an object outside a database, or when the database has no undo controller. It
// must run while the object still holds its former state, since that is what undo will put back.
void kvdbUndoTake(KvDbObject* obj) {
  if (KvDbDatabase* db = obj->database())
    if (KvDbUndoController* undo = db->undoController()) undo->objectWillChange(obj);
}

// The drawing's undo journal takes an object as it is before it changes (and what was worked
// out from the drawing's objects no longer holds).
static void journalWillChange(KvDbObject* obj) {
  // This step also runs for an object without a database. In the base it raises m_groupChanges, so
  // that values worked out from the groups before this point are seen as out of date.
  obj->dataMayChange();
  if (KvDbDatabase* db = obj->database()) db->noteEdit(obj);
  kvdbUndoTake(obj);
}

// ---------------------------------------------------------------- ids

const KvDbObjectId KvDbObjectId::kNull;

bool KvDbObjectId::operator<(const KvDbObjectId& o) const {
  // Handles decide first, so the order within a drawing does not hang on where its stubs lie in
  // memory. Ids of two databases can carry the same handle; the address then separates them,
  // keeping the order consistent with operator==.
  uint64_t a = handle().value(), b = o.handle().value();
  if (a != b) return a < b;
  // std::less gives a total order for pointers to unrelated objects, which the built-in < does not
  // promise.
  return std::less<KvDbStub*>()(m_stub, o.m_stub);
}

// ---------------------------------------------------------------- fields

static char* dupText(std::string_view s) {
  // Allocated with malloc to match the C-style buffers it goes into. The length comes from the
  // view, which need not end in a zero; the extra byte holds the one added here. Answers null when
  // memory runs out, which toResbuf checks.
  char* d = static_cast<char*>(std::malloc(s.size() + 1));
  if (d) {
    std::memcpy(d, s.data(), s.size());
    d[s.size()] = '\0';
  }
  return d;
}

// The value of a field of the given kind into a result buffer, texts and bytes pointing into
// the field.
static void fillValue(const KvDbField& f, KvRbKind kind, resbuf* rb) {
  // Nothing is copied for texts and bytes. The const_casts are there because resbuf has no const
  // members; whoever gets the buffer must neither write through these pointers nor free them.
  // toResbuf replaces them with copies before it hands its buffer out.
  switch (kind) {
    case KvRbKind::Real: rb->resval.real = f.real[0]; break;
    case KvRbKind::Point: for (int i = 0; i < 3; ++i) rb->resval.point[i] = f.real[i]; break;
    case KvRbKind::Short: rb->resval.i16 = static_cast<int16_t>(f.integer); break;
    case KvRbKind::Long: rb->resval.i32 = f.integer; break;
    case KvRbKind::Int64: rb->resval.i64 = f.int64(); break;
    case KvRbKind::Text:
    case KvRbKind::Handle: rb->resval.str = const_cast<char*>(f.text.c_str()); break;
    case KvRbKind::Name: rb->resval.name[0] = f.id.asOldId(); rb->resval.name[1] = 0; break;
    case KvRbKind::Binary:
      // The length of a result buffer's binary is a signed 16-bit number, so longer data is cut:
      // 40000 bytes are presented as the first 32767.
      rb->resval.bin.len = static_cast<int16_t>(f.bytes.size() > 32767 ? 32767 : f.bytes.size());
      rb->resval.bin.data = reinterpret_cast<char*>(const_cast<unsigned char*>(f.bytes.data()));
      break;
    case KvRbKind::None: break;
  }
}

void KvDbField::fill(resbuf* rb) const {
  // Sets the type and the value and leaves the link to the next buffer as it was.
  rb->restype = code;
  fillValue(*this, kvutCodeKind(code), rb);
}

resbuf* KvDbField::toResbuf() const {
  resbuf* rb = kvutNewRb(code);
  if (!rb) return nullptr;
  // fillValue first points the buffer into this field; the branches below then swap texts and
  // bytes for copies, so that the answer outlives the field.
  KvRbKind kind = kvutCodeKind(code);
  fillValue(*this, kind, rb);
  // The buffer owns copies of texts and bytes.
  if (kind == KvRbKind::Text || kind == KvRbKind::Handle) {
    rb->resval.str = dupText(text);
    // On failure the buffer alone is freed: its string is null here, and no other memory hangs
    // from it.
    if (!rb->resval.str) { std::free(rb); return nullptr; }
  } else if (kind == KvRbKind::Binary) {
    size_t n = static_cast<size_t>(rb->resval.bin.len);
    // Drops the pointer into the field before the length is tested, so an empty binary leaves with
    // null data and not with an address it does not own.
    rb->resval.bin.data = nullptr;
    if (n > 0) {
      rb->resval.bin.data = static_cast<char*>(std::malloc(n));
      if (!rb->resval.bin.data) { std::free(rb); return nullptr; }
      std::memcpy(rb->resval.bin.data, bytes.data(), n);
    }
  }
  return rb;
}

bool kvdbFieldFromRb(KvDbField& f, const resbuf* rb) {
  // Starting from a fresh field clears what f held under another kind. operator== compares members
  // whatever the kind, so a leftover value would make equal groups differ.
  f = KvDbField(rb->restype);
  switch (kvutCodeKind(rb->restype)) {
    case KvRbKind::Real: f.real[0] = rb->resval.real; return true;
    case KvRbKind::Point: for (int i = 0; i < 3; ++i) f.real[i] = rb->resval.point[i]; return true;
    case KvRbKind::Short: f.integer = rb->resval.i16; return true;
    case KvRbKind::Long: f.integer = rb->resval.i32; return true;
    case KvRbKind::Int64: f.setInt64(rb->resval.i64); return true;
    case KvRbKind::Text:
    // A null string becomes the empty text, so a field's text can be read without a null test.
    case KvRbKind::Handle: f.text = rb->resval.str ? rb->resval.str : ""; return true;
    // An entity-name word that names no live object gives the null id, and the field still counts
    // as read.
    case KvRbKind::Name: f.id.setFromOldId(rb->resval.name[0]); return true;
    case KvRbKind::Binary:
      // A length of zero or less, or null data, leaves the bytes empty and is not a failure.
      if (rb->resval.bin.len > 0 && rb->resval.bin.data)
        f.bytes.assign(rb->resval.bin.data, rb->resval.bin.data + rb->resval.bin.len);
      return true;
    case KvRbKind::None: return false;
  }
  return false;
}

bool KvDbField::fromResbuf(const resbuf* rb) { return rb && kvdbFieldFromRb(*this, rb); }

// The first real is compared as an integer for the 64-bit kind for another reason too: the bits of
// 0 and of the lowest 64-bit integer are the doubles 0.0 and -0.0, which compare equal though the
// numbers differ.
bool KvDbField::operator==(const KvDbField& o) const {
  // A 64-bit integer's bits need not make a number that equals itself.
  const bool sameFirst = kvutCodeKind(code) == KvRbKind::Int64 ? int64() == o.int64() : real[0] == o.real[0];
  // Members the kind does not use keep their defaults in a field built by the constructors or read
  // from a result buffer, so comparing them all needs no switch over the kind.
  return code == o.code && sameFirst && real[1] == o.real[1] && real[2] == o.real[2] &&
         integer == o.integer && text == o.text && id == o.id && bytes == o.bytes;
}

// ---------------------------------------------------------------- the object base

KVRX_DEFINE_MEMBERS(KvDbObject, KvGiDrawable)

KvDbObject::KvDbObject() = default;
KvDbObject::~KvDbObject() = default;

KvDbObjectId KvDbObject::objectId() const { return KvDbObjectId(m_stub); }
// The owner is kept in the stub for an object in a database and in the object itself otherwise.
// setOwnerId writes to the same place that is read here.
KvDbObjectId KvDbObject::ownerId() const { return m_stub ? m_stub->owner : m_ownerWhenFree; }
Kv::ErrorStatus KvDbObject::setOwnerId(KvDbObjectId owner) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (m_stub) m_stub->owner = owner;
  else m_ownerWhenFree = owner;
  return Kv::eOk;
}
KvDbDatabase* KvDbObject::database() const { return m_stub ? m_stub->db : nullptr; }
KvDbHandle KvDbObject::objectHandle() const { return m_stub ? m_stub->handle : KvDbHandle(); }
const char* KvDbObject::dxfName() const {
  const char* n = isA()->dxfName();
  // A class registered without a DXF name, null or empty, answers its class name instead.
  return (n && *n) ? n : isA()->name();
}

// Open state lives in the stub, one per id, so it tells how the object is open and not who opened
// it. A writer may also read, and an object without a stub passes both tests.
bool KvDbObject::isReadEnabled() const { return !m_stub || m_stub->readers > 0 || m_stub->writer; }
bool KvDbObject::isWriteEnabled() const { return !m_stub || m_stub->writer; }
bool KvDbObject::isNewObject() const { return !m_stub; }
bool KvDbObject::isErased() const { return m_stub && m_stub->erased; }

Kv::ErrorStatus KvDbObject::assertWriteEnabled() const { return isWriteEnabled() ? Kv::eOk : Kv::eNotOpenForWrite; }
Kv::ErrorStatus KvDbObject::assertReadEnabled() const { return isReadEnabled() ? Kv::eOk : Kv::eNotOpenForRead; }

Kv::ErrorStatus KvDbObject::upgradeOpen() {
  if (!m_stub) return Kv::eOk;
  if (m_stub->writer) return Kv::eOk;
  // The single reader must be the caller's own open. With two readers the upgrade would change the
  // object under the other one, so it is refused and both stay as they were.
  if (m_stub->readers != 1) return m_stub->readers > 1 ? Kv::eWasOpenForRead : Kv::eNotOpenForRead;
  // The same layer rule as a fresh write open; without it, opening for read and upgrading would
  // get round the lock.
  if (!m_stub->db->lockedLayerOverride() && kvdbOnLockedLayer(this)) return Kv::eOnLockedLayer;
  // Comes after the last refusal and before the writer flag, so a refused upgrade leaves nothing
  // in the journal and undo gets the state before the first change.
  journalWillChange(this);
  m_stub->readers = 0;
  m_stub->writer = true;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbObject::downgradeOpen() {
  if (!m_stub) return Kv::eOk;
  if (!m_stub->writer) return Kv::eWasNotOpenForWrite;
  m_stub->writer = false;
  // The caller keeps a read open and still owes a close. It is set before the notification below,
  // so a reactor told of the change can open the object for read but not for write.
  m_stub->readers = 1;
  // Told here only when a change was noted. close, in contrast, notifies after every write open.
  if (m_stub->notifyModified) {
    m_stub->notifyModified = false;
    m_stub->db->notifyModified(this);
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbObject::close() {
  if (!m_stub) return Kv::eNotInDatabase;
  if (m_stub->writer) {
    // Cleared before the notification, so a reactor can open the object it is told about instead
    // of meeting eWasOpenForWrite.
    m_stub->writer = false;
    m_stub->db->notifyModified(this);
    m_stub->notifyModified = false;
  } else if (m_stub->readers > 0) {
    // Ends one read open; other readers stay. With no open left, close does nothing and still
    // answers eOk.
    --m_stub->readers;
  }
  return Kv::eOk;
}

void KvDbObject::noteModified() const {
  if (m_stub) {
    // Remembered until downgradeOpen or close reports it, so many setter calls within one write
    // open give one notification.
    m_stub->notifyModified = true;
    // Sets the lowest bit and keeps the others the drawing has already collected.
    m_stub->db->setDbmod(m_stub->db->dbmod() | 1);
  }
}

Kv::ErrorStatus KvDbObject::erase(bool doErase) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (!m_stub) return Kv::eNotInDatabase;
  if (m_stub->erased == doErase) return doErase ? Kv::eWasErased : Kv::eWasNotErased;
  // Runs before the journal and the flag, so a class that refuses leaves the object as it was.
  if (Kv::ErrorStatus es = subErase(doErase)) return es;
  journalWillChange(this);
  m_stub->erased = doErase;
  // Sub-entities share their owner's state.
  if (const KvDbEntity* ent = KvDbEntity::cast(this)) {
    // Written straight into the stubs, without opening the sub-entities, so they get no subErase
    // call and no notification from here. Reserved or null ids are passed over.
    for (const KvDbObjectId& s : ent->subEntityIds())
      if (s.isValid()) s.stub()->erased = doErase;
    if (ent->seqEndId().isValid()) ent->seqEndId().stub()->erased = doErase;
  }
  noteModified();
  m_stub->db->notifyErased(this, doErase);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbObject::subErase(bool) { return Kv::eOk; }

Kv::ErrorStatus KvDbObject::swapIdWith(KvDbObjectId otherId, bool swapXdata, bool swapExtDict) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (!m_stub) return Kv::eNotInDatabase;
  if (!otherId.isResident() || otherId.database() != database()) return Kv::eWrongDatabase;
  KvDbStub* a = m_stub;
  KvDbStub* b = otherId.stub();
  if (a == b) return Kv::eOk;
  // One status serves for both cases: the other object being open for read or for write.
  if (b->writer || b->readers) return Kv::eWasOpenForRead;
  KvDbObject* other = b->obj;
  // The stubs change hands below while data stays in its object. Exchanging the data as well
  // cancels this out, so afterwards each id shows the extended data it had before.
  if (swapXdata) std::swap(m_xdata, other->m_xdata);
  if (swapExtDict) std::swap(m_xdict, other->m_xdict);
  return m_stub->db->swapStubs(a, b);
}

// ---------------------------------------------------------------- extended data

std::vector<KvDbXBlock> kvdbXBlocks(const KvDbFieldList& xdata) {
  std::vector<KvDbXBlock> out;
  for (const KvDbField& f : xdata) {
    // A 1001 group opens a block and becomes its name, so it is not among the block's groups.
    // Groups before the first 1001 belong to no application and are dropped.
    if (f.code == 1001) out.push_back({f.text.str(), {}});
    else if (!out.empty()) out.back().groups.push_back(f);
  }
  return out;
}

KvDbFieldList kvdbXJoin(const std::vector<KvDbXBlock>& blocks) {
  KvDbFieldList out;
  for (const KvDbXBlock& b : blocks) {
    // The inverse of kvdbXBlocks: the name goes back in as a 1001 group ahead of the block's
    // groups.
    out.push_back(KvDbField::ofText(1001, b.app.c_str()));
    out.insert(out.end(), b.groups.begin(), b.groups.end());
  }
  return out;
}

// Bytes of extended data as counted against the limit: per group one byte for the code and
// the value (texts and application names their length + 1, binary its length + 1, points 24,
// reals 8, 16-bit 2, 32-bit 4, handles 8).
size_t KvDbObject::xDataSize(const KvDbFieldList& xdata) {
  // For example, the name "APP1" counts 1 + 5 = 6, a 16-bit integer 1 + 2 = 3 and a real 1 + 8 =
  // 9, together 18 bytes.
  size_t n = 0;
  for (const KvDbField& f : xdata) {
    n += 1;
    switch (kvutCodeKind(f.code)) {
      case KvRbKind::Text: n += f.text.size() + 1; break;
      case KvRbKind::Binary: n += f.bytes.size() + 1; break;
      case KvRbKind::Point: n += 24; break;
      case KvRbKind::Real: n += 8; break;
      case KvRbKind::Short: n += 2; break;
      case KvRbKind::Long: n += 4; break;
      case KvRbKind::Int64: n += 8; break;
      case KvRbKind::Handle: n += 8; break;
      default: break;
    }
  }
  return n;
}

static bool isRegistered(KvDbDatabase* db, const std::string& app) {
  // With no database there is no table to look in, so the name is let through.
  if (!db) return true;
  KvDbObjectId id = kvdbFindRecord(db, "APPID", app.c_str());
  return !id.isNull();
}

Kv::ErrorStatus kvdbParseXData(KvDbDatabase* db, const resbuf* rb, std::vector<KvDbXBlock>& out, int& err) {
  out.clear();
  if (rb && rb->restype == -3) rb = rb->next;
  // One brace count per application block, its last entry belonging to the block being read. "{"
  // raises it and "}" lowers it: "{", "{", "}", "}" runs 1, 2, 1, 0, and a block must end at 0.
  std::vector<int> depth;
  for (; rb; rb = rb->next) {
    int code = rb->restype;
    if (code == 1001) {
      const char* app = rb->resval.str;
      if (!app || !*app || kvdbSNValid(app, 0) != RTNORM) { err = KVDB_ERRNO_XDATA_APPID; return Kv::eInvalidXData; }
      if (!isRegistered(db, app)) { err = KVDB_ERRNO_XDATA_APPID; return Kv::eRegappIdNotFound; }
      // Checked before the next block starts, so a brace left open in one application's data
      // cannot be closed in another's. The last block is checked after the loop.
      if (!depth.empty() && depth.back() != 0) { err = KVDB_ERRNO_XDATA_NESTING; return Kv::eInvalidXData; }
      out.push_back({app, {}});
      depth.push_back(0);
      continue;
    }
    // A group ahead of the first 1001 has no application. This test also guarantees that
    // out.back() and depth.back() below have an entry.
    if (out.empty()) { err = KVDB_ERRNO_XDATA_APPID; return Kv::eInvalidXData; }
    KvDbField f;
    if (code == RTENAME) {
      // An entity name in extended data is kept as the entity's handle.
      KvDbObjectId id = KvDbObjectId::fromOldId(rb->resval.name[0]);
      if (id.isNull()) { err = KVDB_ERRNO_XDATA_TYPE; return Kv::eInvalidXData; }
      f = KvDbField::ofText(1005, id.handle().text().c_str());
    } else if (code >= 1000 && code <= 1071 && kvutCodeKind(code) != KvRbKind::None) {
      kvdbFieldFromRb(f, rb);
    } else {
      err = KVDB_ERRNO_XDATA_TYPE;
      return Kv::eInvalidXData;
    }
    switch (f.code) {
      case 1002:
        if (f.text == "{") ++depth.back();
        else if (f.text == "}" && depth.back() > 0) --depth.back();
        else { err = KVDB_ERRNO_XDATA_NESTING; return Kv::eInvalidXData; }
        break;
      case 1000: case 1003:
        if (f.text.size() > 255) { err = KVDB_ERRNO_XDATA_TYPE; return Kv::eInvalidXData; }
        break;
      case 1004:
        if (f.bytes.size() > 127) { err = KVDB_ERRNO_XDATA_TYPE; return Kv::eInvalidXData; }
        break;
      case 1005: {
        uint64_t h;
        // Only the form is checked, 1 to 16 hexadecimal digits; whether an object has that handle
        // is not asked.
        if (!KvDbHandle::parse(f.text.c_str(), h)) { err = KVDB_ERRNO_XDATA_TYPE; return Kv::eInvalidXData; }
        break;
      }
      default: break;
    }
    out.back().groups.push_back(std::move(f));
  }
  if (!depth.empty() && depth.back() != 0) { err = KVDB_ERRNO_XDATA_NESTING; return Kv::eInvalidXData; }
  return Kv::eOk;
}

Kv::ErrorStatus kvdbMergeXData(KvDbFieldList& stored, const std::vector<KvDbXBlock>& blocks, int& err) {
  // Works on a copy cut into blocks, so stored stays untouched until the size has been checked.
  std::vector<KvDbXBlock> cur = kvdbXBlocks(stored);
  for (const KvDbXBlock& nb : blocks) {
    auto it = cur.begin();
    for (; it != cur.end(); ++it)
      if (kvhostNameEq(it->app.c_str(), nb.app.c_str())) break;
    // A block without groups removes its application; if the application has none, nothing
    // happens.
    if (nb.groups.empty()) {
      if (it != cur.end()) cur.erase(it);
    } else if (it != cur.end()) {
      // Replaced in place, keeping the position and the stored spelling of the name. When the new
      // data names an application twice, the later block wins.
      it->groups = nb.groups;
    } else {
      cur.push_back(nb);
    }
  }
  KvDbFieldList joined = kvdbXJoin(cur);
  // The limit holds for the data of all applications together, after the merge, so a removal in
  // the same call makes room for an addition.
  if (KvDbObject::xDataSize(joined) > KvDbObject::kMaxXDataSize) {
    err = KVDB_ERRNO_XDATA_SIZE;
    return Kv::eXdataSizeExceeded;
  }
  stored = std::move(joined);
  return Kv::eOk;
}

resbuf* KvDbObject::xData(const char* appName) const {
  KvRbChain head;
  KvRbAppender out(head);
  bool take = false;
  for (const KvDbField& f : m_xdata) {
    // Each 1001 group decides for itself and for the groups after it, up to the next 1001.
    if (f.code == 1001) take = !appName || kvhostNameEq(appName, f.text.c_str());
    if (take && !out.append(f.toResbuf())) return nullptr;
  }
  return head.release();
}

Kv::ErrorStatus KvDbObject::setXData(const resbuf* xdata) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  std::vector<KvDbXBlock> blocks;
  int err = 0;
  // An object not yet in a database has its application names looked up in the working database.
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  Kv::ErrorStatus es = kvdbParseXData(db, xdata, blocks, err);
  if (es == Kv::eOk) {
    // The merge writes to m_xdata, so the journal must take the object first. Data that does not
    // parse gets no journal entry.
    journalWillChange(this);
    es = kvdbMergeXData(m_xdata, blocks, err);
  }
  if (es != Kv::eOk) return es;
  noteModified();
  return Kv::eOk;
}

// ---------------------------------------------------------------- extension dictionary, reactors

Kv::ErrorStatus KvDbObject::createExtensionDictionary() {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (!m_stub) return Kv::eNotInDatabase;
  // An erased dictionary counts as none: a new one is made and its id replaces the old.
  if (!m_xdict.isNull() && !m_xdict.isErased()) return Kv::eAlreadyInDb;
  KvDbDictionary* d = new KvDbDictionary;
  d->setTreatElementsAsHard(true);
  KvDbObjectId id;
  Kv::ErrorStatus es = database()->addKvDbObject(id, d, objectId());
  // A failed add leaves the dictionary with this function, which must delete it; after a
  // successful add the database owns it.
  if (es != Kv::eOk) { delete d; return es; }
  d->close();
  m_xdict = id;
  noteModified();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbObject::releaseExtensionDictionary() {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (m_xdict.isNull()) return Kv::eKeyNotFound;
  KvDbDictionary* d = nullptr;
  // Opened even when erased, so that an id left pointing to an erased dictionary can still be
  // cleared.
  Kv::ErrorStatus es = kvdbOpenObject(d, m_xdict, KvDb::kForWrite, true);
  if (es != Kv::eOk) return es;
  // A dictionary with entries is kept, since erasing it would cut them off from this object.
  if (d->numEntries() != 0) { d->close(); return Kv::eNotApplicable; }
  if (!d->isErased()) d->erase();
  d->close();
  m_xdict = KvDbObjectId();
  noteModified();
  return Kv::eOk;
}

void KvDbObject::addPersistentReactor(KvDbObjectId id) {
  // An id already in the list is not added again, so one removal is enough to drop it.
  for (auto& r : m_reactors)
    if (r == id) return;
  m_reactors.push_back(id);
}
void KvDbObject::removePersistentReactor(KvDbObjectId id) {
  for (auto it = m_reactors.begin(); it != m_reactors.end(); ++it)
    if (*it == id) { m_reactors.erase(it); return; }
}

// ---------------------------------------------------------------- fields access

const KvDbField* KvDbObject::field(int code, int nth) const {
  // nth goes down only on groups whose code matches, because && stops before it otherwise: with
  // nth 1 the first match turns it to 0 and the second is the answer.
  for (const KvDbField& f : m_fields)
    if (f.code == code && nth-- == 0) return &f;
  return nullptr;
}
KvDbField* KvDbObject::fieldForWrite(int code, int nth) {
  // Counted before the caller writes through the pointer, and also when nothing is found. The
  // pointer holds until the list of groups is changed.
  ++m_groupChanges;
  for (KvDbField& f : m_fields)
    if (f.code == code && nth-- == 0) return &f;
  return nullptr;
}
Kv::ErrorStatus KvDbObject::setField(const KvDbField& f) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  ++m_groupChanges;
  if (KvDbField* cur = fieldForWrite(f.code)) *cur = f;
  else m_fields.push_back(f);
  noteModified();
  return Kv::eOk;
}
Kv::ErrorStatus KvDbObject::removeField(int code) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  ++m_groupChanges;
  // Takes out the first group with the code. An absent group is no error, and the object is then
  // not noted as modified.
  for (auto it = m_fields.begin(); it != m_fields.end(); ++it)
    if (it->code == code) { m_fields.erase(it); noteModified(); return Kv::eOk; }
  return Kv::eOk;
}

// Absent fixed groups answer the kind's table default, else the given default.

double KvDbObject::realField(int code, double def) const {
  // A group that is present wins, whatever its value. The table is looked up by schemaName, which
  // may differ from the DXF name.
  if (const KvDbField* f = field(code)) return f->real[0];
  if (const KvDbFieldSpec* s = kvdbFieldSpec(kvdbKindSpec(schemaName()), code); s && (s->flags & kFieldDefault)) return s->d0;
  return def;
}
int32_t KvDbObject::intField(int code, int32_t def) const {
  if (const KvDbField* f = field(code)) return f->integer;
  if (const KvDbFieldSpec* s = kvdbFieldSpec(kvdbKindSpec(schemaName()), code); s && (s->flags & kFieldDefault)) return static_cast<int32_t>(s->d0);
  return def;
}
const char* KvDbObject::textField(int code, const char* def) const {
  // The text points into the field and holds while that group stays unchanged; a caller that is
  // about to set the group must copy it first.
  if (const KvDbField* f = field(code)) return f->text.c_str();
  // Unlike the numeric defaults, this one also needs a text in the table; without it the caller's
  // default is answered.
  if (const KvDbFieldSpec* s = kvdbFieldSpec(kvdbKindSpec(schemaName()), code); s && (s->flags & kFieldDefault) && s->text) return s->text;
  return def;
}
KvGePoint3d KvDbObject::pointField(int code, const KvGePoint3d& def) const {
  if (const KvDbField* f = field(code)) return f->point();
  if (const KvDbFieldSpec* s = kvdbFieldSpec(kvdbKindSpec(schemaName()), code); s && (s->flags & kFieldDefault)) return {s->d0, s->d1, s->d2};
  return def;
}
KvDbObjectId KvDbObject::idField(int code) const {
  const KvDbField* f = field(code);
  return f ? f->id : KvDbObjectId();
}

// ---------------------------------------------------------------- opening by id

namespace {
uint64_t g_openCount = 0;
}  // namespace

uint64_t kvdbOpenCount() { return g_openCount; }

Kv::ErrorStatus kvdbOpenKvDbObject(KvDbObject*& obj, KvDbObjectId id, KvDb::OpenMode mode, bool openErased) {
  obj = nullptr;
  // Counted before the checks, so refused requests are included.
  ++g_openCount;
  if (id.isNull()) return Kv::eNullObjectId;
  if (!id.isValid()) return Kv::eInvalidInput;
  KvDbStub* s = id.stub();
  // A stub can exist without an object (a reserved handle), or have one marked unappended; neither
  // can be opened.
  if (!s->obj || s->unappended) return Kv::eNullObjectPointer;
  if (s->erased && !openErased) return Kv::eWasErased;
  if (mode == KvDb::kForWrite) {
    if (s->writer) return Kv::eWasOpenForWrite;
    if (s->readers) return Kv::eWasOpenForRead;
    if (!s->db->lockedLayerOverride() && kvdbOnLockedLayer(s->obj)) return Kv::eOnLockedLayer;
    // Follows the last refusal and precedes the writer flag, as in upgradeOpen, so undo gets the
    // object as it was before the caller can change it.
    journalWillChange(s->obj);
    s->writer = true;
  } else {
    if (s->writer) return Kv::eWasOpenForWrite;
    // kForNotify also comes here and is treated as a read open, so it too must be ended with
    // close.
    ++s->readers;
  }
  obj = s->obj;
  return Kv::eOk;
}
