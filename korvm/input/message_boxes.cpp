// Simple message boxes: message references, wrapping and the warning box.
#include "korvm/input/message_boxes.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ui/kds_dialogs.h"
#include "korvm/app/help.h"
#include "korvm/base/small_services.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_system.h"

std::string mvl_dcl_resolve(const char* text) {
  if (!text) return "";
  if (text[0] != '#') return text;
  int number = 0;
  char catalogue[64] = "";
  int read = std::sscanf(text, "#%d:%63s", &number, catalogue);
  if (read < 1) return text;
  const char* message = nullptr;
  if (mvl_msg(read == 2 ? catalogue : "mvlezdcl", static_cast<int16_t>(number), &message) != 1 || !message)
    return text;
  return message;
}

std::string mvl_dcl_wrap(std::string text) {
  size_t length = text.size();
  if (length <= 55 || text.find('\n') != std::string::npos) return text;
  size_t n = length / (length / 55 + 1);
  for (size_t k = 1; k <= length / 55; ++k)
    for (size_t i = k * n; i < k * n + n && i < length; ++i)
      if (text[i] == ' ') {
        text[i] = '\n';
        break;
      }
  return text;
}

namespace {

// The message formatted (at most 4095 characters) and wrapped.
std::string formatted(const char* format, va_list args) {
  std::string resolved = mvl_dcl_resolve(format);
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, resolved.c_str(), copy);
  va_end(copy);
  std::vector<char> buffer(static_cast<size_t>(size > 0 ? (size < 4095 ? size : 4095) : 0) + 1, '\0');
  std::vsnprintf(buffer.data(), buffer.size(), resolved.c_str(), args);
  return mvl_dcl_wrap(buffer.data());
}

int nativeBox(const char* caption, const char* defaultCaption, const char* format, va_list args, uint32_t type) {
  std::string text = formatted(format, args);
  std::string title = mvl_dcl_resolve(caption ? caption : defaultCaption);
  return MessageBoxA(nullptr, text.c_str(), title.c_str(), type);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The word of a standard button in the current language, upper case; empty when unknown.
std::string buttonWord(int number) {
  const char* text = nullptr;
  if (mvl_msg("mvlezdcl", static_cast<int16_t>(number), &text) != 1 || !text) return "";
  return upper(text);
}

bool isMultiByte(const std::string& s) { return !s.empty() && static_cast<unsigned char>(s[0]) >= 0x80; }

struct Button {
  std::string text;
  size_t mnemonic = std::string::npos;  // position of the mnemonic character in text
  bool help = false;
};

// The next non-blank character after pos, or npos.
size_t nextMnemonic(const std::string& text, size_t pos) {
  for (size_t i = pos + 1; i < text.size(); ++i)
    if (text[i] != ' ' && text[i] != '\t') return i;
  return std::string::npos;
}

char mnemonicOf(const Button& b) {
  return b.mnemonic == std::string::npos ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(b.text[b.mnemonic])));
}

// Moves mnemonics on until no two are equal (see mvl_vdcleasydialog).
void distinctMnemonics(std::vector<Button>& buttons) {
  size_t i = 1;
  for (int guard = 0; i < buttons.size() && guard < 100000; ++guard) {
    bool clash = false;
    for (size_t j = 0; j < i && !clash; ++j) clash = mnemonicOf(buttons[j]) != '\0' && mnemonicOf(buttons[j]) == mnemonicOf(buttons[i]);
    if (!clash) {
      ++i;
      continue;
    }
    size_t k = i;
    for (;;) {
      size_t next = buttons[k].mnemonic == std::string::npos ? std::string::npos : nextMnemonic(buttons[k].text, buttons[k].mnemonic);
      if (next != std::string::npos) {
        buttons[k].mnemonic = next;
        break;
      }
      if (k == 0) return;  // the first button's text is exhausted: the rest stays
      buttons[k].mnemonic = buttons[k].text.empty() ? std::string::npos : 0;
      --k;
    }
    i = 1;
  }
}

// The buttons of the texts: "(empty)" for an empty one, leading blanks skipped, mnemonics made.
std::vector<Button> makeButtons(const std::vector<std::string>& texts) {
  std::vector<Button> buttons;
  bool multiByte = false;
  for (const std::string& text : texts) {
    Button b;
    b.text = text.empty() ? "(empty)" : text;
    size_t first = b.text.find_first_not_of(" \t");
    b.text.erase(0, first == std::string::npos ? 0 : first);
    if (b.text.empty()) b.text = "(empty)";
    if (isMultiByte(b.text)) {
      multiByte = true;
      size_t open = b.text.find('(');
      if (open != std::string::npos && open + 2 < b.text.size() && b.text[open + 2] == ')') b.mnemonic = open + 1;
    } else {
      b.mnemonic = 0;
    }
    buttons.push_back(std::move(b));
  }
  if (!multiByte) distinctMnemonics(buttons);
  return buttons;
}

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// What the DCL dialog's actions need: the help reference.
std::string g_helpReference;

void openHelp(const std::string& reference) {
  size_t colon = reference.find(':');
  if (colon == std::string::npos)
    mvl_help(reference.c_str(), nullptr);
  else
    mvl_help_formod(reference.substr(colon + 1).c_str(), reference.substr(0, colon).c_str());
}

// The native box's Help button (WM_COMMAND with the id 0xE146) opens the help reference.
LRESULT helpHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && message && message->message == WM_COMMAND && (message->wParam & 0xFFFF) == 0xE146) {
    try {
      openHelp(g_helpReference);
    } catch (...) {
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void easyAction(kds_callback_packet* packet) {
  if (!packet || !packet->tile) return;
  if (std::strcmp(packet->tile, "help") == 0) {
    openHelp(g_helpReference);
    return;
  }
  kds_done_dialog(packet->dialog, std::strlen(packet->tile) > 6 ? std::atoi(packet->tile + 6) : 0);
}

int easyDialog(const char* title, const char* icon, const char* format, int count, int defaults, va_list args) {
  char tempFolder[512];
  if (!mvl_temp_getpath(tempFolder, sizeof tempFolder)) return -1;
  const char* slb = static_cast<const char*>(mvl_cfgget(nullptr, "mvl@paths@slbpath"));
  std::string slidePath = slb && *slb ? slb : "/mavren/mvl/slb/";
  std::string shownTitle = mvl_dcl_resolve(title ? title : "Korvane");
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back(mvl_dcl_resolve(va_arg(args, const char*)));
  std::vector<Button> buttons = makeButtons(texts);
  std::string message = formatted(format, args);
  int defaultButton = defaults & 0xF;
  if (defaultButton < 1 || defaultButton > count) defaultButton = 1;
  int cancelButton = (defaults >> 4) & 0xF;

  // The system's box for a standard set of buttons.
  if (count >= 1 && count <= 4) {
    std::vector<std::string> words;
    std::string helpReference;
    for (int i = 0; i < count; ++i) {
      if (i == count - 1 && buttons[i].text[0] == '?') {
        helpReference = buttons[i].text.substr(1);
        continue;
      }
      words.push_back(upper(buttons[i].text));
    }
    const std::string ok = buttonWord(12), cancel = buttonWord(2), yes = buttonWord(13), no = buttonWord(14);
    auto has = [](const std::string& word, const std::string& pattern) {
      return !pattern.empty() && word.find(pattern) != std::string::npos;
    };
    int kind = -1;
    if (words.size() == 1 && has(words[0], ok)) kind = MB_OK;
    else if (words.size() == 2 && has(words[0], ok) && has(words[1], cancel)) kind = MB_OKCANCEL;
    else if (words.size() == 2 && has(words[0], yes) && has(words[1], no)) kind = MB_YESNO;
    else if (words.size() == 3 && has(words[0], yes) && has(words[1], no) && has(words[2], cancel)) kind = MB_YESNOCANCEL;
    if (kind != -1) {
      uint32_t type = static_cast<uint32_t>(kind);
      if (icon) {
        if (strcasecmp(icon, "question") == 0) type |= 0x30;
        else if (strcasecmp(icon, "exclaim") == 0 || strcasecmp(icon, "bomb") == 0) type |= 0x10;
        else if (strcasecmp(icon, "info") == 0 || strcasecmp(icon, "quillo") == 0) type |= 0x40;
      }
      if (!helpReference.empty()) type |= 0x4000;
      if (defaultButton == 2) type |= 0x100;
      if (defaultButton == 3) type |= 0x200;
      // The box's Help button reaches the product's help through a hook for the time of the box.
      g_helpReference = helpReference;
      HHOOK hook = helpReference.empty() ? nullptr : SetWindowsHookExA(WH_CALLWNDPROC, helpHook, nullptr, GetCurrentThreadId());
      int answer = MessageBoxA(nullptr, message.c_str(), shownTitle.c_str(), type);
      if (hook) UnhookWindowsHookEx(hook);
      g_helpReference.clear();
      switch (answer) {
        case IDOK: case IDYES: return 1;
        case IDCANCEL: return 0;
        case IDNO: return 2;
        default: return -1;
      }
    }
  }

  // The generated dialog.
  std::vector<std::string> lines;
  for (size_t start = 0; lines.size() < 24;) {
    size_t end = message.find('\n', start);
    lines.push_back(message.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string dcl = "mvl_easydialog : dialog {\n   label = \"" + escaped(shownTitle) + "\";\n   initial_focus = \"button" +
                    std::to_string(defaultButton) + "\";\n   : row {\n";
  if (icon)
    dcl += "      : column {\n         : image {\n            width  = 6;\n            height = 3;\n"
           "            color  = dialog_background;\n            key    = \"icon\";\n         }\n         spacer;\n      }\n";
  dcl += "      : column {\n         spacer;\n         : paragraph {\n";
  for (const std::string& line : lines) dcl += "            : text_part { label = \"" + escaped(line) + "\"; }\n";
  dcl += "         }\n         spacer_1;\n      }\n   }\n   : row {\n";
  if (count < 3) dcl += "      spacer;\n";
  std::string helpReference;
  for (int j = 1; j <= count; ++j) {
    const Button& b = buttons[static_cast<size_t>(j - 1)];
    if (b.text[0] == '?') {
      dcl += "      spacer;\n      help_button;\n";
      helpReference = b.text.substr(1);
      continue;
    }
    dcl += "      spacer;\n      : button {\n         key = \"button" + std::to_string(j) + "\";\n         label = \"" +
           escaped(b.text) + "\";\n";
    if (b.mnemonic != std::string::npos) dcl += "         mnemonic = \"" + escaped(std::string(1, b.text[b.mnemonic])) + "\";\n";
    if (j == defaultButton) dcl += "         is_default=true;\n";
    if (j == cancelButton) dcl += "         is_cancel=true;\n";
    dcl += "      }\n";
  }
  dcl += "      spacer;\n";
  if (count < 3) dcl += "      spacer;\n";
  dcl += "   }\n}\n";

  // A name of our own, made exclusively (another process can neither race for it nor replace
  // it), and gone again once loaded.
  char made[512];
  std::string file = mvl_temp_getname(made, sizeof made, "mvltXXXX.dcl", nullptr) ? made : std::string(tempFolder) + "mvltXXXX.dcl";
  bool written = false;
  if (file != std::string(tempFolder) + "mvltXXXX.dcl") {
    int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    written = fd >= 0 && ::write(fd, dcl.data(), dcl.size()) == static_cast<ssize_t>(dcl.size());
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) std::remove(file.c_str());
  }
  if (!written) {
    const char* text = nullptr;
    if (mvl_msg("mvlcfg", 1, &text) == 1 && text) mvl_printf(text, file.c_str());
    kvedDialogAnswersDrop("DCL", "mvl_easydialog", "the dialog file could not be written");
    return -1;
  }
  int id = -1;
  int loaded = kds_load_dialog(file.c_str(), &id);
  std::remove(file.c_str());
  kds_hdlg dialog = nullptr;
  if (loaded != RTNORM || kds_new_dialog("mvl_easydialog", id, easyAction, &dialog) != RTNORM) {
    if (loaded == RTNORM) kds_unload_dialog(id);
    std::string shown = "\n\n\n";
    for (const std::string& line : lines) shown += line + "\n";
    mvl_printf("%s", shown.c_str());
    return -1;
  }
  g_helpReference = helpReference;
  for (int j = 1; j <= count; ++j) kds_action_tile(dialog, ("button" + std::to_string(j)).c_str(), easyAction);
  kds_action_tile(dialog, "help", easyAction);
  if (icon) {
    short w = 0, h = 0;
    if (kds_dimensions_tile(dialog, "icon", &w, &h) == RTNORM && kds_start_image(dialog, "icon") == RTNORM) {
      kds_slide_image(0, 0, w, h, (slidePath + "mvlezdcl(" + icon + ")").c_str());
      kds_end_image();
    }
  }
  int status = 0;
  kds_start_dialog(dialog, &status);
  kds_unload_dialog(id);
  return status;
}

}  // namespace

std::string mvl_dcl_mnemonics(const std::vector<std::string>& texts) {
  std::string out;
  for (const Button& b : makeButtons(texts)) out += b.mnemonic == std::string::npos ? '-' : b.text[b.mnemonic];
  return out;
}

extern "C" void mvl_vdclwarning(const char* caption, const char* format, va_list args) {
  nativeBox(caption, "#100", format, args, MB_ICONEXCLAMATION);
}

extern "C" void mvl_dclwarning(const char* caption, const char* format, ...) {
  va_list args;
  va_start(args, format);
  mvl_vdclwarning(caption, format, args);
  va_end(args);
}

extern "C" void mvl_vdclerror(const char* caption, const char* format, va_list args) {
  nativeBox(caption, "#101", format, args, MB_ICONERROR);
}

extern "C" void mvl_dclerror(const char* caption, const char* format, ...) {
  va_list args;
  va_start(args, format);
  mvl_vdclerror(caption, format, args);
  va_end(args);
}

extern "C" void mvl_vdclinfo(const char* caption, const char* format, va_list args) {
  nativeBox(caption, "#102", format, args, MB_ICONINFORMATION);
}

extern "C" void mvl_dclinfo(const char* caption, const char* format, ...) {
  va_list args;
  va_start(args, format);
  mvl_vdclinfo(caption, format, args);
  va_end(args);
}

extern "C" int mvl_vdclyesno(const char* caption, int defaultYes, const char* format, va_list args) {
  return nativeBox(caption, "#103", format, args, defaultYes == 1 ? 0x34 : 0x134) == IDYES ? 1 : 0;
}

extern "C" int mvl_dclyesno(const char* caption, int defaultYes, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int answer = mvl_vdclyesno(caption, defaultYes, format, args);
  va_end(args);
  return answer;
}

extern "C" int mvl_vdcleasydialog(const char* title, const char* icon, const char* format, int count, int defaults,
                                  va_list args) {
  if (count < 0 || count > 15) return -1;
  try {
    va_list copy;
    va_copy(copy, args);
    int answer = easyDialog(title, icon, format, count, defaults, copy);
    va_end(copy);
    return answer;
  } catch (...) {
    return -1;
  }
}

extern "C" int mvl_dcleasydialog(const char* title, const char* icon, const char* format, int count, int defaults, ...) {
  va_list args;
  va_start(args, defaults);
  int answer = mvl_vdcleasydialog(title, icon, format, count, defaults, args);
  va_end(args);
  return answer;
}

extern "C" int mvl_dclget_commalist_item(kds_hdlg dialog, const char* key, const char* commaList, char* out, int size) {
  if (!out || size < 1) return 0;
  out[0] = '\0';
  if (!key || !commaList) return 0;
  char value[32];
  if (kds_get_tile(dialog, key, value, sizeof value) != RTNORM) return 0;
  char* end = nullptr;
  long index = std::strtol(value, &end, 10);
  if (end == value || index < 0) return 0;
  const char* item = commaList;
  for (long i = 0; i < index; ++i) {
    item = std::strchr(item, ',');
    if (!item) return 0;
    ++item;
  }
  size_t length = std::strcspn(item, ",");
  if (length >= static_cast<size_t>(size)) length = static_cast<size_t>(size) - 1;
  std::memcpy(out, item, length);
  out[length] = '\0';
  return 1;
}
