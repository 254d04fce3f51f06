// General script functions: the framework directory, the local words for yes and no, text
// searches, code-page queries and conversion, an association-list builder, printing on the
// command line, and c:mvlswinfo, which shows and toggles the framework's nine program-operation
// switches and opens or closes the trace log "mavren.log" with switch 4.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/getargs.h"
#include "korvm/base/message_map.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/os_registry.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

constexpr unsigned int kLogSwitch = 8;  // switch 4: the trace log is open
constexpr const char* kLogName = "mavren.log";

MvMsgMap s_messages("mvlbasl0", "mvlbasc2");
MvMsgMapDefEntry s_heading(6, "\nSettings for Program Operation:");
MvMsgMapDefEntry s_switch1(7, "\n  1: Number and filename displayed after each message request.");
MvMsgMapDefEntry s_switch2(8, "\n  2: Message displayed after each message request.");
MvMsgMapDefEntry s_switch3(9, "\n  3: Program operation pauses after each message request.");
MvMsgMapDefEntry s_switch4(10, "\n  4: Text displayed by Mavren written to log file: ");
MvMsgMapDefEntry s_switch4End(11, ".");
MvMsgMapDefEntry s_switch5(12, "\n  5: Errors traced back through all function levels.");
MvMsgMapDefEntry s_switch6(16, "\n  6: Translation mode active");
MvMsgMapDefEntry s_switch7(17, "\n  7: Caching off");
MvMsgMapDefEntry s_switch8(18, "\n  8: Keyword test");
MvMsgMapDefEntry s_switch9(19, "\n  9: Help Calls are displayed on message line");
MvMsgMapDefEntry s_noLog(14, "\nLog file couldn't be opened.");
MvMsgMapDefEntry s_prompt(21, "\nSettings for Program Operation:");
MvMsgMapDefEntry s_enabled(22, "ENABLED");
MvMsgMapDefEntry s_disabled(23, "DISABLED");

int retInt(int value) { return mvl_answer(mvl_retint(value)); }

// Two strings and nothing more.
bool twoTexts(char** first, char** second) {
  int pos = 0;
  resbuf* cur = mvl_getargs();
  return mvl_init_getargs(&pos, &cur, RTSTR, first, RTSTR, second, kArgEnd) == 1;
}

int mavrenpd() {
  mvl_set_mvl_trace(1);
  if (mvl_getargs()) return mvl_returnrserr();
  return mvl_answer(mvl_retstr(mvl_load_dir()));
}

int word(int number) {
  const char* text = nullptr;
  if (!mvl_msg("mvlsys", static_cast<int16_t>(number), &text) || !text) return mvl_returnrserr();
  return mvl_answer(mvl_retstr(text));
}
int mvlja() { return word(23); }
int mvlnein() { return word(24); }

int mvlsearc() {
  char *pattern = nullptr, *text = nullptr;
  if (!twoTexts(&pattern, &text)) return mvl_returnrserr();
  const char* at = mvl_strstr(text, pattern);
  return retInt(at ? static_cast<int>(at - text) + 1 : 0);
}

int mvlstrspn() {
  char *text = nullptr, *set = nullptr;
  if (!twoTexts(&text, &set)) return mvl_returnrserr();
  return retInt(static_cast<int>(mvl_strspn(text, set)));
}

int mvlstrcspn() {
  char *text = nullptr, *set = nullptr;
  if (!twoTexts(&text, &set)) return mvl_returnrserr();
  return retInt(static_cast<int>(mvl_strcspn(text, set)));
}

int mvlstrpbrk() {
  char *text = nullptr, *set = nullptr;
  if (!twoTexts(&text, &set)) return mvl_returnrserr();
  const char* at = mvl_strpbrk(text, set);
  return retInt(at ? static_cast<int>(at - text) : -1);
}

int mvlstrrchr() {
  char* text = nullptr;
  int16_t c = 0;
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (mvl_init_getargs(&pos, &cur, RTSTR, &text, RTSHORT, &c, kArgEnd) != 1) return mvl_returnrserr();
  // A code outside a byte would match the text's end (or a truncated byte): never found.
  const char* at = c > 0 && c < 256 ? mvl_strrchr(text, c) : nullptr;
  return retInt(at ? static_cast<int>(at - text) : -1);
}

// (mvlpgdb text [start]): the default code page's character length at the start position, 1
// answered as 0.
int mvlpgdb() {
  char* text = nullptr;
  int16_t start = 0;
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (!mvl_init_getargs(&pos, &cur, RTSTR, &text, RTSHORT + kArgOptional, &start, kArgEnd)) return mvl_returnrserr();
  const MvlCodePage* page = mvl_page_get(nullptr);
  // A start outside the text is refused instead of reading past its end.
  if (!page || start < 0 || static_cast<size_t>(start) > std::strlen(text)) return mvl_returnrserr();
  int answer = page->charLength(text + start);
  return retInt(answer == 1 ? 0 : answer);
}

// (mvlpgts '(("STR" text) ("DESTCP" page) ("SRCCP" page))): the text converted.
int mvlpgts() {
  resbuf* arg = mvl_getargs();
  char *text = nullptr, *dest = nullptr, *src = nullptr;
  const char* failKey = nullptr;
  short r = mvl_init_getassocargs(&failKey, &arg, "STR", RTSTR, &text, "DESTCP", RTSTR + kArgOptional, &dest, "SRCCP",
                                  RTSTR + kArgOptional, &src, nullptr);
  if (r <= 0 || !text) return mvl_returnrserr();
  const MvlCodePage* srcPage = mvl_page_get(src);
  const MvlCodePage* destPage = mvl_page_get(dest);
  if (!srcPage || !destPage) return mvl_returnrserr();
  char* converted = nullptr;
  if (!mvl_page_trans(destPage, srcPage, &converted, text) || !converted) {
    mvl_free(converted);
    return mvl_returnrserr();
  }
  int status = mvl_answer(mvl_retstr(converted));
  mvl_free(converted);
  return status;
}

// The element after the one that closes the list that starts at a list begin; null when the
// chain ends first.
resbuf* afterList(resbuf* begin) {
  int depth = 0;
  for (resbuf* e = begin; e; e = e->next) {
    if (e->restype == RTLB) ++depth;
    else if (e->restype == RTLE || e->restype == RTDOTE) {
      if (--depth == 0) return e->next ? e->next : reinterpret_cast<resbuf*>(1);
    }
  }
  return nullptr;
}

// (mvlbasoli key value ...): ((KEY value) ...).
int mvlbasoli() {
  resbuf* arg = mvl_getargs();
  if (!arg) return mvl_answer_nil();
  KvRbChain list;
  KvRbAppender out(list);
  while (arg) {
    if (arg->restype != RTSTR || !arg->resval.str) return mvl_returnrserr();
    // A key without its value: refused, so that no open sublist reaches the host.
    if (!arg->next) return mvl_returnrserr();
    char* key = mvl_strdup(arg->resval.str);
    if (!key) return mvl_returnrserr();
    mvl_strupr(key);
    resbuf* keyRb = kvutBuildList(RTLB, RTSTR, key, 0);
    mvl_free(key);
    if (!out.append(keyRb)) return mvl_returnrserr();
    resbuf* value = arg->next;
    resbuf* next = value->next;
    if (value->restype == RTLB) {
      resbuf* after = afterList(value);
      if (!after) return mvl_returnrserr();
      resbuf* stop = after == reinterpret_cast<resbuf*>(1) ? nullptr : after;
      if (!out.append(mvl_copylist(value, stop))) return mvl_returnrserr();
      next = stop;
    } else if (value->restype == RTLE || value->restype == RTDOTE) {
      return mvl_returnrserr();
    } else {
      if (value->restype == RTPICKS) {
        auto registered = mvl_neighbour_services().sststinlist;
        if (!registered || registered(value->resval.name) != 1) return mvl_returnrserr();
      }
      if (!out.append(kvutCopyRb(value))) return mvl_returnrserr();
    }
    if (!out.add(RTLE)) return mvl_returnrserr();
    arg = next;
  }
  return mvl_answer_list(list);
}

// (mvlprompt text): prints the text on the command line.
int mvlprompt() {
  char* text = nullptr;
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (mvl_init_getargs(&pos, &cur, RTSTR, &text, kArgEnd) != 1) return mvl_returnrserr();
  if (mvl_prompt(text) != RTNORM) return mvl_returnrserr();
  mvl_retnil();
  return 1;
}

// Opens the trace log in the temporary path for appending, without following a symbolic link
// (the folder may be shared). Null when it cannot be opened.
std::FILE* openLog() {
  MvlCfgObject* key = mvl_cfggetat(nullptr, "mvl@paths@temppath");
  std::string path;
  if (!key || key->isSection() || !key->getString(path) || path.size() > 511) return nullptr;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += kLogName;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "a");
  if (!f) ::close(fd);
  return f;
}

void showSwitches(unsigned int switches) {
  const MvMsgMapDefEntry* lines[] = {&s_switch1, &s_switch2, &s_switch3, &s_switch4, &s_switch5,
                                     &s_switch6, &s_switch7, &s_switch8, &s_switch9};
  std::string text = s_heading.text();
  text += "\n";
  for (int n = 0; n < 9; ++n) {
    text += lines[n]->text();
    if (n == 3) {
      text += kLogName;
      text += s_switch4End.text();
    }
    text += " ";
    text += (switches & (1u << n)) ? s_enabled.text() : s_disabled.text();
  }
  mvl_prompt(text.c_str());
}

// (c:mvlswinfo): shows the switches and toggles the one whose number is answered.
int c_mvlswinfo() {
  unsigned int switches = mvl_get_prog_info();
  mvl_get_set_debug_trace(-1);
  std::FILE* log = mvl_get_log_file_pointer();
  mvl_set_mvl_trace(1);
  kvedTextScr();
  for (;;) {
    showSwitches(switches);
    int n = -1;
    kvedInitGet(0, nullptr);
    int status = kvedGetInt(s_prompt.text(), &n);
    if (status == RTNONE) n = -1;
    if (status != RTNORM && status != RTNONE) break;  // cancelled
    if (n < 0) break;
    if (n == 0 || n > 9) continue;
    unsigned int changed = switches ^ (1u << (n - 1));
    if ((changed & kLogSwitch) && !log) {
      log = openLog();
      if (!log) {
        mvl_prompt(s_noLog.text());
        mvl_retvoid();
        return mvl_returnrserr();
      }
    } else if (!(changed & kLogSwitch) && log) {
      mvl_set_log_file_pointer(nullptr);
      std::fclose(log);
      log = nullptr;
    }
    mvl_set_log_file_pointer(log);
    mvl_set_prog_info(changed);
    break;
  }
  mvl_retvoid();
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor kDescriptors[] = {
    {"mavrenpd", MVL_CMD_LISPFUNC, mavrenpd},       {"mvlja", MVL_CMD_LISPFUNC, mvlja},
    {"mvlnein", MVL_CMD_LISPFUNC, mvlnein},         {"mvlsearc", MVL_CMD_LISPFUNC, mvlsearc},
    {"mvlstrspn", MVL_CMD_LISPFUNC, mvlstrspn},     {"mvlstrcspn", MVL_CMD_LISPFUNC, mvlstrcspn},
    {"mvlstrpbrk", MVL_CMD_LISPFUNC, mvlstrpbrk},   {"mvlstrrchr", MVL_CMD_LISPFUNC, mvlstrrchr},
    {"mvlpgdb", MVL_CMD_LISPFUNC, mvlpgdb},         {"mvlpgts", MVL_CMD_LISPFUNC, mvlpgts},
    {"mvlbasoli", MVL_CMD_LISPFUNC, mvlbasoli},     {"mvlprompt", MVL_CMD_LISPFUNC, mvlprompt},
    {"c:mvlswinfo", MVL_CMD_LISPFUNC, c_mvlswinfo},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kDescriptors);

}  // namespace
