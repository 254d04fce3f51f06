// The drawing translation run, its walk over the entities and the translation extensions.
#include "korvm/texts/translation_run.h"

#include <strings.h>

#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/ed/input/kved_current_selection.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/app/settings_service.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/getargs.h"
#include "korvm/base/language_file.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"
#include "korvm/input/message_boxes.h"
#include "korvm/texts/message_tables.h"
#include "korvm/texts/text_entities.h"
#include "korvm/texts/translatable_text.h"
#include "korvm/texts/translation_dialogs.h"
#include "korvm/texts/translation_dictionaries.h"
#include "korvm/texts/translation_language.h"
#include "korvm/texts/translation_output.h"
#include "korvm/texts/translation_records.h"
#include "korvm/texts/translation_settings.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_msg_modules.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_system.h"

namespace {

// Runs the translation of a whole drawing: it settles languages and options through a dialog or an
// option list, walks the selected entities and writes each changed text back with its record. The
// run owns one translation object, which the walk hands to its callback as context and which also
// keeps the counts for the closing messages. For a block reference the walk goes on to its
// attributes and once per walk into its block definition. State changed outside the run is held in
// a RunState, so it is given back after an exception too. Protocol extensions on the entity
// classes are asked first and may take an entity over from the built-in translation.
constexpr uint32_t kProgTranslating = 0x40;
// Same limit as in mvl_tra_write_text. It is compared with size(), so it counts bytes: a
// multi-line text of exactly 250 is still translated, one of 251 is not.
constexpr size_t kLongestMText = 250;

// Numbers handed to mvl_tra_message. They select texts in the message catalogue, so a value may
// only change together with the catalogue.
enum : int32_t {
  kMsgTranslated = 5,
  kMsgNotTranslated = 6,
  kMsgEntities = 7,
  kMsgTexts = 8,
  kMsgTitle = 50,
  kMsgFirstA = 54,
  kMsgFirstB = 55,
  kMsgFirstC = 56,
  kMsgNothing = 59,
  kMsgListed = 62,
  kMsgBadOptions = 69,
  kMsgUnknownLanguage = 70,
  kMsgSameLanguage = 73,
  kMsgDoneTitle = 75,
  kMsgDoneA = 76,
  kMsgDoneB = 77,
};

// --- the protocol extension --------------------------------------------------------------------

KvRxClass* g_translateClass = nullptr;

// Attached to KvDbEntity. The answer false means "not handled", which sends
// mvl_tra_entity_callback on to its own translation.
class KnvDefaultTranslate : public KvNvTranslate {
 public:
  bool translate(KvDbEntity*, mvltrans::TString*) override { return false; }
};

class KvNvTextTranslate : public KvNvTranslate {
 public:
  bool translate(KvDbEntity* entity, mvltrans::TString*) override {
    // The text is read and the entity asked whether it is open for write; the run translates it.
    if (KvDbText* text = KvDbText::cast(entity)) {
      char* copy = mvl_strdup(text->textString() ? text->textString() : "");
      (void)text->isWriteEnabled();
      mvl_free(copy);
    }
    return false;
  }
};

class KvNvMTextTranslate : public KvNvTranslate {
 public:
  bool translate(KvDbEntity*, mvltrans::TString*) override { return false; }
};

KnvDefaultTranslate* g_defaultX = nullptr;
KvNvTextTranslate* g_textX = nullptr;
KvNvMTextTranslate* g_mtextX = nullptr;

// The dictionary list the dictionary text command keeps between its calls.
MvlTraDictFile* g_textCommandList = nullptr;

// --- the run -----------------------------------------------------------------------------------

std::string upper(std::string text) {
  // Changes the by-value parameter in place, so the caller's string keeps its case.
  mvl_strupr(text.data());
  return text;
}

std::string drawingName() {
  resbuf value{};
  if (kvedGetVar("DWGNAME", &value) != RTNORM || value.restype != RTSTR || !value.resval.str) return "";
  std::string name = value.resval.str;
  // The string that kvedGetVar returned belongs to the caller, so it is freed once the name has
  // been copied.
  mvl_free(value.resval.str);
  return name;
}

// Everything the run changes outside itself, given back on every way out.
class RunState {
 public:
  // Takes the values before the run changes anything, so an instance must exist before
  // switchOnlineOn and before the program info is altered.
  RunState() : m_progInfo(mvl_get_prog_info()), m_online(mvl_tra_online_switch()) {}
  ~RunState() { restore(); }
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  // The languages before the run, taken when the run begins to change them.
  void beginLanguages(const std::string& before) {
    m_before = before;
    // An entry that exists but is empty counts as no entry; restore then writes an empty value
    // instead of the earlier language.
    m_hadAltLang = mvl_cfggetat(nullptr, "mvl@system@altlang") != nullptr &&
                   !mvl_tra_config_text("mvl@system@altlang").empty();
    // The list keeps each catalogue's own language and alternative. It must be taken before
    // switchLanguages, because restore loads the catalogues again from it.
    m_modules = mvl_getmoduls();
    m_languagesTaken = true;
  }
  // Switches every catalogue and the target language to the run's target.
  void switchLanguages(const std::string& target) {
    m_target = target;
    // Nothing is written when a configured language already equals the target: with an entry and
    // "DE" before, target "de" leaves the setting alone, while "EN" replaces it.
    if (!(m_hadAltLang && strcasecmp(target.c_str(), m_before.c_str()) == 0))
      mvl_cfgset(nullptr, "mvl@system@altlang", target.c_str());
    for (const MvlMsgModule& m : m_modules) mvl_msg_ini(m.name.c_str(), target.c_str(), m.alternative.c_str());
    mvl_tra_language().reset();
    m_switched = true;
  }
  void switchOnlineOn() {
    // Acts only when the switch was off at construction, the same condition under which restore
    // turns it off again.
    if (m_online == 0) mvl_tra_set_online_switch(true);
  }
  // The switch stays on after an orderly end of the run.
  void keepOnline() { m_keepOnline = true; }

  void restore() {
    if (m_restored) return;
    // Set before the work, so the explicit call in mvl_tra_run and the later one from the
    // destructor undo the changes once only.
    m_restored = true;
    mvl_set_prog_info(m_progInfo);
    if (m_online == 0 && !m_keepOnline) mvl_tra_set_online_switch(false);
    // With an earlier entry, the languages are put back only after a switch to a different one:
    // "DE" to "EN" and back to "DE". Without an earlier entry they are put back even if the run
    // stopped before the switch, and the entry becomes empty.
    if (m_languagesTaken && (m_switched || !m_hadAltLang) &&
        (strcasecmp(m_target.c_str(), m_before.c_str()) != 0 || !m_hadAltLang)) {
      mvl_cfgset(nullptr, "mvl@system@altlang", m_hadAltLang ? m_before.c_str() : "");
      mvl_tra_language().reset();
      for (const MvlMsgModule& m : m_modules)
        mvl_msg_ini(m.name.c_str(), m.language.c_str(), m.alternative.c_str());
    }
  }

 private:
  unsigned int m_progInfo;
  int m_online;
  bool m_keepOnline = false;
  bool m_languagesTaken = false;
  bool m_switched = false;
  bool m_hadAltLang = false;
  bool m_restored = false;
  std::string m_before;
  std::string m_target;
  std::vector<MvlMsgModule> m_modules;
};

// A T or nil keyword into the flag; absent leaves it.
void flagOption(int16_t value, const std::function<void(bool)>& set) {
  // Option variables start at -1, which means the keyword was absent and the setting stays. 1
  // turns it on, any other value from 0 up turns it off.
  if (value >= 0) set(value == 1);
}

int runWalk(mvltrans::TString& t) {
  MvlTraWalkRequest request;
  // Having no current selection set is not a failure: 1 lets the run finish in order with nothing
  // visited.
  if (kvedGetCurrentSelectionSet(request.ids) != RTNORM) return 1;
  request.flags = MVL_TRA_WALK_BLOCKS | MVL_TRA_WALK_ATTRIBUTES;
  request.callback = mvl_tra_entity_callback;
  request.context = &t;
  return mvl_tra_walk(request);
}

// The visited block definitions of one walk.
std::set<KvDbObjectId>& visitedBlocks() {
  // One set serves all recursion levels of mvl_tra_walk_entity. A walk started from inside a
  // callback would clear it for the outer walk, so walks must not be nested.
  static std::set<KvDbObjectId> blocks;
  return blocks;
}

// One text of an entity: what the record says of it and what the translation makes of it.
struct TextPart {
  explicit TextPart(int16_t k) : kind(k) {}
  int16_t kind;
  std::string value;
  // Set for the prompt of an attribute definition only; the text part is processed without looking
  // at it.
  bool present = false;
  bool skip = false;
  int16_t status = 0;
  std::string source;
  std::string written;
  std::string language;
  // Stays 0, not known, for a prompt, because readRecord asks for the width for the text kind
  // only.
  double widthFactor = 0;
  // The only condition for writing the part back. Clearing it discards a translation already made.
  bool changed = false;
  std::string newText;
  std::string newSource;
  int16_t newStatus = 0;
};

// Reads the record's group of the part (READ first, then USE of the cached record) and decides
// whether the record still applies. False when the record cannot be read.
bool readRecord(const kds_name e, TextPart& part, bool read, bool keepSource, const std::string& target) {
  const char* source = nullptr;
  const char* written = nullptr;
  const char* language = nullptr;
  int16_t status = 0;
  double width = 0;
  // USE relies on the cache an earlier READ filled for the same entity, so the text part must be
  // read before the prompt. A missing record also answers 1 and leaves the outputs at their empty
  // start values.
  if (mvl_tra_record(e, read ? MVL_TRA_RECORD_READ : MVL_TRA_RECORD_USE, part.kind, &status, &source, &written,
                     &language, part.kind == MVL_TRA_KIND_TEXT ? &width : nullptr, nullptr) != 1)
    return false;
  part.status = status;
  // The returned pointers lead into the record cache. They are copied here, before the DELETE
  // below and the later release.
  part.source = source ? source : "";
  part.written = written ? written : "";
  part.language = language ? language : "";
  part.widthFactor = width;
  // Example: the record says "Door" was written and the entity now shows "Door 2", so the user
  // edited it and the stored source no longer fits. Without any text as written there is nothing
  // to compare and the record is kept.
  if (!part.written.empty() && (part.written != part.value || (part.status != 0 && !keepSource))) {
    // A user's edit (or a reference record while sources are not kept): the record goes.
    mvl_tra_record(e, MVL_TRA_RECORD_DELETE, part.kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    part.source.clear();
    part.status = 1;
  } else if (!part.language.empty() && strcasecmp(part.language.c_str(), target.c_str()) == 0) {
    // The text is untouched since it was translated into the target language, so translating again
    // would gain nothing. Case is ignored: a stored "de" matches the target "DE".
    part.skip = true;
  }
  return true;
}

int translatePart(mvltrans::TString& t, TextPart& part) {
  // The translation object is shared by all texts of the run, so the fit length left by the
  // previous text is cleared first.
  t.setFitLength(0);
  // With a stored source form the translation starts from that; null leaves it only the entity's
  // current text, set on the next line.
  t.setText(part.source.empty() ? nullptr : part.source.c_str());
  t.setCurrentText(part.value.c_str());
  t.setReferenceStatus(static_cast<uint8_t>(part.status));
  const int result = t.translateEntityText();
  // Without a text the part stays unchanged and nothing is written, whatever the result is.
  if (t.hasText()) {
    part.changed = true;
    const char* text = t.displayOrSource();
    part.newText = text ? text : "";
    const char* source = t.resultText();
    part.newSource = source ? source : "";
    part.newStatus = t.referenceStatus();
  }
  return result;
}

}  // namespace

// --- KvNvTranslate -----------------------------------------------------------------------------

KvRxClass* KvNvTranslate::desc() { return g_translateClass; }
// The class exists only between registration and removal, so outside that time the base class is
// answered instead of null.
KvRxClass* KvNvTranslate::isA() const { return g_translateClass ? g_translateClass : KvRxObject::desc(); }

void mvl_tra_register_extensions() {
  if (!g_translateClass) {
    KvRxDictionary* classes = kvrxClassDictionary();
    // Leaves g_translateClass null, so no extension is attached and mvl_tra_ask_extension answers
    // false for every entity.
    if (classes && classes->at("KvNvTranslate")) return;  // another module's class of that name
    g_translateClass = kvrxNewClass("KvNvTranslate", "KvRxObject", nullptr);
    if (!g_translateClass) return;
  }
  // The three extensions are created and dropped together, so this one pointer stands for all of
  // them and a second call adds nothing.
  if (!g_defaultX) {
    g_defaultX = new KnvDefaultTranslate;
    g_textX = new KvNvTextTranslate;
    g_mtextX = new KvNvMTextTranslate;
    KvDbEntity::desc()->addX(g_translateClass, g_defaultX);
    KvDbText::desc()->addX(g_translateClass, g_textX);
    KvDbMText::desc()->addX(g_translateClass, g_mtextX);
  }
}

void mvl_tra_remove_extensions() {
  if (!g_translateClass) return;
  auto drop = [](KvRxClass* cls, KvRxObject* ext) {
    // Detaches only the object this module attached; an extension someone else has put in its
    // place stays.
    if (cls->getX(g_translateClass) == ext) cls->delX(g_translateClass);
  };
  if (g_defaultX) {
    drop(KvDbEntity::desc(), g_defaultX);
    drop(KvDbText::desc(), g_textX);
    drop(KvDbMText::desc(), g_mtextX);
  }
  delete g_defaultX;
  delete g_textX;
  delete g_mtextX;
  g_defaultX = nullptr;
  g_textX = nullptr;
  g_mtextX = nullptr;
  // The class goes last, since the extensions are looked up and detached under it. The null
  // pointers afterwards make a second removal do nothing and allow a new registration.
  kvrxDeleteClass(g_translateClass);
  g_translateClass = nullptr;
}

void mvl_tra_free_text_command_list() {
  if (!g_textCommandList) return;
  g_textCommandList->first()->deleteFollowing();
  delete g_textCommandList->first();
  g_textCommandList = nullptr;
}

bool mvl_tra_ask_extension(mvltrans::TString& translation, KvDbObjectId id) {
  KvDbEntity* entity = nullptr;
  // An entity that cannot be opened counts as not handled, so the caller goes on with its own
  // attempt.
  if (kvdbOpenObject(entity, id, KvDb::kForRead) != Kv::eOk || !entity) return false;
  bool done = false;
  if (g_translateClass)
    if (auto* x = static_cast<KvNvTranslate*>(entity->isA()->queryX(g_translateClass))) done = x->translate(entity, &translation);
  // The entity stays open for read while the extension works and is closed before the caller opens
  // it again.
  entity->close();
  return done;
}

// --- the walk ----------------------------------------------------------------------------------

int mvl_tra_walk(const MvlTraWalkRequest& request) {
  // Cleared at the start as well as at the end, because mvl_tra_walk_entity can also be called
  // directly and leave entries behind.
  visitedBlocks().clear();
  int result = 1;
  for (const KvDbObjectId& id : request.ids) {
    result = mvl_tra_walk_entity(id, request.callback, request.context, request.flags);
    // Any answer other than 1 stops the whole walk and reaches the caller unchanged; an empty list
    // gives 1.
    if (result != 1) break;
  }
  visitedBlocks().clear();
  return result;
}

// Collects the ids it needs, closes the entity and only then calls back, because the callback
// opens the same entity and may write to it. The order is the entity, its attributes, then the
// contents of its block definition.
int mvl_tra_walk_entity(KvDbObjectId id, MvlTraWalkCallback callback, mvltrans::TString* context, int32_t flags) {
  std::vector<KvDbObjectId> attributes;
  KvDbObjectId block;
  {
    KvDbEntity* entity = nullptr;
    // An entity that cannot be opened is passed over; 1 keeps the walk going.
    if (kvdbOpenObject(entity, id, KvDb::kForRead) != Kv::eOk || !entity) return 1;
    const bool invisible = entity->visibility() == KvDb::kInvisible;
    if (KvDbBlockReference* ref = KvDbBlockReference::cast(entity)) {
      if (flags & MVL_TRA_WALK_ATTRIBUTES) {
        if (KvDbObjectIterator* it = ref->attributeIterator()) {
          for (it->start(); !it->done(); it->step())
            if (!it->objectId().isNull()) attributes.push_back(it->objectId());
          delete it;
        }
      }
      if (flags & MVL_TRA_WALK_BLOCKS) block = ref->blockTableRecord();
    }
    entity->close();
    // Returning here also leaves out the attributes and the block definition of an invisible
    // reference.
    if (invisible && !(flags & MVL_TRA_WALK_INVISIBLE)) return 1;
  }
  if (callback) {
    const int result = callback(id, context);
    if (result != 1) return result;
  }
  if (!(flags & (MVL_TRA_WALK_BLOCKS | MVL_TRA_WALK_ATTRIBUTES))) return 1;
  for (const KvDbObjectId& attribute : attributes) {
    const int result = mvl_tra_walk_entity(attribute, callback, context, flags | MVL_TRA_WALK_ATTRIBUTE);
    if (result != 1) return result;
  }
  // With 40 references to one block, the attributes of all 40 are visited but the definition's
  // contents once. The insert comes before the descent, so a definition met again further inside
  // is not entered a second time.
  if (block.isNull() || !visitedBlocks().insert(block).second) return 1;
  std::vector<KvDbObjectId> inside;
  {
    KvDbBlockTableRecord* record = nullptr;
    if (kvdbOpenObject(record, block, KvDb::kForRead) != Kv::eOk || !record) return 1;
    KvDbBlockTableRecordIterator* it = nullptr;
    if (record->newIterator(it) == Kv::eOk && it) {
      for (; !it->done(); it->step()) {
        KvDbObjectId member;
        if (it->getEntityId(member) == Kv::eOk) inside.push_back(member);
      }
    }
    delete it;
    // The definition is closed before its members are visited, as the callbacks may change them.
    record->close();
  }
  for (const KvDbObjectId& member : inside) {
    // Added rather than or-ed, so the value goes in once per level: an entity two definitions deep
    // has it twice in its flags.
    const int result = mvl_tra_walk_entity(member, callback, context, flags + MVL_TRA_WALK_IN_BLOCK);
    if (result != 1) return result;
  }
  return 1;
}

// Returns 1 to go on, also for entities it passes over; only the translation's own result can stop
// the walk. Text and prompt are both read, then translated, and written last.
int mvl_tra_entity_callback(KvDbObjectId id, mvltrans::TString* t) {
  if (!t) return 1;
  const uint32_t visited = t->visit();
  // Moves the progress display at every 16th entity: count 32 passes 2, count 33 passes nothing.
  if (visited % 16 == 0) mvl_tra_spinner(static_cast<int32_t>(visited / 16));
  if (mvl_tra_ask_extension(*t, id)) return 1;

  TextPart text(MVL_TRA_KIND_TEXT);
  TextPart prompt(MVL_TRA_KIND_PROMPT);
  bool multiLine = false;
  {
    KvDbEntity* object = nullptr;
    KvDbMText* mtext = nullptr;
    KvDbText* plain = nullptr;
    KvDbAttributeDefinition* attdef = nullptr;
    if (mvl_tra_open_text(id, &object, &mtext, &plain, &attdef) != 11) return 1;
    if (mtext) text.value = mtext->contents();
    else if (plain) text.value = plain->textString() ? plain->textString() : "";
    if (attdef) {
      prompt.value = attdef->prompt() ? attdef->prompt() : "";
      prompt.present = true;
    }
    // Closed once the values are copied, since the record and text functions below work on the
    // entity by its name.
    object->close();
    multiLine = mtext != nullptr;
    // A multi-line text already over the limit is left before its record is read, so it is neither
    // translated nor counted here.
    if (multiLine && text.value.size() > kLongestMText) return 1;
  }
  kds_name e = {0, 0};
  if (kvdbGetKdsName(e, id) != Kv::eOk) return 1;
  const std::string target = t->targetLanguage();
  int result = 1;
  // Whatever happens, the record cache goes with the entity.
  struct Release {
    // Declared before the first READ, so the early returns below release the cache as well.
    ~Release() { mvl_tra_record(nullptr, MVL_TRA_RECORD_RELEASE, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }
  } release;
  if (!readRecord(e, text, true, t->keepSource(), target)) return 1;
  const bool withPrompt = prompt.present && t->translatePrompts();
  if (withPrompt && !readRecord(e, prompt, false, t->keepSource(), target)) return 1;
  if (!text.skip) {
    // Kept to see whether this very text was counted as translated; only then may the length check
    // below move it to the other count.
    const int32_t translatedBefore = t->textsTranslated();
    result = translatePart(*t, text);
    // A multi-line text takes no longer translation (the writer leaves it as it is): the text
    // stays and counts as not translated.
    if (multiLine && text.changed && text.newText.size() > kLongestMText) {
      text.changed = false;
      if (t->textsTranslated() > translatedBefore) t->countAsNotTranslated();
    }
  }
  // A text that was skipped leaves the result at 1, so its prompt is still translated; a text that
  // failed ends the entity's translation here.
  if (result == 1 && withPrompt && !prompt.skip) result = translatePart(*t, prompt);
  // Runs whatever the result is: when the prompt's translation stops the walk, a text already
  // changed is still written.
  for (TextPart* part : {&text, &prompt}) {
    if (!part->changed) continue;
    // An empty new source form means no record is stored, only the text is written. The width
    // factor read from the old record is passed on, so the width before any fitting is not lost.
    mvl_tra_write_text(e, part->kind, part->newSource.empty() ? 0 : 1, part->newStatus,
                       part->newSource.empty() ? nullptr : part->newSource.c_str(), target.c_str(), t->fitLength(),
                       part->widthFactor, 0, part->newText.c_str());
  }
  return result;
}

// --- options and the run -----------------------------------------------------------------------

int mvl_tra_parse_options(const resbuf* options, mvltrans::TString& t) {
  if (!options) return 1;  // no options: the drawing's settings as they are
  const char* failKey = nullptr;
  int16_t prompts = -1, keep = -1, control = -1, warn = -1, ignoreCase = -1, normalise = -1;
  char* source = nullptr;  // both point into the copy of the options
  char* target = nullptr;
  KvRbChain files;
  // Parsing runs on a copy, and the two language pointers lead into it, so it must live until they
  // have been used at the end.
  KvRbChain copy(mvl_copylist(const_cast<resbuf*>(options), nullptr));
  resbuf* arg = copy.get();
  const short r = mvl_init_getassocargs(&failKey, &arg, "ATTPROMPT", kKeyOptFlag, &prompts, "UPRESERVE", kKeyOptFlag,
                                        &keep, "CONTROL", kKeyOptFlag, &control, "WARN", kKeyOptFlag, &warn,
                                        "IGNORECASE", kKeyOptFlag, &ignoreCase, "TEXTNORM", kKeyOptFlag, &normalise,
                                        "FILES", kKeyOptList, files.out(), "SRCLANG", RTSTR + kArgOptional, &source,
                                        "DSTLANG", RTSTR + kArgOptional, &target, nullptr);
  // Other answers go back as they are before any setting was touched; mvl_tra_run takes everything
  // but 1 as bad options.
  if (r != 1 && r != 2 && r != 3) return r;
  flagOption(prompts, [&](bool on) { t.setTranslatePrompts(on); });
  flagOption(keep, [&](bool on) { t.setKeepSource(on); });
  flagOption(control, [&](bool on) { t.setConfirm(on); });
  flagOption(warn, [&](bool on) { t.setWarn(on); });
  auto bit = [&t](int16_t value, uint32_t mask) {
    // Changes one bit and keeps the others: options 5 with mask 4 become 1 when switched off, and
    // 5 again when switched on.
    if (value >= 0) t.setOptions(value == 1 ? (t.options() | mask) : (t.options() & ~mask));
  };
  bit(ignoreCase, MVL_TRA_OPT_IGNORE_CASE);
  bit(normalise, MVL_TRA_OPT_NORMALISE);
  if (MvlTraDictFile* list = t.dictionaries()) {
    for (const resbuf* rb = files.get(); rb; rb = rb->next) {
      if (rb->restype != RTSTR || !rb->resval.str || !*rb->resval.str) continue;
      // A dictionary already in the list is reported and not added again; the remaining files are
      // still taken.
      if (list->find(rb->resval.str)) mvl_tra_error(mvl_tra_message(kMsgListed), {rb->resval.str});
      else list->add(rb->resval.str, true, true, true);
    }
  }
  for (auto [code, set] : {std::pair<char*, bool>{source, true}, {target, false}}) {
    if (!code) continue;
    // An unknown code only gives a warning and is set all the same.
    if (!mvl_tra_language_row(code)) mvl_tra_warning_quiet(mvl_tra_message(kMsgUnknownLanguage), {code});
    if (set) t.setSourceLanguage(code);
    else t.setTargetLanguage(code);
  }
  return 1;
}

// Returns 3 when the bracket cannot be opened, else 1; failures inside the run show in the
// messages, not in the result. The options are used in batch mode only, where they replace the
// dialog.
int mvl_tra_run(const resbuf* options, bool batch) {
  if (mvl_saveex(0, nullptr) != 1) return 3;
  MvlTraBatchOutput output(batch);
  try {
    // The drawing's settings, from which the translation object reads.
    KvNvSettings* settings = mvl_tra_settings();
    mvltrans::TString t(2, 0, true, true);
    // Declared after the translation object, so on an exception it restores the outside state
    // while that object still exists.
    RunState state;
    int walked = 0;
    bool ended = false;  // an orderly end after the question, the dialog, the selection or the languages
    if (settings && t.ready()) {
      state.switchOnlineOn();
      const std::string before = upper(t.targetLanguage());
      state.beginLanguages(before);
      if (batch) mvl_tra_printf("\n\n=============================================%s\n", {drawingName()});
      MvlSsgetRequest request;
      request.mode = "_X";
      bool originallyOn = false;
      // A missing setting counts like a false one: both mean that this drawing has not been
      // converted yet.
      const bool firstConversion = !settings->getBool("ORIGINALLY_ON", originallyOn) || !originallyOn;
      if (mvl_ssget(&request) != MVL_SSGET_SELECTED) {
        mvl_tra_printf(mvl_tra_message(kMsgNothing));
        ended = true;
      } else {
        // The selection only answers whether the drawing holds anything; runWalk takes its ids
        // from the current selection set.
        kvedSSFree(request.result);
        bool go = true;
        if (firstConversion) {
          if (!batch) {
            go = mvl_dclyesno(mvl_tra_message(kMsgTitle), 1, "%s\n%s\n%s", mvl_tra_message(kMsgFirstA),
                              mvl_tra_message(kMsgFirstB), mvl_tra_message(kMsgFirstC)) == 1;
            ended = !go;
          } else {
            mvl_tra_printf("\n%s\n%s", {mvl_tra_message(kMsgFirstA), mvl_tra_message(kMsgFirstB)});
          }
        }
        if (go && !batch) {
          // Cancel ends the run in order; a dialog that cannot be shown ends it as a failure.
          const int answer = mvl_tra_conversion_dialog(t);
          go = answer == IDOK;
          ended = answer == IDCANCEL;
        }
        if (go && batch && mvl_tra_parse_options(options, t) != 1) {
          mvl_tra_printf(mvl_tra_message(kMsgBadOptions));
          go = false;
        }
        if (go) {
          mvl_tra_printf("\n   %s -> %s", {t.sourceLanguage(), t.targetLanguage()});
          for (MvlTraDictFile* node = t.dictionaries() ? t.dictionaries()->last() : nullptr; node; node = node->previous)
            mvl_tra_printf("\n      - %s", {node->path});
          if (strcasecmp(t.sourceLanguage(), t.targetLanguage()) == 0) {
            mvl_tra_printf(mvl_tra_message(kMsgSameLanguage), {t.sourceLanguage()});
            ended = true;
          } else {
            // Only after the dialog or the options, since both may change the target language.
            state.switchLanguages(upper(t.targetLanguage()));
            mvl_set_prog_info(mvl_get_prog_info() | kProgTranslating);
            {
              MvlMldSteady steady;
              walked = runWalk(t);
            }
            if (walked == 1) {
              ended = true;
              // If no text was counted either way, the drawing keeps its recorded source language
              // and the next run still asks the first-conversion question.
              if (t.textsTranslated() + t.textsNotTranslated() > 0) {
                // The drawing's texts are now in the target language, so that becomes the source
                // language recorded for the next run.
                settings->setString("SOURCELANG", t.targetLanguage());
                settings->setBool("ORIGINALLY_ON", true);
              }
              kvedCommand(RTSTR, "_.regen", RTNONE);
            }
          }
        }
      }
      // Must come before restore, which otherwise turns off a switch that this run turned on. A
      // failed walk or bad options leave it to be turned off.
      if (ended) state.keepOnline();
      // Called here and not left to the destructor, so the summary below appears with the earlier
      // catalogues loaded again.
      state.restore();
      if (t.visited() > 0) {
        mvl_tra_printf(mvl_tra_message(kMsgEntities), {static_cast<int32_t>(t.visited())});
        mvl_tra_printf(mvl_tra_message(kMsgTexts), {t.textsCounted()});
        if (t.textsTranslated()) mvl_tra_printf(mvl_tra_message(kMsgTranslated), {t.textsTranslated()});
        if (t.textsNotTranslated()) mvl_tra_printf(mvl_tra_message(kMsgNotTranslated), {t.textsNotTranslated()});
      }
      // The closing box needs a completed walk and a target other than the one the run started
      // with; the change back to the earlier language was made above.
      if (!batch && walked == 1 && strcasecmp(t.targetLanguage(), before.c_str()) != 0 && mvl_tra_user_working()) {
        const std::string format = (std::string(mvl_tra_message(kMsgDoneA)) + mvl_tra_message(kMsgDoneB)).substr(0, 4096);
        const std::string text = mvl_format_checked(format.c_str(), {t.targetLanguage(), before});
        mvl_dclinfo(mvl_tra_message(kMsgDoneTitle), "%s", text.c_str());
      }
    }
  } catch (...) {
    // The translation object and RunState are already destroyed when this runs, so the report is
    // made with the outside state restored.
    mvl_report_exception();
  }
  mvl_retvoid();
  // Pairs with mvl_saveex at the top and is reached after an exception too, because the handler
  // ends normally.
  mvl_unsave(0);
  return 1;
}

