// File-backed DXF filers (see dxf_filer.h).
#include "korvane/db/dxffile/dxf_filer.h"

#include <cstring>

#include "korvane/db/kvdb_database.h"  // KvDbStub

const char* const kKvDxfStreamMarker = "KorvObjectStream";
// The same, as the reader compares it with every marker.
static constexpr std::string_view kStreamMarker = "KorvObjectStream";

KVRX_DEFINE_MEMBERS(KvDxfInFiler, KvDbDxfFiler)
KVRX_DEFINE_MEMBERS(KvDxfOutFiler, KvDbDxfFiler)

// ---- spellings ----

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string swapPrefix(std::string_view s, std::string_view from, std::string_view to) {
  if (!startsWith(s, from)) return std::string(s);
  std::string r(to);
  r.append(s.substr(from.size()));
  return r;
}

// Names the host spells its own way: (host, file). Only these are translated, so that names
// modules and users choose stay as they are.
struct Spelling { const char* host; const char* file; };
const Spelling kGroupNames[] = {{"{KORV_REACTORS", "{ACAD_REACTORS"}, {"{KORV_XDICTIONARY", "{ACAD_XDICTIONARY"}};
const Spelling kDictionaryKeys[] = {{"KORV_GROUP", "ACAD_GROUP"}, {"KORV_LAYOUT", "ACAD_LAYOUT"}};
const Spelling kAppNames[] = {{"KORV", "ACAD"}};

template <size_t N>
std::string spell(const Spelling (&table)[N], std::string_view text, bool toFile) {
  for (const Spelling& s : table)
    if (text == (toFile ? s.host : s.file)) return toFile ? s.file : s.host;
  return std::string(text);
}

// The host's spelling of a text read from a file, or the file's of a host text; `spelling` is
// how files spell the object's kind (null: nothing beyond its groups).
std::string translate(int code, std::string_view text, const KvDbFileSpelling* spelling, bool toFile) {
  switch (code) {
    case 100: return toFile ? swapPrefix(text, "KvDb", "AcDb") : swapPrefix(text, "AcDb", "KvDb");
    case 102: return spell(kGroupNames, text, toFile);
    case 1001: return spell(kAppNames, text, toFile);
    default:
      if (spelling && code == spelling->appNameCode) return spell(kAppNames, text, toFile);
      if (spelling && code == spelling->dictionaryKeyCode) return spell(kDictionaryKeys, text, toFile);
      return std::string(text);
  }
}

// A group's text read from a file, in the host's spelling. Subclass markers of the kinds'
// sections (most texts of a drawing) take the schema's text, which costs nothing to keep.
// The schema's text of a subclass marker as a file spells it; null when the marker is none of
// the kinds' (or too long to be one).
const KvDbFieldText* schemaMarkerOfFile(std::string_view text) {
  char buf[96];
  std::string_view host = text;
  if (startsWith(text, "AcDb")) {
    if (text.size() > sizeof buf) return nullptr;
    std::memcpy(buf, "KvDb", 4);
    std::memcpy(buf + 4, text.data() + 4, text.size() - 4);
    host = std::string_view(buf, text.size());
  }
  return kvdbSchemaMarker(host);
}

void textFromFile(int code, std::string_view text, const KvDbFileSpelling* spelling, KvDbFieldText& out) {
  if (code == 100) {
    if (const KvDbFieldText* known = schemaMarkerOfFile(text)) out = *known;
    else if (startsWith(text, "AcDb")) out = translate(code, text, spelling, false);
    else out = text;
    return;
  }
  if (code != 102 && code != 1001 && code != 2 && code != 3) {
    out = text;
    return;
  }
  out = translate(code, text, spelling, false);
}

std::string textToFile(int code, std::string_view text, const KvDbFileSpelling* spelling) {
  return translate(code, text, spelling, true);
}

}  // namespace

std::string kvDxfTypeToFile(std::string_view hostType) {
  const KvDbFileSpelling* s = kvdbFileSpelling(hostType);
  return std::string(s && s->fileName ? std::string_view(s->fileName) : hostType);
}
std::string kvDxfTypeFromFile(std::string_view fileType) {
  const KvDbFileSpelling* s = kvdbFileSpellingOfFileName(fileType);
  return std::string(s ? std::string_view(s->dxfName) : fileType);
}
std::string kvDxfDictionaryKeyToFile(std::string_view hostKey) { return spell(kDictionaryKeys, hostKey, true); }

// ---- object data ----

const KvDbField* KvDxfObjectData::find(int code) const {
  for (const KvDbField& i : items)
    if (i.code == code) return &i;
  return nullptr;
}

void KvDxfObjectData::clear() {
  type.clear();
  line = 0;
  handle = 0;
  owner = KvDbObjectId();
  items.clear();
  xdata.clear();
  stream.clear();
  hasStream = false;
}

// ---- reading ----

namespace {

// Converts one group (a point takes its Y and Z groups too). Appends one or more items (long
// binary chunks are split so that each fits a result buffer).
// The value of one group of a kind other than binary into its field (a point takes its Y and Z
// groups too).
bool convertValue(KvDxfGroupReader& r, KvDbDatabase* db, const KvDxfGroup& g, const KvDbFileSpelling* spelling,
                  KvRbKind kind, KvDbField& it) {
  switch (kind) {
    case KvRbKind::Real: return r.real(g, it.real[0]);
    case KvRbKind::Int64: {
      int64_t v = 0;
      if (!r.int64(g, v)) return false;
      it.setInt64(v);
      return true;
    }
    case KvRbKind::Point: {
      if (!r.real(g, it.real[0])) return false;
      KvDxfGroup c;
      if (!r.next(c) || c.code != g.code + 10) {
        if (r.failed()) return false;
        return r.failAtLine(g.line, "group code " + std::to_string(g.code) +
                                        " is not followed by its Y value (group code " +
                                        std::to_string(g.code + 10) + ")");
      }
      if (!r.real(c, it.real[1])) return false;
      if (r.next(c)) {
        if (c.code == g.code + 20) {
          if (!r.real(c, it.real[2])) return false;
        } else {
          r.pushBack();
        }
      } else if (r.failed()) {
        return false;
      }
      return true;
    }
    case KvRbKind::Short: {
      int16_t v = 0;
      if (!r.int16(g, v)) return false;
      it.integer = v;
      return true;
    }
    case KvRbKind::Long: return r.int32(g, it.integer);
    case KvRbKind::Text: {
      std::string_view plain;
      if (r.plainText(g, plain)) textFromFile(g.code, plain, spelling, it.text);
      else textFromFile(g.code, r.text(g), spelling, it.text);
      return true;
    }
    case KvRbKind::Handle: it.text = r.word(g); return true;
    case KvRbKind::Name: {
      // A reference that is not a handle (some programs write a name there) refers to nothing.
      uint64_t h = 0;
      if (!KvDbHandle::parse(std::string(KvDxfGroupReader::keyword(g)).c_str(), h)) h = 0;
      if (h != 0) it.id = db->getIdForHandle(KvDbHandle(h), true);
      return true;
    }
    default: return false;  // binary and none: the caller's
  }
}

bool convertGroup(KvDxfGroupReader& r, KvDbDatabase* db, const KvDxfGroup& g, const KvDbFileSpelling* spelling,
                  KvDbFieldList& out) {
  const KvRbKind kind = kvutCodeKind(g.code);
  if (kind == KvRbKind::Binary) {
    std::string bytes;
    if (!r.binary(g, bytes)) return false;
    for (size_t off = 0; off < bytes.size() || off == 0; off += 127) {
      KvDbField b(g.code);
      size_t n = std::min<size_t>(127, bytes.size() - off);
      b.bytes.assign(bytes.begin() + static_cast<long>(off), bytes.begin() + static_cast<long>(off + n));
      out.push_back(std::move(b));
      if (bytes.empty()) break;
    }
    return true;
  }
  if (kind == KvRbKind::None) return r.failAtLine(g.line, "group code " + std::to_string(g.code) + " is not allowed here");
  // Made in its place in the list (a group that turns out malformed is taken out again).
  KvDbField& it = out.emplace_back(g.code);
  if (!convertValue(r, db, g, spelling, kind, it)) {
    out.pop_back();
    return false;
  }
  return true;
}

}  // namespace

bool kvDxfCollectGroups(KvDxfGroupReader& reader, KvDbDatabase* db, KvDbFieldList& out, bool stopAtVariable) {
  KvDxfGroup g;
  while (reader.next(g)) {
    if (g.code == 0 || (stopAtVariable && g.code == 9)) {
      reader.pushBack();
      return true;
    }
    if (!convertGroup(reader, db, g, nullptr, out)) return false;
  }
  return !reader.failed();
}

bool kvDxfCollectObject(KvDxfGroupReader& r, KvDbDatabase* db, KvDxfObjectData& out) {
  const KvDbFileSpelling* spelling = kvdbFileSpelling(out.type);
  const int handleCode = spelling ? spelling->handleCode : 5;
  bool inXdata = false, inStream = false, inAppGroup = false, seenMarker = false;
  KvDxfGroup g;
  while (r.next(g)) {
    if (g.code == 0) {
      r.pushBack();
      return true;
    }
    if (inXdata) {
      if (g.code < 1000)
        return r.failAtLine(g.line, "group code " + std::to_string(g.code) +
                                        " inside extended data of " + out.type);
      if (!convertGroup(r, db, g, spelling, out.xdata)) return false;
      continue;
    }
    if (g.code == 1001) {
      inXdata = true;
      if (!convertGroup(r, db, g, spelling, out.xdata)) return false;
      continue;
    }
    if (inStream) {
      if (g.code == 310) {
        if (!r.binary(g, out.stream)) return false;
        continue;
      }
      if (g.code == 90) continue;  // the stream's length, checked by its reader
      inStream = false;
    }
    if (out.handle == 0 && (g.code == 5 || g.code == handleCode)) {
      if (!r.handle(g, out.handle)) return false;
      continue;
    }
    if (g.code == 100 && !g.raw.empty()) {
      if (KvDxfGroupReader::keyword(g) == kStreamMarker) {
        inStream = true;
        out.hasStream = true;
        continue;
      }
      // A marker of the kinds' (most texts of a drawing) as read before: its text at hand (the
      // memo holds plain texts only, so a value equal to one is plain too).
      const std::string_view raw = g.raw;
      KvDxfObjectData::KnownMarker& k = out.knownMarkers[(raw.size() * 7 + static_cast<unsigned char>(raw.back())) & 31];
      if (k.host && k.file == raw) {
        out.items.emplace_back(100).text = *k.host;
        seenMarker = true;
        continue;
      }
      if (std::string_view plain; r.plainText(g, plain))
        if (const KvDbFieldText* host = schemaMarkerOfFile(plain)) {
          k.file = plain;
          k.host = host;
        }
    }
    if (!convertGroup(r, db, g, spelling, out.items)) return false;
    KvDbField& it = out.items.back();
    if (spelling && !inAppGroup && spelling->isDegreeAngle(it.code) && kvutCodeKind(it.code) == KvRbKind::Real)
      it.real[0] = kvDxfRadians(it.real[0]);
    if (it.code == 102) inAppGroup = it.text != "}";
    if (it.code == 100) seenMarker = true;
    if (it.code == 330 && !seenMarker && !inAppGroup && out.owner.isNull())
      out.owner = it.id;
  }
  if (r.failed()) return false;
  return r.failAtLine(r.currentLine(), "unexpected end of file in " + out.type);
}

Kv::ErrorStatus KvDxfInFiler::readItem(resbuf* item) {
  if (m_pos >= m_items.size()) return Kv::eEndOfFile;
  m_items[m_pos++].fill(item);
  return Kv::eOk;
}

Kv::ErrorStatus KvDxfInFiler::readField(KvDbField& f) {
  if (m_pos >= m_items.size()) return Kv::eEndOfFile;
  f = m_items[m_pos++];
  return Kv::eOk;
}

Kv::ErrorStatus KvDxfInFiler::fieldRef(const KvDbField*& f) {
  f = nullptr;
  if (m_pos >= m_items.size()) return Kv::eEndOfFile;
  f = &m_items[m_pos++];
  return Kv::eOk;
}

Kv::ErrorStatus KvDxfInFiler::pushBackItem() {
  if (m_pos == 0) return Kv::eInvalidInput;
  --m_pos;
  return Kv::eOk;
}

// ---- writing ----

// The word of a reference group: the handle of the object the id (as an entity list holds it)
// names, checked once; 0, no reference, when it names no live object.
static uint64_t referencedHandle(int64_t oldId) {
  const KvDbObjectId id = KvDbObjectId::fromOldId(oldId);
  return id.isNull() ? 0 : id.stub()->handle.value();
}

void KvDxfOutFiler::beginObject(std::string_view hostType) {
  // Types come as their classes' constant names: a slot answers when it holds the same text.
  KnownType& k = kvDxfSlotOf(m_knownTypes, hostType.data());
  if (k.key != hostType.data() || k.text != hostType) {
    k.key = hostType.data();
    k.text = hostType;
    k.spelling = kvdbFileSpelling(hostType);
  }
  m_spelling = k.spelling;
  m_allFlat = false;
  m_pointCount = 0;
  m_seenMarker = false;
}

void KvDxfOutFiler::beginHeaderVariable(bool twoDimensional) {
  beginObject("");
  m_allFlat = twoDimensional;
}

const std::string* KvDxfOutFiler::ownerLayout(KvDbObjectId owner, bool& paperSpace) {
  if (!owner.isNull() && owner.stub() == m_layoutOwner) {
    paperSpace = m_layoutPaper;
    return m_layoutAnswer;
  }
  m_layoutAnswer = KvDbDxfFiler::ownerLayout(owner, paperSpace);
  m_layoutOwner = owner.stub();
  m_layoutPaper = paperSpace;
  return m_layoutAnswer;
}

void KvDxfOutFiler::real(int code, double value) {
  if (m_spelling && m_spelling->isDegreeAngle(code)) m_w.degrees(code, value);
  else m_w.real(code, value);
}

// Numbers, the most groups of a drawing, go to the file straight from the field; anything
// else as writeItem writes it.
Kv::ErrorStatus KvDxfOutFiler::writeField(const KvDbField& f) {
  const int code = f.code;
  if (!m_dropObjectLevel && code != 0 && code != 5 && code != (m_spelling ? m_spelling->handleCode : 5)) {
    switch (kvutCodeKind(code)) {
      case KvRbKind::Real: real(code, f.real[0]); return Kv::eOk;
      case KvRbKind::Point:
        m_w.real(code, f.real[0]);
        m_w.real(code + 10, f.real[1]);
        if (!isFlatPoint(code)) m_w.real(code + 20, f.real[2]);
        ++m_pointCount;
        return Kv::eOk;
      case KvRbKind::Short: m_w.integer(code, static_cast<int16_t>(f.integer)); return Kv::eOk;
      case KvRbKind::Long: m_w.integer(code, f.integer); return Kv::eOk;
      case KvRbKind::Int64: m_w.integer(code, f.int64()); return Kv::eOk;
      case KvRbKind::Text:
        // Texts the file spells as the host does (as writeItem tells them apart).
        if (code != 100 && code != 102 && code != 1001 && code != 2 && code != 3) {
          m_w.text(code, f.text.c_str());
          return Kv::eOk;
        }
        break;
      case KvRbKind::Name: m_w.handle(code, referencedHandle(f.id.asOldId())); return Kv::eOk;
      default: break;
    }
  }
  return KvDbDxfFiler::writeField(f);
}

Kv::ErrorStatus KvDxfOutFiler::writeItem(const resbuf* rb) {
  if (!rb) return Kv::eNullObjectPointer;
  const int code = rb->restype;
  if (m_dropObjectLevel && !m_seenMarker) {
    if (code != 100) return Kv::eOk;
    m_seenMarker = true;
  }
  const int handleCode = m_spelling ? m_spelling->handleCode : 5;
  if (code == 100 && code != handleCode && rb->resval.str) {
    // A subclass marker (two an object): the file's prefix put in place of the host's.
    const size_t n = std::strlen(rb->resval.str);
    if (n >= 4 && n <= 96 && std::memcmp(rb->resval.str, "KvDb", 4) == 0) {
      m_w.subclassMarker(std::string_view(rb->resval.str + 4, n - 4));
      return Kv::eOk;
    }
  }
  if (code == 0) {
    const char* t = rb->resval.str ? rb->resval.str : "";
    beginObject(t);
    m_w.text(0, kvDxfTypeToFile(t));
    return Kv::eOk;
  }
  if (code == 5 || code == handleCode) {
    m_w.raw(handleCode, rb->resval.str ? rb->resval.str : "0");
    return Kv::eOk;
  }
  switch (kvutCodeKind(code)) {
    case KvRbKind::Real: real(code, rb->resval.real); break;
    case KvRbKind::Point:
      m_w.real(code, rb->resval.point[0]);
      m_w.real(code + 10, rb->resval.point[1]);
      if (!isFlatPoint(code)) m_w.real(code + 20, rb->resval.point[2]);
      ++m_pointCount;
      break;
    case KvRbKind::Short: m_w.integer(code, rb->resval.i16); break;
    case KvRbKind::Long: m_w.integer(code, rb->resval.i32); break;
    case KvRbKind::Int64: m_w.integer(code, rb->resval.i64); break;
    case KvRbKind::Text:
      if (code == 100 || code == 102 || code == 1001 || code == 2 || code == 3)
        m_w.text(code, textToFile(code, rb->resval.str ? rb->resval.str : "", m_spelling));
      else
        m_w.text(code, rb->resval.str ? rb->resval.str : "");
      break;
    case KvRbKind::Handle: {
      const char* h = rb->resval.str;
      m_w.raw(code, h && *h ? h : "0");
      break;
    }
    case KvRbKind::Name: m_w.handle(code, referencedHandle(rb->resval.name[0])); break;
    case KvRbKind::Binary:
      m_w.binary(code, std::string_view(rb->resval.bin.data ? rb->resval.bin.data : "",
                                        rb->resval.bin.data && rb->resval.bin.len > 0 ? rb->resval.bin.len : 0));
      break;
    default:
      setError(Kv::eInvalidInput, ("group code " + std::to_string(code) + " cannot be written").c_str());
      return Kv::eInvalidInput;
  }
  return Kv::eOk;
}
