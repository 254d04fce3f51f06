// The drawing's summary information over its "DWGPROPS" record (kvdb_summary_info.h).
#include "korvane/db/kvdb_summary_info.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_date.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/utf8.h"

namespace {

constexpr const char* kRecordName = "DWGPROPS";
// Heads the chain in toChain and is compared byte for byte in fromChain, so changing it would make
// records already stored fail to read.
constexpr const char* kCookie = "DWGPROPS COOKIE";
constexpr int kCookieGroup = 1;
constexpr int kCreated = 41;
constexpr int kSaved = 42;
constexpr int kCustomName = 300;
constexpr int kCustomText = 301;

// The kind is checked before the string because resval holds one value at a time; callers may pass
// the string to strcmp once this is true.
bool isText(const resbuf* rb) { return kvutCodeKind(rb->restype) == KvRbKind::Text && rb->resval.str; }

bool validName(const char* name) {
  if (!name || !*name || !kvIsValidUtf8(name)) return false;
  // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there, and count as a
  // control character.
  for (const char* c = name; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) return false;
  return true;
}

// From malloc, so it is released with free; null when memory runs out.
char* heapCopy(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The record's id in the named-object dictionary; null when there is none.
KvDbObjectId recordId(KvDbDatabase* db) {
  KvDbObjectPointer<KvDbDictionary> named(db->namedObjectsDictionaryId(), KvDb::kForRead);
  KvDbObjectId id;
  if (!named || named->getAt(kRecordName, id) != Kv::eOk) return KvDbObjectId();
  return id;
}

// Order counts: the same groups in another order are different chains. Groups that are not text
// are compared as reals, which holds for the dates, the only such groups fromChain accepts.
bool sameChains(const resbuf* a, const resbuf* b) {
  for (; a && b; a = a->next, b = b->next) {
    if (a->restype != b->restype) return false;
    if (isText(a) != isText(b)) return false;
    if (isText(a) ? std::strcmp(a->resval.str, b->resval.str) != 0 : a->resval.real != b->resval.real) return false;
  }
  // Both must end together, or one chain is only the beginning of the other.
  return !a && !b;
}

}  // namespace

bool kvdbIsSummaryInfoChain(const resbuf* chain) {
  KvDbDatabaseSummaryInfo info(nullptr);
  return info.fromChain(chain);
}

const char* KvDbDatabaseSummaryInfo::text(int group) const {
  // The check also guards the subtraction below, which indexes m_texts. Null means the text is
  // absent, which differs from an empty one.
  if (!isTextGroup(group)) return nullptr;
  const auto& text = m_texts[group - kFirstText];
  return text ? text->c_str() : nullptr;
}

Kv::ErrorStatus KvDbDatabaseSummaryInfo::setText(int group, const char* text) {
  if (!isTextGroup(group) || !text || !kvIsValidUtf8(text)) return Kv::eInvalidInput;
  m_texts[group - kFirstText] = text;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbDatabaseSummaryInfo::getCustomSummaryInfo(int index, char*& name, char*& text) const {
  name = text = nullptr;
  if (index < 0 || index >= numCustomInfo()) return Kv::eInvalidIndex;
  name = heapCopy(m_custom[static_cast<size_t>(index)].first);
  text = heapCopy(m_custom[static_cast<size_t>(index)].second);
  if (name && text) return Kv::eOk;
  std::free(name);
  std::free(text);
  name = text = nullptr;
  return Kv::eOutOfMemory;
}

Kv::ErrorStatus KvDbDatabaseSummaryInfo::setCustomSummaryInfo(const char* name, const char* text) {
  if (!validName(name) || !text || !kvIsValidUtf8(text)) return Kv::eInvalidInput;
  // A name already there, matched exactly, keeps its place and gets the new text; a new one goes
  // to the end, so indexes handed out before stay valid.
  for (auto& [key, value] : m_custom)
    if (key == name) {
      value = text;
      return Kv::eOk;
    }
  m_custom.emplace_back(name, text);
  return Kv::eOk;
}

bool KvDbDatabaseSummaryInfo::fromChain(const resbuf* chain) {
  if (!chain || chain->restype != kCookieGroup || !isText(chain) || std::strcmp(chain->resval.str, kCookie) != 0)
    return false;
  // Read into a separate object, so a chain refused halfway leaves this one as it was.
  KvDbDatabaseSummaryInfo read(m_database);
  for (const resbuf* rb = chain->next; rb; rb = rb->next) {
    const int group = rb->restype;
    if (isTextGroup(group)) {
      // A group that comes twice refuses the whole chain.
      if (!isText(rb) || read.m_texts[group - kFirstText]) return false;
      read.m_texts[group - kFirstText] = rb->resval.str;
    } else if (group == kCreated || group == kSaved) {
      auto& date = group == kCreated ? read.m_created : read.m_saved;
      if (kvutCodeKind(group) != KvRbKind::Real || date) return false;
      date = rb->resval.real;
    } else if (group == kCustomName) {
      const resbuf* value = rb->next;
      if (!isText(rb) || !value || value->restype != kCustomText || !isText(value)) return false;
      read.m_custom.emplace_back(rb->resval.str, value->resval.str);
      // Steps over the text just taken: for 300, 301, 300, 301 the loop stops only at the two
      // 300s. A 301 with no 300 before it falls to the refusal below.
      rb = value;
    } else {
      // An unknown group refuses the chain, since toChain could not write it back and it would be
      // lost.
      return false;
    }
  }
  *this = std::move(read);
  return true;
}

resbuf* KvDbDatabaseSummaryInfo::toChain() const {
  KvRbChain chain(kvutBuildList(kCookieGroup, kCookie, 0));
  if (!chain) return nullptr;
  resbuf* tail = chain.get();
  auto append = [&tail](resbuf* rb) {
    if (!rb) return false;
    tail->next = rb;
    tail = rb;
    return true;
  };
  // text() gives null for numbers in the range that are no text group, so those are skipped like
  // absent texts.
  for (int group = kFirstText; group <= kLastText; ++group)
    if (const char* t = text(group); t && !append(kvutBuildList(group, t, 0))) return nullptr;
  if (m_created && !append(kvutBuildList(kCreated, *m_created, 0))) return nullptr;
  if (m_saved && !append(kvutBuildList(kSaved, *m_saved, 0))) return nullptr;
  for (const auto& [name, value] : m_custom)
    if (!append(kvutBuildList(kCustomName, name.c_str(), 0)) || !append(kvutBuildList(kCustomText, value.c_str(), 0)))
      return nullptr;
  return chain.release();
}

Kv::ErrorStatus kvdbGetSummaryInfo(KvDbDatabase* database, KvDbDatabaseSummaryInfo*& info) {
  info = nullptr;
  if (!database) return Kv::eNullObjectPointer;
  auto read = std::make_unique<KvDbDatabaseSummaryInfo>(database);
  const KvDbObjectId id = recordId(database);
  if (id.isNull()) {
    // Without a record the texts are empty rather than absent, so toChain writes them all.
    for (int group = KvDbDatabaseSummaryInfo::kFirstText; group <= KvDbDatabaseSummaryInfo::kLastText; ++group)
      if (KvDbDatabaseSummaryInfo::isTextGroup(group))
        read->m_texts[group - KvDbDatabaseSummaryInfo::kFirstText] = std::string();
    read->m_created = read->m_saved = KvDbDate::julianNow();
  } else {
    KvDbObjectPointer<KvDbXrecord> record(id, KvDb::kForRead);
    KvRbChain chain(record ? record->rbChain() : nullptr);
    // A record that does not open gives a null chain, which fromChain refuses, so it too is marked
    // foreign; the call still returns eOk.
    read->m_foreign = !read->fromChain(chain.get());
  }
  info = read.release();
  return Kv::eOk;
}

Kv::ErrorStatus kvdbPutSummaryInfo(const KvDbDatabaseSummaryInfo* info) {
  if (!info || !info->database()) return Kv::eNullObjectPointer;
  KvDbDatabase* db = info->database();
  // Built before anything is opened for write, so a failure here leaves the drawing untouched.
  KvRbChain chain(info->toChain());
  if (!chain) return Kv::eOutOfMemory;
  const KvDbObjectId id = recordId(db);
  if (!id.isNull()) {
    KvDbObjectPointer<KvDbXrecord> record(id, KvDb::kForRead);
    if (!record) return Kv::eWrongObjectType;
    KvRbChain stored(record->rbChain());
    // A record holding anything fromChain does not understand is left alone, not overwritten.
    if (!kvdbIsSummaryInfoChain(stored.get())) return Kv::eInvalidInput;
    // Equal content returns before upgradeOpen, so the record is not opened for write needlessly.
    if (sameChains(stored.get(), chain.get())) return Kv::eOk;
    if (Kv::ErrorStatus es = record->upgradeOpen(); es != Kv::eOk) return es;
    return record->setFromRbChain(chain.get());
  }
  auto record = std::make_unique<KvDbXrecord>();
  // Filled before it joins the dictionary; on failure the unique_ptr frees it and no entry is left
  // behind.
  if (Kv::ErrorStatus es = record->setFromRbChain(chain.get()); es != Kv::eOk) return es;
  KvDbObjectPointer<KvDbDictionary> named(db->namedObjectsDictionaryId(), KvDb::kForWrite);
  if (!named) return named.openStatus();
  KvDbObjectId added;
  if (Kv::ErrorStatus es = named->setAt(kRecordName, record.get(), added); es != Kv::eOk) return es;
  // Once setAt succeeds the database owns the record, so it is closed, not deleted.
  record.release()->close();
  return Kv::eOk;
}
