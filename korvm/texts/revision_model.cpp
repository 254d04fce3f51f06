// Revision lists in memory (see revision_model.h).
#include "korvm/texts/revision_model.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/string_utils.h"
#include "korvm/texts/translation_records.h"
#include "mavren/mvl_heap.h"

namespace {

// Holds the rows of a revision list in memory, together with the conversions their data goes
// through. A row keeps its attributes in hash buckets, where a tag's hash picks the bucket and a
// compare without case picks the entry; storing, reading and removing all take that path. Values
// and prompts pass through the translation before they are stored. The free functions keep handle
// arrays sorted, split and match block names, turn text groups into result buffer chains and back,
// and format calendar dates.
constexpr size_t kPartMax = 255;
constexpr size_t kInitialBuckets = 128;
// Highest share of attributes per bucket. With 128 buckets the limit is 89.6, so storing the 90th
// attribute doubles them to 256.
constexpr double kGrowthRatio = 0.7;

// The fixed tags and their hash values.
constexpr const char* kFixedTags[] = {KVNV_REV_CDAT, KVNV_REV_NR,   KVNV_REV_DAT,  KVNV_REV_TEXT1,
                                      KVNV_REV_TEXT2, KVNV_REV_NAME, KVNV_REV_BLK, KVNV_REV_BLKPATH};

MvString part(const char* text, size_t n) { return MvString(text, std::min(n, kPartMax)); }

// The text translated as one element of an attribute text list: its display text and language.
bool translated(const char* text, MvString& display, MvString& language) {
  // The element only borrows the caller's text as its input.
  mvl_tra_attl element{};
  element.input = text ? text : "";  // an ordinary text, not a dictionary reference
  const bool ok = mvl_tra_attl_apply(&element, 0) == 1;
  if (ok) {
    // Without a display text the input itself stands. Both results are taken over here because the
    // remove and free below end the element's hold on them.
    display = element.display ? element.display : element.input;
    language = element.language ? element.language : "";
  }
  mvl_tra_attl_remove(&element, 0);
  mvl_free(element.display);
  return ok;
}

}  // namespace

// An attribute starts with empty texts, editable and not read-only.
struct KvNvRevAttrib::Record {
  MvString tag, value, prompt, format, plainText, language, width;
  bool editable = true;
  bool readOnly = false;
};

KvNvRevAttrib::KvNvRevAttrib() : m_record(std::make_unique<Record>()) {}
KvNvRevAttrib::KvNvRevAttrib(const KvNvRevAttrib& other) : m_record(std::make_unique<Record>(*other.m_record)) {}
// The declared copy operations leave the class without moves, so even a growing bucket copies
// whole records and m_record is never null.
KvNvRevAttrib& KvNvRevAttrib::operator=(const KvNvRevAttrib& other) {
  if (this != &other) *m_record = *other.m_record;
  return *this;
}
KvNvRevAttrib::~KvNvRevAttrib() = default;

MvString KvNvRevAttrib::getTag() const { return m_record->tag; }
MvString KvNvRevAttrib::getValue() const { return m_record->value; }
MvString KvNvRevAttrib::getPrompt() const { return m_record->prompt; }
MvString KvNvRevAttrib::getWidth() const { return m_record->width; }
MvString KvNvRevAttrib::getFormat() const { return m_record->format; }
MvString KvNvRevAttrib::getLanguage() const { return m_record->language; }
MvString KvNvRevAttrib::getPlainText() const { return m_record->plainText; }
bool KvNvRevAttrib::isEditable() const { return m_record->editable; }
bool KvNvRevAttrib::isReadOnly() const { return m_record->readOnly; }

// "MVL-REV-NR{5}" gives the tag "MVL-REV-NR" and the width "5", and so does the text without its
// "}". "{}" empties the width, while a null spec empties the tag and keeps the width.
int KvNvRevAttrib::setSpec(const char* spec) {
  const char* text = spec ? spec : "";
  const char* brace = std::strchr(text, '{');
  if (!brace) {
    m_record->tag = part(text, std::strlen(text));
    return 1;
  }
  m_record->tag = part(text, static_cast<size_t>(brace - text));
  const char* close = std::strchr(brace + 1, '}');
  m_record->width = part(brace + 1, close ? static_cast<size_t>(close - brace - 1) : std::strlen(brace + 1));
  return 1;
}

// Translates into locals first, so that a failure leaves the old value and language together.
int KvNvRevAttrib::setValue(const char* text) {
  MvString display, language;
  if (!translated(text, display, language)) return 0;
  m_record->value = display;
  m_record->language = language;
  return 1;
}

// The language found is dropped, since the record's language describes the value, not the prompt.
int KvNvRevAttrib::setPrompt(const char* text) {
  MvString display, language;
  if (!translated(text, display, language)) return 0;
  m_record->prompt = display;
  return 1;
}

int KvNvRevAttrib::setWidth(const char* text) {
  m_record->width = text;
  return 1;
}
int KvNvRevAttrib::setFormat(const char* text) {
  m_record->format = text;
  return 1;
}
int KvNvRevAttrib::setLanguage(const char* text) {
  m_record->language = text;
  return 1;
}
int KvNvRevAttrib::setPlainText(const char* text) {
  m_record->plainText = text;
  return 1;
}
// Goes through the translation like setValue, so it replaces the language too.
int KvNvRevAttrib::setValueText(const char* text) { return setValue(text); }
int KvNvRevAttrib::setEditable(bool editable) {
  m_record->editable = editable;
  return 1;
}
int KvNvRevAttrib::setReadOnly(bool readOnly) {
  m_record->readOnly = readOnly;
  return 1;
}

// A fixed tag's index is below the smallest bucket count of 128, so the modulo leaves it unchanged
// and attributes() meets these tags in kFixedTags order, also after growing. KVNV_REV_DWG is not
// among them and takes the string hash.
uint32_t KvNvRevHashValue::hash(const char* tag) {
  const char* text = tag ? tag : "";
  for (uint32_t i = 0; i < std::size(kFixedTags); ++i)
    if (std::strcmp(text, kFixedTags[i]) == 0) return i;
  // FNV-1a over the lower-cased bytes.
  uint32_t h = 2166136261u;
  for (const char* c = text; *c; ++c) {
    const unsigned char b = static_cast<unsigned char>(*c);
    // Only A to Z are folded, and the product wraps at 32 bits as the hash requires.
    h = (h ^ static_cast<uint32_t>(b >= 'A' && b <= 'Z' ? b + 32 : b)) * 16777619u;
  }
  return h;
}

int KvNvRevHashValue::compare(const char* a, const char* b) {
  const int c = strcasecmp(a ? a : "", b ? b : "");
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

KvNvRevItemImp::KvNvRevItemImp() : m_buckets(kInitialBuckets) {}
// The block reference stays null and the point at the origin. A row stored through addRow
// therefore has no block reference, whatever its source had.
KvNvRevItemImp::KvNvRevItemImp(const KvNvRevItemImp& other) : m_buckets(other.m_buckets), m_count(other.m_count) {}
// The target keeps its own block reference and position; only the attributes are replaced.
KvNvRevItemImp& KvNvRevItemImp::operator=(const KvNvRevItemImp& other) {
  if (this == &other) return *this;
  removeAll();
  m_buckets = other.m_buckets;
  m_count = other.m_count;
  return *this;
}
KvNvRevItemImp::~KvNvRevItemImp() = default;

// The pointer leads into a bucket's vector, so storing, removing or growing can invalidate it. A
// null tag is looked up as the empty text.
KvNvRevAttrib* KvNvRevItemImp::find(const char* tag) {
  auto& bucket = m_buckets[KvNvRevHashValue::hash(tag) % m_buckets.size()];
  for (KvNvRevAttrib& a : bucket)
    if (KvNvRevHashValue::compare(a.getTag(), tag) == 0) return &a;
  return nullptr;
}

const KvNvRevAttrib* KvNvRevItemImp::find(const char* tag) const {
  return const_cast<KvNvRevItemImp*>(this)->find(tag);
}

// Every attribute is placed anew because its bucket depends on the bucket count: hash 200 lies in
// bucket 72 of 128 but in bucket 200 of 256.
void KvNvRevItemImp::grow() {
  std::vector<std::vector<KvNvRevAttrib>> buckets(m_buckets.size() * 2);
  for (auto& bucket : m_buckets)
    for (KvNvRevAttrib& a : bucket) buckets[KvNvRevHashValue::hash(a.getTag()) % buckets.size()].push_back(a);
  m_buckets.swap(buckets);
}

int KvNvRevItemImp::putAttrib(const KvNvRevAttrib& attrib) {
  const MvString tag = attrib.getTag();
  // Replacing happens in place, so the count and the attribute's place in the order stay.
  if (KvNvRevAttrib* existing = find(tag)) {
    *existing = attrib;
    return 1;
  }
  // Growing has to come before the bucket is chosen below, as it changes the index.
  if (static_cast<double>(m_count + 1) > kGrowthRatio * static_cast<double>(m_buckets.size())) grow();
  m_buckets[KvNvRevHashValue::hash(tag) % m_buckets.size()].push_back(attrib);
  ++m_count;
  return 1;
}

int KvNvRevItemImp::removeAttrib(const char* tag) {
  auto& bucket = m_buckets[KvNvRevHashValue::hash(tag) % m_buckets.size()];
  for (auto it = bucket.begin(); it != bucket.end(); ++it)
    if (KvNvRevHashValue::compare(it->getTag(), tag) == 0) {
      bucket.erase(it);
      --m_count;
      return 1;
    }
  return 0;
}

// Success is 0 here, unlike in removeAttrib, where 1 means found. On a miss out is left untouched.
int KvNvRevItemImp::getAttrib(const char* tag, KvNvRevAttrib& out) const {
  const KvNvRevAttrib* a = find(tag);
  if (!a) return 1;
  out = *a;
  return 0;
}

// The pointers refer to the row's own attributes and hold only until its dictionary changes.
std::vector<const KvNvRevAttrib*> KvNvRevItemImp::attributes() const {
  std::vector<const KvNvRevAttrib*> out;
  out.reserve(m_count);
  for (const auto& bucket : m_buckets)
    for (const KvNvRevAttrib& a : bucket) out.push_back(&a);
  return out;
}

// The buckets stay allocated at their grown number, and the block reference and position are kept.
void KvNvRevItemImp::removeAll() {
  for (auto& bucket : m_buckets) bucket.clear();
  m_count = 0;
}

// setBlockRefId has to come first, or the point is refused.
int KvNvRevItemImp::setPosition(const double point[3]) {
  if (!hasBlockRef() || !point) return 0;
  std::copy(point, point + 3, m_point);
  return 1;
}

bool kvnv_handle_pairs_insert(std::vector<KvNvHandleObjectId>& pairs, const KvNvHandleObjectId& pair) {
  // Finds the first handle not below the new one. With 10 and 30 stored, 20 goes in before 30,
  // while a second 30 is refused and the stored id stays.
  auto at = std::lower_bound(pairs.begin(), pairs.end(), pair.handle,
                             [](const KvNvHandleObjectId& p, uint64_t h) { return p.handle < h; });
  if (at != pairs.end() && at->handle == pair.handle) return false;
  pairs.insert(at, pair);
  return true;
}

// The binary search relies on the ascending order that kvnv_handle_pairs_insert keeps.
long kvnv_handle_pairs_find(const std::vector<KvNvHandleObjectId>& pairs, uint64_t handle) {
  auto at = std::lower_bound(pairs.begin(), pairs.end(), handle,
                             [](const KvNvHandleObjectId& p, uint64_t h) { return p.handle < h; });
  return at != pairs.end() && at->handle == handle ? static_cast<long>(at - pairs.begin()) : -1;
}

KvNvRevListImp::KvNvRevListImp() { useDefaultRowBlock(); }
KvNvRevListImp::~KvNvRevListImp() = default;

void KvNvRevListImp::setPositionPoint(const double point[3]) {
  if (point) std::copy(point, point + 3, m_position);
}

void KvNvRevListImp::setRowBlock(const char* name, const char* folder) {
  m_rowBlockName = name;
  m_rowBlockFolder = folder;
}

// The path is released here once it has been split; a null path leaves name and folder empty.
void KvNvRevListImp::useDefaultRowBlock() {
  char* path = mvl_getdefrevlist();
  kvnv_rev_split_row_block(path, m_rowBlockName, m_rowBlockFolder);
  mvl_free(path);
}

void kvnv_rev_split_row_block(const char* path, MvString& name, MvString& folder) {
  // Only the block name is lower-cased: the folder keeps its case, since file names are
  // case-sensitive here and a folder with capitals would never be found again.
  const std::string s(path ? path : "");
  // Either separator counts, and the last one stays with the folder. "/a.b/List.v2.dwg" gives the
  // folder "/a.b/" and the name "list.v2": the dot is sought in the file part alone, and only the
  // last extension goes.
  const size_t slash = s.find_last_of("/\\");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  folder = MvString(s.substr(0, start));
  const std::string file = s.substr(start);
  const size_t dot = file.rfind('.');
  name = MvString(dot == std::string::npos ? file : file.substr(0, dot));
  name.makeLower();
}

int kvnv_rev_block_role(const char* blockName, const char* rowBlockName) {
  if (!blockName || !rowBlockName) return 0;
  const size_t n = std::strlen(rowBlockName);
  // Exactly one character may follow the name. For "mvlrev", "MVLREV0" is the header and "mvlrev1"
  // a row block, while "mvlrev" and "mvlrev10" are neither. An empty row block name matches
  // nothing.
  if (!n || std::strlen(blockName) != n + 1 || strncasecmp(blockName, rowBlockName, n) != 0) return 0;
  return blockName[n] == '0' ? 1 : 2;
}

KvNvRevGroups kvnv_rev_read_groups(const resbuf* data) {
  KvNvRevGroups groups;
  const resbuf* rb = data;
  if (rb && rb->restype == 1001) rb = rb->next;
  // Accepts a null node, so a chain ending inside a group needs no checks of its own below.
  const auto isText = [](const resbuf* r, int code) { return r && r->restype == code && r->resval.str; };
  for (;;) {
    while (rb && !(isText(rb, 1002) && std::strcmp(rb->resval.str, "{") == 0)) rb = rb->next;
    if (!rb) break;
    const resbuf* first = rb->next;
    // A wrong or absent node makes the following ones null, so the one test of close covers the
    // whole group.
    const resbuf* second = isText(first, 1000) ? first->next : nullptr;
    const resbuf* close = isText(second, 1000) ? second->next : nullptr;
    if (!isText(close, 1002) || std::strcmp(close->resval.str, "}") != 0) break;
    groups.emplace_back(first->resval.str, second->resval.str);
    // Continues behind the closing brace; whatever stands before the next "{" is passed over.
    rb = close->next;
  }
  return groups;
}

// The chain owns the nodes until release hands them to the caller, so a failed group returns null
// instead of a partial list.
resbuf* kvnv_rev_build_groups(const KvNvRevGroups& groups) {
  KvRbChain chain;
  KvRbAppender out(chain);
  for (const auto& g : groups)
    if (!out.append(kvutBuildList(1002, "{", 1000, g.first.c_str(), 1000, g.second.c_str(), 1002, "}", 0))) return nullptr;
  return chain.release();
}

bool kvnv_rev_format_date(const char* calendarDate, MvString& out) {
  // YYYYMMDD, optionally followed by "." and the time's digits.
  if (!calendarDate || std::strlen(calendarDate) < 8) return false;
  for (const char* c = calendarDate; *c; ++c)
    if (!(std::isdigit(static_cast<unsigned char>(*c)) || (c - calendarDate == 8 && *c == '.'))) return false;
  char* format = mvl_dateformat();
  char* text = nullptr;
  const short ok = mvl_datex(format && *format ? format : nullptr, "DD.MM.YYYY", calendarDate, &text);
  mvl_free(format);
  // A result without text also counts as a failure, and out is assigned only after this test.
  if (ok != 1 || !text) {
    mvl_free(text);
    return false;
  }
  out = text;
  mvl_free(text);
  return true;
}

bool kvnv_rev_cdate_text(MvString& out) {
  resbuf rb{};
  // The type is checked before the real member of the union is read.
  if (kvedGetVar("CDATE", &rb) != RTNORM || rb.restype != RTREAL) return false;
  char text[64];
  // Four decimals keep hours and minutes and leave out the seconds, giving the YYYYMMDD.HHMM form
  // that kvnv_rev_format_date accepts.
  if (kvdbRToS(rb.resval.real, 2, 4, text) != RTNORM) return false;
  out = text;
  return true;
}
