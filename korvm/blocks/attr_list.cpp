// Attribute lists: building, looking up, copying, freeing, and reading them from the drawing.
#include "korvm/blocks/attributes.h"

#include <strings.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "korvm/blocks/translation_hooks.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"

namespace {

// The kinds of translation records: a text's, a prompt's.
constexpr int16_t MVL_AL_KIND_TEXT = 1;
constexpr int16_t MVL_AL_KIND_PROMPT = 3;

void freeEntry(mvl_al_att* entry) {
  mvl_free(entry->tag);
  mvl_free(entry->value);
  mvl_free(entry->format);
  std::free(entry);
}

// A new entry with copies of the texts (tag may be given with its length), or null when memory
// runs out.
mvl_al_att* newEntry(const char* tag, size_t tagLength, const char* value, const char* format) {
  auto* entry = static_cast<mvl_al_att*>(std::calloc(1, sizeof(mvl_al_att)));
  if (!entry) return nullptr;
  entry->tag = mvl_strndup(tag, tagLength);
  entry->value = value ? mvl_strdup(value) : nullptr;
  entry->format = format ? mvl_strdup(format) : nullptr;
  if (!entry->tag || (value && !entry->value) || (format && !entry->format)) {
    freeEntry(entry);
    return nullptr;
  }
  return entry;
}

// Links the entry behind the cursor's entry (or makes it the list when the cursor is null) and
// moves the cursor onto it.
void link(mvl_al_att*& cursor, mvl_al_att* entry) {
  if (cursor) {
    entry->next = cursor->next;
    cursor->next = entry;
  }
  cursor = entry;
}

mvl_al_att* append(mvl_al_att** cursor, const char* tag, const char* value, const char* format) {
  if (!cursor || !tag) return nullptr;
  mvl_al_att* entry = newEntry(tag, std::strlen(tag), value, format);
  if (entry) link(*cursor, entry);
  return entry;
}

const mvl_al_att* findTag(const mvl_al_att* list, const char* tag) {
  for (const mvl_al_att* a = list; a; a = a->next)
    if (a->tag && strcasecmp(a->tag, tag) == 0) return a;
  return nullptr;
}

const char* typeOf(const resbuf* list) {
  const resbuf* type = mvl_entassoc(0, const_cast<resbuf*>(list));
  return type ? type->resval.str : nullptr;
}

// The text of a group; null when the list has none or the code carries no text.
const char* textOf(const resbuf* list, int code) {
  if (kvutCodeKind(code) != KvRbKind::Text) return nullptr;
  const resbuf* rb = mvl_entassoc(code, const_cast<resbuf*>(list));
  return rb && rb->resval.str ? rb->resval.str : nullptr;
}

// The online-translation switch; false when it cannot be read.
bool readOnlineSwitch(bool& on) {
  MvlCfgObject* key = mvl_cfggetat(nullptr, "mvl@tools@trans@onlinetranslation");
  int32_t value = 0;
  if (!key || !key->getInt(&value)) return false;
  on = value != 0;
  return true;
}

// A list being read from the drawing: new entries go behind the last one of the caller's list.
struct Reader {
  Reader(mvl_al_att** head, int16_t mode) : head(head), mode(mode) {
    for (mvl_al_att* a = *head; a; a = a->next) tail = a;
  }
  // The setting is read once per list; a reader that cannot read it fails.
  bool start() { return readOnlineSwitch(online); }
  mvl_al_att** head;
  mvl_al_att* tail = nullptr;
  int16_t mode;
  bool online = false;
};

// Adds one text read from the drawing (mvl_al_add_text): the tag up to a "{" (the field width
// after it is no part of the name); the value, with its translation source as the format by the
// reader's mode (kind: 3 for a prompt's record, 1 for a text's). The first attribute of a tag
// wins, compared byte for byte. false when a record read in mode 2 cannot be read or memory
// runs out.
bool addText(Reader& reader, int16_t kind, const char* tagText, const char* valueText, const kds_name entity) {
  const char* brace = mvl_strchr(tagText, '{');
  const size_t length = brace ? static_cast<size_t>(brace - tagText) : std::strlen(tagText);
  for (const mvl_al_att* a = *reader.head; a; a = a->next)
    if (a->tag && std::strlen(a->tag) == length && std::memcmp(a->tag, tagText, length) == 0) return true;
  std::string format, value = valueText;
  bool hasFormat = false;
  if (reader.mode != 0 && reader.online) {
    const MvlBlocksTranslation& tra = mvl_blocks_translation();
    bool take = reader.mode == 1;
    if (reader.mode == 2) {
      const int compared = tra.compareText ? tra.compareText(entity, valueText, kind) : -1;
      if (compared < 0) return false;
      take = compared == 1;
    }
    std::string source, language;
    if (take && tra.sourceOf && tra.sourceOf(entity, kind, &source, &language) && !source.empty()) {
      hasFormat = true;
      format = source;
      if (reader.mode == 2 && !language.empty() && tra.currentLanguage &&
          strcasecmp(language.c_str(), tra.currentLanguage().c_str()) != 0) {
        std::string translated = source;
        if (tra.translate && tra.translate(source.c_str(), &translated) == 1) value = translated;
      }
    }
  }
  mvl_al_att* entry = newEntry(tagText, length, value.c_str(), hasFormat ? format.c_str() : nullptr);
  if (!entry) return false;
  if (!*reader.head) *reader.head = entry;
  link(reader.tail, entry);
  return true;
}

bool mvl_al_add_text(Reader& reader, int16_t kind, const char* tagText, const char* valueText,
                     const kds_name entity) {
  try {
    return addText(reader, kind, tagText, valueText, entity);
  } catch (...) {
    return false;
  }
}

// Appends one element made by make behind the cursor: the builders' common walk.
template <class Node, class Make>
Node* appendNode(Node** cursor, Make make) {
  Node* node = make();
  if (!node) return nullptr;
  if (*cursor) {
    node->next = (*cursor)->next;
    (*cursor)->next = node;
  }
  *cursor = node;
  return node;
}

// The builders' walk: step(node) makes the next element into node and answers true, or answers
// false at the end of its input. The first element made, or null when there was none or one
// could not be made (the elements made before stay in the list).
template <class Node, class Step>
Node* buildEach(Step step) {
  Node* first = nullptr;
  Node* node = nullptr;
  while (step(node)) {
    if (!node) return nullptr;
    if (!first) first = node;
  }
  return first;
}

// Frees a whole list, each element with freeOne, and empties the head; 1 (also for no head).
template <class Node, class FreeOne>
int freeList(Node** head, FreeOne freeOne) {
  if (!head) return 1;
  for (Node* n = *head; n;) {
    Node* next = n->next;
    freeOne(n);
    n = next;
  }
  *head = nullptr;
  return 1;
}

mvl_blis_eed* newRequest(const char* name, const char* suffix, resbuf* data) {
  auto* entry = static_cast<mvl_blis_eed*>(std::calloc(1, sizeof(mvl_blis_eed)));
  if (!entry) return nullptr;
  if (name) std::strncpy(entry->request.name, name, sizeof entry->request.name - 1);
  if (suffix) std::strncpy(entry->request.suffix, suffix, sizeof entry->request.suffix - 2);
  entry->request.values = data;
  entry->request.mode = 1;
  return entry;
}

}  // namespace

extern "C" {

mvl_al_att* mvl_al_att_build(mvl_al_att** cursor, ...) {
  if (!cursor) return nullptr;
  va_list args;
  va_start(args, cursor);
  mvl_al_att* first = buildEach<mvl_al_att>([&](mvl_al_att*& entry) {
    const char* tag = va_arg(args, const char*);
    if (!tag) return false;
    const char* value = va_arg(args, const char*);
    const char* format = va_arg(args, const char*);
    entry = append(cursor, tag, value, format);
    return true;
  });
  va_end(args);
  return first;
}

int mvl_al_att_free(mvl_al_att** head) { return freeList(head, freeEntry); }

int mvl_al_att_getval(const mvl_al_att* list, int* position, ...) {
  if (position) *position = 1;
  va_list args;
  va_start(args, position);
  int result = 1;
  while (const char* tag = va_arg(args, const char*)) {
    char** value = va_arg(args, char**);
    char** format = va_arg(args, char**);
    const mvl_al_att* found = findTag(list, tag);
    if (!found) {
      result = 0;
      break;
    }
    if (value) *value = found->value;
    if (format) *format = found->format;
    if (position) ++*position;
  }
  va_end(args);
  return result;
}

int mvl_make_copy_attrlist(const mvl_al_att* source, mvl_al_att** copy) {
  if (!copy || *copy) return 0;
  mvl_al_att* cursor = nullptr;
  for (const mvl_al_att* a = source; a; a = a->next) {
    mvl_al_att* entry = append(&cursor, a->tag ? a->tag : "", a->value, a->format);
    if (!entry) {
      mvl_al_att_free(copy);
      return 0;
    }
    if (!*copy) *copy = entry;
  }
  return 1;
}

mvl_al_att* mvl_val_att_build(mvl_al_att** cursor, const mvl_al_att_item* items) {
  if (!cursor || !items) return nullptr;
  const mvl_al_att_item* item = items;
  return buildEach<mvl_al_att>([&](mvl_al_att*& entry) {
    if (!item->tag) return false;
    entry = append(cursor, item->tag, item->value, item->format);
    ++item;
    return true;
  });
}

int mvl_val_att_getval(const mvl_al_att* list, int* position, const mvl_al_att_query* queries) {
  if (position) *position = 1;
  for (const mvl_al_att_query* q = queries; q && q->tag; ++q) {
    const mvl_al_att* found = findTag(list, q->tag);
    if (!found) return 0;
    if (q->value) *q->value = found->value;
    if (q->format) *q->format = found->format;
    if (position) ++*position;
  }
  return 1;
}

int mvl_al_att_delval(mvl_al_att** head, const char* tag) {
  if (!head || !tag) return 1;
  for (mvl_al_att** at = head; *at;) {
    mvl_al_att* entry = *at;
    if (entry->tag && strcasecmp(entry->tag, tag) == 0) {
      *at = entry->next;
      freeEntry(entry);
    } else {
      at = &entry->next;
    }
  }
  return 1;
}

int mvl_al_all_empty(const mvl_al_att* list, const resbuf* tags) {
  for (const resbuf* rb = tags; rb; rb = rb->next) {
    if (rb->restype != RTSTR || !rb->resval.str) continue;
    char* value = nullptr;
    if (!mvl_al_att_getval(list, nullptr, rb->resval.str, &value, nullptr, nullptr) || !value) continue;
    if (*value && std::strcmp(value, "-") != 0 && std::strcmp(value, " ") != 0) return 0;
  }
  return 1;
}

mvl_al_atts* mvl_val_atts_build(mvl_al_atts** cursor, mvl_al_att* const* lists) {
  if (!cursor || !lists) return nullptr;
  mvl_al_att* const* list = lists;
  return buildEach<mvl_al_atts>([&](mvl_al_atts*& node) {
    if (!*list) return false;
    node = appendNode(cursor, [&] {
      auto* n = static_cast<mvl_al_atts*>(std::calloc(1, sizeof(mvl_al_atts)));
      if (n) n->list = *list;
      return n;
    });
    ++list;
    return true;
  });
}

mvl_al_atts* mvl_al_atts_build(mvl_al_atts** cursor, ...) {
  if (!cursor) return nullptr;
  va_list args;
  va_start(args, cursor);
  mvl_al_atts* first = buildEach<mvl_al_atts>([&](mvl_al_atts*& node) {
    mvl_al_att* one[2] = {va_arg(args, mvl_al_att*), nullptr};
    if (!one[0]) return false;
    node = mvl_val_atts_build(cursor, one);
    return true;
  });
  va_end(args);
  return first;
}

int mvl_al_atts_free(mvl_al_atts** head) {
  return freeList(head, [](mvl_al_atts* n) {
    mvl_al_att_free(&n->list);
    std::free(n);
  });
}

int mvl_al_del(mvl_al_atts* lists) {
  for (mvl_al_atts* a = lists; a; a = a->next) {
    for (mvl_al_atts* before = a; before->next;) {
      mvl_al_atts* b = before->next;
      size_t count = 0;
      for (const mvl_al_att* e = b->list; e; e = e->next) ++count;
      bool* marked = static_cast<bool*>(std::calloc(count + 1, sizeof(bool)));
      if (!marked) return 0;
      bool all = true;
      for (const mvl_al_att* e = a->list; e && all; e = e->next) {
        size_t i = 0;
        const mvl_al_att* f = b->list;
        for (; f; f = f->next, ++i)
          if (e->tag && f->tag && strcasecmp(e->tag, f->tag) == 0 &&
              std::strcmp(e->value ? e->value : "", f->value ? f->value : "") == 0 &&
              (e->value == nullptr) == (f->value == nullptr))
            break;
        if (f) marked[i] = true;
        else all = false;
      }
      for (size_t i = 0; all && i < count; ++i) all = marked[i];
      std::free(marked);
      if (all) {
        before->next = b->next;
        mvl_al_att_free(&b->list);
        std::free(b);
      } else {
        before = b;
      }
      if (kvedUsrBrk()) return 0;
    }
  }
  return 1;
}

mvl_blis_eed* mvl_vblis_eed_build(mvl_blis_eed** cursor, const char* name, const char* suffix,
                                  const mvl_blis_eed_pair* pairs) {
  if (!cursor || !pairs) return nullptr;
  const mvl_blis_eed_pair* p = pairs;
  return buildEach<mvl_blis_eed>([&](mvl_blis_eed*& node) {
    if (p->code == 0 || p->code == 5000) return false;
    node = appendNode(cursor, [&] { return newRequest(name, suffix, p->data); });
    ++p;
    return true;
  });
}

mvl_blis_eed* mvl_blis_eed_build(mvl_blis_eed** cursor, const char* name, const char* suffix, ...) {
  if (!cursor) return nullptr;
  va_list args;
  va_start(args, suffix);
  mvl_blis_eed* first = buildEach<mvl_blis_eed>([&](mvl_blis_eed*& node) {
    // A 16-bit code travels as an int through the variable arguments.
    const auto code = static_cast<int16_t>(va_arg(args, int));
    if (code == 0 || code == 5000) return false;
    mvl_blis_eed_pair one[2] = {{code, va_arg(args, resbuf*)}, {0, nullptr}};
    node = mvl_vblis_eed_build(cursor, name, suffix, one);
    return true;
  });
  va_end(args);
  return first;
}

int mvl_blis_eed_free(mvl_blis_eed** head) {
  return freeList(head, [](mvl_blis_eed* n) {
    KvRbChain data(n->request.values);  // the request's own
    std::free(n);
  });
}

int mvl_al_al(const kds_name insert, mvl_al_att** head, int16_t mode) {
  if (!insert || !head) return 0;
  KvRbChain list(mvl_entget(insert));
  if (!list) return 0;
  const resbuf* follow = mvl_entassoc(66, list.get());
  if (!follow || !(follow->resval.i16 & 1)) return 1;
  Reader reader(head, mode);
  if (!reader.start()) return 0;
  kds_name at = {insert[0], insert[1]};
  while (kvdbEntNext(at, at) == RTNORM) {
    KvRbChain entity(kvdbEntGet(at));
    const char* type = entity ? typeOf(entity.get()) : nullptr;
    if (!type || std::strcmp(type, "SEQEND") == 0) break;
    if (std::strcmp(type, "ATTRIB") == 0) {
      const char* tag = textOf(entity.get(), 2);
      const char* value = textOf(entity.get(), 1);
      if (!tag || !value || !mvl_al_add_text(reader, MVL_AL_KIND_TEXT, tag, value, at)) return 0;
    }
    if (kvedUsrBrk()) return 0;
  }
  return 1;
}

int mvl_al_tal(const char* blockName, mvl_al_att** head, int16_t code, int16_t mode) {
  if (!blockName || !head) return 0;
  KvRbChain block(kvdbTblSearch("BLOCK", blockName, 0));
  const resbuf* first = block ? mvl_entassoc(-2, block.get()) : nullptr;
  if (!first) return 0;
  Reader reader(head, mode);
  if (!reader.start()) return 0;
  const int16_t kind = code == 3 ? MVL_AL_KIND_PROMPT : MVL_AL_KIND_TEXT;
  kds_name at = {first->resval.name[0], first->resval.name[1]};
  for (;;) {
    KvRbChain entity(kvdbEntGet(at));
    const char* type = entity ? typeOf(entity.get()) : nullptr;
    if (!type) return 0;
    if (std::strcmp(type, "ATTDEF") == 0) {
      const char* tag = textOf(entity.get(), 2);
      const char* value = textOf(entity.get(), code);
      if (!tag || !mvl_al_add_text(reader, kind, tag, value ? value : "", at)) return 0;
    }
    if (kvedUsrBrk()) return 0;
    if (kvdbEntNext(at, at) != RTNORM) return mvl_errno() == KVDB_ERRNO_END_OF_BLOCK ? 1 : 0;
  }
}

}  // extern "C"

namespace {

// The attribute lists to the base functions (the attribute dialog, the instance-attribute
// conversions), installed when the module loads.
[[maybe_unused]] const bool kInstalled = [] {
  MvlNeighbourServices& services = mvl_neighbour_services();
  services.alAttAppend = &append;
  services.alAttFree = &mvl_al_att_free;
  services.alAttGetval = &mvl_al_att_getval;
  services.makeCopyAttrlist = &mvl_make_copy_attrlist;
  services.alAl = &mvl_al_al;
  services.alTal = &mvl_al_tal;
  return true;
}();

}  // namespace
