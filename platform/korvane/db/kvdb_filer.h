// Filers: how objects write and read their data.
//
// The DXF filer protocol (KvDbDxfFiler)
// - An object's data flows as a sequence of DXF groups (a group code and a value of the code's
//   kind, kvutCodeKind), one result buffer per group, restype = group code.
// - dxfOut(filer) writes: 0 type (only when the filer's wantsTypeGroup() is true; the
//   entity-list filer writes -1 and 0 itself), 5 handle, then dxfOutFields: the object level
//   (102 "{KORV_REACTORS" 330... 102 "}", 102 "{KORV_XDICTIONARY" 360 102 "}", 330 owner), then
//   every subclass writes 100 with its marker (the class name, "KvDbEntity", "KvDbLine", ...)
//   followed by its groups. Extended data follows the fields as 1001 blocks (the entity-list
//   filer puts a -3 in front). A file filer maps the markers and the "{KORV_..." names to the
//   file format's own spellings; inside the host they are ours.
// - dxfIn(filer): the filer presents the groups of the object's data in order; readItem answers
//   eEndOfFile (41) at the end of the object's data, which is also where extended data begins
//   (-3 or the first 1001 group); dxfIn then reads the extended data blocks. pushBackItem makes
//   the last group read come again. atSubclassData(name) skips to just after the 100 group
//   with that marker and answers true (false, and nothing skipped, when the next group is not
//   that marker). The host's kinds read their groups in any order and accept lists without
//   100 markers (entity lists made by hand); custom classes follow the marker protocol.
// - References: groups of Name-kind codes (330-369, and -1 to -5 in entity lists) carry an
//   object id in resval.name[0] (KvDbObjectId::asOldId) IN BOTH DIRECTIONS. The entity-list
//   filer passes them as entity names unchanged; a file filer writes the referenced object's
//   handle as hexadecimal text and, on reading, turns the handle into an id with
//   KvDbDatabase::getIdForHandle(handle, true) (which reserves ids for objects read later).
//   Handle-kind codes (5, 105, 320-329, 390-399, 480-481, 1005) carry hexadecimal handle text
//   in both directions.
// - The filer's status: the first failing write or read sets it; objects answer it at the end.
//
// The DWG filer protocol (KvDbDwgFiler): typed binary values in a fixed order per class;
// object ids are written as handles. KvDbMemoryDwgFiler keeps them in memory, so that a file
// filer can carry the binary stream of a custom object (e.g. as 310 chunks) and give it back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"

class KvDbDxfFiler : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDxfFiler);
  ~KvDbDxfFiler() override = default;

  virtual KvDb::FilerType filerType() const = 0;
  virtual KvDbDatabase* database() const = 0;
  // True when dxfOut should write the 0 type group itself.
  virtual bool wantsTypeGroup() const { return false; }
  // The drawing-file version written or read (KvDb::DwgVersion).
  virtual int dwgVersion() const { return KvDb::kDHL_CURRENT; }

  Kv::ErrorStatus filerStatus() const { return m_status; }
  void resetFilerStatus() { m_status = Kv::eOk; m_error.clear(); }
  // Keeps the first error: status and a short message.
  void setError(Kv::ErrorStatus es, const char* message);
  const char* errorMessage() const { return m_error.c_str(); }

  // Reading. The result buffer is filled with one group (its text/binary values owned by the
  // filer until the next read; copy what you keep). eEndOfFile at the end of the object's data.
  virtual Kv::ErrorStatus readItem(resbuf* item) = 0;
  virtual Kv::ErrorStatus pushBackItem() = 0;
  virtual bool atEOF() = 0;
  // Skips to just after the subclass marker (see the protocol above).
  virtual bool atSubclassData(const char* marker);

  // Writing: one group; the value is copied.
  virtual Kv::ErrorStatus writeItem(const resbuf* item) = 0;
  Kv::ErrorStatus writeString(int code, const char* value);
  Kv::ErrorStatus writeInt16(int code, int16_t value);
  Kv::ErrorStatus writeInt32(int code, int32_t value);
  Kv::ErrorStatus writeBool(int code, bool value) { return writeInt16(code, value ? 1 : 0); }
  Kv::ErrorStatus writeDouble(int code, double value);
  Kv::ErrorStatus writePoint3d(int code, const KvGePoint3d& p);
  Kv::ErrorStatus writePoint2d(int code, const KvGePoint2d& p);
  Kv::ErrorStatus writeVector3d(int code, const KvGeVector3d& v);
  Kv::ErrorStatus writeObjectId(int code, KvDbObjectId id);
  Kv::ErrorStatus writeHandle(int code, KvDbHandle h);
  Kv::ErrorStatus writeBinaryChunk(int code, const void* data, int16_t len);
  // One group given as a field; through writeItem, unless the filer writes fields itself.
  virtual Kv::ErrorStatus writeField(const KvDbField& f);
  // Reads one group into a field (references as ids); eEndOfFile at the end. Through readItem,
  // unless the filer holds fields itself.
  virtual Kv::ErrorStatus readField(KvDbField& f);
  // The next group as the filer's own field, for a reader that only looks at it (valid while
  // the filer and its groups live; pushBackItem makes it come again); eEndOfFile at the end,
  // eNotApplicable (nothing read) when the filer does not hold fields: then readField.
  virtual Kv::ErrorStatus fieldRef(const KvDbField*& f) {
    f = nullptr;
    return Kv::eNotApplicable;
  }
  // The layout of an entity's owner block, for the entity's 67 and 410 groups: null when the
  // owner is no layout block, else the layout name (empty when it has none) with paperSpace
  // set; valid until the next call. A filer that writes a whole drawing, which does not change
  // meanwhile, answers the owner asked before from memory.
  virtual const std::string* ownerLayout(KvDbObjectId owner, bool& paperSpace);

 protected:
  Kv::ErrorStatus m_status = Kv::eOk;
  std::string m_error;
  std::string m_layoutName;
};

// The entity-list filer: groups to and from a result-buffer chain (kvdbEntGet, kvdbEntMod,
// kvdbEntMake, xrecords and other users of lists).
class KvDbListDxfFiler : public KvDbDxfFiler {
 public:
  KVRX_DECLARE_MEMBERS(KvDbListDxfFiler);
  // For writing: groups are appended to an internal chain (take it with takeList).
  explicit KvDbListDxfFiler(KvDbDatabase* db);
  // For reading: the given chain (not owned) is presented from its first element; groups -1,
  // 0 and the extended data (-3 and after) are not presented.
  KvDbListDxfFiler(KvDbDatabase* db, const resbuf* list);
  ~KvDbListDxfFiler() override;

  KvDb::FilerType filerType() const override { return KvDb::kBagFiler; }
  KvDbDatabase* database() const override { return m_db; }
  Kv::ErrorStatus readItem(resbuf* item) override;
  Kv::ErrorStatus pushBackItem() override;
  bool atEOF() override;
  Kv::ErrorStatus writeItem(const resbuf* item) override;

  // The chain written so far; the caller owns it afterwards.
  resbuf* takeList();
  // The element where reading stopped (the -3 group, or null).
  const resbuf* xdataStart() const;

 private:
  KvDbDatabase* m_db;
  const resbuf* m_in = nullptr;
  const resbuf* m_cur = nullptr;
  const resbuf* m_last = nullptr;
  KvRbChain m_list;
  std::optional<KvRbAppender> m_out;  // appends to m_list; made anew when the list is taken
};

class KvDbDwgFiler : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDwgFiler);
  ~KvDbDwgFiler() override = default;

  virtual KvDb::FilerType filerType() const = 0;
  virtual KvDbDatabase* database() const = 0;
  virtual int dwgVersion() const { return KvDb::kDHL_CURRENT; }
  Kv::ErrorStatus filerStatus() const { return m_status; }
  void setFilerStatus(Kv::ErrorStatus es) { if (m_status == Kv::eOk) m_status = es; }
  void resetFilerStatus() { m_status = Kv::eOk; }

  virtual Kv::ErrorStatus readBool(bool* v) = 0;
  virtual Kv::ErrorStatus readInt8(int8_t* v) = 0;
  virtual Kv::ErrorStatus readInt16(int16_t* v) = 0;
  virtual Kv::ErrorStatus readInt32(int32_t* v) = 0;
  virtual Kv::ErrorStatus readInt64(int64_t* v) = 0;
  virtual Kv::ErrorStatus readDouble(double* v) = 0;
  virtual Kv::ErrorStatus readString(std::string* v) = 0;
  // A string as a new heap text (release with free()).
  Kv::ErrorStatus readString(char** v);
  virtual Kv::ErrorStatus readBytes(std::vector<unsigned char>* v) = 0;
  virtual Kv::ErrorStatus readHandle(KvDbHandle* v) = 0;
  // Ids are filed as handles; reading resolves (and reserves) them in the filer's database.
  virtual Kv::ErrorStatus readHardOwnershipId(KvDbObjectId* id);
  virtual Kv::ErrorStatus readSoftOwnershipId(KvDbObjectId* id);
  virtual Kv::ErrorStatus readHardPointerId(KvDbObjectId* id);
  virtual Kv::ErrorStatus readSoftPointerId(KvDbObjectId* id);
  Kv::ErrorStatus readPoint3d(KvGePoint3d* p);
  Kv::ErrorStatus readPoint2d(KvGePoint2d* p);
  Kv::ErrorStatus readVector3d(KvGeVector3d* v);

  virtual Kv::ErrorStatus writeBool(bool v) = 0;
  virtual Kv::ErrorStatus writeInt8(int8_t v) = 0;
  virtual Kv::ErrorStatus writeInt16(int16_t v) = 0;
  virtual Kv::ErrorStatus writeInt32(int32_t v) = 0;
  virtual Kv::ErrorStatus writeInt64(int64_t v) = 0;
  virtual Kv::ErrorStatus writeDouble(double v) = 0;
  virtual Kv::ErrorStatus writeString(const char* v) = 0;
  virtual Kv::ErrorStatus writeBytes(const void* data, size_t len) = 0;
  virtual Kv::ErrorStatus writeHandle(KvDbHandle v) = 0;
  virtual Kv::ErrorStatus writeHardOwnershipId(KvDbObjectId id);
  virtual Kv::ErrorStatus writeSoftOwnershipId(KvDbObjectId id);
  virtual Kv::ErrorStatus writeHardPointerId(KvDbObjectId id);
  virtual Kv::ErrorStatus writeSoftPointerId(KvDbObjectId id);
  Kv::ErrorStatus writePoint3d(const KvGePoint3d& p);
  Kv::ErrorStatus writePoint2d(const KvGePoint2d& p);
  Kv::ErrorStatus writeVector3d(const KvGeVector3d& v);

  // An object handed along beside the bytes, for a filer whose reader runs in this process (a
  // copy, an undo record): the filer keeps it alive until it goes. equal (optional) tells
  // whether two objects of its kind hold the same (without it, only the object itself does).
  // Its number for takeShared, or -1 when this filer hands nothing along (the writer then
  // writes the data out).
  using SharedEqual = bool (*)(const void* a, const void* b);
  virtual int putShared(std::shared_ptr<const void> object, SharedEqual equal = nullptr);
  // The object handed along under that number; null when there is none.
  virtual std::shared_ptr<const void> takeShared(int number) const;

 protected:
  Kv::ErrorStatus m_status = Kv::eOk;
};

// A DWG filer over a byte buffer in memory: write an object's stream, read it back (in the same
// or another database: ids travel as handles). Each value carries a one-byte type tag, so a
// read of the wrong type answers eBadDxfSequence instead of misreading.
class KvDbMemoryDwgFiler : public KvDbDwgFiler {
 public:
  KVRX_DECLARE_MEMBERS(KvDbMemoryDwgFiler);
  explicit KvDbMemoryDwgFiler(KvDbDatabase* db, KvDb::FilerType type = KvDb::kFileFiler);
  KvDbMemoryDwgFiler(KvDbDatabase* db, std::vector<unsigned char> bytes,
                     KvDb::FilerType type = KvDb::kFileFiler);
  // What a filer handed along beside its bytes: kept with them, given to a filer that reads
  // them back.
  struct Shared {
    std::shared_ptr<const void> object;
    SharedEqual equal = nullptr;
  };
  KvDbMemoryDwgFiler(KvDbDatabase* db, std::vector<unsigned char> bytes, KvDb::FilerType type,
                     std::vector<Shared> shared);
  const std::vector<Shared>& shared() const { return m_shared; }
  // Whether this filer holds what bytes and shared hold (objects handed along compared as
  // their kind compares them).
  bool holds(const std::vector<unsigned char>& bytes, const std::vector<Shared>& shared) const;

  KvDb::FilerType filerType() const override { return m_type; }
  KvDbDatabase* database() const override { return m_db; }
  const std::vector<unsigned char>& bytes() const { return m_buf; }
  void rewind() { m_pos = 0; }
  bool atEnd() const { return m_pos >= m_buf.size(); }

  Kv::ErrorStatus readBool(bool* v) override;
  Kv::ErrorStatus readInt8(int8_t* v) override;
  Kv::ErrorStatus readInt16(int16_t* v) override;
  Kv::ErrorStatus readInt32(int32_t* v) override;
  Kv::ErrorStatus readInt64(int64_t* v) override;
  Kv::ErrorStatus readDouble(double* v) override;
  Kv::ErrorStatus readString(std::string* v) override;
  using KvDbDwgFiler::readString;
  Kv::ErrorStatus readBytes(std::vector<unsigned char>* v) override;
  Kv::ErrorStatus readHandle(KvDbHandle* v) override;
  Kv::ErrorStatus writeBool(bool v) override;
  Kv::ErrorStatus writeInt8(int8_t v) override;
  Kv::ErrorStatus writeInt16(int16_t v) override;
  Kv::ErrorStatus writeInt32(int32_t v) override;
  Kv::ErrorStatus writeInt64(int64_t v) override;
  Kv::ErrorStatus writeDouble(double v) override;
  Kv::ErrorStatus writeString(const char* v) override;
  Kv::ErrorStatus writeBytes(const void* data, size_t len) override;
  Kv::ErrorStatus writeHandle(KvDbHandle v) override;
  // A copy filer and an undo filer hand objects along; other kinds none.
  int putShared(std::shared_ptr<const void> object, SharedEqual equal = nullptr) override;
  std::shared_ptr<const void> takeShared(int number) const override;

 private:
  Kv::ErrorStatus take(unsigned char tag, void* out, size_t n);
  void put(unsigned char tag, const void* in, size_t n);
  KvDbDatabase* m_db;
  KvDb::FilerType m_type;
  std::vector<unsigned char> m_buf;
  size_t m_pos = 0;
  std::vector<Shared> m_shared;
};
