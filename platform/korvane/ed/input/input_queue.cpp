// The input queue: pending command arguments, queued answers, the terminal; and the parsing of
// typed answers as the command line reads them.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/input_state.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/ucs_viewports.h"
#include "korvane/rx/host_names.h"
#include "korvane/rx/host_output.h"

namespace kvinput {

namespace {

// Input state per database, keyed by address. An entry lasts until forgetDatabase(); without that
// call a later database at the same address would inherit the old queues and settings.
std::map<const void*, std::unique_ptr<DocState>>& states() {
  static std::map<const void*, std::unique_ptr<DocState>> s;
  return s;
}

// One setting for all databases: 0 does not ask, 1 asks when standard input is a terminal, 2 asks
// regardless. kvedInputCanAsk() applies it.
int g_terminal = 1;

std::string trim(const std::string& s) {
  // The range [b, e) shrinks from both ends; text of nothing but spaces ends with b == e and gives
  // an empty string.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The text is not trimmed first: "" is Enter, but a single space is Text. Cancel is the two
// characters ^ and C, matched exactly.
Answer textAnswer(const std::string& text) {
  Answer a;
  if (text.empty()) {
    a.kind = Answer::Enter;
  } else if (text == "^C") {
    a.kind = Answer::Cancel;
  } else {
    a.kind = Answer::Text;
    a.text = text;
  }
  return a;
}

}  // namespace

// Returns the current database's state, creating it on first use. The map holds pointers, so the
// reference survives the adding of other databases, but not forgetDatabase() for this one.
DocState& doc() {
  auto& slot = states()[currentDatabase()];
  if (!slot) {
    slot = std::make_unique<DocState>();
    // A drawing opens at the view it was saved with.
    double centre[2], height = 0;
    // If no saved view can be read, the view keeps the defaults of DocState.
    if (kvedDrawingView(kvdbWorkingDatabase(), centre, &height)) {
      slot->view.centre[0] = centre[0];
      slot->view.centre[1] = centre[1];
      slot->view.height = height;
    }
  }
  return *slot;
}

void forgetDatabase(const void* db) {
  states().erase(db);
  // Selection sets are kept apart from the input state, so those made in this database have to be
  // dropped separately.
  auto& sets = selectionSets();
  for (auto it = sets.begin(); it != sets.end();) {
    if (it->second.database == db)
      it = sets.erase(it);
    else
      ++it;
  }
}

namespace {

// A cancel that reaches an input function ends the running command as cancelled.
Answer noteCancel(Answer a) {
  if (a.kind == Answer::Cancel) kvedNoteInputCancelled();
  return a;
}

Answer takeAnswer(Source* from);

void setCursor(const double* pt) {
  DocState& d = doc();
  for (int i = 0; i < 3; ++i) d.cursor[i] = pt[i];
}

}  // namespace

// Returns the next answer and keeps the cursor in step with it. Without samples, Move answers are
// consumed but still move the cursor: Move (5,5,0) followed by Enter returns Enter and leaves the
// cursor at (5,5,0).
Answer nextAnswer(Source* from, bool samples) {
  for (;;) {
    Answer a = noteCancel(takeAnswer(from));
    if (a.kind == Answer::Move || a.kind == Answer::Point || (a.kind == Answer::Pick && a.hasPoint))
      setCursor(a.pt);
    if (a.kind != Answer::Move || samples) return a;
  }
}

void setLastPoint(const double* pt) {
  DocState& d = doc();
  // This is the point that "@" input is measured from in kvedInputParsePoint. The cursor goes
  // along with it, whereas setCursor() alone leaves lastPoint untouched.
  for (int i = 0; i < 3; ++i) d.lastPoint[i] = pt[i];
  setCursor(pt);
}

namespace {

// Takes one answer in fixed order: pending command arguments, then queued answers, then the
// terminal. The source is reported so that pushBack() can return a leftover to the right place.
Answer takeAnswer(Source* from) {
  DocState& d = doc();
  if (!d.pending.empty()) {
    Answer a = d.pending.front();
    d.pending.pop_front();
    // A Pause is used up and lets this one answer come from the queue or terminal. With point A,
    // Pause, point B pending, the calls give A, then an outside answer, then B.
    if (a.kind != Answer::Pause) {
      if (from) *from = Source::Pending;
      return a;
    }
  }
  if (!d.queued.empty()) {
    Answer a = d.queued.front();
    d.queued.pop_front();
    if (from) *from = Source::Queued;
    return a;
  }
  if (from) *from = Source::Terminal;
  const bool terminal = isatty(0) != 0;
  if (kvedInputCanAsk()) {
    std::string line;
    if (kvedReadTypedLine(&line) == RTNORM) {
      Answer a = textAnswer(line);
      a.script = !terminal;  // the next line of a piped input: a script's answer
      return a;
    }
  }
  // With nothing queued and no line to be read, the request is cancelled.
  Answer a;
  a.kind = Answer::Cancel;
  return a;
}

}  // namespace

// Puts an answer back at the front, ahead of what its queue still holds. An answer from the
// terminal goes to the queued list, which was empty when the terminal was read.
void pushBack(const Answer& a, Source from) {
  DocState& d = doc();
  // The terminal has no queue of its own: what is left of a typed line is the next answer.
  if (from == Source::Pending)
    d.pending.push_front(a);
  else
    d.queued.push_front(a);
}

namespace {

// ("MOVE" x y [z]) or ("MOVE" point): a cursor sample; rb is at its list begin.
bool moveFromRb(const resbuf*& rb, Answer& out) {
  double v[3] = {0, 0, 0};
  int n = 0;
  // The caller has checked that rb->next is the "MOVE" string, so the coordinates start one node
  // further on.
  const resbuf* e = rb->next->next;
  if (e && (e->restype == RTPOINT || e->restype == RT3DPOINT)) {
    for (int i = 0; i < 3; ++i) v[i] = e->resval.point[i];
    if (e->restype == RTPOINT) v[2] = 0;
    // A point counts as three numbers, so it passes the same length test as separate coordinates.
    n = 3;
    e = e->next;
  } else {
    for (; e && n < 3; e = e->next, ++n) {
      if (e->restype == RTREAL) v[n] = e->resval.real;
      else if (e->restype == RTSHORT) v[n] = e->resval.i16;
      else if (e->restype == RTLONG) v[n] = e->resval.i32;
      else break;
    }
  }
  // At least two numbers and then the list end are required. ("MOVE" 3 4) gives (3,4,0); with four
  // numbers the loop stops at the third, finds no list end and refuses.
  if (n < 2 || !e || e->restype != RTLE) return false;
  for (double c : v)
    if (!std::isfinite(c)) return false;
  out.kind = Answer::Move;
  for (int i = 0; i < 3; ++i) out.pt[i] = v[i];
  // Moved only on success, so a refused list leaves the caller's position unchanged.
  rb = e->next;
  return true;
}

}  // namespace

// Reads one answer, which may span several nodes, and moves rb past it; loops over a list
// therefore have no step of their own. On false rb stays where it was, and out should not be used.
bool answerFromRb(const resbuf*& rb, Answer& out, bool commandArgs) {
  out = Answer();
  switch (rb->restype) {
    case RTSTR: {
      std::string t = rb->resval.str ? rb->resval.str : "";
      // A lone backslash means Pause only among command arguments; in queued answers it is
      // ordinary text.
      if (commandArgs && t == "\\")
        out.kind = Answer::Pause;
      else
        out = textAnswer(t);
      out.script = commandArgs;
      break;
    }
    case RTNONE:
    case RTNIL:
      out.kind = Answer::Enter;
      break;
    // Angles and orientations become plain reals, so their original type code is not kept.
    case RTREAL:
    case RTANG:
    case RTORINT:
      out.kind = Answer::Real;
      out.real = rb->resval.real;
      break;
    case RTSHORT:
      out.kind = Answer::Int;
      out.ival = rb->resval.i16;
      break;
    case RTLONG:
      out.kind = Answer::Int;
      out.ival = rb->resval.i32;
      break;
    case RTPOINT:
    case RT3DPOINT:
      out.kind = Answer::Point;
      out.pt[0] = rb->resval.point[0];
      out.pt[1] = rb->resval.point[1];
      // A two-dimensional point takes z = 0, whatever its third element holds.
      out.pt[2] = rb->restype == RTPOINT ? 0.0 : rb->resval.point[2];
      break;
    case RTENAME:
      out.kind = Answer::Pick;
      out.name[0] = rb->resval.name[0];
      out.name[1] = rb->resval.name[1];
      break;
    case RTPICKS:
      out.kind = Answer::Set;
      out.name[0] = rb->resval.name[0];
      out.name[1] = rb->resval.name[1];
      break;
    // A list is either a cursor sample or an entity name with a point. The keyword is compared in
    // capitals, so "move" works too.
    case RTLB: {
      if (rb->next && rb->next->restype == RTSTR && rb->next->resval.str &&
          kvhostNameUpper(rb->next->resval.str) == "MOVE")
        return moveFromRb(rb, out);
      // (ename point): a pick at a point.
      const resbuf* e = rb->next;
      const resbuf* p = e ? e->next : nullptr;
      const resbuf* end = p ? p->next : nullptr;
      if (!e || e->restype != RTENAME || !p || (p->restype != RT3DPOINT && p->restype != RTPOINT) || !end ||
          end->restype != RTLE)
        return false;
      out.kind = Answer::Pick;
      out.name[0] = e->resval.name[0];
      out.name[1] = e->resval.name[1];
      out.hasPoint = true;
      for (int i = 0; i < 3; ++i) out.pt[i] = p->resval.point[i];
      if (p->restype == RTPOINT) out.pt[2] = 0;
      // Left on the list end, which the common step below then passes.
      rb = end;
      break;
    }
    default:
      return false;
  }
  rb = rb->next;
  return true;
}

namespace {

// Reads "x,y[,z]" or "d<a" (no "@").
bool parseAbsolute(const std::string& t, double* out) {
  // A "<" makes the text polar, with the angle in degrees: "10<90" gives x near 0 and y = 10.
  size_t lt = t.find('<');
  if (lt != std::string::npos) {
    double d, a;
    if (!parseReal(t.substr(0, lt), &d) || !parseReal(t.substr(lt + 1), &a)) return false;
    double r = a * std::numbers::pi / 180.0;
    out[0] = d * std::cos(r);
    out[1] = d * std::sin(r);
    out[2] = 0;
    return true;
  }
  double v[3] = {0, 0, 0};
  int n = 0;
  size_t start = 0;
  while (true) {
    size_t comma = t.find(',', start);
    std::string part = t.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // The count is tested first, so a fourth part is refused before v[3] could be written. Empty
    // parts fail in parseReal, which rules out "1,,2".
    if (n == 3 || !parseReal(part, &v[n])) return false;
    ++n;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // One number alone is no point. For two, z stays 0: "1,2" gives (1,2,0).
  if (n < 2) return false;
  for (int i = 0; i < 3; ++i) out[i] = v[i];
  return true;
}

}  // namespace

// Reads an absolute point, or one relative to last after "@". With last (1,2,0), "@3,4" gives
// (4,6,0), and "@" alone gives last itself. On false out is not written.
bool parsePoint(const std::string& text, const double* last, double* out) {
  std::string t = trim(text);
  if (t.empty()) return false;
  if (t[0] == '@') {
    double d[3] = {0, 0, 0};
    if (t.size() > 1 && !parseAbsolute(t.substr(1), d)) return false;
    for (int i = 0; i < 3; ++i) out[i] = last[i] + d[i];
    return true;
  }
  return parseAbsolute(t, out);
}

bool parseInt(const std::string& text, long long* out) {
  std::string t = trim(text);
  if (t.empty()) return false;
  // strtoll leaves errno alone on success, so an old value has to be cleared before it can signal
  // overflow.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  // The whole text must be used up: "12" passes, while "12a" and "3.5" are refused.
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

bool parseReal(const std::string& text, double* out) {
  std::string t = trim(text);
  if (t.empty()) return false;
  // Only plain decimal notation: no hexadecimal, infinities or NaN.
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' ||
          c == 'E'))
      return false;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // The character filter still lets through "-" or "1e", which strtod does not read to the end,
  // and "1e999", which overflows to infinity.
  if (*end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

namespace {

// The short form of a keyword: its capitals (and the digits and signs between them) when it
// also has small letters, else the whole keyword.
std::string shortFormOf(const std::string& k) {
  // "LType" gives LT, "eXit" gives X, and "LTYPE" has no small letters and stays whole. "all" has
  // no capitals and gives an empty short form, which matchOne() guards against.
  bool lower = false;
  for (char c : k)
    if (std::islower(static_cast<unsigned char>(c))) lower = true;
  if (!lower) return k;
  std::string sf;
  for (char c : k)
    if (!std::islower(static_cast<unsigned char>(c))) sf += c;
  return sf;
}

// "LTYPE,LT" names its short form; otherwise the capitals do.
void splitKeyword(const std::string& word, std::string& full, std::string& sf) {
  size_t comma = word.find(',');
  if (comma != std::string::npos) {
    full = word.substr(0, comma);
    sf = word.substr(comma + 1);
  } else {
    full = word;
    sf = shortFormOf(word);
  }
}

// t must already be in capitals; only the keyword's own forms are converted here.
bool matchOne(const std::string& fullIn, const std::string& sfIn, const std::string& t) {
  std::string full = kvhostNameUpper(fullIn), sf = kvhostNameUpper(sfIn);
  if (t == full || (!sf.empty() && t == sf)) return true;
  // A longer beginning of the keyword than its short form, when the short form begins it.
  return !sf.empty() && full.compare(0, sf.size(), sf) == 0 && t.size() >= sf.size() &&
         t.size() <= full.size() && full.compare(0, t.size(), t) == 0;
}

}  // namespace

// Reads a list such as "Yes No _Yes No": local names first, then global names from the first word
// that starts with "_". Null or blank text gives an empty list and succeeds. On failure out is
// empty.
bool parseKeywords(const char* text, std::vector<Keyword>& out) {
  out.clear();
  if (!text) return true;
  std::vector<std::string> words;
  std::string cur;
  for (const char* p = text;; ++p) {
    if (*p == '\0' || std::isspace(static_cast<unsigned char>(*p))) {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  size_t split = words.size();
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i][0] == '_') {
      split = i;
      break;
    }
  std::vector<std::string> locals(words.begin(), words.begin() + static_cast<long>(split));
  std::vector<std::string> globals(words.begin() + static_cast<long>(split), words.end());
  if (!globals.empty()) {
    globals[0].erase(0, 1);
    // The underscore may stand alone, as in "Yes No _ Yes No"; the empty word it leaves is
    // dropped.
    if (globals[0].empty()) globals.erase(globals.begin());
    for (const std::string& g : globals)
      if (g[0] == '_') return false;
    // Local and global names are paired by position, so their counts must agree.
    if (globals.size() != locals.size()) return false;
  }
  for (size_t i = 0; i < locals.size(); ++i) {
    Keyword k;
    splitKeyword(locals[i], k.local, k.shortForm);
    if (globals.empty()) {
      // Without global names the local ones serve as both, so matchKeyword() can return k.global
      // in either case.
      k.global = k.local;
      k.globalShort = k.shortForm;
    } else {
      splitKeyword(globals[i], k.global, k.globalShort);
    }
    // A word such as ",LT" has a short form but no name, and makes the whole list fail.
    if (k.local.empty() || k.global.empty()) {
      out.clear();
      return false;
    }
    out.push_back(k);
  }
  return true;
}

// Returns the global name of the matching keyword, or an empty string if there is none. A leading
// "_" searches the global names instead of the local ones.
std::string matchKeyword(const std::vector<Keyword>& list, const std::string& text) {
  std::string t = kvhostNameUpper(trim(text));
  if (t.empty()) return "";
  if (t[0] == '_') {
    std::string g = t.substr(1);
    for (const Keyword& k : list)
      if (matchOne(k.global, k.globalShort, g)) return k.global;
    return "";
  }
  // Exact names and short forms are tried over the whole list before abbreviations. With "Line"
  // and "LI", the input "li" picks LI; a single pass would stop at Line, because LI also
  // abbreviates it.
  for (const Keyword& k : list)
    if (kvhostNameUpper(k.local) == t || kvhostNameUpper(k.shortForm) == t) return k.global;
  for (const Keyword& k : list)
    if (matchOne(k.local, k.shortForm, t)) return k.global;
  return "";
}

// Hands over the pending options and keywords and resets them, so they apply to one request. The
// swap puts the caller's old keywords into the state, hence the clear afterwards.
void takeInit(int& options, std::vector<Keyword>& keywords) {
  DocState& d = doc();
  options = d.initOptions;
  keywords.swap(d.keywords);
  d.initOptions = 0;
  d.keywords.clear();
}

void refuse(const char* text) { prompt(text); }

void prompt(const char* text) {
  if (text && *text && kvedPromptsShown()) kvhostWrite(text);
}

}  // namespace kvinput

using namespace kvinput;

namespace {

int appendAnswer(const Answer& a) {
  doc().queued.push_back(a);
  return RTNORM;
}

}  // namespace

extern "C" {

int kvedInputPushArgs(const resbuf* args) { return kvedInputPushArgsFrom(args, false); }

}  // extern "C"

int kvedInputPushArgsFrom(const resbuf* args, bool typed) {
  return kvinput::guarded([&]() -> int {
    // Collected first and inserted afterwards, so an argument that cannot be read leaves the
    // pending list unchanged.
    std::vector<Answer> list;
    for (const resbuf* rb = args; rb;) {
      Answer a;
      if (!answerFromRb(rb, a, true)) return RTERROR;
      // answerFromRb() marks strings as script answers; for typed arguments the mark is taken off
      // again.
      if (typed) a.script = false;
      list.push_back(a);
    }
    DocState& d = doc();
    // Inserted in front and in order: pushing A, B while C is pending gives A, B, C.
    d.pending.insert(d.pending.begin(), list.begin(), list.end());
    return RTNORM;
  });
}

extern "C" {

// Takes the first pending answer off the list and gives it to the caller as a newly built result
// list. With nothing pending it returns RTNONE and a null list.
int kvedInputNextPending(resbuf** out) {
  return kvinput::guarded([&]() -> int {
    if (!out) return RTERROR;
    *out = nullptr;
    DocState& d = doc();
    if (d.pending.empty()) return RTNONE;
    Answer a = d.pending.front();
    d.pending.pop_front();
    resbuf* rb = nullptr;
    switch (a.kind) {
      case Answer::Text:
        rb = kvutBuildList(RTSTR, a.text.c_str(), 0);
        break;
      // Pause, Enter and Cancel go out as the strings that answerFromRb() reads back as the same
      // kinds for command arguments.
      case Answer::Pause:
        rb = kvutBuildList(RTSTR, "\\", 0);
        break;
      case Answer::Enter:
        rb = kvutBuildList(RTSTR, "", 0);
        break;
      case Answer::Cancel:
        rb = kvutBuildList(RTSTR, "^C", 0);
        break;
      case Answer::Point:
        rb = kvutBuildList(RT3DPOINT, a.pt, 0);
        break;
      case Answer::Real:
        rb = kvutBuildList(RTREAL, a.real, 0);
        break;
      case Answer::Int:
        rb = kvutBuildList(RTLONG, a.ival, 0);
        break;
      case Answer::Set:
        rb = kvutBuildList(RTPICKS, a.name, 0);
        break;
      case Answer::Pick:
        // A pick with a point becomes the list (ename point), and one without becomes a bare
        // entity name; answerFromRb() accepts both.
        rb = a.hasPoint ? kvutBuildList(RTLB, RTENAME, a.name, RT3DPOINT, a.pt, RTLE, 0)
                        : kvutBuildList(RTENAME, a.name, 0);
        break;
      case Answer::Move:
        rb = kvutBuildList(RTLB, RTSTR, "MOVE", RT3DPOINT, a.pt, RTLE, 0);
        break;
    }
    if (!rb) return RTERROR;
    *out = rb;
    return RTNORM;
  });
}

int kvedInputPendingCount(void) { return static_cast<int>(doc().pending.size()); }
void kvedInputClearPending(void) { doc().pending.clear(); }

int kvedInputQueue(const resbuf* answers) {
  return kvinput::guarded([&]() -> int {
    // As with pushed arguments, one unreadable answer means that nothing is queued. These go to
    // the end of the queue, however, not the front.
    std::vector<Answer> list;
    for (const resbuf* rb = answers; rb;) {
      Answer a;
      if (!answerFromRb(rb, a, false)) return RTERROR;
      list.push_back(a);
    }
    DocState& d = doc();
    d.queued.insert(d.queued.end(), list.begin(), list.end());
    return RTNORM;
  });
}

int kvedInputQueueText(const char* lines) {
  return kvinput::guarded([&]() -> int {
    if (!lines) return RTERROR;
    std::string s = lines;
    size_t start = 0;
    // "a\n\nb" queues a, Enter and b, while "a\n" queues just a. After a final newline, start
    // equals the size, and the search then finds nothing and ends the loop.
    while (start <= s.size()) {
      size_t nl = s.find('\n', start);
      if (nl == std::string::npos) {
        // Text after the last newline is a line; nothing after it is not.
        if (start < s.size()) {
          std::string line = s.substr(start);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          appendAnswer(textAnswer(line));
        }
        break;
      }
      std::string line = s.substr(start, nl - start);
      // Drops the carriage return of a CR LF line end, so that a blank line still counts as Enter.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      appendAnswer(textAnswer(line));
      start = nl + 1;
    }
    return RTNORM;
  });
}

int kvedInputQueuePoint(const double* pt) {
  return kvinput::guarded([&]() -> int {
    if (!pt) return RTERROR;
    Answer a;
    a.kind = Answer::Point;
    for (int i = 0; i < 3; ++i) a.pt[i] = pt[i];
    return appendAnswer(a);
  });
}

int kvedInputQueueReal(double value) {
  return kvinput::guarded([&]() -> int {
    Answer a;
    a.kind = Answer::Real;
    a.real = value;
    return appendAnswer(a);
  });
}

int kvedInputQueueInt(int value) {
  return kvinput::guarded([&]() -> int {
    Answer a;
    a.kind = Answer::Int;
    a.ival = value;
    return appendAnswer(a);
  });
}

int kvedInputQueueString(const char* text) {
  return kvinput::guarded([&]() -> int {
    if (!text) return RTERROR;
    Answer a;
    // Unlike kvedInputQueueText, the string is one answer as it stands: line breaks do not split
    // it, and "^C" is text, not a cancel.
    a.kind = *text ? Answer::Text : Answer::Enter;
    a.text = text;
    return appendAnswer(a);
  });
}

int kvedInputQueuePick(const int64_t* ent, const double* pt) {
  return kvinput::guarded([&]() -> int {
    if (!ent) return RTERROR;
    Answer a;
    a.kind = Answer::Pick;
    a.name[0] = ent[0];
    a.name[1] = ent[1];
    // The point is optional. Without it hasPoint stays unset, and nextAnswer() does not move the
    // cursor for this pick.
    if (pt) {
      a.hasPoint = true;
      for (int i = 0; i < 3; ++i) a.pt[i] = pt[i];
    }
    return appendAnswer(a);
  });
}

int kvedInputQueueEnter(void) {
  return kvinput::guarded([&]() -> int {
    Answer a;
    a.kind = Answer::Enter;
    return appendAnswer(a);
  });
}

int kvedInputQueueCancel(void) {
  return kvinput::guarded([&]() -> int {
    Answer a;
    a.kind = Answer::Cancel;
    return appendAnswer(a);
  });
}

int kvedInputQueueMove(const double* pt) {
  return kvinput::guarded([&]() -> int {
    if (!pt || !std::isfinite(pt[0]) || !std::isfinite(pt[1]) || !std::isfinite(pt[2])) return RTERROR;
    Answer a;
    a.kind = Answer::Move;
    for (int i = 0; i < 3; ++i) a.pt[i] = pt[i];
    return appendAnswer(a);
  });
}

// Uses up one waiting answer as the key press, pending ones before queued ones. It does not read
// the terminal: with nothing waiting it returns RTNONE at once.
int kvedWaitKey(void) {
  return kvinput::guarded([&]() -> int {
    DocState& d = doc();
    if (!d.pending.empty()) {
      d.pending.pop_front();
      return RTNORM;
    }
    // Cursor samples are no key press: they are passed over.
    while (!d.queued.empty() && d.queued.front().kind == Answer::Move) d.queued.pop_front();
    if (!d.queued.empty()) {
      d.queued.pop_front();
      return RTNORM;
    }
    return RTNONE;
  });
}

int kvedInputQueuedCount(void) { return static_cast<int>(doc().queued.size()); }
void kvedInputClearQueue(void) { doc().queued.clear(); }

int kvedInputSetTerminal(int mode) {
  return kvinput::guarded([&]() -> int {
    int old = g_terminal;
    // Modes other than 0 and 2 count as 1. The old mode is returned so that a caller can restore
    // it.
    g_terminal = mode == 2 ? 2 : mode ? 1 : 0;
    return old;
  });
}

int kvedInputCanAsk(void) { return g_terminal == 2 || (g_terminal && isatty(0) != 0) ? 1 : 0; }

void kvedInputForgetDatabase(const void* database) { forgetDatabase(database); }

}  // extern "C"

// Entry point to nextAnswer() that turns an exception into a Cancel answer. The source it reports
// is what kvedInputPutBack needs to return the answer.
KvEdAnswer kvedInputTake(bool samples, KvEdAnswerSource* from) {
  try {
    return nextAnswer(from, samples);
  } catch (...) {
    Answer a;
    a.kind = Answer::Cancel;
    return a;
  }
}

void kvedInputPutBack(const KvEdAnswer& answer, KvEdAnswerSource from) {
  try {
    pushBack(answer, from);
  } catch (...) {
  }
}

bool kvedInputAnswerOf(const resbuf*& rb, KvEdAnswer& out) {
  try {
    // Read as a queued answer, not a command argument, so a backslash is text here. A null rb
    // gives false.
    return rb && answerFromRb(rb, out, false);
  } catch (...) {
    return false;
  }
}

bool kvedInputParsePoint(const std::string& text, double* out) {
  // "@" input is measured from the last point of the current database.
  return out && parsePoint(text, doc().lastPoint, out);
}
bool kvedInputParseInt(const std::string& text, long long* out) { return out && parseInt(text, out); }
bool kvedInputParseReal(const std::string& text, double* out) { return out && parseReal(text, out); }
