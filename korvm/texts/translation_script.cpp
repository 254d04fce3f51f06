// The script functions that translate a text and make an entity's text translatable.
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_texts.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/texts/text_entities.h"
#include "korvm/texts/translatable_text.h"
#include "korvm/texts/translation_records.h"
#include "kvme/kvme_config.h"
#include "kvme/kvme_services.h"
#include "mavren/mvl_heap.h"

namespace {

constexpr size_t kMostArguments = 2;

// Sets the translated text (the text itself when nothing changed) as the result; nil and the
// error status when the translation failed.
int answerTranslation(int processed, char* result, const char* text) {
  if (processed == 0 || processed == -2) {
    mvl_free(result);
    mvl_retnil();
    return mvl_returnrserr();
  }
  int status = mvl_answer(mvl_retstr(result ? result : text));
  mvl_free(result);
  return status;
}

// (mvltra_translate text): the text translated.
int mvltra_translate() {
  mvl_set_mvl_trace(1);
  resbuf* cur = mvl_getargs();
  int pos = 0;
  char* text = nullptr;
  if (mvl_init_getargs(&pos, &cur, RTSTR, &text, kArgEnd) != 1) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  char* result = nullptr;
  const int processed = mvl_tra_translate(text, &result);
  return answerTranslation(processed, result, text);
}

// An argument of a script value: reals and integers by their type, texts as they are; any other
// value fits no placeholder.
MvlFormatArg argumentOf(const resbuf* rb) {
  switch (rb->restype) {
    case RTREAL:
      return MvlFormatArg(rb->resval.real);
    case RTSHORT:
      return MvlFormatArg(static_cast<int>(rb->resval.i16));
    case RTLONG:
      return MvlFormatArg::ofLong(rb->resval.i32);
    case RTSTR:
      return MvlFormatArg(rb->resval.str ? rb->resval.str : "");
    default: {
      MvlFormatArg other(0);
      other.type = rb->restype;
      return other;
    }
  }
}

// (mvltra_ttranslate text [argument [argument]]): the text translated, its placeholders filled
// with the arguments; nil and the error status for more than two arguments.
int mvltra_ttranslate() {
  mvl_set_mvl_trace(1);
  resbuf* cur = mvl_getargs();
  if (!cur || cur->restype != RTSTR || !cur->resval.str) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  const char* text = cur->resval.str;
  std::vector<MvlFormatArg> args;
  for (resbuf* rb = cur->next; rb; rb = rb->next) {
    args.push_back(argumentOf(rb));
    // A list is one value: its elements are passed over.
    for (int depth = rb->restype == RTLB ? 1 : 0; depth > 0 && rb->next;) {
      rb = rb->next;
      if (rb->restype == RTLB) ++depth;
      if (rb->restype == RTLE || rb->restype == RTDOTE) --depth;
    }
    if (args.size() > kMostArguments) {
      mvl_retnil();
      return mvl_returnrserr();
    }
  }
  char* result = nullptr;
  const int processed = mvl_tra_translate_args(text, &result, args.data(), args.size());
  return answerTranslation(processed, result, text);
}

// (mvltra_apply '(("ENAME" e) ("MAXLEN" n) ("USEVALUE" T|nil) ("FORMAT" text|list|nil))): T when
// the entity's text was made translatable, nil otherwise. Without a format the entity's own
// text is applied; a list gives arguments appended to an empty text, each with the placeholder
// of its type.
int mvltra_apply() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  kds_name entity = {0, 0};
  double maxLength = 0;
  int16_t useValue = -1;
  char* format = nullptr;
  KvRbChain list;
  short r = mvl_init_getassocargs(&failKey, &arg, "ENAME", RTENAME, entity, "MAXLEN", RTREAL + kArgOptional, &maxLength,
                                  "USEVALUE", kKeyOptFlag, &useValue, "FORMAT", kKeyGroup, RTSTR + kArgOptionalOrNil,
                                  &format, kKeyOptListOrNil, list.out(), kKeyGroupEnd, nullptr);
  if (r != 1 && r != 2) return mvl_answer_nil();
  if (!format && !list) return mvl_tra_apply(entity, 0, nullptr, nullptr, 0) ? mvl_answer_t() : mvl_answer_nil();

  KvDbObjectId id;
  KvDbEntity* object = nullptr;
  KvDbAttributeDefinition* attdef = nullptr;
  if (kvdbGetObjectId(id, entity) != Kv::eOk || mvl_tra_open_text(id, &object, nullptr, nullptr, &attdef) != 11)
    return mvl_answer_nil();
  object->close();
  int32_t mode = 0;
  if (attdef && useValue != 1) mode = useValue == 0 ? 1 : 2;
  mvltrans::TString t(mode, maxLength, true, false);
  if (format) {
    t.setText(format);
  } else {
    const resbuf* elements = list.get();
    if (elements && elements->restype == RTLB) elements = elements->next;
    if (t.setArgumentList(elements) == 0) return mvl_answer_nil();
  }
  int processed = t.process(false);
  if (processed != 1 && processed != -1) return mvl_answer_nil();
  const char* display = t.isKeyEmpty() ? t.text() : t.displayText();
  const int16_t kind = t.markerKind() == 1 ? MVL_TRA_KIND_PROMPT : MVL_TRA_KIND_TEXT;
  return mvl_tra_write(entity, t.resultOrOriginal(), display ? display : "", t.fitLength(), 0, kind) ? mvl_answer_t()
                                                                                                       : mvl_answer_nil();
}

// (c:test): a check of the configuration interface: reads the alternative language through the
// roots "mvl" and "mvl@system" and writes what it read back to each, reads two settings of the
// snap wizard and asks for a key that need not exist; changes nothing, no value.
int c_test() {
  KvMeService* service = KvMeService::service();
  KvMeConfig* config = service ? service->config() : nullptr;
  if (!config) return 1;
  std::string language;
  const bool read = config->getValue("mvl@system@altlang", language);
  std::unique_ptr<KvMeConfigObject> system(config->newConfig("mvl@system", false));
  if (KvMeConfigObject* mvl = config->mvlConfig(); mvl && read) mvl->setString("system@altlang", language.c_str());
  if (system && read) system->setString("altlang", language.c_str());
  if (KvMeConfigObject* mvl = config->mvlConfig()) {
    int32_t value = 0;
    mvl->getInt("Oswiz", "UseFilter", value);
    mvl->getInt("Oswiz@Osmode4cmds", "ID", value);
    void* test = nullptr;
    mvl->getValuePtr("test", test);
  }
  return 1;
}

const mvl_cmd_override kSaveMask[] = {{MVL_CMD_OVR_SAVEFLAGS, 15}, {0, 0}};
const mvl_cmd_descriptor kFunctions[] = {
    {"mvltra_apply", MVL_CMD_LISPFUNC, mvl_guarded<mvltra_apply>, nullptr, nullptr, kSaveMask},
    {"mvltra_translate", MVL_CMD_LISPFUNC, mvl_guarded<mvltra_translate>, nullptr, nullptr, kSaveMask},
    {"mvltra_ttranslate", MVL_CMD_LISPFUNC, mvl_guarded<mvltra_ttranslate>, nullptr, nullptr, kSaveMask},
    {"c:test", MVL_CMD_LISPFUNC, mvl_guarded<c_test>, nullptr, nullptr, kSaveMask},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
