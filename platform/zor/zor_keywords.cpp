// Keyword members and keyword lists.
#include "zor/zor_keywords.h"

#include <algorithm>

#include "korvane/rx/host_names.h"
#include "zor/zor_input.h"

// Offers a choice of keywords, alone or together with one inner field that takes the other
// answers. The list hands its members out for matching and passes samples, values and Enter to the
// inner field. start() lends that field the list's command and finish() takes it back, so the two
// belong together around each input. m_answer and m_fieldAnswer record which side answered.
ZO_Member::ZO_Member(const char* keywordPair) : m_text(keywordPair ? keywordPair : "") {
  zorSplitPair(m_text, m_local, m_global);
}

ZO_ListEx::ZO_ListEx(const char* name, const char* prompt) : InputField(prompt, name) {}

ZO_ListEx::~ZO_ListEx() = default;

void ZO_ListEx::addMember(ZO_Member* member, bool asDefault) {
  if (!member) return;
  // The list stores the pointer it is given, so a member must outlive the list.
  m_members.push_back(member);
  if (asDefault) m_default = member;
}

void ZO_ListEx::addField(InputField* field) { m_field = field; }

int ZO_ListEx::start() {
  m_answer = nullptr;
  m_fieldAnswer = false;
  if (!m_field) return 0;
  m_field->clearText();
  // Set before the inner start(), so the field has its command from its first step on.
  m_field->m_command = getCommand();
  return m_field->start();
}

void ZO_ListEx::finish(int status) {
  if (!m_field) return;
  // The field's own input ends whatever answered: a keyword too.
  m_field->finish(status);
  // Cleared last, so the command is still there while the inner finish() runs.
  m_field->m_command = nullptr;
}

std::string ZO_ListEx::shownPrompt() const {
  if (!getPrompt()[0] && m_field) return m_field->shownPrompt();
  return getPrompt();
}

std::vector<std::string> ZO_ListEx::shownChoices() const {
  std::vector<std::string> choices;
  // Hides the choices from the prompt only; keywordMembers() still returns them, so they can be
  // typed.
  if (m_skip == kSkipChoices) return choices;
  for (const ZO_Member* m : m_members) choices.push_back(m->getLocal());
  // Sorts the copied names and not m_members, whose order stays as added.
  if (m_alphabetize)
    std::stable_sort(choices.begin(), choices.end(),
                     [](const std::string& a, const std::string& b) { return kvhostNameUpper(a) < kvhostNameUpper(b); });
  return choices;
}

std::string ZO_ListEx::shownDefault() const {
  // A hidden default still answers Enter, because enter() does not look at m_skip.
  if (m_default) return m_skip == kSkipDefault ? std::string() : std::string(m_default->getLocal());
  return m_field ? m_field->shownDefault() : std::string();
}

std::vector<const ZO_Member*> ZO_ListEx::keywordMembers() const {
  return std::vector<const ZO_Member*>(m_members.begin(), m_members.end());
}

void ZO_ListEx::takeKeyword(const ZO_Member* member) { m_answer = member; }

bool ZO_ListEx::wantsSamples() const { return m_field && m_field->wantsSamples(); }

void ZO_ListEx::sample(const double* ucs) {
  if (m_field) m_field->sample(ucs);
}

InputField::Taken ZO_ListEx::take(const ZorAnswer& answer) {
  if (!m_field) return Taken::NotMine;
  Taken t = m_field->offer(answer);
  // A refused or foreign answer leaves the flag alone.
  if (t == Taken::Value || t == Taken::Text) m_fieldAnswer = true;
  return t;
}

bool ZO_ListEx::complete() const { return !m_field || m_field->complete(); }

int ZO_ListEx::enter() {
  // The list's own default goes before that of the inner field, as in shownDefault().
  if (m_default) {
    m_answer = m_default;
    return RTKWORD;
  }
  if (!m_field) return InputField::enter();
  int r = m_field->enter();
  if (r == RTNORM || r == RTKWORD) m_fieldAnswer = true;
  return r;
}

const char* ZO_ListEx::refusal() const {
  return m_field ? m_field->refusal() : "\nInvalid option keyword.";
}
