// Translation records on entities, the writing of translated texts and the exported translation
// functions.
#include "korvm/texts/translation_records.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_texts.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/text_measure.h"
#include "korvm/base/xdata.h"
#include "korvm/blocks/text_conversion.h"
#include "korvm/blocks/translation_hooks.h"
#include "korvm/texts/text_entities.h"
#include "korvm/texts/translatable_text.h"
#include "korvm/texts/translation_language.h"
#include "korvm/texts/translation_output.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"

namespace {

// The record's name and version go into every write request. Changing the version makes the next
// write of an entity first remove the record it carries under the old one.
constexpr char kName[] = "MVLTRA";
constexpr char kVersion[] = "14";
constexpr size_t kLongestLanguage = 11;
constexpr size_t kLongestMText = 250;

bool isZero(const kds_name e) { return !e || (e[0] == 0 && e[1] == 0); }
// Any kind other than the prompt counts as the text, so a caller's 0 works on the text group.
// Functions that do not pass through here, such as modeOfKind, still see the raw value.
int16_t kindOf(int16_t kind) { return kind == MVL_TRA_KIND_PROMPT ? MVL_TRA_KIND_PROMPT : MVL_TRA_KIND_TEXT; }
const char* orEmpty(const char* text) { return text ? text : ""; }

// Copies the entity name and fills only the identifying fields; the rest stays zero. The callers
// choose the suffix: a version for writing, "*" for removal.
MvlXdataRequest requestFor(const kds_name entity, const char* suffix) {
  MvlXdataRequest r{};
  r.entity[0] = entity[0];
  r.entity[1] = entity[1];
  std::strcpy(r.name, kName);
  std::strcpy(r.suffix, suffix);
  return r;
}

// The fields of one group of a record.
struct Group {
  bool found = false;
  int16_t status = 0;
  std::string source, written, language;
  double widthFactor = 0;
  int16_t reserved = 0;
};

// The record read last: its values (after its application) and its version.
struct RecordCache {
  KvRbChain values;
  std::string version;
  bool read = false;
};

// One cache serves the whole module, so each read replaces the record of the entity read before.
// Pointers handed out by mvl_tra_record point into it and end with the next read, release, write
// or delete.
RecordCache& cache() {
  static RecordCache c;
  return c;
}

void releaseCache() {
  cache().values.reset();
  cache().version.clear();
  cache().read = false;
}

bool isMark(const resbuf* rb, const char* mark) {
  return rb && rb->restype == 1002 && rb->resval.str && std::strcmp(rb->resval.str, mark) == 0;
}

// The group of the kind in a record's values: 1 found (fields set), 0 none, -1 a group that ends
// early or does not begin with its kind. Pointers point into the values.
struct GroupView {
  int16_t status = 0;
  const char* source = nullptr;
  const char* written = nullptr;
  const char* language = nullptr;
  double widthFactor = 0;
  int16_t reserved = 0;
};

// Expects a group as 1002 "{", 1070 kind, three 1000 strings (source, written, language), 1070
// status, for the text kind a 1040 width factor, then 1070 reserved and 1002 "}". appendGroup
// writes the same order, so the two must change together.
int findGroup(const resbuf* values, int16_t kind, GroupView& out) {
  for (const resbuf* rb = values; rb; rb = rb->next) {
    if (!isMark(rb, "{")) continue;
    const resbuf* k = rb->next;
    if (!k || k->restype != 1070) return -1;
    // A group of the other kind is skipped unchecked up to the item before its "}", and the outer
    // loop then steps on to that mark. If the mark is missing, the walk reaches the end of the
    // list and the answer is 0, not -1.
    if (k->resval.i16 != kind) {
      while (rb->next && !isMark(rb->next, "}")) rb = rb->next;
      continue;
    }
    const resbuf* f = k->next;
    // Both readers step f only after the type has matched, so a failed read leaves it at the
    // offending item. A null string is read as an empty one.
    auto text = [&f](const char*& into) {
      if (!f || f->restype != 1000) return false;
      into = orEmpty(f->resval.str);
      f = f->next;
      return true;
    };
    auto number = [&f](int16_t& into) {
      if (!f || f->restype != 1070) return false;
      into = f->resval.i16;
      f = f->next;
      return true;
    };
    // The fields are gathered in a local view and copied to out only after the closing mark is
    // seen, so a broken group leaves the caller's view untouched.
    GroupView g;
    if (!text(g.source) || !text(g.written) || !text(g.language) || !number(g.status)) return -1;
    // Only the text group carries a width factor. Reading one from a prompt group would take the
    // reserved number for it and reject the group.
    if (kind == MVL_TRA_KIND_TEXT) {
      if (!f || f->restype != 1040) return -1;
      g.widthFactor = f->resval.real;
      f = f->next;
    }
    if (!number(g.reserved) || !isMark(f, "}")) return -1;
    out = g;
    return 1;
  }
  return 0;
}

// Reads the entity's record (any version) into the cache; the version "14" wins when an entity
// carries several. False when the entity's data cannot be read.
bool readRecord(const kds_name entity) {
  // The old record goes before anything can fail, so that after a failed read nobody finds another
  // entity's values in the cache.
  releaseCache();
  if (isZero(entity)) return false;
  KvRbChain values;
  std::string version;
  if (!mvl_xdata_read_version(entity, kName, kVersion, values, &version)) return false;
  cache().read = true;
  cache().version = version;
  cache().values.reset(values.release());
  return true;
}

// Copies a found group into fields that stay valid once the cache goes.
bool cachedGroup(int16_t kind, Group& group) {
  // True with group.found false means that the record holds no such group; false is kept for a
  // broken one. Callers must test both, or they would rewrite a record they could not understand.
  GroupView view;
  int found = findGroup(cache().values.get(), kind, view);
  if (found < 0) return false;
  group.found = found == 1;
  if (group.found) {
    group.status = view.status;
    group.source = view.source;
    group.written = view.written;
    group.language = view.language;
    group.widthFactor = view.widthFactor;
    group.reserved = view.reserved;
  }
  return true;
}

// The suffix "*" addresses the records of all versions, so both groups go, whatever version wrote
// them.
bool removeRecord(const kds_name entity) {
  MvlXdataRequest r = requestFor(entity, "*");
  return mvl_erase_xdata(&r) == 1;
}

bool appendGroup(KvRbAppender& out, int16_t kind, const Group& g) {
  // The language is cut to 11 characters before it is stored. The cut string must live until the
  // list is built, hence the local variable.
  std::string language = g.language.substr(0, kLongestLanguage);
  if (!out.append(kvutBuildList(1002, "{", 1070, static_cast<int>(kind), 1000, g.source.c_str(), 1000,
                                g.written.c_str(), 1000, language.c_str(), 1070, static_cast<int>(g.status), RTNONE)))
    return false;
  // The width factor stands between status and reserved, where findGroup looks for it, and is left
  // out for a prompt.
  if (kind == MVL_TRA_KIND_TEXT && !out.append(kvutBuildList(1040, g.widthFactor, RTNONE))) return false;
  return out.append(kvutBuildList(1070, static_cast<int>(g.reserved), 1002, "}", RTNONE)) != nullptr;
}

// Writes the record with the groups found (kind 1 first), in this version; records of other
// versions go first. Without any group the record goes.
bool writeRecord(const kds_name entity, const Group& text, const Group& prompt, const std::string& oldVersion) {
  // The write replaces the record as a whole, so a caller that changes one group must pass the
  // other as it was read. Dropping the last group is how a delete becomes a removal of the record.
  if (!text.found && !prompt.found) return removeRecord(entity);
  // A record of another version is stored under another suffix and would stay beside the new one,
  // so it is removed first. An empty oldVersion, or "14" itself, needs no removal.
  if (!oldVersion.empty() && oldVersion != kVersion && !removeRecord(entity)) return false;
  KvRbChain values;
  KvRbAppender out(values);
  if (text.found && !appendGroup(out, MVL_TRA_KIND_TEXT, text)) return false;
  if (prompt.found && !appendGroup(out, MVL_TRA_KIND_PROMPT, prompt)) return false;
  MvlXdataRequest r = requestFor(entity, kVersion);
  r.flags = MVL_XD_WRITE_THROUGH;
  r.mode = MVL_XD_REPLACE;
  // The request takes the chain away from values, which therefore does not free it when the
  // function ends.
  r.values = values.release();
  int written = mvl_vwxdata_wrap(&r, 1, 0);
  // Takes over the list that the call leaves in the request, so that it is released on success and
  // on failure alike.
  KvRbChain answered(r.list);
  return written == 1;
}

// The record's two groups as they are on the entity now.
bool currentGroups(const kds_name entity, Group& text, Group& prompt, std::string& version) {
  // Copies both groups into strings and then empties the cache. Pointers obtained from an earlier
  // read are dead after this call, even when it was made for the same entity.
  if (!readRecord(entity)) return false;
  bool ok = cachedGroup(MVL_TRA_KIND_TEXT, text) && cachedGroup(MVL_TRA_KIND_PROMPT, prompt);
  version = cache().version;
  releaseCache();
  return ok;
}

// The entity's text of the kind's group (a multi-line text's group 1).
bool entityText(const resbuf* list, int16_t kind, std::string& text) {
  // A prompt lies in group 3, the text in group 1. An entity without the group asked for, such as
  // a plain text asked for its prompt, gives false.
  const resbuf* g = mvl_entassoc(kind == MVL_TRA_KIND_PROMPT ? 3 : 1, const_cast<resbuf*>(list));
  if (!g || !g->resval.str) return false;
  text = g->resval.str;
  return true;
}

bool onlineSwitchedOff() {
  // A setting that is missing counts as switched on; only a stored 0 switches the translation off.
  const auto* value = static_cast<const int16_t*>(mvl_cfgget(nullptr, "mvl@tools@trans@onlinetranslation"));
  return value && *value == 0;
}

std::string currentLanguage() { return mvl_tra_language().language('L'); }

// The raw kind decides the mode of the text object: 0 for a text, 1 for a prompt and 2 for any
// other value.
int32_t modeOfKind(int16_t kind) { return kind == MVL_TRA_KIND_TEXT ? 0 : kind == MVL_TRA_KIND_PROMPT ? 1 : 2; }

// Stores what the object made of text for the entity: the source form (the text itself when it
// carried a reference or was a marked text), the display text (the text itself when nothing
// changed), the kind following the marker.
int storeProcessed(const kds_name entity, const mvltrans::TString& t, const char* text, int force) {
  const char* source = t.resultOrOriginal();
  if (!source && t.hasReference()) source = text;  // an unresolved reference is kept as written
  const char* display = t.isKeyEmpty() ? text : t.displayText();
  // The marker in the text decides which group is written, not the kind the caller named: a prompt
  // marker given to a call for the text ends in the prompt group.
  const int16_t kind = t.markerKind() == 1 ? MVL_TRA_KIND_PROMPT : MVL_TRA_KIND_TEXT;
  return mvl_tra_write(entity, source, orEmpty(display), t.fitLength(), force, kind);
}

// Processes a text for the entity and stores it; the process's 0 or -2 when it fails.
int processAndStore(const kds_name entity, int16_t kind, const char* text, double fitLength, const MvlFormatArg* args,
                    size_t count, bool withArguments, int force) {
  mvltrans::TString t(modeOfKind(kind), fitLength, true, false);
  t.setText(text);
  if (withArguments) t.setArgumentPointer(args, count);
  int r = t.process(false);
  // Both 1 and -1 go on to be stored; any other answer returns to the caller with the entity
  // untouched.
  if (r != 1 && r != -1) return r;
  return storeProcessed(entity, t, text, force);
}

// The old string is freed before the new one is copied, so text must not point into the field
// itself. A null text leaves the field null.
char* replaceHeap(char*& field, const char* text) {
  mvl_free(field);
  field = text ? mvl_strdup(text) : nullptr;
  return field;
}

// What the translation of an element made of its text.
bool translateElement(mvl_tra_attl* e, const char* text, bool keepSource) {
  mvltrans::TString t(2, 0, true, false);
  t.setText(text);
  // The element's status 1 is handed on to the text object; every other status becomes 0.
  t.setReferenceStatus(e->status == 1 ? 1 : 0);
  int r = t.process(false);
  if (r == 0 || r == -2) return false;
  if (t.hasText()) {
    // The object gives up its display text, so the element owns it from here on. It is checked
    // before the old display is freed, which keeps the element whole on failure.
    char* display = t.detachDisplay();
    if (!display) return false;
    mvl_free(e->display);
    e->display = display;
    if (!keepSource) replaceHeap(e->source, t.resultOrOriginal());
    // The translated text is a copy of its own beside the display text: the two are freed
    // separately, and a later difference between them shows that the user has edited the display.
    replaceHeap(e->translated, e->display);
    replaceHeap(e->language, currentLanguage().c_str());
  } else {
    // Without a text of its own from the translation only the display is set; source, translated
    // and language keep what they held.
    replaceHeap(e->display, text);
  }
  return true;
}

}  // namespace

extern "C" {

// The pointers serve both directions: read and use fill them, write takes its values from them,
// and any may be null. Strings given to a write must be the caller's own and not come from an
// earlier read, because the write reloads and empties the cache before it copies them.
int mvl_tra_record(const kds_name entity, int16_t operation, int16_t kind, int16_t* status, const char** sourceForm,
                   const char** written, const char** language, double* widthFactor, int16_t* reserved) {
  try {
    kind = kindOf(kind);
    switch (operation) {
      case MVL_TRA_RECORD_READ:
        // Read loads the record and goes on into use, which answers from the cache alone and
        // ignores the entity. A use is therefore meaningful only after a read of the same entity
        // with no other operation between.
        if (!readRecord(entity)) return 0;
        [[fallthrough]];
      case MVL_TRA_RECORD_USE: {
        GroupView g;
        int found = findGroup(cache().values.get(), kind, g);
        if (found < 0) return 0;
        // A missing group is a success that leaves the outputs as they were, so callers must set
        // them to null or 0 beforehand to tell the cases apart.
        if (found == 0) return 1;
        if (status) *status = g.status;
        if (sourceForm) *sourceForm = g.source;
        if (written) *written = g.written;
        if (language) *language = g.language;
        if (widthFactor && kind == MVL_TRA_KIND_TEXT) *widthFactor = g.widthFactor;
        if (reserved) *reserved = g.reserved;
        return 1;
      }
      case MVL_TRA_RECORD_RELEASE:
        releaseCache();
        return 1;
      case MVL_TRA_RECORD_DELETE: {
        Group text, prompt;
        std::string version;
        if (!currentGroups(entity, text, prompt, version)) return 0;
        // Only this kind's group is marked as gone. writeRecord then writes the other one back, or
        // removes the record when neither is left.
        Group& mine = kind == MVL_TRA_KIND_TEXT ? text : prompt;
        if (!mine.found) return 1;
        mine.found = false;
        return writeRecord(entity, text, prompt, version) ? 1 : 0;
      }
      // Unlike the delete, this takes both kinds at once and does not read the record first, so it
      // also works on one that cannot be parsed.
      case MVL_TRA_RECORD_REMOVE:
        releaseCache();
        return isZero(entity) ? 0 : removeRecord(entity) ? 1 : 0;
      case MVL_TRA_RECORD_WRITE: {
        Group text, prompt;
        std::string version;
        if (!currentGroups(entity, text, prompt, version)) return 0;
        Group& mine = kind == MVL_TRA_KIND_TEXT ? text : prompt;
        // The group is replaced field by field and created when it did not exist. A null argument
        // stores 0 or an empty string, not the former value.
        mine.found = true;
        mine.status = status ? *status : 0;
        mine.source = sourceForm ? orEmpty(*sourceForm) : "";
        mine.written = written ? orEmpty(*written) : "";
        mine.language = language ? orEmpty(*language) : "";
        mine.widthFactor = widthFactor && kind == MVL_TRA_KIND_TEXT ? *widthFactor : 0;
        mine.reserved = reserved ? *reserved : 0;
        return writeRecord(entity, text, prompt, version) ? 1 : 0;
      }
      default:
        return 0;
    }
  } catch (...) {
    // Empties the cache, since an exception may have come at any point of its filling, and turns
    // the failure into 0 so that it does not leave the exported function.
    releaseCache();
    return 0;
  }
}

// Answers 11 for success and 8 for failure. The entity is changed first and the record written
// last, so a failure in the record can leave the new text on the entity without it.
int mvl_tra_write_text(const kds_name entity, int16_t kind, int store, int32_t status, const char* sourceForm,
                       const char* language, double fitLength, double widthFactor, int16_t reserved,
                       const char* text) {
  try {
    kind = kindOf(kind);
    if (isZero(entity) || !text) return 8;
    KvRbChain list(mvl_entget(entity));
    resbuf* group = list ? mvl_entassoc(kind == MVL_TRA_KIND_PROMPT ? 3 : 1, list.get()) : nullptr;
    const resbuf* type = list ? mvl_entassoc(0, list.get()) : nullptr;
    // An entity that cannot be read, or has no group for the kind, is refused before anything is
    // changed.
    if (!group || !type || !type->resval.str) return 8;
    // A multi-line text keeps longer contents in further groups: those are not written here.
    if (std::strcmp(type->resval.str, "MTEXT") == 0 && std::strlen(text) > kLongestMText) return 11;
    const bool changed = std::strcmp(orEmpty(group->resval.str), text) != 0;
    if (changed) {
      // The copy is made before the old string is freed, so that a failed allocation leaves the
      // list intact. The chain owns the copy from then on.
      char* copy = mvl_strdup(text);
      if (!copy) return 8;
      mvl_free(group->resval.str);
      group->resval.str = copy;
    }
    // Fitting runs only for a changed text with a positive length, never for a prompt. With a
    // length of 0 the text is written at its present width.
    if (fitLength > 0 && kind == MVL_TRA_KIND_TEXT && changed) {
      // mvl_txcorr gets the address of the list head and may change it, so the chain lets go of
      // the list and takes back whatever head comes out, before the result is tested, so that it
      // is not lost on failure.
      resbuf* cell = list.release();
      const int fitted = mvl_txcorr(&cell, fitLength, widthFactor > 0 ? widthFactor : 0);
      list.reset(cell);
      if (!fitted) return 8;
    }
    // With store set, the entity is written even when its text is the same; without it, an
    // unchanged text costs no modification.
    if ((store || changed) && mvl_entmod(list.get()) != RTNORM) return 8;
    if (store) {
      int16_t s = static_cast<int16_t>(status);
      // The text just set is recorded as the written one. Later comparisons with the entity's text
      // rest on this to recognise an edit by the user.
      const char* w = text;
      if (!mvl_tra_record(entity, MVL_TRA_RECORD_WRITE, kind, &s, &sourceForm, &w, &language, &widthFactor,
                          &reserved))
        return 8;
    }
    return 11;
  } catch (...) {
    return 8;
  }
}

int mvl_tra_write(const kds_name entity, const char* sourceForm, const char* display, double fitLength, int force,
                  int16_t kind) {
  try {
    kind = kindOf(kind);
    if (isZero(entity) || !display) return 0;
    const std::string language = currentLanguage();
    KvRbChain list(mvl_entget(entity));
    std::string current;
    if (!list || !entityText(list.get(), kind, current)) return 0;
    Group stored, other;
    std::string version;
    // The arguments change places with the kind, so that stored is the group of the kind being
    // written and other the opposite one, while currentGroups still gets the text group first.
    if (!currentGroups(entity, kind == MVL_TRA_KIND_TEXT ? stored : other, kind == MVL_TRA_KIND_TEXT ? other : stored,
                       version))
      return 0;
    double widthFactor = stored.widthFactor;
    // A width factor kept in the record comes before the entity's present one, which an earlier
    // fitting may have altered. With none recorded, group 41 is used, or 1.0 when the entity has
    // no such group.
    if (kind == MVL_TRA_KIND_TEXT && widthFactor == 0) {
      const resbuf* width = mvl_entassoc(41, list.get());
      widthFactor = width ? width->resval.real : 1.0;
    }
    bool store = false;
    const bool storedSource = stored.found && !stored.source.empty();
    if (storedSource && force) {
      // The user's edit wins: the record no longer applies.
      if (current != stored.written) return mvl_tra_record(entity, MVL_TRA_RECORD_DELETE, kind, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
    } else if (sourceForm && *sourceForm && std::strcmp(sourceForm, display) != 0) {
      // A record is worth keeping only when the source form differs from what is shown: with
      // source "Door" and display "Door" there is nothing to translate again.
      store = true;
    } else if (stored.found &&
               !mvl_tra_record(entity, MVL_TRA_RECORD_DELETE, kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
      // Nothing to translate: the kind's group goes (the other kind's stays).
      return 0;
    }
    // With the translation switched off the display text is still written, but as plain text: the
    // whole record goes, with the group of the other kind too.
    if (onlineSwitchedOff()) {
      store = false;
      if ((stored.found || other.found) && !removeRecord(entity)) return 0;
    }
    return mvl_tra_write_text(entity, kind, store ? 1 : 0, 0, sourceForm, language.c_str(), fitLength, widthFactor, 0,
                              display) == 11
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}

// Hands out a heap copy that the caller frees. It has to be made before the cache is released,
// since source points into it. Null stands for an unreadable record, a missing group, status 1 or
// an empty source.
char* mvl_tra_productstr(const kds_name entity, int16_t kind) {
  int16_t status = 0;
  const char* source = nullptr;
  char* out = nullptr;
  if (mvl_tra_record(entity, MVL_TRA_RECORD_READ, kind, &status, &source, nullptr, nullptr, nullptr, nullptr) &&
      status != 1 && source && *source)
    out = mvl_strdup(source);
  releaseCache();
  return out;
}

// Answers -1 when the record cannot be read, 2 when there is nothing to compare, 1 for equal and 0
// for different texts: with "Pump" recorded, "Pump A" gives 0.
int mvl_tra_compare_text(const kds_name entity, const char* text, int16_t kind) {
  int16_t status = 0;
  const char* written = nullptr;
  int result = -1;
  if (mvl_tra_record(entity, MVL_TRA_RECORD_READ, kind, &status, nullptr, &written, nullptr, nullptr, nullptr)) {
    if (!text || status == 1 || !written || !*written) result = 2;
    else result = std::strcmp(text, written) == 0 ? 1 : 0;
  }
  releaseCache();
  return result;
}

char* mvl_tra_get_code(const kds_name entity, int16_t kind) {
  int16_t status = 0;
  const char* language = nullptr;
  char* out = nullptr;
  if (mvl_tra_record(entity, MVL_TRA_RECORD_READ, kind, &status, nullptr, nullptr, &language, nullptr, nullptr) &&
      status != 1 && language && *language)
    out = mvl_strndup(language, kLongestLanguage);
  releaseCache();
  return out;
}

int mvl_tra_translate_args(const char* text, char** result, const MvlFormatArg* args, size_t count) {
  try {
    mvltrans::TString t(2, 0, false, false);
    t.setText(text);
    if (args) t.setArgumentPointer(args, count);
    int r = t.process(false);
    // *result is set only when the translation made a text of its own, so the caller must start it
    // at null. The text then belongs to the caller, to be freed with mvl_free.
    if (t.hasText() && result) {
      char* display = t.detachDisplay();
      if (!display) return 0;
      *result = display;
    }
    return r;
  } catch (...) {
    return 0;
  }
}

int mvl_tra_translate(const char* text, char** result) { return mvl_tra_translate_args(text, result, nullptr, 0); }

int mvl_tra_translate_mode(const char* text, int16_t mode, char** result) {
  try {
    // Mode 3 selects the object's mode 1; every other value selects 0.
    mvltrans::TString t(mode == 3 ? 1 : 0, 0, true, false);
    t.setText(text);
    int r = t.process(false);
    if (r != 1 && r != -1) return 0;
    // Hands over the source form, not the display text. If the caller passed no place for it, it
    // is freed here, and without a source form *result stays as it was.
    if (char* source = t.detachResult(); source && result) *result = source;
    else mvl_free(source);
    return r;
  } catch (...) {
    return 0;
  }
}

int mvl_tra_store_translation(const kds_name entity, int16_t kind, const char* text, double fitLength) {
  try {
    return processAndStore(entity, kind, text, fitLength, nullptr, 0, false, 0);
  } catch (...) {
    return 0;
  }
}

// With a format, that text is processed and stored for the entity. Without one, the entity's own
// text is taken, and for an attribute definition its prompt as well; kind and args then play no
// part.
int mvl_tra_vapply(const kds_name entity, int16_t kind, const char* format, const MvlFormatArg* args, size_t count) {
  try {
    if (format) {
      const int force = args ? 0 : 1;
      return processAndStore(entity, kind, format, 0, args, count, args != nullptr, force) == 1 ? 1 : 0;
    }
    KvDbObjectId id;
    if (isZero(entity) || kvdbGetObjectId(id, entity) != Kv::eOk) return 0;
    KvDbEntity* object = nullptr;
    KvDbMText* mtext = nullptr;
    KvDbText* text = nullptr;
    KvDbAttributeDefinition* attdef = nullptr;
    if (mvl_tra_open_text(id, &object, &mtext, &text, &attdef) != 11) return 1;  // no text: left alone
    // The strings are copied while the object is open. It is closed before the storing starts,
    // because that reads and modifies the same entity by its name.
    const std::string value = mtext ? mtext->contents() : orEmpty(text->textString());
    const std::string prompt = attdef ? orEmpty(attdef->prompt()) : "";
    object->close();
    // A prompt that cannot be applied leaves the text as it is, and the call reports it.
    if (attdef && processAndStore(entity, MVL_TRA_KIND_PROMPT, prompt.c_str(), 0, nullptr, 0, false, 1) != 1) return 0;
    return processAndStore(entity, MVL_TRA_KIND_TEXT, value.c_str(), 0, nullptr, 0, false, 1) == 1 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int mvl_tra_apply(const kds_name entity, int16_t kind, const char* format, const MvlFormatArg* args, size_t count) {
  // Stands in for missing arguments with a count of 0. mvl_tra_vapply tells by the null pointer
  // whether arguments were given, so a format passed through here is stored with force 0.
  static const MvlFormatArg kNoArguments[1] = {MvlFormatArg(0)};
  if (!format) return mvl_tra_vapply(entity, kind, nullptr, nullptr, 0);
  return mvl_tra_vapply(entity, kind, format, args ? args : kNoArguments, args ? count : 0);
}

int mvl_tra_make_marker(const MvlTraApplyRequest* request) {
  if (!request || !request->text) return 0;
  try {
    const int16_t kind = kindOf(request->kind);
    const std::string language = request->language ? request->language : currentLanguage();
    std::string source = orEmpty(request->sourceForm);
    const size_t comma = source.find(',');
    // Replaces what lies between the first 8 characters and the comma by the fit length:
    // "ABCDEFGH{1},Door" with 2.5 becomes "ABCDEFGH{2.5},Door". A comma before position 8, or
    // none, leaves the source form as it is.
    if (request->fitLength != 0 && comma != std::string::npos && comma >= 8) {
      char fit[64];
      std::snprintf(fit, sizeof fit, "{%g}", request->fitLength);
      source = source.substr(0, 8) + fit + source.substr(comma);
    }
    // A null source form changes the entity's text without touching the record; an empty one still
    // stores a group.
    return mvl_tra_write_text(request->entity, kind, request->sourceForm ? 1 : 0, request->status,
                              request->sourceForm ? source.c_str() : nullptr, language.c_str(), request->fitLength,
                              request->widthFactor, 0, request->text) == 11
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}

int mvl_tra_remove(const kds_name entity, int16_t kind) {
  try {
    if (!isZero(entity)) {
      Group text, prompt;
      std::string version;
      if (!currentGroups(entity, text, prompt, version)) return 0;
      const Group& mine = kindOf(kind) == MVL_TRA_KIND_TEXT ? text : prompt;
      // A group that is missing or has no source form counts as removed already, and the entity is
      // left alone.
      if (!mine.found || mine.source.empty()) return 1;
      if (!mvl_tra_record(entity, MVL_TRA_RECORD_DELETE, kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return 0;
      KvRbChain list(mvl_entget(entity));
      return list && mvl_entmod(list.get()) == RTNORM ? 1 : 0;
    }
    // A zero entity name asks for the removal over all entities. The walk's state travels through
    // the integer argument as an address, which holds because walk outlives the call.
    struct Walk {
      int32_t count = 0;
      bool failed = false;
    } walk;
    auto strip = [](const kds_name e, intptr_t user, int) -> int {
      auto* w = reinterpret_cast<Walk*>(user);
      // The spinner turns once in 16 entities: the 16th shows turn 1, the 32nd turn 2.
      if (++w->count % 16 == 0) mvl_tra_spinner(w->count / 16);
      // A failure is noted and the callback still answers 1; it shows in the end as the result 0.
      if (!removeRecord(e)) w->failed = true;
      return 1;
    };
    return mvl_for_all_entities(1, strip, reinterpret_cast<intptr_t>(&walk)) == 1 && !walk.failed ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// An element counts as unchanged when its status is 1, when it has no translated text, or when its
// display still equals that text. With all at 0 only the first element is handled, as in the three
// functions below.
int mvl_tra_attl_check(mvl_tra_attl* list, int all) {
  for (mvl_tra_attl* e = list; e; e = all ? e->next : nullptr)
    e->unchanged = e->status == 1 || !e->translated || std::strcmp(orEmpty(e->display), e->translated) == 0;
  return 1;
}

// Drops what ties the element to a translation; the display text stays, so the user goes on seeing
// the same words.
int mvl_tra_attl_remove(mvl_tra_attl* list, int all) {
  for (mvl_tra_attl* e = list; e; e = all ? e->next : nullptr) {
    e->source = static_cast<char*>(mvl_free(e->source));
    e->translated = static_cast<char*>(mvl_free(e->translated));
    e->language = static_cast<char*>(mvl_free(e->language));
  }
  return 1;
}

int mvl_tra_attl_apply(mvl_tra_attl* list, int all) {
  try {
    // Elements without input are passed over. The first failure ends the walk, and the elements
    // before it keep their new texts.
    for (mvl_tra_attl* e = list; e; e = all ? e->next : nullptr)
      if (e->input && !translateElement(e, e->input, false)) return 0;
    return 1;
  } catch (...) {
    return 0;
  }
}

int mvl_tra_attl_trans(mvl_tra_attl* list, int all) {
  try {
    for (mvl_tra_attl* e = list; e; e = all ? e->next : nullptr) {
      if (!e->source) continue;
      e->language = static_cast<char*>(mvl_free(e->language));
      // Only a display that still equals the last translation may be translated again; a missing
      // translated text is treated like an edit.
      if (!e->translated || std::strcmp(orEmpty(e->display), e->translated) != 0) {
        // The user's edit wins.
        e->source = static_cast<char*>(mvl_free(e->source));
        e->translated = static_cast<char*>(mvl_free(e->translated));
        continue;
      }
      // The text is passed as a copy, apart from the element whose fields translateElement
      // replaces. Its last argument keeps the source form, so that the element can be translated
      // again into another language.
      const std::string source = e->source;
      if (!translateElement(e, source.c_str(), true)) return 0;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"

namespace {

// A heap text handed out by the translation, taken into the string and freed; false when the
// string cannot take it.
bool takeText(char* text, std::string* into) {
  // No text is a success that leaves the string as it was. Otherwise the heap text is freed on
  // both paths, so the caller must not use it again.
  if (!text) return true;
  bool ok = true;
  try {
    *into = text;
  } catch (...) {
    ok = false;
  }
  mvl_free(text);
  return ok;
}

// The text translated into *result (when the translation made a text of its own: *yielded).
int translateInto(const char* text, std::string* result, bool* yielded) {
  char* out = nullptr;
  const int answer = mvl_tra_translate(text, &out);
  *yielded = out != nullptr;
  // A result string that cannot be filled turns the answer into 0, although *yielded still says
  // that there was a text.
  return takeText(out, result) ? answer : 0;
}

// The translation as the block functions use it, installed when the module loads.
[[maybe_unused]] const bool kBlocksHooks = [] {
  MvlBlocksTranslation& hooks = mvl_blocks_translation();
  hooks.sourceOf = [](const kds_name entity, int16_t kind, std::string* source, std::string* language) {
    try {
      int16_t status = 0;
      const char* first = nullptr;
      const char* third = nullptr;
      const int read =
          mvl_tra_record(entity, MVL_TRA_RECORD_READ, kind, &status, &first, nullptr, &third, nullptr, nullptr);
      // The strings are copied before the cache is released. When the record can be read but has
      // no such group, both come out empty and the answer is still 1.
      if (read) {
        *source = orEmpty(first);
        *language = std::string(orEmpty(third)).substr(0, kLongestLanguage);
      }
      releaseCache();
      return read;
    } catch (...) {
      releaseCache();
      return 0;
    }
  };
  hooks.compareText = &mvl_tra_compare_text;
  hooks.translate = [](const char* text, std::string* result) {
    bool yielded = false;
    return translateInto(text, result, &yielded);
  };
  // A null format makes this work on the entity's own text, and on the prompt of an attribute
  // definition.
  hooks.apply = [](const kds_name entity) { return mvl_tra_apply(entity, 0, nullptr, nullptr, 0); };
  hooks.remove = &mvl_tra_remove;
  hooks.currentLanguage = &currentLanguage;
  hooks.translateText = &translateInto;
  hooks.storeSource = [](const kds_name entity, int16_t kind, const char* format, const char* text) {
    char* source = nullptr;
    // Asks for the source form of the format; when the translation yields none, the format itself
    // is stored as the source.
    if (!mvl_tra_translate_mode(format, 1, &source)) return 0;
    MvlTraApplyRequest request{};
    request.entity[0] = entity[0];
    request.entity[1] = entity[1];
    request.kind = kind;
    request.text = text;
    request.language = nullptr;
    request.sourceForm = source ? source : format;
    request.status = 0;
    request.widthFactor = 1.0;
    // With 0 the source form keeps its own fit length, and the written text is not fitted.
    request.fitLength = 0;
    const int written = mvl_tra_make_marker(&request);
    mvl_free(source);
    return written;
  };
  hooks.storeTranslation = &mvl_tra_store_translation;
  hooks.applyFormat = [](const kds_name entity, int16_t kind, const char* format) {
    return mvl_tra_apply(entity, kind, format, nullptr, 0);
  };
  hooks.productSource = [](const kds_name entity, int16_t kind, std::string* source) {
    char* text = mvl_tra_productstr(entity, kind);
    // Answers 1 only when a source form was there and the string took it; the heap copy is freed
    // in takeText.
    return text && takeText(text, source) ? 1 : 0;
  };
  return true;
}();

}  // namespace
