// The attribute dialog "mvl_ddatte" of "mvlatte.dcl": pages of ten fields over the values.
#include "korvm/blocks/attribute_edit.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvm/base/getargs.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/attr_list.h"
#include "korvm/input/input_services.h"
#include "mavren/mvl_heap.h"

namespace {

constexpr int kRows = 10;
constexpr size_t kMaxValue = 255;  // characters a field holds

struct Entry {
  std::string tag, text;  // tag and value (or prompt)
};

// The state shared by the callbacks, living on the stack of attedit and reached through the
// dialog's data pointer. The values, what was shown of them and attedit's copy of the starting
// values run in parallel by index, so no value may be added or removed while the dialog runs.
struct Pages {
  std::vector<Entry> values, definitions;
  // What the field of each value showed: the value, cut when it is longer than a field holds.
  // A field read back as it was shown leaves its value whole.
  std::vector<std::string> shown;
  std::vector<std::string> locked;
  // store and onField take the page start as this minus ten, so fill must have run once before
  // either of them.
  size_t index = 0;  // the first entry after the current page: its start plus ten
  kds_hdlg dialog = nullptr;
};

// A tag up to its "{", for comparing TAG{3} with TAG.
std::string stem(const std::string& tag) { return tag.substr(0, tag.find('{')); }

bool isLocked(const Pages& p, const std::string& tag) {
  for (const std::string& l : p.locked)
    if (strcasecmp(stem(l).c_str(), stem(tag).c_str()) == 0) return true;
  return false;
}

// The definition at the same position is tried first, so that repeated tags can each have their
// own prompt; then the first definition of the tag that has a text, case ignored; at last the tag
// itself.
std::string promptOf(const Pages& p, size_t i) {
  const std::string& tag = p.values[i].tag;
  if (i < p.definitions.size() && p.definitions[i].tag == tag && !p.definitions[i].text.empty()) return p.definitions[i].text;
  for (const Entry& d : p.definitions)
    if (strcasecmp(d.tag.c_str(), tag.c_str()) == 0 && !d.text.empty()) return d.text;
  return tag;
}

std::string key(const char* name, int n) { return name + std::to_string(n); }

// The first max characters of a UTF-8 text: never half a character.
std::string firstChars(const std::string& text, size_t max) {
  size_t chars = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted. With max 2 and a text of
  // "a", a two-byte letter and "b", the count is 2 when "b" at byte 3 is reached, so the first
  // three bytes are returned.
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == max) return text.substr(0, i);
  return text;
}

void fill(Pages& p, size_t start) {
  bool anyEditable = false;
  for (int n = 1; n <= kRows; ++n) {
    size_t i = start + static_cast<size_t>(n) - 1;
    std::string edit = key("edit_", n), prompt = key("prompt_", n);
    if (i < p.values.size()) {
      kds_set_tile(p.dialog, prompt.c_str(), promptOf(p, i).c_str());
      p.shown[i] = firstChars(p.values[i].text, kMaxValue);
      kds_set_tile(p.dialog, edit.c_str(), p.shown[i].c_str());
      bool locked = isLocked(p, p.values[i].tag);
      kds_mode_tile(p.dialog, edit.c_str(), locked ? KDS_MODE_DISABLE : KDS_MODE_ENABLE);
      if (!locked && !anyEditable) {
        anyEditable = true;
        kds_mode_tile(p.dialog, edit.c_str(), KDS_MODE_SETFOCUS);
      }
    } else {
      kds_set_tile(p.dialog, prompt.c_str(), "");
      kds_set_tile(p.dialog, edit.c_str(), "");
      kds_mode_tile(p.dialog, edit.c_str(), KDS_MODE_DISABLE);
    }
  }
  // Also on a short last page the index moves on by a whole page, so that going back from it
  // shows the page before.
  p.index = start + kRows;
  kds_mode_tile(p.dialog, "next", p.index < p.values.size() ? KDS_MODE_ENABLE : KDS_MODE_DISABLE);
  // On the first page the index is 10, on the second 20, so 11 is enough to tell them apart.
  kds_mode_tile(p.dialog, "voriger", p.index >= 11 ? KDS_MODE_ENABLE : KDS_MODE_DISABLE);
  if (!anyEditable) kds_mode_tile(p.dialog, "accept", KDS_MODE_SETFOCUS);
}

// Must run before fill, which overwrites the fields and moves the index: afterwards the edits of
// the page being left could no longer be read.
void store(Pages& p) {
  size_t start = p.index - kRows;
  for (int n = 1; n <= kRows; ++n) {
    size_t i = start + static_cast<size_t>(n) - 1;
    if (i >= p.values.size()) break;
    // Room for the characters of a full field, each of up to four bytes.
    char value[kMaxValue * 4 + 1] = "";
    // A value of 300 characters is shown as its first 255; read back unchanged it equals what was
    // shown and keeps all 300, while an edit replaces the whole value by the field's text.
    if (kds_get_tile(p.dialog, key("edit_", n).c_str(), value, sizeof value) != RTNORM || p.shown[i] == value) continue;
    p.values[i].text = firstChars(value, kMaxValue);
  }
}

Pages* pagesOf(kds_callback_packet* packet) { return static_cast<Pages*>(mvl_dclgetdata(packet->dialog)); }

void onAccept(kds_callback_packet* packet) {
  if (Pages* p = pagesOf(packet)) store(*p);
  mvl_dcldone(packet->dialog, 1);
}

void onCancel(kds_callback_packet* packet) { mvldial_cancel(packet); }

void onNext(kds_callback_packet* packet) {
  Pages* p = pagesOf(packet);
  if (!p) return;
  store(*p);
  fill(*p, p->index);
}

void onPrevious(kds_callback_packet* packet) {
  Pages* p = pagesOf(packet);
  if (!p) return;
  store(*p);
  // The index is the end of the current page, so the page before starts 20 lower: index 30 gives
  // start 10. The test keeps the unsigned subtraction from wrapping on the first page.
  fill(*p, p->index >= 2 * kRows ? p->index - 2 * kRows : 0);
}

// Enter in a field: the focus goes to the next editable field, on the next page after the tenth
// row, or to "accept" when none follows.
void onField(kds_callback_packet* packet) {
  Pages* p = pagesOf(packet);
  if (!p || packet->reason != KDS_CBR_SELECT || !packet->tile) return;
  int row = std::atoi(packet->tile + 5);
  size_t start = p->index - kRows;
  // Rows count from 1 and entries from 0, so start plus row is already the entry after this one:
  // row 7 of the page starting at 10 is entry 16, and the search begins at 17.
  for (size_t i = start + static_cast<size_t>(row); i < p->values.size(); ++i) {
    if (isLocked(*p, p->values[i].tag)) continue;
    if (i >= p->index) {
      // Edits are stored once, before the first fill; pages stepped over after it hold only locked
      // entries. With index 10 and the next editable entry 34, the fills move the index to 20, 30
      // and 40.
      store(*p);
      fill(*p, p->index);
      while (i >= p->index) fill(*p, p->index);
    }
    // The index may have moved, so the row is worked out from the current page: entry 34 with
    // index 40 is edit_5.
    kds_mode_tile(p->dialog, key("edit_", static_cast<int>(i - (p->index - kRows)) + 1).c_str(), KDS_MODE_SETFOCUS);
    return;
  }
  kds_mode_tile(p->dialog, "accept", KDS_MODE_SETFOCUS);
}

std::string groupText(const resbuf* list, int code) {
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == code && rb->resval.str) return rb->resval.str;
  return "";
}

// Entries of an attribute list as (tag, text) pairs; the list is released.
void takeEntries(mvl_al_att*& list, std::vector<Entry>& into) {
  for (const mvl_al_att* a = list; a; a = a->next) into.push_back({a->tag ? a->tag : "", a->value ? a->value : ""});
  mvl_al_att_free(&list);
}

// The attribute values of a block reference and the prompts of its block's definitions.
bool readReference(const kds_name entity, Pages& p, std::string& blockName) {
  KvRbChain insert(kvdbEntGet(entity));
  if (!insert || groupText(insert.get(), 0) != "INSERT") return false;
  blockName = groupText(insert.get(), 2);
  KvRbChain block(kvdbTblSearch("BLOCK", blockName.c_str(), 0));
  if (!block) return false;
  mvl_al_att* values = nullptr;
  mvl_al_att* definitions = nullptr;
  // Code 3 asks for the prompts. When reading the values fails, the definitions are not read and
  // stay null; both lists are still taken over below, which frees what a failed read left behind.
  bool ok = mvl_al_al(entity, &values, 2) == 1 && mvl_al_tal(blockName.c_str(), &definitions, 3, 2) == 1;
  takeEntries(values, p.values);
  takeEntries(definitions, p.definitions);
  return ok;
}

// (tag value [prompt]) lists.
bool readInput(const resbuf* list, Pages& p) {
  const resbuf* rb = list;
  if (!rb || rb->restype != RTLB) return false;
  for (rb = rb->next; rb && rb->restype != RTLE;) {
    if (rb->restype != RTLB) return false;
    std::vector<std::string> texts;
    for (rb = rb->next; rb && rb->restype == RTSTR; rb = rb->next) texts.push_back(rb->resval.str ? rb->resval.str : "");
    if (!rb || rb->restype != RTLE || texts.size() < 2 || texts.size() > 3) return false;
    rb = rb->next;
    p.values.push_back({texts[0], texts[1]});
    // Pushed even without a prompt, so that values and definitions keep the same positions for
    // promptOf.
    p.definitions.push_back({texts[0], texts.size() == 3 ? texts[2] : ""});
  }
  // Null means that the chain ended before the outer list was closed. An empty list is accepted
  // and gives a dialog without values.
  return rb != nullptr;
}

mvl_al_att* makeList(const std::vector<Entry>& entries) {
  mvl_al_att* head = nullptr;
  mvl_al_att* cursor = nullptr;
  for (const Entry& e : entries) {
    if (!mvl_al_att_build(&cursor, e.tag.c_str(), e.text.c_str(), static_cast<const char*>(nullptr),
                          static_cast<const char*>(nullptr))) {
      mvl_al_att_free(&head);
      return nullptr;
    }
    if (!head) head = cursor;
  }
  return head;
}

int attedit(MvlAttEditRequest* request) {
  Pages p;
  std::string blockName;
  bool withEntity = request->entity[0] != 0 || request->entity[1] != 0;
  if (withEntity ? !readReference(request->entity, p, blockName) : !readInput(request->inputList, p)) return 0;
  // These come after the definitions from the input list, so they serve only values whose own
  // prompt there is empty.
  if (!withEntity)
    for (const mvl_al_att* d = request->definitions; d; d = d->next)
      p.definitions.push_back({d->tag ? d->tag : "", d->value ? d->value : ""});
  for (const char* const* l = request->lockedTags; l && *l; ++l) p.locked.emplace_back(*l);
  const std::vector<Entry> before = p.values;
  // fill writes into this by index and does not grow it, so it needs its full size before the
  // first page is shown.
  p.shown.resize(p.values.size());
  int id = 0;
  if (mvl_dclload("mvl", "mvlatte", &id) != 1) return 0;
  if (mvl_dclnew("mvl_ddatte", id, nullptr, &p.dialog) != RTNORM) return 0;
  mvl_dclsetdata(p.dialog, &p);
  if (request->header && *request->header) kds_set_tile(p.dialog, "ddatte", request->header);
  if (withEntity) kds_set_tile(p.dialog, "block", blockName.c_str());
  else kds_set_tile(p.dialog, "blnam", " ");
  fill(p, 0);
  kds_mode_tile(p.dialog, "voriger", KDS_MODE_DISABLE);
  mvl_dclaction(p.dialog, "accept", onAccept);
  for (int n = 1; n <= kRows; ++n) mvl_dclaction(p.dialog, key("edit_", n).c_str(), onField);
  mvl_dclaction(p.dialog, "cancel", onCancel);
  mvl_dclaction(p.dialog, "voriger", onPrevious);
  mvl_dclaction(p.dialog, "next", onNext);
  int status = 0;
  if (mvl_dclstart(p.dialog, &status) != RTNORM) return 0;
  if (status != 1) return RTCAN;
  std::vector<Entry> result;
  for (size_t i = 0; i < p.values.size(); ++i)
    if (!request->changedOnly || p.values[i].text != before[i].text) result.push_back(p.values[i]);
  request->result = makeList(result);
  // A null result stands both for no entries and for memory running out; only the second is a
  // failure.
  return result.empty() || request->result ? 1 : 0;
}

}  // namespace

extern "C" int mvl_attlisp(const mvl_al_att* attributes, const char* const* excludedTags, resbuf** listOut) {
  if (!listOut) return 0;
  *listOut = nullptr;
  KvRbChain list;
  KvRbAppender tail(list);
  for (const mvl_al_att* a = attributes; a; a = a->next) {
    bool excluded = false;
    for (const char* const* t = excludedTags; t && *t && !excluded; ++t)
      excluded = strcasecmp(stem(*t).c_str(), stem(a->tag ? a->tag : "").c_str()) == 0;
    if (excluded) continue;
    // The outer list is opened only at the first entry kept, so when every entry is excluded the
    // chain stays empty and the caller gets null instead of an empty list.
    if (!list && !tail.append(kvutBuildList(RTLB, RTNONE))) return 0;
    if (!tail.append(kvutBuildList(RTLB, RTSTR, a->tag ? a->tag : "", RTSTR, a->value ? a->value : "", RTLE, RTNONE)))
      return 0;
  }
  if (list && !tail.append(kvutBuildList(RTLE, RTNONE))) return 0;
  *listOut = list.release();
  return 1;
}

extern "C" int mvl_attedit1(MvlAttEditRequest* request) {
  if (!request) return 0;
  request->result = nullptr;
  // The strings and vectors throw when memory runs out, and the callers of this C interface expect
  // a 0 instead of an exception.
  try {
    return attedit(request);
  } catch (...) {
    return 0;
  }
}
