// The reader of dialog template files (kvui_dialog.h): text in, templates or the file and line
// of the first fault out; nothing else of the host is needed.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "korvane/ui/kvui_dialog.h"

namespace {

// Parses template text in one pass, carrying from line to line the list built so far and whether a
// DIALOG is open. kvuiReadTemplates loads the file and hands its text to kvuiReadTemplatesText,
// which splits each line into words and has kindOf, kvuiParseId and quoted check the parts.
// Controls are added to the last template pushed, so their DIALOG line has to come first. The
// first fault empties the output, so a caller gets the whole file or nothing.
bool kindOf(const std::string& word, KvUiKind& kind) {
  static const std::pair<const char*, KvUiKind> kKinds[] = {
      {"LABEL", KvUiKind::Label},        {"BUTTON", KvUiKind::Button},       {"CHECKBOX", KvUiKind::Check},
      {"RADIO", KvUiKind::Radio},        {"EDIT", KvUiKind::Edit},           {"NUMEDIT", KvUiKind::NumericEdit},
      {"ANGLEEDIT", KvUiKind::AngleEdit}, {"COMBO", KvUiKind::Combo},        {"COMBOLIST", KvUiKind::ComboList},
      {"LISTBOX", KvUiKind::ListBox},    {"CHECKLIST", KvUiKind::CheckList}, {"PICKBUTTON", KvUiKind::PickButton}};
  for (const auto& [name, k] : kKinds)
    if (word == name) {
      kind = k;
      return true;
    }
  return false;
}

// A quoted text at the cursor: true with the text, the cursor past it.
bool quoted(std::istringstream& in, std::string& text) {
  in >> std::ws;
  if (in.peek() != '"') return false;
  in.get();
  text.clear();
  for (int c = in.get(); c != EOF; c = in.get()) {
    if (c == '"') return true;
    // A backslash escapes only a quote or another backslash: \" gives a plain quote, while \n
    // stays as the two characters.
    if (c == '\\' && (in.peek() == '"' || in.peek() == '\\')) c = in.get();
    text += static_cast<char>(c);
  }
  return false;
}

}  // namespace

bool kvuiParseId(const std::string& word, int& id) {
  // The limit of five digits keeps atoi in range; "99999" gets through here and is refused by the
  // range test below, and "000001" is refused for its length.
  if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos) return false;
  id = std::atoi(word.c_str());
  return id <= 65535;
}

bool kvuiReadTemplates(const std::string& path, std::vector<KvUiTemplate>& out, std::string* error) {
  out.clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) return true;  // no file: no templates
  std::ostringstream text;
  text << file.rdbuf();
  return kvuiReadTemplatesText(text.str(), path, out, error);
}

bool kvuiReadTemplatesText(const std::string& text, const std::string& path, std::vector<KvUiTemplate>& out,
                           std::string* error) {
  out.clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const char* why) {
    if (error) *error = path + ":" + std::to_string(number) + ": " + why;
    out.clear();
    return false;
  };
  bool inDialog = false;
  while (std::getline(in, line)) {
    ++number;
    // The file is read in binary, so a CRLF line still has its \r, which would make the header
    // comparison fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1) {
      if (line != "KORV-DIALOGS 1") return fail("not a dialog template file (first line \"KORV-DIALOGS 1\")");
      continue;
    }
    std::istringstream words(line);
    std::string word;
    // A # starts a comment only as the first character of a line's first word; after an entry it
    // counts as extra text.
    if (!(words >> word) || word[0] == '#') continue;
    if (word == "DIALOG") {
      if (inDialog) return fail("DIALOG inside a dialog (END missing)");
      KvUiTemplate t;
      std::string id;
      if (!(words >> id) || !kvuiParseId(id, t.id)) return fail("a dialog id (0 to 65535) expected");
      for (const KvUiTemplate& o : out)
        if (o.id == t.id) return fail("dialog id used twice");
      if (!quoted(words, t.caption)) return fail("a quoted caption expected");
      out.push_back(std::move(t));
      inDialog = true;
    } else if (word == "END") {
      if (!inDialog) return fail("END outside a dialog");
      inDialog = false;
    } else {
      KvUiTemplateControl c{};
      if (!inDialog) return fail("a control outside a dialog");
      if (!kindOf(word, c.kind)) return fail("unknown control kind");
      std::string id;
      if (!(words >> id) || !kvuiParseId(id, c.id)) return fail("a control id (0 to 65535) expected");
      for (const KvUiTemplateControl& o : out.back().controls)
        if (o.id == c.id) return fail("control id used twice in the dialog");
      // The text is optional: for "BUTTON 5" the stream is already at its end here and c.text
      // stays empty.
      words >> std::ws;
      if (!words.eof() && !quoted(words, c.text)) return fail("a quoted text expected");
      out.back().controls.push_back(std::move(c));
    }
    words >> std::ws;
    if (!words.eof()) return fail("text after the end of the line's entry");
  }
  if (inDialog) return fail("END missing at the end of the file");
  return true;
}
