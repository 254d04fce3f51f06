// Attribute lists: building, looking up, copying, freeing, and reading them from the drawing.
#include "korvm/blocks/attr_list.h"

#include <strings.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"

namespace {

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

// A list being read from the drawing: new entries go behind the last one of the caller's list.
struct Reader {
  explicit Reader(mvl_al_att** head) : head(head) {
    for (mvl_al_att* a = *head; a; a = a->next) tail = a;
  }
  // One attribute's texts: the tag up to a "{" (the field width after it is no part of the
  // name); the first attribute of a tag wins, compared byte for byte. No entity carries a
  // translation source yet, so the format stays null in every mode. false when memory runs out.
  bool add(const char* tagText, const char* value) {
    const char* brace = mvl_strchr(tagText, '{');
    size_t length = brace ? static_cast<size_t>(brace - tagText) : std::strlen(tagText);
    for (const mvl_al_att* a = *head; a; a = a->next)
      if (a->tag && std::strlen(a->tag) == length && std::memcmp(a->tag, tagText, length) == 0) return true;
    mvl_al_att* entry = newEntry(tagText, length, value, nullptr);
    if (!entry) return false;
    if (!*head) *head = entry;
    link(tail, entry);
    return true;
  }
  mvl_al_att** head;
  mvl_al_att* tail = nullptr;
};

}  // namespace

extern "C" {

mvl_al_att* mvl_al_att_build(mvl_al_att** cursor, ...) {
  if (!cursor) return nullptr;
  va_list args;
  va_start(args, cursor);
  mvl_al_att* first = nullptr;
  while (const char* tag = va_arg(args, const char*)) {
    const char* value = va_arg(args, const char*);
    const char* format = va_arg(args, const char*);
    mvl_al_att* entry = append(cursor, tag, value, format);
    if (!entry) {
      first = nullptr;
      break;
    }
    if (!first) first = entry;
  }
  va_end(args);
  return first;
}

int mvl_al_att_free(mvl_al_att** head) {
  if (!head) return 1;
  for (mvl_al_att* a = *head; a;) {
    mvl_al_att* next = a->next;
    freeEntry(a);
    a = next;
  }
  *head = nullptr;
  return 1;
}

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

int mvl_al_al(const kds_name insert, mvl_al_att** head, int16_t mode) {
  (void)mode;
  if (!insert || !head) return 0;
  KvRbChain list(mvl_entget(insert));
  if (!list) return 0;
  const resbuf* follow = mvl_entassoc(66, list.get());
  if (!follow || !(follow->resval.i16 & 1)) return 1;
  Reader reader(head);
  kds_name at = {insert[0], insert[1]};
  while (kvdbEntNext(at, at) == RTNORM) {
    KvRbChain entity(kvdbEntGet(at));
    const char* type = entity ? typeOf(entity.get()) : nullptr;
    if (!type || std::strcmp(type, "SEQEND") == 0) break;
    if (std::strcmp(type, "ATTRIB") == 0) {
      const char* tag = textOf(entity.get(), 2);
      const char* value = textOf(entity.get(), 1);
      if (!tag || !value || !reader.add(tag, value)) return 0;
    }
    if (kvedUsrBrk()) return 0;
  }
  return 1;
}

int mvl_al_tal(const char* blockName, mvl_al_att** head, int16_t code, int16_t mode) {
  (void)mode;
  if (!blockName || !head) return 0;
  KvRbChain block(kvdbTblSearch("BLOCK", blockName, 0));
  const resbuf* first = block ? mvl_entassoc(-2, block.get()) : nullptr;
  if (!first) return 0;
  Reader reader(head);
  kds_name at = {first->resval.name[0], first->resval.name[1]};
  for (;;) {
    KvRbChain entity(kvdbEntGet(at));
    const char* type = entity ? typeOf(entity.get()) : nullptr;
    if (!type) return 0;
    if (std::strcmp(type, "ATTDEF") == 0) {
      const char* tag = textOf(entity.get(), 2);
      const char* value = textOf(entity.get(), code);
      if (!tag || !reader.add(tag, value ? value : "")) return 0;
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
