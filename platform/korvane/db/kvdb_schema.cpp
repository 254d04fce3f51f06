// The group tables of the host's kinds, gathered from their families. Data stays data: one
// row per kind; the generic reader and writer (KvDbObject::tableDxfIn/Out) follow them.
#include "korvane/db/kvdb_schema.h"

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

// Kind names are short: a plain FNV-1a hash does.
struct NameHash {
  size_t operator()(std::string_view s) const noexcept {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

struct Index {
  KvDbKindRows rows;
  std::unordered_map<std::string_view, const KvDbKindSpec*, NameHash> byName;
  std::map<std::string, const KvDbMaker*, NoCase> makers;
  // The makers by their names as the rows spell them (files and lists mostly do too).
  std::unordered_map<std::string_view, const KvDbMaker*, NameHash> makersExact;
  // Keyed by the rows' own (static) names.
  std::unordered_map<std::string_view, const KvDbFileSpelling*, NameHash> spellings;
  std::unordered_map<std::string_view, const KvDbFileSpelling*, NameHash> byFileName;
  std::unordered_map<std::string_view, KvDbFieldText, NameHash> markers;
  ~Index() {
    for (auto& [name, text] : markers) KvDbFieldText::releaseLasting(text);
  }
  Index() {
    for (void (*family)(KvDbKindRows&) :
         {kvdbEntityRows, kvdbCurveRows, kvdbTextRows, kvdbBlockRows, kvdbDimensionRows, kvdbHatchRows,
          kvdbOtherEntityRows, kvdbTableRows, kvdbDictionaryRows})
      family(rows);
    for (auto& k : rows.kinds) {
      byName.emplace(k.name, &k);
      for (const KvDbSectionSpec& sec : k.sections)
        if (sec.marker && !markers.count(sec.marker)) markers.emplace(sec.marker, KvDbFieldText::makeLasting(sec.marker));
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
    for (auto& [name, m] : makers) makersExact.emplace(m->dxfName, m);
    for (auto& s : rows.spellings) {
      for (int16_t c : s.flatPoints)
        if (c >= 10 && c < 42) s.flatMask |= 1u << (c - 10);
      spellings.emplace(s.dxfName, &s);
      if (s.fileName) byFileName.emplace(s.fileName, &s);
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
  auto& m = index().byName;
  auto it = m.find(std::string_view(name));
  return it == m.end() ? nullptr : it->second;
}

const KvDbFieldSpec* kvdbFieldSpec(const KvDbKindSpec* kind, int code) {
  if (!kind) return nullptr;
  if (!kind->fixedSpecs.empty() && kind->fixedSpecs.size() < 255) {
    if (code < 0 || static_cast<size_t>(code) >= kind->fixedSlot.size()) return nullptr;
    const uint8_t slot = kind->fixedSlot[static_cast<size_t>(code)];
    return slot ? kind->fixedSpecs[slot - 1] : nullptr;
  }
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
  if (auto exact = i.makersExact.find(std::string_view(dxfName)); exact != i.makersExact.end())
    return exact->second;
  auto it = i.makers.find(std::string_view(dxfName));
  return it == i.makers.end() ? nullptr : it->second;
}

const KvDbFileSpelling* kvdbFileSpelling(std::string_view dxfName) {
  auto& m = index().spellings;
  auto it = m.find(dxfName);
  return it == m.end() ? nullptr : it->second;
}

const KvDbFileSpelling* kvdbFileSpellingOfFileName(std::string_view fileName) {
  auto& m = index().byFileName;
  auto it = m.find(fileName);
  return it == m.end() ? nullptr : it->second;
}

const KvDbFieldText* kvdbSchemaMarker(std::string_view marker) {
  auto& m = index().markers;
  auto it = m.find(marker);
  return it == m.end() ? nullptr : &it->second;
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
