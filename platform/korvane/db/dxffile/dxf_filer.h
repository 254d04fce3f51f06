// The file-backed DXF filers: the groups of one object as read from a file (converted to the
// host's value kinds and spellings) presented to the object's dxfInFields, and the groups an
// object writes turned into file lines.
//
// Spellings: inside the host, subclass markers, application-group names, dictionary keys and
// type names use the host's own prefixes ("KvDb...", "{KORV_...", "KORV_..."); other programs
// need the file format's own ones. Both filers translate, so the two spellings never mix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/db/dxffile/dxf_groups.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_schema.h"

// Marker (group 100) in front of the binary stream of a module class's object, carried as 310
// chunks after the object's DXF groups, so that objects which write no DXF data keep it.
extern const char* const kKvDxfStreamMarker;

// The groups of one object (everything after its 0 group up to the next 0 group).
// Answers about the few dozen things a drawing's objects are of (classes, constant type names),
// kept by their address in a small table of slots, each with a member `key`: the slot holding
// key, else the first free one from where the address picks, else the last, which any key may
// take over. The caller fills a slot whose key is not key.
template <class Slot, size_t N>
Slot& kvDxfSlotOf(Slot (&slots)[N], const void* key) {
  static_assert(N >= 2 && N - 1 <= 64, "the address's top six bits pick a slot");
  constexpr size_t kProbed = N - 1;
  size_t i = static_cast<size_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> 58) % kProbed;
  for (size_t tries = 0; tries < kProbed; ++tries, i = (i + 1) % kProbed)
    if (!slots[i].key || slots[i].key == key) return slots[i];
  return slots[kProbed];
}

struct KvDxfObjectData {
  std::string type;                 // the 0 group, in the host's spelling
  size_t line = 0;                  // line of the 0 group
  uint64_t handle = 0;              // group 5 (105 for dimension styles); 0 when absent
  KvDbObjectId owner;               // the first object-level 330 group
  KvDbFieldList items;              // the data groups (no handle, stream or extended data)
  KvDbFieldList xdata;              // 1001 blocks
  std::string stream;               // a module class's binary stream
  bool hasStream = false;
  const KvDbField* find(int code) const;
  void clear();
  // The host's texts of the subclass markers read before, by the file's spelling (a drawing's
  // objects share a few dozen markers): kept from one object to the next, clear leaves them.
  struct KnownMarker {
    std::string file;
    const KvDbFieldText* host = nullptr;
  };
  KnownMarker knownMarkers[32];
};

// Translations of texts between the host's and the file's spellings.
std::string kvDxfTypeToFile(std::string_view hostType);
std::string kvDxfTypeFromFile(std::string_view fileType);
std::string kvDxfDictionaryKeyToFile(std::string_view hostKey);

// Reads the groups of one object; the reader stands just after the object's 0 group (its type
// in `type`, already translated). Angles the file keeps in degrees come as radians. Answers
// false with the reader's error set on a malformed group. Stops before the next 0 group.
bool kvDxfCollectObject(KvDxfGroupReader& reader, KvDbDatabase* db, KvDxfObjectData& out);
// Reads groups into fields until the next 0 group (header variables, unknown sections).
bool kvDxfCollectGroups(KvDxfGroupReader& reader, KvDbDatabase* db, KvDbFieldList& out, bool stopAtVariable);

// Presents collected groups to dxfInFields.
class KvDxfInFiler : public KvDbDxfFiler {
 public:
  KVRX_DECLARE_MEMBERS(KvDxfInFiler);
  KvDxfInFiler(KvDbDatabase* db, const KvDbFieldList& items) : m_db(db), m_items(items) {}
  KvDb::FilerType filerType() const override { return KvDb::kFileFiler; }
  KvDbDatabase* database() const override { return m_db; }
  int dwgVersion() const override { return KvDb::kDHL_CURRENT; }
  Kv::ErrorStatus readItem(resbuf* item) override;
  Kv::ErrorStatus readField(KvDbField& f) override;
  Kv::ErrorStatus fieldRef(const KvDbField*& f) override;
  Kv::ErrorStatus pushBackItem() override;
  bool atEOF() override { return m_pos >= m_items.size(); }
  Kv::ErrorStatus writeItem(const resbuf*) override { return Kv::eNotApplicable; }

 private:
  KvDbDatabase* m_db;
  const KvDbFieldList& m_items;
  size_t m_pos = 0;
};

// Writes an object's groups as file lines.
class KvDxfOutFiler : public KvDbDxfFiler {
 public:
  KVRX_DECLARE_MEMBERS(KvDxfOutFiler);
  KvDxfOutFiler(KvDbDatabase* db, KvDxfGroupWriter& writer, int version)
      : m_db(db), m_w(writer), m_version(version) {}
  KvDb::FilerType filerType() const override { return KvDb::kFileFiler; }
  KvDbDatabase* database() const override { return m_db; }
  bool wantsTypeGroup() const override { return true; }
  int dwgVersion() const override { return m_version; }
  Kv::ErrorStatus readItem(resbuf*) override { return Kv::eNotApplicable; }
  Kv::ErrorStatus pushBackItem() override { return Kv::eNotApplicable; }
  bool atEOF() override { return true; }
  Kv::ErrorStatus writeItem(const resbuf* item) override;
  Kv::ErrorStatus writeField(const KvDbField& f) override;
  const std::string* ownerLayout(KvDbObjectId owner, bool& paperSpace) override;
  // Starts a new object of the given type (how the file spells it depends on it); dxfOut's 0
  // group does the same.
  void beginObject(std::string_view hostType);
  // How files spell the object's kind (null: nothing beyond its groups).
  const KvDbFileSpelling* spelling() const { return m_spelling; }
  // Starts a header variable, whose points are written with X and Y only when twoDimensional.
  void beginHeaderVariable(bool twoDimensional);
  // When set, writes of groups of these codes are dropped (the object-level groups that a
  // second pass would repeat).
  void setDropObjectLevel(bool drop) { m_dropObjectLevel = drop; m_seenMarker = false; }

 private:
  KvDbDatabase* m_db;
  KvDxfGroupWriter& m_w;
  int m_version;
  const KvDbFileSpelling* m_spelling = nullptr;
  // Types asked of beginObject before, with their spellings.
  struct KnownType {
    const char* key = nullptr;  // the name's address
    std::string text;
    const KvDbFileSpelling* spelling = nullptr;
  };
  KnownType m_knownTypes[32];
  bool m_allFlat = false;
  int m_pointCount = 0;
  bool m_dropObjectLevel = false;
  bool m_seenMarker = false;
  // The owner asked last of ownerLayout and the answer (the drawing does not change while it
  // is written).
  const KvDbStub* m_layoutOwner = nullptr;
  const std::string* m_layoutAnswer = nullptr;
  bool m_layoutPaper = false;
  // A real group; angles the file keeps in degrees are converted from the database's radians.
  void real(int code, double value);
  // Points the file format spells with X and Y only.
  bool isFlatPoint(int code) const {
    return m_allFlat || (m_spelling && m_spelling->isFlatPoint(code, m_pointCount));
  }
};
