// Script functions over the framework's message service: initialising a message module, looking
// messages up by catalogue, by module or in a language file, releasing the service's memory, its
// status, expanding a text and writing the message maps. The unit's reactor initialises the
// message module of an application again when its configuration has ended.
#include <cstdio>
#include <cstring>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/frame_hooks.h"
#include "korvm/base/getargs.h"
#include "korvm/base/message_map.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/script_call.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

constexpr unsigned int kWritingMaps = 0x40;  // program-information bit while maps are written

// An application's message module is initialised again when its configuration has ended.
void configurationEnded(const char* app) { mvl_msg_ini(app, nullptr, nullptr); }

void* g_client = nullptr;  // the frame's handle of the client

int32_t msgComponent(int32_t event) {
  const MvlFrameHooks& frame = mvl_frame_hooks();
  if (event == kMvlModuleStart) {
    if (!g_client && frame.addConfigurationEndClient)
      g_client = frame.addConfigurationEndClient("MvlMsgReactor", &configurationEnded);
    return g_client ? 1 : 0;
  }
  if (event == kMvlModuleUnload) {
    if (g_client && frame.removeConfigurationEndClient) frame.removeConfigurationEndClient(g_client);
    g_client = nullptr;
    return mvl_msg_release_memory(2);
  }
  return event - 2;
}

MvlModuleCallback s_component(msgComponent);

// A text on one line: line feeds and tabs written as "\n" and "\t".
std::string oneLine(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\n') out += "\\n";
    else if (*p == '\t') out += "\\t";
    else out += *p;
  }
  return out;
}

// What the message service writes of the module's maps: every map (by the name of its source
// unit) with its entries' texts, one a line.
void writeMaps(void* list) {
  for (auto* map = static_cast<MvMsgMap*>(list); map; map = map->previous()) {
    const char* source = map->sourceFile() ? map->sourceFile() : "";
    if (const char* slash = std::strrchr(source, '/')) source = slash + 1;
    mvl_printf("\n  %s (%s%s%s):", source, map->catalogue() ? map->catalogue() : "", map->module() ? ", " : "",
               map->module() ? map->module() : "");
    for (MvMsgMapEntry* e = map->firstEntry(); e; e = e->next())
      mvl_printf("\n    %d %s", static_cast<int>(e->number()), oneLine(e->text()).c_str());
  }
}

[[maybe_unused]] const bool s_writerSet = [] {
  mvl_msgmp_set_writer(writeMaps);
  return true;
}();

int retText(const char* text) { return mvl_answer(mvl_retstr(text ? text : "")); }

// (mvlmsgini [(("MODUL" m) ("LANGUAGE" l) ("ALTLANG" a))]): T when the service took it.
int mvlmsgini() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  char* module = nullptr;
  char* language = nullptr;
  char* alternative = nullptr;
  if (arg) {
    const char* failKey = nullptr;
    short r = mvl_init_getassocargs(&failKey, &arg, "MODUL", RTSTR, &module, "LANGUAGE", RTSTR + kArgOptional,
                                    &language, "ALTLANG", RTSTR + kArgOptional, &alternative, nullptr);
    if (r <= 0) return mvl_returnrserr();
  }
  if (!module) module = const_cast<char*>("MVL");
  if (mvl_msg_ini(module, language, alternative) != 1) return mvl_returnrserr();
  return mvl_answer_t();
}

// (mvlmsgformod module catalogue number): the text of the module's message.
int mvlmsgformod() {
  mvl_set_mvl_trace(1);
  char* module = nullptr;
  char* catalogue = nullptr;
  int16_t number = 0;
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (!mvl_init_getargs(&pos, &cur, RTSTR, &module, RTSTR, &catalogue, RTSHORT, &number, kArgEnd))
    return mvl_returnrserr();
  const char* text = nullptr;
  if (!mvl_msg_formod(module, catalogue, static_cast<uint16_t>(number), &text)) return mvl_returnrserr();
  return retText(text);
}

// (mvlgetmsg basename number): message number (1 to 32000) of the language file basename.mld.
int mvlgetmsg() {
  mvl_set_mvl_trace(1);
  char* base = nullptr;
  int16_t number = 0;
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (mvl_init_getargs(&pos, &cur, RTSTR, &base, RTSHORT, &number, kArgEnd) != 1) return mvl_returnrserr();
  if (number < 1 || number > 32000) return mvl_returnrserr();
  char* language = nullptr;
  char* alternative = nullptr;
  char* text = nullptr;
  int status = mvl_returnrserr();
  if (mvl_msg_ascertainlanguage(&language, &alternative) == 1) {
    std::string name = std::string(base) + "." + "mld";
    if (mvl_msg_fetchmsgfromfile(language, alternative, name.c_str(), &text, number) && text)
      status = retText(text);  // a longer text is returned whole
  }
  mvl_free(text);
  mvl_free(language);
  mvl_free(alternative);
  return status;
}

// (mvlmsgrelmem module catalogue): each a string or nil; no value.
int mvlmsgrelmem() {
  char* module = nullptr;
  char* catalogue = nullptr;
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (!mvl_init_getargs(&pos, &cur, RTSTR + kArgNilOk, &module, RTSTR + kArgNilOk, &catalogue, kArgEnd))
    return mvl_returnrserr();
  mvl_msg_rel_mem(module, catalogue);
  return mvl_answer(mvl_retvoid());
}

int mvlmsgstat() {
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (!mvl_init_getargs(&pos, &cur, kArgEnd)) return mvl_returnrserr();
  return mvl_answer(mvl_retint(mvl_msg_stat()));
}

// (mvlevalstr [text]): the expanded text; nil for nil or no argument.
int mvlevalstr() {
  char* text = nullptr;
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (!mvl_init_getargs(&pos, &cur, RTSTR + kArgOptionalOrNil, &text, kArgEnd)) return mvl_returnrserr();
  if (!text) return mvl_answer_nil();
  char* expanded = nullptr;
  if (mvl_evalstr(text, &expanded) != 1) {
    mvl_free(expanded);
    return mvl_returnrserr();
  }
  int status = retText(expanded ? expanded : text);
  mvl_free(expanded);
  return status;
}

// (c:mvlmsgmap): writes the message maps.
int c_mvlmsgmap() {
  unsigned int flags = mvl_get_prog_info();
  mvl_set_prog_info(flags | kWritingMaps);
  mvl_msg_map();
  mvl_set_prog_info(flags);
  mvl_retvoid();
  return mvl_returnrsrslt();
}

// The error report of mvlmsg: the code and its text.
int msgError(int code, const std::string& text) {
  mvl_printf("mvfmsg: ERR MVF-%04i %s", code, text.c_str());
  return mvl_returnrserr();
}

std::string badType(int argument) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "\nCan\u00b4t handle bad argument type of argument no. %d!", argument);
  return buf;
}

// (mvlmsg catalogue number): the text of the message; the argument errors print their reports.
int mvlmsg() {
  mvl_set_mvl_trace(1);
  const resbuf* arg = mvl_getargs();
  const char* tooFew = "\nToo few arguments.";
  if (!arg) return msgError(-2, tooFew);
  if (arg->restype != RTSTR || !arg->resval.str) return msgError(-13, badType(1));
  const resbuf* second = arg->next;
  if (!second) return msgError(-2, tooFew);
  if (second->restype != RTSHORT) return msgError(-13, badType(2));
  const char* text = nullptr;
  if (!mvl_msg(arg->resval.str, second->resval.i16, &text)) return mvl_returnrserr();
  return retText(text);
}

const mvl_cmd_descriptor kDescriptors[] = {
    {"mvlmsgini", MVL_CMD_LISPFUNC, mvlmsgini},      {"mvlmsgformod", MVL_CMD_LISPFUNC, mvlmsgformod},
    {"mvlgetmsg", MVL_CMD_LISPFUNC, mvlgetmsg},      {"mvlmsgrelmem", MVL_CMD_LISPFUNC, mvlmsgrelmem},
    {"mvlmsgstat", MVL_CMD_LISPFUNC, mvlmsgstat},    {"mvlevalstr", MVL_CMD_LISPFUNC, mvlevalstr},
    {"c:mvlmsgmap", MVL_CMD_LISPFUNC, c_mvlmsgmap},  {"mvlmsg", MVL_CMD_LISPFUNC, mvlmsg},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kDescriptors);

}  // namespace
