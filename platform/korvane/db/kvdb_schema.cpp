// The group tables of the host's kinds, gathered from their families. Data stays data: one
// row per kind; the generic reader and writer (KvDbObject::tableDxfIn/Out) follow them.
#include "korvane/db/kvdb_schema.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <strings.h>
#include <unordered_map>

#include "korvane/db/kvdb.h"

namespace kvdbrow {

KvDbFieldSpec checked(KvDbFieldSpec f, KvDbFieldCheck check, int errnoOnFail, int32_t lo, int32_t hi) {
  f.check = check;
  f.errnoOnFail = errnoOnFail;
  f.lo = lo;
  f.hi = hi;
  return f;
}

KvDbFieldSpec radius() {
  return checked({40, kFieldRequired}, KvDbFieldCheck::Positive, KVDB_ERRNO_BAD_FIELD);
}

KvDbFieldSpec normal() { return checked(def(210, 0, 0, 1), KvDbFieldCheck::NonZero, KVDB_ERRNO_BAD_NORMAL); }

KvDbSectionSpec entitySection() {
  return {"KvDbEntity",
          {checked(deft(8, "0"), KvDbFieldCheck::SymbolName, KVDB_ERRNO_BAD_LAYER), opt(6),
           checked(opt(62), KvDbFieldCheck::Range, KVDB_ERRNO_BAD_COLOR, 0, 256), opt(370),
           checked(opt(48), KvDbFieldCheck::Positive, KVDB_ERRNO_BAD_FIELD),
           checked(opt(60), KvDbFieldCheck::Range, KVDB_ERRNO_BAD_FIELD, 0, 1), opt(420), opt(430), opt(440),
           opt(347), opt(390), opt(284)}};
}

KvDbKindSpec entity(const char* name, std::vector<KvDbSectionSpec> own, std::vector<int16_t> repeated,
                    int16_t tailStart) {
  KvDbKindSpec k;
  k.name = name;
  k.sections.push_back(entitySection());
  for (auto& s : own) k.sections.push_back(s);
  k.repeated = std::move(repeated);
  k.tailStart = tailStart;
  return k;
}

}  // namespace kvdbrow

namespace {

struct NoCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    size_t n = std::min(a.size(), b.size());
    int c = strncasecmp(a.data(), b.data(), n);
    return c < 0 || (c == 0 && a.size() < b.size());
  }
};

// Kind names and markers are short: mixed eight bytes at a time (a group read or written asks
// for one), the last word overlapping the one before it.
struct NameHash {
  size_t operator()(std::string_view s) const noexcept {
    uint64_t h = 1469598103934665603ull ^ s.size();
    auto mix = [&h](uint64_t w) { h = (h ^ w) * 0x9E3779B97F4A7C15ull; h ^= h >> 29; };
    const char* p = s.data();
    size_t n = s.size();
    if (n >= 8) {
      for (; n > 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        mix(w);
      }
      uint64_t w;
      std::memcpy(&w, p + n - 8, 8);
      mix(w);
    } else {
      uint64_t w = 0;
      if (n) std::memcpy(&w, p, n);
      mix(w);
    }
    return static_cast<size_t>(h);
  }
};

// Names -> values, filled once and then only read, every object read or written asking a few
// times: open addressing over a power-of-two number of slots (a standard map's prime-sized
// buckets cost a division each). The first value given for a name stays.
template <class T>
class NameTable {
 public:
  void add(std::string_view name, T value) {
    if ((m_count + 1) * 2 > m_slots.size()) grow();
    Slot& s = m_slots[find(name)];
    if (s.used) return;
    s = {name, std::move(value), true};
    ++m_count;
  }
  const T* get(std::string_view name) const {
    if (m_slots.empty()) return nullptr;
    const Slot& s = m_slots[find(name)];
    return s.used ? &s.value : nullptr;
  }
  T* get(std::string_view name) { return const_cast<T*>(static_cast<const NameTable*>(this)->get(name)); }
  template <class F>
  void forEach(F f) {
    for (Slot& s : m_slots)
      if (s.used) f(s.value);
  }

 private:
  struct Slot {
    std::string_view name;
    T value{};
    bool used = false;
  };
  size_t find(std::string_view name) const {
    const size_t mask = m_slots.size() - 1;
    for (size_t i = NameHash()(name) & mask;; i = (i + 1) & mask)
      if (!m_slots[i].used || m_slots[i].name == name) return i;
  }
  void grow() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots = std::vector<Slot>(old.empty() ? 64 : old.size() * 2);
    m_count = 0;
    for (Slot& s : old)
      if (s.used) add(s.name, std::move(s.value));
  }
  std::vector<Slot> m_slots;
  size_t m_count = 0;
};

struct Index {
  KvDbKindRows rows;
  NameTable<const KvDbKindSpec*> byName;
  std::map<std::string, const KvDbMaker*, NoCase> makers;
  // The makers by their names as the rows spell them (files and lists mostly do too).
  NameTable<const KvDbMaker*> makersExact;
  // Keyed by the rows' own (static) names.
  NameTable<const KvDbFileSpelling*> spellings;
  NameTable<const KvDbFileSpelling*> byFileName;
  NameTable<KvDbFieldText> markers;
  ~Index() {
    markers.forEach([](KvDbFieldText& text) { KvDbFieldText::releaseLasting(text); });
  }
  Index() {
    for (void (*family)(KvDbKindRows&) :
         {kvdbEntityRows, kvdbCurveRows, kvdbTextRows, kvdbBlockRows, kvdbDimensionRows, kvdbHatchRows,
          kvdbOtherEntityRows, kvdbTableRows, kvdbDictionaryRows})
      family(rows);
    for (auto& k : rows.kinds) {
      byName.add(k.name, &k);
      for (const KvDbSectionSpec& sec : k.sections)
        if (sec.marker && !markers.get(sec.marker)) markers.add(sec.marker, KvDbFieldText::makeLasting(sec.marker));
      for (const KvDbSectionSpec& sec : k.sections)
        for (const KvDbFieldSpec& f : sec.fields) {
          if ((f.flags & kFieldTailHere) || f.code < 0) continue;
          if (f.flags & kFieldRequired) k.requiredCodes.push_back(f.code);
          const size_t code = static_cast<size_t>(f.code);
          if (k.fixedSlot.size() <= code) k.fixedSlot.resize(code + 1, 0);
          if (k.fixedSlot[code] || k.fixedSpecs.size() >= 255) continue;  // the first one counts
          k.fixedSpecs.push_back(&f);
          k.fixedSlot[code] = static_cast<uint8_t>(k.fixedSpecs.size());
        }
    }
    for (auto& m : rows.makers) makers.emplace(m.dxfName, &m);
    for (auto& [name, m] : makers) makersExact.add(m->dxfName, m);
    for (auto& s : rows.spellings) {
      for (int16_t c : s.flatPoints)
        if (c >= 10 && c < 42) s.flatMask |= 1u << (c - 10);
      spellings.add(s.dxfName, &s);
      if (s.fileName) byFileName.add(s.fileName, &s);
    }
  }
};
const Index& index() {
  static const Index i;
  return i;
}
}  // namespace

const KvDbKindSpec* kvdbKindSpec(const char* name) {
  if (!name) return nullptr;
  // Objects are written and read one after another, each asking with its kind's own constant
  // name: the kinds asked last answer by the name's address, the text compared as well (an
  // address reused for another name only misses).
  struct Recent {
    const char* name;
    const KvDbKindSpec* kind;
  };
  constexpr size_t kRecent = 64;  // the top six bits of the address's hash pick one
  // (The library is loaded with the program, never opened later: its thread-locals can sit in
  // the threads' static blocks, reached without a call.)
  [[gnu::tls_model("initial-exec")]] thread_local Recent recent[kRecent] = {};
  Recent& r = recent[(reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 58];
  if (r.name == name && std::strcmp(r.kind->name, name) == 0) return r.kind;
  const KvDbKindSpec* const* k = index().byName.get(name);
  if (!k) return nullptr;
  r = {name, *k};
  return *k;
}

const KvDbFieldSpec* kvdbFieldSpecBySections(const KvDbKindSpec* kind, int code) {
  if (!kind) return nullptr;
  for (auto& s : kind->sections)  // a kind outside the index, or one of very many codes
    for (auto& f : s.fields)
      if (!(f.flags & kFieldTailHere) && f.code == code) return &f;
  return nullptr;
}

bool kvdbIsRepeatedCode(const KvDbKindSpec* kind, int code) {
  for (int16_t c : kind->repeated)
    if (c == code) return true;
  return false;
}

KvDbField kvdbDefaultField(const KvDbFieldSpec& spec) {
  KvDbField f(spec.code);
  switch (kvutCodeKind(spec.code)) {
    case KvRbKind::Real: f.real[0] = spec.d0; break;
    case KvRbKind::Point: f.real[0] = spec.d0; f.real[1] = spec.d1; f.real[2] = spec.d2; break;
    case KvRbKind::Short:
    case KvRbKind::Long: f.integer = static_cast<int32_t>(spec.d0); break;
    case KvRbKind::Int64: f.setInt64(static_cast<int64_t>(spec.d0)); break;
    case KvRbKind::Text:
    case KvRbKind::Handle: f.text = spec.text ? spec.text : ""; break;
    default: break;
  }
  return f;
}

const char* kvdbSubEntityType(const KvDbObject* entity) {
  const KvDbKindSpec* k = entity ? kvdbKindSpec(entity->schemaName()) : nullptr;
  if (!k || !k->subEntities) return nullptr;
  if (k->subEntitiesFlag && entity->intField(k->subEntitiesFlag, 0) != 1) return nullptr;
  return k->subEntities;
}

bool kvdbIsSubEntityType(std::string_view dxfName) {
  for (const KvDbKindSpec& k : index().rows.kinds)
    if (k.subEntities && dxfName == k.subEntities) return true;
  return false;
}

const KvDbMaker* kvdbMaker(const char* dxfName) {
  if (!dxfName) return nullptr;
  const Index& i = index();
  // The row's own spelling first: it answers what the case-insensitive look-up would.
  if (const KvDbMaker* const* exact = i.makersExact.get(dxfName)) return *exact;
  auto it = i.makers.find(std::string_view(dxfName));
  return it == i.makers.end() ? nullptr : it->second;
}

const KvDbFileSpelling* kvdbFileSpelling(std::string_view dxfName) {
  const KvDbFileSpelling* const* s = index().spellings.get(dxfName);
  return s ? *s : nullptr;
}

const KvDbFileSpelling* kvdbFileSpellingOfFileName(std::string_view fileName) {
  const KvDbFileSpelling* const* s = index().byFileName.get(fileName);
  return s ? *s : nullptr;
}

const KvDbFieldText* kvdbSchemaMarker(std::string_view marker) {
  return index().markers.get(marker);
}

int32_t kvdbComputedValue(const KvDbFieldSpec& spec, const KvDbFieldList& tail) {
  int32_t n = 0;
  if (spec.counts)
    for (const KvDbField& f : tail) n += f.code == spec.counts;
  return n;
}

int kvdbCheckField(const KvDbFieldSpec& spec, const KvDbField& x) {
  bool ok = true;
  switch (spec.check) {
    case KvDbFieldCheck::None: break;
    case KvDbFieldCheck::Positive: ok = x.real[0] > 0; break;
    case KvDbFieldCheck::Range: ok = x.integer >= spec.lo && x.integer <= spec.hi; break;
    case KvDbFieldCheck::NonZero: ok = !KvGeVector3d(x.real).isZeroLength(); break;
    case KvDbFieldCheck::SymbolName: ok = kvdbSNValid(x.text.c_str(), 1) == RTNORM; break;
  }
  return ok ? 0 : spec.errnoOnFail;
}
