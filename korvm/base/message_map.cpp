/*
 * Keeps the module's message maps and looks up, formats and compares their texts. Construction
 * order does the wiring: a map makes itself the current one, and the entries constructed after it
 * attach to it, and also to its sorted table when it is the current control-id map. Looking up a
 * text asks the catalogue of the entry's owner, notes the status in a variable shared by all
 * entries and falls back to the entry's default. The keyword formatters build their lists from
 * these lookups. A second, separate list holds the dialog tab extensions, whose callbacks run when
 * a dialog of their name is set up.
 */
#include "korvm/base/message_map.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mavren/mvl_msg.h"

namespace {

// Module-wide state; plain pointers, so they are set before any static constructor runs.
MvMsgMap* g_head = nullptr;          // newest header = current map
// The control-id map constructed last. It can differ from the current map, since an ordinary map
// constructed later replaces only g_head.
MvMsgIdMap* g_currentIdMap = nullptr;
// Status of the latest lookup, whichever entry made it; the next lookup overwrites it.
int g_lastStatus = 0;
MvlExtTabEntry* g_extTabs = nullptr;

// className hands out the address of these pointers, not the text itself, so they need static
// storage.
const char* const kEntryName = "MvMsgMapEntry";
const char* const kIdEntryName = "MvMsgMapIdEntry";
const char* const kDefEntryName = "MvMsgMapDefEntry";
const char* const kKeyEntryName = "MvMsgMapKorvMKeyEntry";

}  // namespace

// The old head is saved in m_previous before the body replaces it; the other way round the map
// would link to itself. The strings are kept as pointers, so they must live as long as the map.
MvMsgMap::MvMsgMap(const char* sourceFile, const char* catalogue, const char* module)
    : m_previous(g_head), m_catalogue(catalogue), m_module(module), m_sourceFile(sourceFile) {
  g_head = this;
}

// A map that is the head is simply popped, and the one before it becomes current again. Another is
// cut out by its newer neighbour: with C, B, A in the list, destroying B links C to A. The entries
// keep their owner pointer, so their texts must not be asked for afterwards.
MvMsgMap::~MvMsgMap() {
  if (g_head == this) {
    g_head = m_previous;
    return;
  }
  for (MvMsgMap* m = g_head; m; m = m->m_previous)
    if (m->m_previous == this) {
      m->m_previous = m_previous;
      break;
    }
}

MvMsgMap* MvMsgMap::head() { return g_head; }

// The address stays the same while the head changes, so whoever holds it sees maps that are added
// later.
MvMsgMap** MvMsgMap::listHead() { return &g_head; }

// The entry is put in front, so the owner's list runs against the order of declaration: entries 1,
// 2, 3 are walked as 3, 2, 1. Without a current map the entry stays unowned and can answer only
// with its default.
MvMsgMapEntry::MvMsgMapEntry(int32_t number) : m_number(number) {
  m_owner = g_head;
  if (m_owner) {
    m_next = m_owner->m_firstEntry;
    m_owner->m_firstEntry = this;
  }
}

// The owner's list is left as it is. Static entries are destroyed before the map declared ahead of
// them, and the map's destructor does not walk its entries.
MvMsgMapEntry::~MvMsgMapEntry() = default;

const char* const* MvMsgMapEntry::className() const { return &kEntryName; }

const char* MvMsgMapEntry::text() const {
  const char* text = nullptr;
  int status = 0;
  // The two lookups take the number in different widths: unsigned 16 bits with a module, signed 16
  // bits without. A number of 40000 arrives unchanged in the first and as -25536 in the second.
  if (m_owner && m_owner->module())
    status = mvl_msg_formod(m_owner->module(), m_owner->catalogue(), static_cast<uint16_t>(m_number), &text);
  else if (m_owner)
    status = mvl_msg(m_owner->catalogue(), static_cast<int16_t>(m_number), &text);
  // Stored before the default is considered, so found() still tells that the catalogue had nothing
  // when the caller received the default text.
  g_lastStatus = status;
  // Any status but 1, including the 0 of an unowned entry, prefers the default. Without a default,
  // whatever text the lookup left is used, and "" stands in for null, so callers never get a null
  // pointer.
  if (status != 1 && defaultText()) return defaultText();
  return text ? text : "";
}

// Meaningful only straight after the lookup in question, because equals and the formatters make
// lookups too.
bool MvMsgMapEntry::found() { return g_lastStatus == 1; }

bool MvMsgMapEntry::equals(const char* text) const {
  // Fetched before text is tested, so a lookup takes place and changes the shared status even when
  // text is null and the answer is false.
  const char* mine = displayText();
  return text && mine && std::strcmp(mine, text) == 0;
}

// The base constructor has already attached the entry to the current map, and the control id is
// set before insert reads it for sorting. If an ordinary map was constructed after the control-id
// map, the two pointers differ and the entry is only in the ordinary map's list.
MvMsgMapIdEntry::MvMsgMapIdEntry(int32_t controlId, int32_t number) : MvMsgMapEntry(number), m_controlId(controlId) {
  if (g_currentIdMap && static_cast<MvMsgMap*>(g_currentIdMap) == g_head) g_currentIdMap->insert(this);
}

const char* const* MvMsgMapIdEntry::className() const { return &kIdEntryName; }

// The default text is kept as a pointer and handed out again by text(), so it must outlive the
// entry.
MvMsgMapDefEntry::MvMsgMapDefEntry(int32_t number, const char* defaultText)
    : MvMsgMapEntry(number), m_default(defaultText) {}

const char* const* MvMsgMapDefEntry::className() const { return &kDefEntryName; }
const char* const* MvMsgMapKorvMKeyEntry::className() const { return &kKeyEntryName; }

// Without an array the capacity becomes 0, which makes insert turn every entry away instead of
// writing through null. The base constructor has made the map the head by then, so head and
// current control-id map agree when the first entry follows.
MvMsgIdMap::MvMsgIdMap(const char* sourceFile, int32_t capacity, MvMsgMapIdEntry** entries, const char* catalogue,
                       const char* module)
    : MvMsgMap(sourceFile, catalogue, module), m_entries(entries), m_capacity(entries ? capacity : 0) {
  g_currentIdMap = this;
}

// Runs before the base destructor unlinks the map. The pointer is cleared, not set back to an
// earlier control-id map, so entries constructed next go into no sorted table until another such
// map is made.
MvMsgIdMap::~MvMsgIdMap() {
  if (g_currentIdMap == this) g_currentIdMap = nullptr;
}

// Both ends are tested first, then the gap between them is halved. A miss is always negative,
// because the complement of an index from 0 up is at most -1; so a result of 0 or more means
// found.
int32_t MvMsgIdMap::find(int32_t id) const {
  // -1 is the complement of 0: the first entry goes to the front. The same value serves below for
  // an id smaller than the first.
  if (m_count == 0) return -1;
  int32_t firstId = m_entries[0]->controlId();
  if (id < firstId) return -1;
  if (id == firstId) return 0;
  int32_t lastId = m_entries[m_count - 1]->controlId();
  if (id > lastId) return ~m_count;
  if (id == lastId) return m_count - 1;
  // From here on the id lies strictly between those at low and high, and each step keeps it so.
  // With ids 10, 20, 30, 40 and 25 sought, mid 1 raises low to 1, mid 2 lowers high to 2, and the
  // loop ends.
  int32_t low = 0, high = m_count - 1;
  while (low + 1 < high) {
    int32_t mid = (low + high) / 2;
    int32_t midId = m_entries[mid]->controlId();
    if (midId == id) return mid;
    if (id < midId)
      high = mid;
    else
      low = mid;
  }
  // low and high are neighbours now, so the new entry belongs at high, which is low + 1. In the
  // example that is index 2, answered as -3.
  return ~(low + 1);
}

// Entries may arrive in any order, as each is placed by its id. Null and anything beyond the
// capacity are dropped without a sign to the caller.
void MvMsgIdMap::insert(MvMsgMapIdEntry* entry) {
  if (!entry || m_count >= m_capacity) return;
  int32_t at = find(entry->controlId());
  // For a repeated id the first entry stays; the later one remains reachable only through the list
  // of its map.
  if (at >= 0) return;
  at = ~at;
  // Shifting starts at the end so that no pointer is overwritten before it has moved. Putting 20
  // between 10 and 30 moves 30 from index 1 to 2 and then fills index 1.
  for (int32_t i = m_count; i > at; --i) m_entries[i] = m_entries[i - 1];
  m_entries[at] = entry;
  ++m_count;
}

// An id that is not mapped makes no lookup, so found() afterwards still speaks of an earlier text.
const char* MvMsgIdMap::text(int32_t controlId) const {
  int32_t at = find(controlId);
  return at >= 0 ? m_entries[at]->text() : "";
}

// With two entries whose texts are "Ja" and "Nein" and whose defaults are "Yes" and "No", display
// gives "Ja/Nein" and the other form "Ja Nein _Yes No". A null entry contributes an empty text but
// keeps its separator, so the places of the others in both halves still correspond.
int mvl_msgkey_formatn(char* buffer, int display, int count, const MvMsgMapEntry* const* entries) {
  if (!buffer) return 0;
  if (!entries || count <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  std::string out;
  auto textOf = [](const MvMsgMapEntry* e) -> std::string { return e ? e->text() : ""; };
  if (display) {
    // A single text is enclosed in slashes, as in "/Ja/"; the loop below skips this case through
    // its test for count above 1.
    if (count == 1) {
      out = "/";
      out += entries[0] ? entries[0]->displayText() : "";
      out += "/";
    }
    for (int i = 0; count > 1 && i < count; ++i) {
      if (i) out += "/";
      out += entries[i] ? entries[i]->displayText() : "";
    }
  } else {
    for (int i = 0; i < count; ++i) {
      if (i) out += " ";
      out += textOf(entries[i]);
    }
    out += " _";
    for (int i = 0; i < count; ++i) {
      // An entry without a default gives an empty place here, not its looked-up text.
      const char* d = entries[i] ? entries[i]->defaultText() : nullptr;
      if (i) out += " ";
      out += d ? d : "";
    }
  }
  // snprintf answers the length the whole text would need, so 512 or more means that it was cut. A
  // text of 600 bytes leaves 511 bytes and the terminating zero in the buffer, and the answer is
  // 511.
  return std::snprintf(buffer, kMvlMsgKeyBufferSize, "%s", out.c_str()) >= kMvlMsgKeyBufferSize
             ? kMvlMsgKeyBufferSize - 1
             : static_cast<int>(out.size());
}

extern "C" {
// Functions with C linkage cannot be overloaded, so each number of entries has a name of its own.
// This one and those up to 19 only gather their arguments into an array; the count passed on must
// equal the number in the name, or entries are lost or read past the end.
int mvl_msgkey_format1(char* buffer, int display, const MvMsgMapEntry* e1) {
  const MvMsgMapEntry* e[] = {e1};
  return mvl_msgkey_formatn(buffer, display, 1, e);
}
int mvl_msgkey_format2(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2) {
  const MvMsgMapEntry* e[] = {e1, e2};
  return mvl_msgkey_formatn(buffer, display, 2, e);
}
int mvl_msgkey_format3(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3) {
  const MvMsgMapEntry* e[] = {e1, e2, e3};
  return mvl_msgkey_formatn(buffer, display, 3, e);
}
int mvl_msgkey_format4(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4};
  return mvl_msgkey_formatn(buffer, display, 4, e);
}
int mvl_msgkey_format5(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5};
  return mvl_msgkey_formatn(buffer, display, 5, e);
}
int mvl_msgkey_format6(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6};
  return mvl_msgkey_formatn(buffer, display, 6, e);
}
int mvl_msgkey_format7(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6, e7};
  return mvl_msgkey_formatn(buffer, display, 7, e);
}
int mvl_msgkey_format8(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6, e7, e8};
  return mvl_msgkey_formatn(buffer, display, 8, e);
}
int mvl_msgkey_format9(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6, e7, e8, e9};
  return mvl_msgkey_formatn(buffer, display, 9, e);
}
int mvl_msgkey_format10(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6, e7, e8, e9, e10};
  return mvl_msgkey_formatn(buffer, display, 10, e);
}
int mvl_msgkey_format11(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11};
  return mvl_msgkey_formatn(buffer, display, 11, e);
}
int mvl_msgkey_format12(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12};
  return mvl_msgkey_formatn(buffer, display, 12, e);
}
int mvl_msgkey_format13(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13};
  return mvl_msgkey_formatn(buffer, display, 13, e);
}
int mvl_msgkey_format14(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13, const MvMsgMapEntry* e14) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14};
  return mvl_msgkey_formatn(buffer, display, 14, e);
}
int mvl_msgkey_format15(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13, const MvMsgMapEntry* e14, const MvMsgMapEntry* e15) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15};
  return mvl_msgkey_formatn(buffer, display, 15, e);
}
int mvl_msgkey_format16(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13, const MvMsgMapEntry* e14, const MvMsgMapEntry* e15, const MvMsgMapEntry* e16) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16};
  return mvl_msgkey_formatn(buffer, display, 16, e);
}
int mvl_msgkey_format17(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13, const MvMsgMapEntry* e14, const MvMsgMapEntry* e15, const MvMsgMapEntry* e16, const MvMsgMapEntry* e17) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17};
  return mvl_msgkey_formatn(buffer, display, 17, e);
}
int mvl_msgkey_format18(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13, const MvMsgMapEntry* e14, const MvMsgMapEntry* e15, const MvMsgMapEntry* e16, const MvMsgMapEntry* e17, const MvMsgMapEntry* e18) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18};
  return mvl_msgkey_formatn(buffer, display, 18, e);
}
int mvl_msgkey_format19(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13, const MvMsgMapEntry* e14, const MvMsgMapEntry* e15, const MvMsgMapEntry* e16, const MvMsgMapEntry* e17, const MvMsgMapEntry* e18, const MvMsgMapEntry* e19) {
  const MvMsgMapEntry* e[] = {e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19};
  return mvl_msgkey_formatn(buffer, display, 19, e);
}
}

// The node goes to the front, so later ones are visited first. The dialog name is kept as a
// pointer and must outlive the node.
MvlExtTabEntry::MvlExtTabEntry(MvlExtTabCallback callback, const char* dialogName)
    : m_next(g_extTabs), m_callback(callback), m_dialogName(dialogName) {
  g_extTabs = this;
}

// p points at the link that leads to a node, not at the node, so removing the head needs no case
// of its own.
MvlExtTabEntry::~MvlExtTabEntry() {
  for (MvlExtTabEntry** p = &g_extTabs; *p; p = &(*p)->m_next)
    if (*p == this) {
      *p = m_next;
      break;
    }
}

MvlExtTabEntry* MvlExtTabEntry::head() { return g_extTabs; }

extern "C" int mvl_exttab_register_all(void) { return 1; }

extern "C" int mvl_exttab_init_dialog(void* tabbedDialog, const char* dialogName) {
  if (!dialogName) return 1;
  // Every matching node is called, not just the first; one without a name or callback is passed
  // over. The next node is read after the callback returns, so a callback must not destroy its own
  // node.
  for (MvlExtTabEntry* e = g_extTabs; e; e = e->next())
    if (e->dialogName() && strcasecmp(e->dialogName(), dialogName) == 0 && e->callback()) e->callback()(tabbedDialog);
  return 1;
}
