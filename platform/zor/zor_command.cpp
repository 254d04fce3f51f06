// Commands and the input loop every field runs.
#include "zor/zor_command.h"

#include <charconv>
#include <string>

#include "korvane/ed/kved_documents.h"
#include "korvane/lisp/kvlisp.h"
#include "zor/zor_docinfo.h"
#include "zor/zor_input.h"
#include "zor/zor_keywords.h"

namespace {

ZO_Command*& currentCommand() {
  static ZO_Command* command = nullptr;
  return command;
}

// Typed text up to its first blank; the rest goes back as the next answer. An expression is one
// answer to its closing parenthesis, blanks and all: it is refused once, as the host's prompts
// refuse it, not once a word.
void cutAtBlank(ZorAnswer& z) {
  std::string& t = z.a.text;
  size_t b = t.find_first_not_of(' ');
  t = b == std::string::npos ? std::string() : t.substr(b);
  const size_t sp = !t.empty() && t[0] == '(' ? kvlispScanText(t, true).end : t.find(' ');
  if (sp >= t.size()) return;
  std::string rest = t.substr(t[sp] == ' ' ? sp + 1 : sp);
  t.erase(sp);
  if (rest.find_first_not_of(' ') == std::string::npos) return;
  ZorAnswer back = z;
  back.a.text = rest;
  zorPutBack(back);
}

}  // namespace

InputField::InputField(const char* prompt, const char* name)
    : m_prompt(prompt ? prompt : ""), m_name(name ? name : "") {}

InputField::~InputField() = default;

void InputField::setText(const std::string& text) {
  m_text = text;
  m_hasText = true;
}

void InputField::clearText() {
  m_text.clear();
  m_hasText = false;
}

int InputField::refuseEmpty() {
  zorPrompt(refusal());
  return kRefused;
}

int InputField::enter() { return (m_options & 1) ? refuseEmpty() : RTNONE; }

InputField::Taken InputField::offer(const ZorAnswer& answer) {
  Taken t = take(answer);
  if (t != Taken::NotMine || !m_arbitrary) return t;
  if (answer.a.kind == KvEdAnswer::Text && !answer.a.text.empty()) {
    setText(answer.a.text);
    return Taken::Text;
  }
  // A number the field does not take stands for its text typed, as any text may be.
  if (answer.a.kind == KvEdAnswer::Real || answer.a.kind == KvEdAnswer::Int) {
    char text[32];
    auto [end, ec] = answer.a.kind == KvEdAnswer::Real ? std::to_chars(text, text + sizeof text, answer.a.real)
                                                       : std::to_chars(text, text + sizeof text, answer.a.ival);
    if (ec == std::errc()) {
      setText(std::string(text, end));
      return Taken::Text;
    }
  }
  return t;
}

int InputField::input() {
  clearText();
  int status = start();
  if (status != 0) {
    finish(status);
    return status;
  }
  bool promptDue = true;
  for (;;) {
    if (promptDue) zorPrompt(zorComposePrompt(shownPrompt(), shownChoices(), shownDefault()));
    promptDue = true;
    ZorAnswer z = zorNextAnswer(wantsSamples());
    KvEdAnswer& a = z.a;
    if (a.kind == KvEdAnswer::Move) {
      sample(a.pt);
      promptDue = false;
      continue;
    }
    if (a.kind == KvEdAnswer::Cancel) {
      finish(RTCAN);
      return RTCAN;
    }
    if (a.kind == KvEdAnswer::Text) {
      if (!allowsSpaces()) cutAtBlank(z);
      // Blanks alone end the input as Enter does.
      if (a.text.find_first_not_of(' ') == std::string::npos) a.kind = KvEdAnswer::Enter;
    }
    bool refused = false;
    if (a.kind == KvEdAnswer::Enter) {
      int r = enter();
      if (r != kRefused) {
        finish(r);
        return r;
      }
      refused = true;
    } else {
      // A command or script function typed with "'" runs inside this input, which is then asked
      // again; a point the function answers is offered to the field as a point; a cancel inside
      // it cancels the input.
      const int transparent = kvedInputRunTransparent(a);
      if (transparent == kKvTransparentCancelled) {
        finish(RTCAN);
        return RTCAN;
      }
      if (transparent == kKvTransparentRan) continue;
      if (a.kind == KvEdAnswer::Text) {
        if (const ZO_Member* m = zorMatchKeyword(keywordMembers(), a.text)) {
          takeKeyword(m);
          finish(RTKWORD);
          return RTKWORD;
        }
      }
      switch (offer(z)) {
        case Taken::Value:
          if (complete()) {
            finish(RTNORM);
            return RTNORM;
          }
          break;
        case Taken::Text:
          finish(RTKWORD);
          return RTKWORD;
        case Taken::Refused:
          refused = true;
          break;
        case Taken::Cancelled:
          finish(RTCAN);
          return RTCAN;
        case Taken::Again:
          break;
        case Taken::NotMine:
          zorPrompt(refusal());
          refused = true;
          break;
      }
    }
    // An answer of the script that the field cannot use fails the input when the script says so.
    if (refused && z.script) {
      KvZoDocInfo* info = KvZoDocInfo::active();
      if (info && info->isScriptError()) {
        finish(RTERROR);
        return RTERROR;
      }
    }
  }
}

ZO_Command::ZO_Command(const char* name, ZO_Bitfield services) : m_name(name ? name : ""), m_services(services) {}

ZO_Command::~ZO_Command() {
  if (currentCommand() == this) currentCommand() = nullptr;
}

void ZO_Command::addField(InputField* field) {
  if (field) m_fields.push_back(field);
}

ZO_Command* ZO_Command::current() { return currentCommand(); }

namespace {
int g_kdsDepth = 0;
}  // namespace

void ZO_Command::kdsBegin() { ++g_kdsDepth; }

void ZO_Command::kdsEnd() {
  if (g_kdsDepth > 0) --g_kdsDepth;
}

int ZO_Command::kdsDepth() { return g_kdsDepth; }

int ZO_Command::getUserInput() {
  m_finished = false;
  m_status = RTNORM;
  // The command and the document information of its input, for the fields and nested inputs.
  struct Scope {
    ZO_Command* outerCommand = currentCommand();
    KvZoDocInfo* outerInfo = KvZoDocInfo::currentSlot();
    Scope(ZO_Command* c) {
      KvZoDocInfo* info = KvZoDocInfo::currentSlot();
      if (!info) {
        KvApDocManager* manager = kvDocManagerPtr();
        info = manager ? KvZoDocInfo::getDocInfo(manager->curDocument()) : nullptr;
      }
      currentCommand() = c;
      KvZoDocInfo::currentSlot() = info;
    }
    ~Scope() {
      currentCommand() = outerCommand;
      KvZoDocInfo::currentSlot() = outerInfo;
    }
  } scope(this);
  for (InputField* f : m_fields) {
    f->m_command = this;
    int st = f->input();
    f->m_command = nullptr;
    m_status = st;
    if (st == RTCAN || st == RTERROR) return kFailed;
    if (st == RTNONE) {
      m_finished = true;
      return kFinished;
    }
  }
  return kInput;
}

int ZO_Command::run() {
  int r = getUserInput();
  if (r == kInput) return RTNORM;
  if (r == kFinished) return RTNONE;
  return m_status == RTNORM ? RTERROR : m_status;
}
