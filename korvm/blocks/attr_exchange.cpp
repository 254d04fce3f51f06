// Attribute values written into block references (see attr_exchange.h).
#include "korvm/blocks/attr_exchange.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/script_call.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/string_utils.h"
#include "korvm/base/text_measure.h"
#include "korvm/blocks/attr_list.h"
#include "korvm/blocks/b2e_path.h"
#include "korvm/blocks/ecs_conversions.h"
#include "korvm/blocks/translation_hooks.h"
#include "mavren/mvl_heap.h"

namespace {

constexpr int16_t kTextRecord = 1;

resbuf* group(resbuf* list, int code) { return mvl_entassoc(code, list); }

const char* textOf(resbuf* list, int code) {
  resbuf* rb = group(list, code);
  return rb && rb->resval.str ? rb->resval.str : nullptr;
}

bool isType(resbuf* list, const char* type) {
  const char* t = textOf(list, 0);
  return t && std::strcmp(t, type) == 0;
}

bool isZero(const kds_name name) { return name[0] == 0 && name[1] == 0; }

// A value that counts as given: not "", " " or "-".
bool counts(const std::string& value) { return !value.empty() && value != " " && value != "-"; }

// Appends a group to the list (before the extended data when it has some).
resbuf* addGroup(resbuf* list, int code) {
  resbuf* rb = kvutNewRb(code);
  if (!rb) return nullptr;
  resbuf* before = list;
  while (before->next && before->next->restype != -3) before = before->next;
  rb->next = before->next;
  before->next = rb;
  return rb;
}

// A zero extrusion (group 210) replaced by the user system's Z axis; false when that cannot be
// read.
bool ucsNormalForZero(resbuf* list) {
  resbuf* normal = group(list, 210);
  if (!normal || normal->resval.point[0] != 0 || normal->resval.point[1] != 0 || normal->resval.point[2] != 0)
    return true;
  return mvl_v210_ucs(normal->resval.point) == 1;
}

bool ensureReal(resbuf* list, int code, double value) {
  if (group(list, code)) return true;
  resbuf* rb = addGroup(list, code);
  if (rb) rb->resval.real = value;
  return rb != nullptr;
}

// The entries of the list and how often each was taken.
struct Entries {
  std::vector<mvl_al_att*> items;
  std::vector<int> used;

  // The first unused entry of the tag; when all of them are used, the first again.
  mvl_al_att* take(const char* tag) {
    int first = -1;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i]->tag || strcasecmp(items[i]->tag, tag) != 0) continue;
      if (used[i] == 0) {
        used[i] = 1;
        return items[i];
      }
      if (first < 0) first = static_cast<int>(i);
    }
    if (first < 0) return nullptr;
    ++used[static_cast<size_t>(first)];
    return items[static_cast<size_t>(first)];
  }
};

// The attribute definitions of a block, searched forward from where the last search found one.
struct DefinitionCursor {
  kds_name at = {0, 0};
  bool started = false;
  kds_name first = {0, 0};

  // The width factor of the next definition of the tag text (before "{"), 0 when none follows.
  double widthFactorOf(const char* tagText) {
    kds_name walk = {at[0], at[1]};
    bool begin = !started;
    for (;;) {
      kds_name next;
      if (begin) {
        next[0] = first[0];
        next[1] = first[1];
        begin = false;
      } else if (kvdbEntNext(walk, next) != RTNORM) {
        return 0;
      }
      if (isZero(next)) return 0;
      walk[0] = next[0];
      walk[1] = next[1];
      KvRbChain def(kvdbEntGet(walk));
      if (!def || !isType(def.get(), "ATTDEF")) continue;
      char tag[512];
      double width = 0;
      mvl_txmax(textOf(def.get(), 2), tag, sizeof tag, &width);
      if (strcasecmp(tag, tagText) != 0) continue;
      at[0] = walk[0];
      at[1] = walk[1];
      started = true;
      resbuf* factor = group(def.get(), 41);
      return factor ? factor->resval.real : 0;
    }
  }
};

class Exchange {
 public:
  Exchange(const mvl_alexchg_req& r, int16_t* changed) : m_r(r), m_changed(changed) {}

  int run() {
    if (m_changed) *m_changed = 0;
    const bool create = m_r.elist != nullptr;
    if (!create && isZero(m_r.ename)) return 0;
    for (mvl_al_att* a = m_r.atts; a; a = a->next) m_entries.items.push_back(a);
    m_entries.used.assign(m_entries.items.size(), 0);
    return create ? createMode() : updateMode();
  }

 private:
  // The block of the reference's list: its first entity and whether it is an external reference.
  bool lookUpBlock(resbuf* list, bool& isXref) {
    const char* name = textOf(list, 2);
    KvRbChain block(name ? kvdbTblSearch("BLOCK", name, 0) : nullptr);
    resbuf* first = block ? group(block.get(), -2) : nullptr;
    if (!first) return false;
    m_definitions.first[0] = first->resval.name[0];
    m_definitions.first[1] = first->resval.name[1];
    resbuf* flags = group(block.get(), 70);
    isXref = flags && (flags->resval.i16 & 4);
    return true;
  }

  int updateMode() {
    KvRbChain reference(mvl_entget(m_r.ename));
    if (!reference) return 0;
    bool isXref = false;
    if (!lookUpBlock(reference.get(), isXref)) return 0;
    resbuf* follows = group(reference.get(), 66);
    if (!follows || follows->resval.i16 == 0 || isXref) return 1;
    kds_name at = {m_r.ename[0], m_r.ename[1]};
    for (;;) {
      KvRbChain entity(mvl_entget(at));
      if (!entity) return 0;
      if (isType(entity.get(), "SEQEND")) break;
      if (isType(entity.get(), "ATTRIB") && !attribute(entity, at, false)) return 0;
      if (kvedUsrBrk()) return 0;
      if (kvdbEntNext(at, at) != RTNORM) break;
    }
    if (m_referenceChanged && inLayout() && kvdbEntUpd(m_r.ename) != RTNORM) return 0;
    return 1;
  }

  int createMode() {
    if (const char* layer = textOf(m_r.elist, 8)) {
      m_layer = layer;
      m_hasLayer = true;
    }
    bool isXref = false;
    if (!lookUpBlock(m_r.elist, isXref)) return 0;
    int result = 1;
    if (!isXref && isZero(m_r.ename)) {
      kds_name at = {m_definitions.first[0], m_definitions.first[1]};
      for (;;) {
        KvRbChain entity(mvl_entget(at));
        if (!entity) {
          result = 0;
          break;
        }
        if (isType(entity.get(), "ATTDEF") && !attribute(entity, at, true)) {
          result = 0;
          break;
        }
        if (kvedUsrBrk()) {
          result = 0;
          break;
        }
        if (kvdbEntNext(at, at) != RTNORM) break;
      }
    }
    // A reference once made is always closed, also after a failure.
    if (m_made) {
      KvRbChain end(m_hasLayer ? kvutBuildList(RTDXF0, "SEQEND", 8, m_layer.c_str(), RTNONE)
                               : kvutBuildList(RTDXF0, "SEQEND", RTNONE));
      if (!end) return 0;
      if (mvl_make(end.get()) != 1) return 0;
      return result;
    }
    if (!result) return 0;
    // Made as given, but for a zero extrusion, which stands for the user system's Z axis here as
    // it does for a reference with attributes (the host makes no reference along a zero one).
    KvRbChain plain(mvl_copylist(m_r.elist, nullptr));
    if (!plain || !ucsNormalForZero(plain.get())) return 0;
    return mvl_make(plain.get()) == 1 ? 1 : 0;
  }

  // Whether the reference lies in model space or a paper space (only then is it redrawn).
  bool inLayout() const {
    KvDbObjectId id;
    if (kvdbGetObjectId(id, m_r.ename) != Kv::eOk) return false;
    KvDbObjectPointer<KvDbEntity> entity(id, KvDb::kForRead);
    if (!entity) return false;
    KvDbObjectPointer<KvDbBlockTableRecord> owner(entity->blockId(), KvDb::kForRead);
    return owner && owner->isLayout();
  }

  // The translation data of an attribute that received a value.
  bool translation(const kds_name entity, const mvl_al_att& entry, const std::string& current) {
    const MvlBlocksTranslation& tra = mvl_blocks_translation();
    const bool hasFormat = entry.format && *entry.format;
    if (m_r.extlst && hasFormat) {
      if (!m_r.check) return tra.storeSource && tra.storeSource(entity, kTextRecord, entry.format, current.c_str());
      std::string translated = entry.format;
      bool yielded = false;
      if (!tra.translateText || !tra.translateText(entry.format, &translated, &yielded)) return false;
      if (strcasecmp(translated.c_str(), current.c_str()) == 0)
        return tra.storeSource && tra.storeSource(entity, kTextRecord, entry.format, current.c_str());
      return keepOrRemove(entity, current, false);
    }
    if (m_r.extlst) return !m_r.del_eed || (tra.remove && tra.remove(entity, kTextRecord));
    std::string translated;
    bool yielded = false;
    if (!tra.translateText || !tra.translateText(current.c_str(), &translated, &yielded)) return false;
    if (yielded) {
      if (m_fieldWidth > 0)
        return tra.storeTranslation && tra.storeTranslation(entity, kTextRecord, entry.value, m_fieldWidth) == 1;
      return tra.applyFormat && tra.applyFormat(entity, kTextRecord, entry.value);
    }
    if (m_r.del_eed) {
      if (tra.remove) tra.remove(entity, kTextRecord);  // a failure here is no reason to stop
      return true;
    }
    return keepOrRemove(entity, current, true);
  }

  // The record against the value written: kept when it still describes it (or nothing is
  // stored), else removed; with retranslate a record of another language is first translated
  // into the current one and kept when that gives the value.
  bool keepOrRemove(const kds_name entity, const std::string& current, bool retranslate) {
    const MvlBlocksTranslation& tra = mvl_blocks_translation();
    const int compared = tra.compareText ? tra.compareText(entity, current.c_str(), kTextRecord) : -1;
    if (compared < 0) return false;
    if (compared != 0) return true;
    if (retranslate) {
      std::string source, language;
      if (tra.sourceOf && tra.sourceOf(entity, kTextRecord, &source, &language) && !language.empty() &&
          tra.currentLanguage && strcasecmp(language.c_str(), tra.currentLanguage().c_str()) != 0) {
        std::string product;
        if (!tra.productSource || !tra.productSource(entity, kTextRecord, &product)) return false;
        std::string translated = product;
        bool yielded = false;
        const int answer = tra.translateText ? tra.translateText(product.c_str(), &translated, &yielded) : 0;
        if (answer == 0) return false;
        if (answer != -1 && translated == current)
          return tra.storeSource && tra.storeSource(entity, kTextRecord, product.c_str(), translated.c_str());
      }
    }
    return tra.remove && tra.remove(entity, kTextRecord);
  }

  // The reference of create mode, made before its first attribute.
  bool makeReference() {
    KvRbChain list(mvl_copylist(m_r.elist, nullptr));
    if (!list) return false;
    if (resbuf* follows = group(list.get(), 66)) follows->resval.i16 = 1;
    else if (resbuf* rb = addGroup(list.get(), 66)) rb->resval.i16 = 1;
    else return false;
    if (!ensureReal(list.get(), 41, 1.0) || !ensureReal(list.get(), 42, 1.0) || !ensureReal(list.get(), 43, 1.0) ||
        !ensureReal(list.get(), 50, 0.0))
      return false;
    if (!group(list.get(), 210) || !ucsNormalForZero(list.get())) return false;
    // mvl_make edits what it is given: the completed list is kept apart as the reference's.
    m_reference.reset(mvl_copylist(list.get(), nullptr));
    if (!m_reference || mvl_make(list.get()) != 1) return false;
    m_made = true;
    return true;
  }

  // The definition's list made into an attribute of the new reference.
  bool makeAttribute(resbuf*& definition, const kds_name name) {
    const int prompt[] = {3};
    definition = mvl_assolis_del(definition, prompt, 1);
    if (!definition || !mvl_set_group_text(definition, 0, "ATTRIB")) return false;
    resbuf *p10 = group(definition, 10), *height = group(definition, 40), *rotation = group(definition, 50),
           *normal = group(definition, 210);
    if (!p10 || !height || !rotation || !normal) return false;
    mvl_b2e_req b2e{};
    b2e.ename[0] = name[0];
    b2e.ename[1] = name[1];
    b2e.blockEntity = m_reference.get();
    if (!mvl_b2e(&b2e) || !b2e.result) return false;
    KvRbChain converted(b2e.result);
    // The result: the matrix list, then the converted entity's list.
    const resbuf* after = mvl_next_element(converted.get());
    resbuf* mapped = after && after->restype == RTLB ? after->next : nullptr;
    resbuf* m10 = mapped ? group(mapped, 10) : nullptr;
    if (!m10) return false;
    resbuf* m11 = group(mapped, 11);
    std::memcpy(p10->resval.point, m10->resval.point, sizeof(double) * 3);
    resbuf* p11 = group(definition, 11);
    if (!p11 && !(p11 = addGroup(definition, 11))) return false;
    std::memcpy(p11->resval.point, (m11 ? m11 : m10)->resval.point, sizeof(double) * 3);
    if (resbuf* m210 = group(mapped, 210)) std::memcpy(normal->resval.point, m210->resval.point, sizeof(double) * 3);
    height->resval.real *= group(m_reference.get(), 41)->resval.real;
    rotation->resval.real += group(m_reference.get(), 50)->resval.real;
    if (!mvl_v210_ucs(normal->resval.point)) return false;
    return mvl_make(definition) == 1;
  }

  // One attribute (update) or attribute definition (create).
  bool attribute(KvRbChain& entity, const kds_name name, bool create) {
    resbuf* list = entity.get();
    const char* tag = textOf(list, 2);
    resbuf* flags = group(list, 70);
    resbuf* width = group(list, 41);
    if (!group(list, 1) || !tag || !flags || !width) return false;
    if (flags->resval.i16 & 2) return true;  // constant
    const double formerWidth = width->resval.real;
    char tagText[512];
    m_fieldWidth = 0;
    mvl_txmax(tag, tagText, sizeof tagText, &m_fieldWidth);
    mvl_al_att* entry = m_entries.take(tagText);
    std::string current;
    bool valueSet = false;
    if (entry && entry->value) {
      current = entry->value;
      std::string trimmed = current;
      mvl_strtrim(trimmed.data());
      if (!mvl_set_group_text(list, 1, trimmed.c_str()) || mvl_entmod(list) != RTNORM) return false;
      if (!translation(name, *entry, current)) return false;
      valueSet = true;
    }
    entity.reset(mvl_entget(name));
    if (!entity) return false;
    double baseWidth = 0;
    if (!create && entry) baseWidth = m_definitions.widthFactorOf(tagText);
    resbuf* cell = entity.release();
    const int fitted = mvl_txcorr(&cell, m_fieldWidth, baseWidth);
    entity.reset(cell);
    if (!fitted) return false;
    if (!create) {
      resbuf* newWidth = group(entity.get(), 41);
      if (valueSet || (newWidth && std::fabs(newWidth->resval.real - formerWidth) > 0.00001)) {
        m_referenceChanged = true;
        if (mvl_entmod(entity.get()) != RTNORM) return false;
      }
    } else {
      if (!m_made && !makeReference()) return false;
      resbuf* definition = entity.release();
      const bool made = makeAttribute(definition, name);
      entity.reset(definition);
      if (!made) return false;
    }
    if (valueSet && counts(current) && m_changed) *m_changed = 1;
    return true;
  }

  const mvl_alexchg_req& m_r;
  int16_t* m_changed;
  Entries m_entries;
  DefinitionCursor m_definitions;
  double m_fieldWidth = 0;
  bool m_referenceChanged = false;
  bool m_made = false;
  KvRbChain m_reference;  // create mode: the list the reference was made from
  bool m_hasLayer = false;
  std::string m_layer;
};

const mvl_alexchg_req kTemplate = {static_cast<int32_t>(sizeof(mvl_alexchg_req)), {0, 0}, nullptr, nullptr, 1, 0, 0};

}  // namespace

extern "C" {

const mvl_alexchg_req* mvl_alexchg_template(void) { return &kTemplate; }

int mvl_alexchg(const mvl_alexchg_req* request, int16_t* changed) {
  if (!request) return 0;
  try {
    return Exchange(*request, changed).run();
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
