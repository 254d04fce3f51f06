// File-backed DXF filers (see dxf_filer.h).
#include "korvane/db/dxffile/dxf_filer.h"

#include <cstring>

#include "korvane/db/kvdb_database.h"  // KvDbStub

const char* const kKvDxfStreamMarker = "KorvObjectStream";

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
const Spelling kTypeNames[] = {{"KORV_PROXY_OBJECT", "ACAD_PROXY_OBJECT"}, {"KORV_PROXY_ENTITY", "ACAD_PROXY_ENTITY"}};
const Spelling kGroupNames[] = {{"{KORV_REACTORS", "{ACAD_REACTORS"}, {"{KORV_XDICTIONARY", "{ACAD_XDICTIONARY"}};
const Spelling kDictionaryKeys[] = {{"KORV_GROUP", "ACAD_GROUP"}, {"KORV_LAYOUT", "ACAD_LAYOUT"}};
const Spelling kAppNames[] = {{"KORV", "ACAD"}};

template <size_t N>
std::string spell(const Spelling (&table)[N], std::string_view text, bool toFile) {
  for (const Spelling& s : table)
    if (text == (toFile ? s.host : s.file)) return toFile ? s.file : s.host;
  return std::string(text);
}

bool isDictionary(std::string_view type) { return type == "DICTIONARY" || type == "ACDBDICTIONARYWDFLT"; }

// The host's spelling of a text read from a file, or the file's of a host text; `type` is the
// object's type (host spelling).
std::string translate(int code, std::string_view text, std::string_view type, bool toFile) {
  switch (code) {
    case 100: return toFile ? swapPrefix(text, "KvDb", "AcDb") : swapPrefix(text, "AcDb", "KvDb");
    case 102: return spell(kGroupNames, text, toFile);
    case 1001: return spell(kAppNames, text, toFile);
    case 2: return type == "APPID" ? spell(kAppNames, text, toFile) : std::string(text);
    case 3: return isDictionary(type) ? spell(kDictionaryKeys, text, toFile) : std::string(text);
    default: return std::string(text);
  }
}

std::string textFromFile(int code, std::string text, std::string_view type) {
  if (code != 100 && code != 102 && code != 1001 && code != 2 && code != 3) return text;
  return translate(code, text, type, false);
}

std::string textToFile(int code, std::string_view text, std::string_view type) {
  return translate(code, text, type, true);
}

// Points the file format spells with X and Y only. `index` counts the point groups of the
// object written so far (a hatch's first point is its 3D elevation point, the rest are 2D
// boundary and seed points).
bool isTwoDimensional(std::string_view type, int code, int index) {
  if (type == "LWPOLYLINE") return code == 10;
  if (type == "VPORT") return code >= 10 && code <= 15;
  if (type == "VIEW") return code == 10;
  if (type == "VIEWPORT") return code >= 12 && code <= 15;
  if (type == "LAYOUT") return code == 10 || code == 11;
  if (type == "HATCH" || type == "MPOLYGON") return code >= 10 && code <= 13 && index > 0;
  if (type == "IMAGE" || type == "WIPEOUT") return code == 13 || code == 14;
  return false;
}

}  // namespace

std::string kvDxfTypeToFile(std::string_view hostType) { return spell(kTypeNames, hostType, true); }
std::string kvDxfTypeFromFile(std::string_view fileType) { return spell(kTypeNames, fileType, false); }
std::string kvDxfDictionaryKeyToFile(std::string_view hostKey) { return spell(kDictionaryKeys, hostKey, true); }

// ---- items ----

void KvDxfItem::fill(resbuf* rb) const {
  rb->restype = code;
  switch (kvutCodeKind(code)) {
    case KvRbKind::Real: rb->resval.real = real[0]; break;
    case KvRbKind::Point:
      rb->resval.point[0] = real[0];
      rb->resval.point[1] = real[1];
      rb->resval.point[2] = real[2];
      break;
    case KvRbKind::Short: rb->resval.i16 = static_cast<int16_t>(integer); break;
    case KvRbKind::Long: rb->resval.i32 = integer; break;
    case KvRbKind::Text:
    case KvRbKind::Handle: rb->resval.str = const_cast<char*>(text.c_str()); break;
    case KvRbKind::Name: rb->resval.name[0] = name; rb->resval.name[1] = 0; break;
    case KvRbKind::Binary:
      rb->resval.bin.len = static_cast<int16_t>(text.size());
      rb->resval.bin.data = const_cast<char*>(text.data());
      break;
    default: break;
  }
}

KvDbField KvDxfItem::toField() const {
  KvDbField f(code);
  f.real[0] = real[0];
  f.real[1] = real[1];
  f.real[2] = real[2];
  f.integer = integer;
  switch (kvutCodeKind(code)) {
    case KvRbKind::Text:
    case KvRbKind::Handle: f.text = text; break;
    case KvRbKind::Binary: f.bytes.assign(text.begin(), text.end()); break;
    case KvRbKind::Name: f.id = KvDbObjectId::fromOldId(name); break;
    default: break;
  }
  return f;
}

const KvDxfItem* KvDxfObjectData::find(int code) const {
  for (const KvDxfItem& i : items)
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
bool convertGroup(KvDxfGroupReader& r, KvDbDatabase* db, const KvDxfGroup& g, std::string_view type,
                  std::vector<KvDxfItem>& out) {
  KvDxfItem it;
  it.code = static_cast<int16_t>(g.code);
  switch (kvutCodeKind(g.code)) {
    case KvRbKind::Real:
      if (kvDxfValueType(g.code) == KvDxfValueType::Int64) {
        int64_t v = 0;
        if (!r.int64(g, v)) return false;
        it.real[0] = static_cast<double>(v);
      } else if (!r.real(g, it.real[0])) {
        return false;
      }
      break;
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
      break;
    }
    case KvRbKind::Short: {
      int16_t v = 0;
      if (!r.int16(g, v)) return false;
      it.integer = v;
      break;
    }
    case KvRbKind::Long:
      if (!r.int32(g, it.integer)) return false;
      break;
    case KvRbKind::Text: it.text = textFromFile(g.code, r.text(g), type); break;
    case KvRbKind::Handle: it.text = r.word(g); break;
    case KvRbKind::Name: {
      // A reference that is not a handle (some programs write a name there) refers to nothing.
      uint64_t h = 0;
      if (!KvDbHandle::parse(std::string(KvDxfGroupReader::keyword(g)).c_str(), h)) h = 0;
      it.name = h == 0 ? 0 : db->getIdForHandle(KvDbHandle(h), true).asOldId();
      break;
    }
    case KvRbKind::Binary: {
      std::string bytes;
      if (!r.binary(g, bytes)) return false;
      for (size_t off = 0; off < bytes.size() || off == 0; off += 127) {
        KvDxfItem b;
        b.code = it.code;
        b.text = bytes.substr(off, 127);
        out.push_back(std::move(b));
        if (bytes.empty()) break;
      }
      return true;
    }
    default:
      return r.failAtLine(g.line, "group code " + std::to_string(g.code) + " is not allowed here");
  }
  out.push_back(std::move(it));
  return true;
}

}  // namespace

bool kvDxfCollectGroups(KvDxfGroupReader& reader, KvDbDatabase* db, std::vector<KvDxfItem>& out,
                        bool stopAtVariable) {
  KvDxfGroup g;
  while (reader.next(g)) {
    if (g.code == 0 || (stopAtVariable && g.code == 9)) {
      reader.pushBack();
      return true;
    }
    if (!convertGroup(reader, db, g, "", out)) return false;
  }
  return !reader.failed();
}

bool kvDxfCollectObject(KvDxfGroupReader& r, KvDbDatabase* db, KvDxfObjectData& out) {
  const bool dimstyle = out.type == "DIMSTYLE";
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
      if (!convertGroup(r, db, g, out.type, out.xdata)) return false;
      continue;
    }
    if (g.code == 1001) {
      inXdata = true;
      if (!convertGroup(r, db, g, out.type, out.xdata)) return false;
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
    if (out.handle == 0 && (g.code == 5 || (dimstyle && g.code == 105))) {
      if (!r.handle(g, out.handle)) return false;
      continue;
    }
    if (g.code == 100 && KvDxfGroupReader::keyword(g) == kKvDxfStreamMarker) {
      inStream = true;
      out.hasStream = true;
      continue;
    }
    if (!convertGroup(r, db, g, out.type, out.items)) return false;
    const KvDxfItem& it = out.items.back();
    if (it.code == 102) inAppGroup = it.text != "}";
    if (it.code == 100) seenMarker = true;
    if (it.code == 330 && !seenMarker && !inAppGroup && out.owner.isNull())
      out.owner = KvDbObjectId::fromOldId(it.name);
  }
  if (r.failed()) return false;
  return r.failAtLine(r.currentLine(), "unexpected end of file in " + out.type);
}

Kv::ErrorStatus KvDxfInFiler::readItem(resbuf* item) {
  if (m_pos >= m_items.size()) return Kv::eEndOfFile;
  m_items[m_pos++].fill(item);
  return Kv::eOk;
}

Kv::ErrorStatus KvDxfInFiler::pushBackItem() {
  if (m_pos == 0) return Kv::eInvalidInput;
  --m_pos;
  return Kv::eOk;
}

// ---- writing ----

void KvDxfOutFiler::beginObject(std::string_view hostType) {
  m_type.assign(hostType);
  m_pointCount = 0;
  m_seenMarker = false;
  m_plotSettings = false;
}

// A layout is plot settings first: readers expect that subclass in front of the layout's own.
// Layouts made without it get the settings of a layout that was never set up.
void KvDxfOutFiler::writeDefaultPlotSettings() {
  m_w.text(100, "AcDbPlotSettings");
  for (int code : {1, 2, 4, 6}) m_w.text(code, code == 2 ? "none_device" : "");
  for (int code : {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 140, 141}) m_w.real(code, 0.0);
  m_w.real(142, 1.0);
  m_w.real(143, 1.0);
  m_w.integer(70, 688);
  m_w.integer(72, 0);
  m_w.integer(73, 0);
  m_w.integer(74, 5);
  m_w.text(7, "");
  m_w.integer(75, 16);
  m_w.real(147, 1.0);
  m_w.real(148, 0.0);
  m_w.real(149, 0.0);
}

Kv::ErrorStatus KvDxfOutFiler::writeItem(const resbuf* rb) {
  if (!rb) return Kv::eNullObjectPointer;
  const int code = rb->restype;
  if (m_dropObjectLevel && !m_seenMarker) {
    if (code != 100) return Kv::eOk;
    m_seenMarker = true;
  }
  if (code == 0) {
    const char* t = rb->resval.str ? rb->resval.str : "";
    beginObject(t);
    m_w.text(0, kvDxfTypeToFile(t));
    return Kv::eOk;
  }
  if (code == 5 || (code == 105 && m_type == "DIMSTYLE")) {
    m_w.raw(m_type == "DIMSTYLE" ? 105 : 5, rb->resval.str ? rb->resval.str : "0");
    return Kv::eOk;
  }
  switch (kvutCodeKind(code)) {
    case KvRbKind::Real: m_w.real(code, rb->resval.real); break;
    case KvRbKind::Point:
      m_w.real(code, rb->resval.point[0]);
      m_w.real(code + 10, rb->resval.point[1]);
      if (!isTwoDimensional(m_type, code, m_pointCount)) m_w.real(code + 20, rb->resval.point[2]);
      ++m_pointCount;
      break;
    case KvRbKind::Short: m_w.integer(code, rb->resval.i16); break;
    case KvRbKind::Long: m_w.integer(code, rb->resval.i32); break;
    case KvRbKind::Text:
      if (code == 100 && m_type == "LAYOUT" && rb->resval.str) {
        if (std::strcmp(rb->resval.str, "KvDbPlotSettings") == 0) m_plotSettings = true;
        else if (std::strcmp(rb->resval.str, "KvDbLayout") == 0 && !m_plotSettings) writeDefaultPlotSettings();
      }
      if (code == 100 || code == 102 || code == 1001 || code == 2 || code == 3)
        m_w.text(code, textToFile(code, rb->resval.str ? rb->resval.str : "", m_type));
      else
        m_w.text(code, rb->resval.str ? rb->resval.str : "");
      break;
    case KvRbKind::Handle: {
      const char* h = rb->resval.str;
      m_w.raw(code, h && *h ? h : "0");
      break;
    }
    case KvRbKind::Name: {
      // The id is checked once (a word that names no live object writes as no reference).
      KvDbObjectId id = KvDbObjectId::fromOldId(rb->resval.name[0]);
      m_w.handle(code, id.isNull() ? 0 : id.stub()->handle.value());
      break;
    }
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
