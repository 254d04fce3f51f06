// Keyword lists: members that are keyword pairs, and an input field as a direct member.
#pragma once

#include <string>
#include <vector>

#include "zor/zor_command.h"

// A keyword of a list: the pair of a local keyword and the global keyword after "_"
// ("Yes _Yes"); a text without "_" part has the local keyword as its global one.
class ZO_Member {
 public:
  explicit ZO_Member(const char* keywordPair);
  virtual ~ZO_Member() = default;
  // The whole pair, as given.
  const char* getText() const { return m_text.c_str(); }
  const char* getLocal() const { return m_local.c_str(); }
  // Without its "_".
  const char* getGlobal() const { return m_global.c_str(); }

 private:
  std::string m_text, m_local, m_global;
};

// A keyword list (an input field): keyword members, one of them the default, and at most one
// input field as a direct member, whose values and default the list offers beside the keywords.
// The prompt is the list's own, or, when that is empty, the field's. The answer is a member, or
// the field (which then holds its value or arbitrary text).
class ZO_ListEx : public InputField {
 public:
  // What setSkipList takes: kShowAll the choices and the default are shown; kSkipChoices the
  // choices are not shown (they are still taken); kSkipDefault the default keyword is not shown
  // (Enter still takes it).
  enum SkipList : int { kShowAll = 0, kSkipChoices = 1, kSkipDefault = 2 };

  ZO_ListEx(const char* name, const char* prompt = "");
  ~ZO_ListEx() override;

  // The members are the caller's and must live as long as the list. asDefault: Enter answers
  // this member (the last one so added wins).
  void addMember(ZO_Member* member, bool asDefault = false);
  // The field as a direct member (the caller's); a second one replaces the first.
  void addField(InputField* field);
  InputField* getField() const { return m_field; }
  const std::vector<ZO_Member*>& getMembers() const { return m_members; }
  const ZO_Member* getDefault() const { return m_default; }

  void setSkipList(int value) { m_skip = value; }
  int getSkipList() const { return m_skip; }
  // Whether the choices are shown in alphabetical order (else in the order added).
  void setAlphabetizeKeywords(int on) { m_alphabetize = on != 0; }
  bool getAlphabetizeKeywords() const { return m_alphabetize; }
  // Whether blanks belong to typed text (else a blank ends it).
  void setAllowSpaces(bool on) { m_allowSpaces = on; }
  bool getAllowSpaces() const { return m_allowSpaces; }

  // The member of the last input; null when the field answered or there was no input.
  const ZO_Member* getAnswer() const { return m_answer; }
  bool isFieldAnswer() const { return m_fieldAnswer; }

 protected:
  int start() override;
  void finish(int status) override;
  std::string shownPrompt() const override;
  std::vector<std::string> shownChoices() const override;
  std::string shownDefault() const override;
  std::vector<const ZO_Member*> keywordMembers() const override;
  void takeKeyword(const ZO_Member* member) override;
  bool allowsSpaces() const override { return m_allowSpaces; }
  bool wantsSamples() const override;
  void sample(const double* ucs) override;
  Taken take(const ZorAnswer& answer) override;
  bool complete() const override;
  int enter() override;
  const char* refusal() const override;

 private:
  std::vector<ZO_Member*> m_members;
  const ZO_Member* m_default = nullptr;
  InputField* m_field = nullptr;
  int m_skip = kShowAll;
  bool m_alphabetize = false;
  bool m_allowSpaces = false;
  const ZO_Member* m_answer = nullptr;
  bool m_fieldAnswer = false;
};
