// The dialogs and message boxes at a terminal: shown as text, answered by typed steps that go to
// the dialog as queued steps do (see dialog_log.h).
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/rx/host_output.h"
#include "win/kvwin_system.h"

namespace {

// Prints dialogs and message boxes as text and turns typed lines into dialog steps or button
// answers. A KvDialogAnswers settles at construction whether its steps come from the queue or the
// terminal; nextQueued hands out the queued ones, while ask prints the face and reads lines until
// kvedDialogParseStep accepts one. Message boxes take a separate path through terminalBox, which
// is installed during static initialization and is also called by kvedAlert. Both paths read
// through readLine, and this reader, when set, replaces the host's typed input and makes
// kvedDialogAtTerminal true.
KvDialogTerminalReader g_reader = nullptr;

int readLine(std::string* line) { return g_reader ? g_reader(line) : kvedReadTypedLine(line); }

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Text longer than the width is kept whole, so an overlong key pushes the rest of its own row to
// the right instead of being cut.
std::string padded(const std::string& s, size_t width) { return s.size() >= width ? s : s + std::string(width - s.size(), ' '); }

bool isToggleKind(const std::string& kind) {
  return kind == "toggle" || kind == "check box" || kind == "radio button";
}

// The value column of a tile.
std::string valueText(const KvDialogFaceTile& t) {
  if (!t.showValue) return "";
  if (isToggleKind(t.kind)) {
    const bool on = t.value == "1";
    return t.kind == "radio button" ? (on ? "(*)" : "( )") : (on ? "[x]" : "[ ]");
  }
  if (t.isList || t.kind == "slider") return t.value;
  // The quotes let an empty value show as "" rather than as a missing column.
  return "\"" + t.value + "\"";
}

std::string labelOfDefault(const KvDialogFace& face) {
  for (const KvDialogFaceTile& t : face.tiles)
    if (t.key == face.defaultKey) return t.label.empty() ? t.key : t.label;
  return face.defaultKey;
}

// The exact spelling is tried over all tiles before case is ignored, so keys that differ only in
// case can each still be reached.
const KvDialogFaceTile* tileOf(const KvDialogFace& face, const std::string& key) {
  for (const KvDialogFaceTile& t : face.tiles)
    if (t.key == key) return &t;
  for (const KvDialogFaceTile& t : face.tiles)
    if (strcasecmp(t.key.c_str(), key.c_str()) == 0) return &t;
  return nullptr;
}

// Takes "10, 20" as x 10 and y 20. "10,20,30" is refused, since the second number would be "20,30"
// and must be used up whole. x may already be set when y fails, so the outputs count only on true.
bool parsePoint(const std::string& text, int& x, int& y) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  auto number = [](const std::string& s, int& out) {
    const std::string t = trimmed(s);
    if (t.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    // The range check also catches overflow, where strtol returns its largest or smallest long,
    // and keeps the cast to int exact.
    if (*end || v < -100000 || v > 100000) return false;
    out = static_cast<int>(v);
    return true;
  };
  return number(text.substr(0, comma), x) && number(text.substr(comma + 1), y);
}

// The host's terminal as the dialogs read it: whether prompts read it now.
bool hostReadsTerminal() {
  // The mode is learned by setting one: the call returns the mode before it, which the next line
  // puts back at once.
  const int mode = kvedInputSetTerminal(1);
  kvedInputSetTerminal(mode);
  return mode != 0 && ::isatty(STDIN_FILENO) != 0;
}

// A message box at the terminal: its caption and text, then its buttons asked for. Where no one
// can answer it (no terminal is read: piped input, -e, a script), it answers its default button
// and its caption and text go to the command line all the same, as a dialog without answers says
// it was cancelled: a refusal or a warning is not lost on the way.
int terminalBox(const char* text, const char* caption, uint32_t type) {
  std::string shown = "\n";
  if (caption && *caption) shown += std::string("[") + caption + "]\n";
  shown += text ? text : "";
  if (!kvedDialogAtTerminal()) {
    kvhostWrite((shown + "\n").c_str());
    return 0;
  }
  static const std::vector<std::pair<std::string, int>> kSets[6] = {
      {{"OK", IDOK}},
      {{"OK", IDOK}, {"Cancel", IDCANCEL}},
      {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}},
      {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}},
      {{"Yes", IDYES}, {"No", IDNO}},
      {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}},
  };
  // The low four bits choose the button set and bits 8 to 11 the default button, counted from 0.
  // MB_YESNO with MB_DEFBUTTON2 is 0x104: set 4, button 1, so Enter answers No. A set above 5
  // falls back to OK alone, and a default past the last button to the first.
  const uint32_t kind = type & 0xF;
  const std::vector<std::pair<std::string, int>>& buttons = kSets[kind > 5 ? 0 : kind];
  const uint32_t def = (type >> 8) & 0xF;
  const auto& defaultButton = buttons[def < buttons.size() ? def : 0];
  int escape = 0;  // what Ctrl-C answers: Cancel where the box has it, OK in a box of OK alone
  for (const auto& b : buttons)
    if (b.second == IDCANCEL) escape = IDCANCEL;
  if (kind == MB_OK) escape = IDOK;
  std::string words;
  for (const auto& b : buttons) words += (words.empty() ? "" : "/") + b.first;
  if (type & MB_HELP) words += "/Help";
  kvhostWrite(shown.c_str());
  for (;;) {
    kvhostWrite(("\nAnswer [" + words + "] <" + defaultButton.first + ">: ").c_str());
    std::string line;
    const int st = readLine(&line);
    // End of input has to answer something, or the loop would ask forever. A cancel, in contrast,
    // asks again where the box has neither Cancel nor a lone OK, as with Yes/No.
    if (st == RTNONE) return escape ? escape : defaultButton.second;  // the input ended
    if (st != RTNORM) {
      kvhostWrite("*Cancel*\n");
      if (escape) return escape;
      continue;
    }
    const std::string typed = trimmed(line);
    if (typed.empty()) return defaultButton.second;
    // The start of a button's name is enough, in either case: "y" or "YE" answers Yes. Help is
    // tried only after the buttons.
    for (const auto& b : buttons)
      if (typed.size() <= b.first.size() && strncasecmp(typed.c_str(), b.first.c_str(), typed.size()) == 0) return b.second;
    if ((type & MB_HELP) && strncasecmp(typed.c_str(), "help", typed.size()) == 0 && typed.size() <= 4) return kvwinHelpAnswer;
    kvhostWrite(("\nAnswer one of " + words + ".").c_str());
  }
}

// Only the initializer's side effect matters: it makes terminalBox the face of message boxes
// before main runs.
[[maybe_unused]] const bool g_boxFaceSet = [] {
  kvwinSetMessageBoxFace(&terminalBox);
  return true;
}();

}  // namespace

// Builds a face for a dialog known only by its record: one tile of the given kind per recorded
// value, then OK and Cancel. Where labels run short, the key serves as label.
KvDialogFace kvedDialogSimpleFace(const KvDialogRecord& record, const std::string& kind, const std::vector<std::string>& labels) {
  KvDialogFace f;
  f.name = record.text;
  f.title = record.title;
  auto add = [&f](KvDialogFaceTile t) {
    // The line must be added before the tile: the tile count at this moment is the index the tile
    // is about to get.
    f.lines.push_back({"", static_cast<int>(f.tiles.size())});
    f.tiles.push_back(std::move(t));
  };
  for (size_t i = 0; i < record.tiles.size(); ++i) {
    KvDialogFaceTile t;
    t.key = record.tiles[i].first;
    t.kind = kind;
    t.label = i < labels.size() ? labels[i] : t.key;
    t.value = record.tiles[i].second;
    add(std::move(t));
  }
  for (const auto& [key, label] : {std::pair<const char*, const char*>{"accept", "OK"}, {"cancel", "Cancel"}}) {
    KvDialogFaceTile t;
    t.key = key;
    t.kind = "button";
    t.label = label;
    t.showValue = false;
    add(std::move(t));
  }
  f.defaultKey = "accept";
  // Only the last step counts, so the note goes away once a later step is recorded. The 8 skipped
  // characters are "refused " with its blank.
  if (!record.steps.empty() && record.steps.back().rfind("refused ", 0) == 0) f.note = "Refused: " + record.steps.back().substr(8) + ".";
  return f;
}

std::string kvedDialogFaceText(const KvDialogFace& face) {
  // Columns fit their longest entry up to a cap, so one very long key, kind or label does not
  // widen every row.
  size_t keyWidth = 3, kindWidth = 4, labelWidth = 0;
  for (const KvDialogFaceTile& t : face.tiles) {
    keyWidth = std::max(keyWidth, std::min<size_t>(t.key.size(), 20));
    kindWidth = std::max(kindWidth, std::min<size_t>(t.kind.size(), 12));
    labelWidth = std::max(labelWidth, std::min<size_t>(t.label.size(), 36));
  }
  std::string out = "\n\nDialog " + face.name + (face.title.empty() ? "" : ": " + face.title) + "\n";
  for (const KvDialogFaceLine& line : face.lines) {
    // A line whose index names no tile is plain text, which also keeps a bad index from reading
    // past the tiles.
    if (line.tile < 0 || static_cast<size_t>(line.tile) >= face.tiles.size()) {
      out += "  " + line.text + "\n";
      continue;
    }
    const KvDialogFaceTile& t = face.tiles[static_cast<size_t>(line.tile)];
    std::string row = "  " + padded(t.key, keyWidth) + "  " + padded(t.kind, kindWidth) + "  " + padded(t.label, labelWidth);
    const std::string value = valueText(t);
    if (!value.empty()) row += "  " + value;
    std::string states;
    if (t.disabled) states += "disabled";
    if (t.key == face.defaultKey) states += std::string(states.empty() ? "" : ", ") + "default";
    if (!states.empty()) row += "  (" + states + ")";
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row + "\n";
    // Width of the highest item number, for right alignment: 12 items end at 11, so item 3 prints
    // as " 3". The test for empty keeps size() - 1 from wrapping around.
    const size_t digits = std::to_string(t.items.empty() ? 0 : t.items.size() - 1).size();
    for (size_t i = 0; i < t.items.size(); ++i) {
      // Marks may be fewer than items; the missing ones count as unmarked. Bit 1 shows "*" and bit
      // 2 "+", so an item can carry both.
      const int mark = i < t.marks.size() ? t.marks[i] : 0;
      std::string prefix = std::string(mark & 1 ? "*" : " ") + (mark & 2 ? "+" : " ");
      out += "  " + std::string(keyWidth, ' ') + "  " + prefix + " " + std::string(digits - std::to_string(i).size(), ' ') +
             std::to_string(i) + "  " + t.items[i] + "\n";
    }
  }
  out += "Steps: key=value sets a tile, key picks it, key=N picks list item N, ";
  if (std::any_of(face.tiles.begin(), face.tiles.end(), [](const KvDialogFaceTile& t) { return t.ticks; }))
    out += "key=+N or key=-N ticks or unticks it, ";
  out += face.defaultKey.empty() ? std::string("Ctrl-C cancels.") : "Enter picks " + labelOfDefault(face) + ", Ctrl-C cancels.";
  if (!face.note.empty()) out += "\n" + face.note;
  return out;
}

// Reads one typed line as a step: blank picks the default, "key=value" sets, "key" alone picks,
// and "key ENTER" or "key 10,20" adds an enter or a point. On false, why holds the text to show
// and the step is not to be used.
bool kvedDialogParseStep(const std::string& typed, const KvDialogFace& face, KvDialogStep& step, std::string* why) {
  step = KvDialogStep();
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  const std::string line = trimmed(typed);
  if (line.empty()) {
    if (face.defaultKey.empty()) return fail("The dialog has no default button.");
    step.key = face.defaultKey;
    return true;
  }
  const size_t eq = line.find('=');
  // Without "=", the key ends at the first blank; with none either, substr takes the whole line.
  // "=5" leaves an empty key and is refused.
  std::string key = trimmed(line.substr(0, eq == std::string::npos ? line.find_first_of(" \t") : eq));
  if (key.empty()) return fail("A step starts with a key.");
  // A known key takes the tile's own spelling, so later comparisons can be exact. An unknown one
  // passes through as typed.
  if (const KvDialogFaceTile* t = tileOf(face, key)) key = t->key;
  step.key = key;
  if (eq != std::string::npos) {
    std::string value = trimmed(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    } else if (const KvDialogFaceTile* t = tileOf(face, key); t && !t->isList && !t->items.empty()) {
      // A combo box's item by the number the face shows: its text, as choosing it would give
      // (a number to be typed as it stands goes in double quotes).
      char* end = nullptr;
      // The first character must be a digit because strtoul would also accept a sign and turn "-1"
      // into a huge number. Otherwise end stays null and the value is left alone.
      const unsigned long n = value.empty() || !std::isdigit(static_cast<unsigned char>(value[0]))
                                  ? t->items.size()
                                  : std::strtoul(value.c_str(), &end, 10);
      // The number must be the whole value and name an existing item: with three items, 2 becomes
      // the third item's text, while "2x" and 7 stay as typed.
      if (end && !*end && n < t->items.size()) value = t->items[n];
    }
    step.value = value;
    step.hasValue = true;
    return true;
  }
  const size_t blank = line.find_first_of(" \t");
  if (blank == std::string::npos) return true;
  const std::string rest = trimmed(line.substr(blank));
  if (strcasecmp(rest.c_str(), "ENTER") == 0) {
    step.enter = true;
    return true;
  }
  if (parsePoint(rest, step.x, step.y)) {
    step.hasPoint = true;
    return true;
  }
  return fail("Type key=value, key, key ENTER or key x,y.");
}

void kvedDialogSetTerminal(KvDialogTerminalReader reader) { g_reader = reader; }

// An installed reader counts as a terminal even when standard input is not one.
bool kvedDialogAtTerminal() { return g_reader != nullptr || hostReadsTerminal(); }

// Queued answers win over the terminal, and the choice is made once: a dialog that started on
// queued steps does not turn to the keyboard when they run out.
KvDialogAnswers::KvDialogAnswers(std::string name) : m_name(std::move(name)) {
  if (kvedDialogAnswersTake(m_steps))
    m_source = Source::Queued;
  else if (kvedDialogAtTerminal())
    m_source = Source::Terminal;
}

// With no source the cancel message is written once, however often the dialog asks. Running out of
// queued steps returns false without a message.
bool KvDialogAnswers::nextQueued(KvDialogStep& step) {
  if (m_source == Source::None) {
    if (!m_said) kvhostWrite(("\nDialog " + m_name + " cancelled: no answers.\n").c_str());
    m_said = true;
    return false;
  }
  if (m_next >= m_steps.size()) return false;
  step = m_steps[m_next++];
  return true;
}

// The face is printed once; a line that does not parse gets its reason and a new prompt. Any read
// that fails, end of input included, marks the dialog cancelled, but only a real cancel prints
// "*Cancel*".
bool KvDialogAnswers::ask(const KvDialogFace& face, KvDialogStep& step) {
  kvhostWrite(kvedDialogFaceText(face).c_str());
  for (;;) {
    kvhostWrite("\nDialog step: ");
    std::string line;
    const int st = readLine(&line);
    if (st != RTNORM) {
      if (st == RTCAN) kvhostWrite("*Cancel*\n");
      m_cancelled = true;
      return false;
    }
    std::string why;
    if (kvedDialogParseStep(line, face, step, &why)) return true;
    kvhostWrite(why.c_str());
  }
}

bool KvDialogAnswers::choose(const char* key, const std::string& title, const std::vector<std::string>& choices,
                             std::string& value) {
  value.clear();
  if (m_source == Source::Queued) {
    // A next step meant for another key is left in the queue for whoever asks for that key, and
    // the menu counts as not answered.
    if (m_next >= m_steps.size() || m_steps[m_next].key != key) return false;
    value = m_steps[m_next++].value;
    return true;
  }
  if (m_source != Source::Terminal) return false;
  std::string shown = "\n" + title + ":\n";
  for (const std::string& c : choices) shown += "  " + c + "\n";
  shown += "Type the id of an item; Enter or Ctrl-C for none.";
  kvhostWrite(shown.c_str());
  kvhostWrite("\nMenu item: ");
  std::string line;
  if (readLine(&line) != RTNORM) return false;
  value = trimmed(line);
  // The id is returned as typed, less outer blanks; a blank line means no choice.
  return !value.empty();
}

// The alert is logged before the box is shown, so the record exists while the box still waits.
// Exceptions stop here because callers come through a C interface, and the button pressed does not
// change the result.
extern "C" int kvedAlert(const char* text) {
  try {
    kvedDialogLogAdd({"ALERT", text ? text : "", {}});
    // At a terminal the box shows and waits for its OK.
    terminalBox(text ? text : "", "", MB_OK);
  } catch (...) {
    return RTERROR;  // out of memory: the box could not be recorded
  }
  return RTNORM;
}
