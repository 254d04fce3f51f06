// Which named table records (layers, blocks, dimension styles, text styles, linetypes) a block
// definition and a set of entities depend on, directly or through everything they own or point
// to: every object reached files itself out into a filer that notes the ids it writes as hard
// owner and hard pointer references, and the entities of block definitions and the
// sub-entities of references and polylines are walked. Nothing in the drawing changes.
#pragma once

#include <functional>
#include <vector>

#include "korvane/db/kvdb.h"

// A DWG filer that stores nothing: it hands each non-null id written as a hard owner (flag 1)
// or a hard pointer (flag 0) to its callback and ignores soft ids. Writes answer success, so
// an object files out whole; reads answer not supported.
class MvlDepSymsFiler : public KvDbDwgFiler {
 public:
  using Callback = std::function<void(KvDbObjectId, int)>;
  explicit MvlDepSymsFiler(Callback callback) : m_callback(std::move(callback)) {}

  KvDb::FilerType filerType() const override { return KvDb::kIdXlateFiler; }
  KvDbDatabase* database() const override { return nullptr; }

  Kv::ErrorStatus readBool(bool*) override { return Kv::eNotImplementedYet; }
  Kv::ErrorStatus readInt8(int8_t*) override { return Kv::eNotImplementedYet; }
  Kv::ErrorStatus readInt16(int16_t*) override { return Kv::eNotImplementedYet; }
  Kv::ErrorStatus readInt32(int32_t*) override { return Kv::eNotImplementedYet; }
  Kv::ErrorStatus readInt64(int64_t*) override { return Kv::eNotImplementedYet; }
  Kv::ErrorStatus readDouble(double*) override { return Kv::eNotImplementedYet; }
  Kv::ErrorStatus readString(std::string*) override { return Kv::eNotImplementedYet; }
  using KvDbDwgFiler::readString;
  Kv::ErrorStatus readBytes(std::vector<unsigned char>*) override { return Kv::eNotImplementedYet; }
  Kv::ErrorStatus readHandle(KvDbHandle*) override { return Kv::eNotImplementedYet; }
  Kv::ErrorStatus readHardOwnershipId(KvDbObjectId*) override { return Kv::eNotImplementedYet; }
  Kv::ErrorStatus readSoftOwnershipId(KvDbObjectId*) override { return Kv::eNotImplementedYet; }
  Kv::ErrorStatus readHardPointerId(KvDbObjectId*) override { return Kv::eNotImplementedYet; }
  Kv::ErrorStatus readSoftPointerId(KvDbObjectId*) override { return Kv::eNotImplementedYet; }

  Kv::ErrorStatus writeBool(bool) override { return Kv::eOk; }
  Kv::ErrorStatus writeInt8(int8_t) override { return Kv::eOk; }
  Kv::ErrorStatus writeInt16(int16_t) override { return Kv::eOk; }
  Kv::ErrorStatus writeInt32(int32_t) override { return Kv::eOk; }
  Kv::ErrorStatus writeInt64(int64_t) override { return Kv::eOk; }
  Kv::ErrorStatus writeDouble(double) override { return Kv::eOk; }
  Kv::ErrorStatus writeString(const char*) override { return Kv::eOk; }
  Kv::ErrorStatus writeBytes(const void*, size_t) override { return Kv::eOk; }
  Kv::ErrorStatus writeHandle(KvDbHandle) override { return Kv::eOk; }
  Kv::ErrorStatus writeHardOwnershipId(KvDbObjectId id) override { return noted(id, 1); }
  Kv::ErrorStatus writeSoftOwnershipId(KvDbObjectId) override { return Kv::eOk; }
  Kv::ErrorStatus writeHardPointerId(KvDbObjectId id) override { return noted(id, 0); }
  Kv::ErrorStatus writeSoftPointerId(KvDbObjectId) override { return Kv::eOk; }

 private:
  Kv::ErrorStatus noted(KvDbObjectId id, int flag) {
    if (!id.isNull() && m_callback) m_callback(id, flag);
    return Kv::eOk;
  }
  Callback m_callback;
};

// The records the block definition (null or a name the drawing lacks: none) and the entities
// (vertices and attributes are left to their owners) depend on, as a list of lists, one per
// kind found: linetypes, text styles, dimension styles, blocks, layers, each the records' class
// name and then the record names in the order found. Null when nothing is found; the caller
// releases the list with kvutRelRb.
resbuf* mvl_depsyms(const char* blockName, const std::vector<KvDbObjectId>& entities);
