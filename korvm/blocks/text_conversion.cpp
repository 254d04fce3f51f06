// The walk over all entities and the conversion of old drawings' texts.
#include "korvm/blocks/text_conversion.h"

#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_script.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"
#include "korvm/blocks/translation_hooks.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"

namespace {

// The empty text for a missing type lets callers use strcmp without a null test. Otherwise the
// pointer lies inside the list and is valid only as long as the list is.
const char* typeOf(const resbuf* list) {
  // Group codes stand as the type of an entity list's elements: group 0 holds the type text.
  const resbuf* rb = mvl_entassoc(0, const_cast<resbuf*>(list));
  return rb && rb->resval.str ? rb->resval.str : "";
}

// A script variable is T.
bool symbolIsT(const char* name) {
  KvRbChain value;
  return kvedGetSym(name, value.out()) == RTNORM && value && value->restype == RTT;
}

// An unset variable, or one that holds no string, gives an empty text, which the caller takes as
// no code page named.
std::string symbolText(const char* name) {
  KvRbChain value;
  std::string text;
  if (kvedGetSym(name, value.out()) == RTNORM && value && value->restype == RTSTR && value->resval.str)
    text = value->resval.str;
  return text;
}

// A switch of the old-drawing options: on when the key is missing or not 0.
bool optionOn(const char* path) {
  MvlCfgObject* key = mvl_cfggetat(nullptr, path);
  if (!key) return true;
  // A key that exists without a value also counts as on. The value is read as 16 bits, so the
  // option has to be stored as a short.
  const void* v = mvl_cfgget(nullptr, path);
  return !v || *static_cast<const int16_t*>(v) != 0;
}

struct Conversion {
  bool replace = false;
  // Null means that no code page conversion is done.
  const MvlCodePage* from = nullptr;
  // The old special characters (the codes 221, 177 and 176 of the system page) and the codes
  // that stand for them now.
  std::string specials[3];
};

const char* const kCodes[3] = {"%%c", "%%p", "%%d"};

bool replaceSpecials(const Conversion& c, std::string& text) {
  bool changed = false;
  for (int i = 0; i < 3; ++i) {
    // An empty search text would match at every position and the loop would never end.
    if (c.specials[i].empty()) continue;
    // The search goes on behind the inserted code: after a hit at 4, "%%c" fills 4 to 6 and the
    // next search starts at 7.
    for (size_t at = text.find(c.specials[i]); at != std::string::npos;
         at = text.find(c.specials[i], at + std::strlen(kCodes[i]))) {
      text.replace(at, c.specials[i].size(), kCodes[i]);
      changed = true;
    }
  }
  return changed;
}

bool convertPage(const Conversion& c, std::string& text) {
  char* out = nullptr;
  // On failure the text stays as it was and counts as unchanged.
  if (!mvl_page_trans(nullptr, c.from, &out, text.c_str()) || !out) return false;
  // Compared before the assignment, since afterwards the two would always be equal.
  bool changed = text != out;
  text = out;
  mvl_free(out);
  return changed;
}

// The walk's callback: 1 goes on to the next entity, 0 ends the whole walk. user carries the
// address of the caller's Conversion.
int convertEntity(const kds_name entity, intptr_t user, int) {
  const Conversion& c = *reinterpret_cast<const Conversion*>(user);
  KvRbChain list(kvdbEntGet(entity));
  if (!list) return 1;  // nothing to convert in what cannot be read
  const char* type = typeOf(list.get());
  bool text = !std::strcmp(type, "TEXT") || !std::strcmp(type, "ATTDEF");
  if (text || !std::strcmp(type, "ATTRIB") || !std::strcmp(type, "MTEXT")) {
    const resbuf* value = mvl_entassoc(1, list.get());
    if (!value || !value->resval.str) return 1;
    std::string s = value->resval.str;
    bool changed = false;
    // The specials go first because they are searched by their bytes, which the page conversion
    // may change.
    if (c.replace) changed |= replaceSpecials(c, s);
    if (c.from) changed |= convertPage(c, s);
    if (changed && mvl_set_group_text(list.get(), 1, s.c_str())) mvl_entmod(list.get());
    // Runs for TEXT and ATTDEF even when nothing changed, and after mvl_entmod, because the hook
    // gets only the entity's name and not this list. A 0 from it ends the walk.
    if (text && !mvl_attchg(list.get(), 1)) return 0;
    return 1;
  }
  if (!std::strcmp(type, "INSERT")) {
    bool changed = false;
    // Only a value of exactly 1 is set to 0. Both groups are handled in the list first, so the
    // entity is written back at most once.
    for (int code : {70, 71}) {
      resbuf* count = mvl_entassoc(code, list.get());
      if (count && count->resval.i16 == 1) {
        count->resval.i16 = 0;
        changed = true;
      }
    }
    if (changed) mvl_entmod(list.get());
  }
  return 1;
}

}  // namespace

// Returns 1 after a complete walk and 0 as soon as a callback answers anything but 1; entities
// handled by then keep their changes. The callback's last argument is 0 for the drawing's entities
// and 1 for those in block definitions.
extern "C" int mvl_for_all_entities(int blocks, mvl_entity_cb callback, intptr_t user) {
  if (!callback) return 0;
  kds_name at = {0, 0};
  bool first = true;
  for (;;) {
    kds_name next = {0, 0};
    if (kvdbEntNext(first ? nullptr : at, next) != RTNORM) break;
    first = false;
    at[0] = next[0];
    at[1] = next[1];
    if (callback(at, user, 0) != 1) return 0;
  }
  if (!blocks) return 1;
  // The 1 starts the table from its beginning and 0 takes the next record. No cursor is passed, so
  // a callback must not step through the BLOCK table itself.
  for (KvRbChain record(kvdbTblNext("BLOCK", 1)); record; record = KvRbChain(kvdbTblNext("BLOCK", 0))) {
    const resbuf* firstEntity = mvl_entassoc(-2, record.get());
    // A record without group -2 fails the whole walk, whereas an empty definition below is merely
    // skipped.
    if (!firstEntity) return 0;
    kds_name e = {firstEntity->resval.name[0], firstEntity->resval.name[1]};
    // An empty definition names no first entity; a walk from there would start at the drawing's.
    if (e[0] == 0 && e[1] == 0) continue;
    for (;;) {
      if (callback(e, user, 1) != 1) return 0;
      kds_name next = {0, 0};
      if (kvdbEntNext(e, next) != RTNORM) break;
      e[0] = next[0];
      e[1] = next[1];
    }
  }
  return 1;
}

// A list without the group needs no work and gives 1. A list without an entity name, or no
// registered hook, gives 0, which stops convertEntity's walk at the first TEXT or ATTDEF with a
// text.
extern "C" int mvl_attchg(const resbuf* entityList, int group) {
  if (!entityList || !mvl_entassoc(group, const_cast<resbuf*>(entityList))) return 1;
  const resbuf* name = mvl_entassoc(-1, const_cast<resbuf*>(entityList));
  auto apply = mvl_blocks_translation().apply;
  if (!name || !apply) return 0;
  const kds_name e = {name->resval.name[0], name->resval.name[1]};
  return apply(e);
}

extern "C" int mvl_cvt_translate_texts(void) {
  Conversion c;
  // Each conversion needs both its script variable and its option. With both off the walk still
  // runs, for the hook calls and the INSERT counts.
  c.replace = symbolIsT("repchar") && optionOn("Mvl@System@TranslateOldAscii");
  if (symbolIsT("cvtcp") && optionOn("Mvl@System@ConverTOldCodepage")) {
    std::string page = symbolText("codepage");
    if (!page.empty()) c.from = mvl_page_get(page.c_str());
  }
  if (c.replace) {
    const int codes[3] = {221, 177, 176};
    for (int i = 0; i < 3; ++i) {
      char one[8] = "";
      // A code that cannot be converted leaves its special empty, and replaceSpecials passes over
      // it.
      if (mvl_page_2ascii(codes[i], mvl_page_getsysaddr(), one, sizeof one)) c.specials[i] = one;
    }
  }
  // The address of the local c may be handed over because the walk is finished before this
  // function returns.
  return mvl_for_all_entities(1, convertEntity, reinterpret_cast<intptr_t>(&c));
}
