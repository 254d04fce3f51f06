// The reader of menu files (kved_menus.h describes the format). The text comes from outside:
// every rule is checked, and the first line at fault is named.
#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_set>

#include "korvane/db/utf8.h"
#include "korvane/ed/kved_menus.h"
#include "korvane/ed/menu_model.h"
#include "korvane/rx/host_names.h"

namespace {

// Turns menu text into a KvMenuGroup, or into a message about what is wrong with it.
// kvedReadMenuText lets a Reader fill a local group and moves it to the caller only once the whole
// text has been accepted. Reader::read cuts the text into lines, and Reader::line acts on each by
// its keyword, adding to the pop-up or item that was read last, so the order of the lines carries
// the structure. The label and macro checks stand outside the Reader and keep no state, so they
// can judge text that comes from no file.
constexpr size_t kMaxFile = 1 << 20;
constexpr size_t kMaxLine = 1024;
constexpr size_t kMaxName = 31;
constexpr size_t kMaxLabel = 255;
constexpr char kMacroQuiet = 0x10;  // may stand in a macro: the host drops it when it runs the macro

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '$';
}

bool validName(std::string_view s) {
  if (s.empty() || s.size() > kMaxName) return false;
  for (char c : s)
    if (!isNameChar(c)) return false;
  return true;
}

// The first word of a line and what follows it (blanks between dropped).
void splitWord(std::string_view s, std::string_view* word, std::string_view* rest) {
  // With "ID_NEW   &New file" the word is "ID_NEW" and the rest "&New file"; a single word leaves
  // the rest empty.
  size_t end = 0;
  while (end < s.size() && !isBlank(s[end])) ++end;
  *word = s.substr(0, end);
  *rest = trim(s.substr(end));
}

// A piece of the file as a message shows it: at most 40 bytes, control and other bytes outside
// printable ASCII as "?".
std::string shown(std::string_view s) {
  std::string out(s.substr(0, 40));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  return out;
}

// Serves one text: m_named and m_ids are never cleared. The group is filled as lines are accepted,
// so after a failure it holds whatever came before the fault.
class Reader {
 public:
  Reader(KvMenuGroup* group, std::string* error) : m_group(group), m_error(error) {}

  bool read(std::string_view text) {
    if (text.size() > kMaxFile) return fail(1, "the file is larger than 1 MiB");
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
      ++number;
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(pos, end - pos);
      // Steps over the newline. A last line without one ends at text.size(), which puts pos past
      // the end and stops the loop; a text that ends in a newline gives no extra empty line.
      pos = end + 1;
      // Taken off here because a macro keeps its line's end as it stands: in a file with CR LF
      // endings macroFault would otherwise refuse the "\r" as a control character.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() > kMaxLine) return fail(number, "the line is longer than 1024 bytes");
      if (!this->line(number, line)) return false;
    }
    if (!m_named) return fail(number > 0 ? number : 1, "no MENUGROUP= line");
    return true;
  }

 private:
  bool fail(int line, const std::string& what) {
    *m_error = std::to_string(line) + ": " + what;
    return false;
  }

  // An id unique within the group.
  bool newId(int number, std::string_view id, const char* what) {
    if (!validName(id))
      return fail(number, std::string(what) + " id \"" + shown(id) +
                              "\" is not 1 to 31 letters, digits, \"_\", \"-\" or \"$\"");
    // Pop-ups and items share one set, and the upper-case form is stored, so "ID_New" on an item
    // collides with "ID_NEW" on a pop-up.
    if (!m_ids.insert(kvhostNameUpper(id)).second) return fail(number, "the id " + std::string(id) + " is used twice");
    return true;
  }

  bool label(int number, std::string_view text, std::string* out) {
    if (const char* fault = kvmenu::labelFault(text)) return fail(number, fault);
    out->assign(text);
    return true;
  }

  // The text after the keyword and the blanks that follow it, as it stands: trailing blanks are
  // part of a macro (a blank ends a word at the command line).
  bool macro(int number, std::string_view raw, std::string* out) {
    // Starts from the untrimmed line and skips the blanks, the keyword and the blanks again: "
    // MACRO  _line " gives "_line " with its last blank kept.
    std::string_view s = raw;
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && !isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    if (s.empty()) return fail(number, "a macro is missing");
    if (const char* fault = kvmenu::macroFault(s)) return fail(number, fault);
    out->assign(s);
    return true;
  }

  bool line(int number, std::string_view raw) {
    std::string_view s = trim(raw);
    if (s.empty() || s.front() == '#') return true;
    if (!m_named) {
      constexpr std::string_view kGroup = "MENUGROUP=";
      if (s.size() < kGroup.size() || !kvhostNameEq(s.substr(0, kGroup.size()), kGroup))
        return fail(number, "the file must begin with MENUGROUP=name");
      std::string_view name = trim(s.substr(kGroup.size()));
      if (!validName(name)) return fail(number, "the group name is not 1 to 31 letters, digits, \"_\", \"-\" or \"$\"");
      m_group->name.assign(name);
      m_named = true;
      return true;
    }
    std::string_view word, rest;
    splitWord(s, &word, &rest);
    if (kvhostNameEq(word, "POP")) {
      std::string_view id, text;
      splitWord(rest, &id, &text);
      if (!newId(number, id, "the pop-up")) return false;
      KvMenuPopup popup;
      popup.id.assign(id);
      if (!label(number, text, &popup.label)) return false;
      m_group->popups.push_back(std::move(popup));
      return true;
    }
    if (kvhostNameEq(word, "ITEM") || kvhostNameEq(word, "SEPARATOR")) {
      if (m_group->popups.empty()) return fail(number, std::string(word) + " before the first POP");
      KvMenuItem item;
      if (kvhostNameEq(word, "SEPARATOR")) {
        if (!rest.empty()) return fail(number, "SEPARATOR takes nothing after it");
        item.separator = true;
      } else {
        std::string_view id, text;
        splitWord(rest, &id, &text);
        if (!newId(number, id, "the item")) return false;
        item.id.assign(id);
        if (!label(number, text, &item.label)) return false;
      }
      m_group->popups.back().items.push_back(std::move(item));
      return true;
    }
    if (kvhostNameEq(word, "MACRO") || kvhostNameEq(word, "HELP")) {
      // Only the newest item of the newest pop-up can take the line. The pointer goes into a
      // vector that later lines may grow, so it is used at once and not kept.
      KvMenuItem* item = m_group->popups.empty() || m_group->popups.back().items.empty()
                             ? nullptr
                             : &m_group->popups.back().items.back();
      if (!item || item->separator) return fail(number, std::string(word) + " not after an ITEM");
      if (kvhostNameEq(word, "HELP")) {
        // An empty string means not yet given, which holds because macro() and label() refuse
        // empty text.
        if (!item->help.empty()) return fail(number, "a second HELP for the item");
        return label(number, rest, &item->help);
      }
      if (!item->macro.empty()) return fail(number, "a second MACRO for the item");
      return macro(number, raw, &item->macro);
    }
    // The name is joined to the keyword in one word, so only the first 10 bytes are compared:
    // "MENUGROUP=X" is caught here, "MENUGROUP X" goes on to the unknown keyword.
    if (kvhostNameEq(word.substr(0, std::min<size_t>(word.size(), 10)), "MENUGROUP="))
      return fail(number, "a second MENUGROUP= line");
    return fail(number, "unknown keyword \"" + shown(word) + "\" (POP, ITEM or SEPARATOR)");
  }

  KvMenuGroup* m_group;
  std::string* m_error;
  bool m_named = false;
  std::unordered_set<std::string> m_ids;
};

}  // namespace

const char* kvmenu::labelFault(std::string_view text) {
  if (text.empty()) return "a label is missing";
  if (text.size() > kMaxLabel) return "the label is longer than 255 bytes";
  if (!kvIsValidUtf8(text)) return "the label is not UTF-8";
  // The cast matters where char is signed: bytes of 0x80 and up, already known to be valid UTF-8,
  // would count as negative and be taken for control characters.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "the label holds a control character";
  return nullptr;
}

const char* kvmenu::macroFault(std::string_view text) {
  if (text.size() > kMaxLine) return "the macro is longer than 1024 bytes";
  if (!kvIsValidUtf8(text)) return "the macro is not UTF-8";
  for (char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != kMacroQuiet && c != '\t') || c == 0x7f)
      return "the macro holds a control character";
  return nullptr;
}

// On failure *group stays as it was. A null or empty fileName leaves the message at "3: ...";
// otherwise the name and a colon go in front. With a null group the answer is false and the error
// empty.
bool kvedReadMenuText(std::string_view text, const char* fileName, KvMenuGroup* group, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  error->clear();
  if (!group) return false;
  KvMenuGroup read;
  try {
    if (!Reader(&read, error).read(text)) {
      if (fileName && *fileName) *error = std::string(fileName) + ":" + *error;
      return false;
    }
  } catch (const std::exception&) {
    *error = std::string(fileName && *fileName ? fileName : "") + (fileName && *fileName ? ":" : "") + "out of memory";
    return false;
  }
  *group = std::move(read);
  return true;
}
