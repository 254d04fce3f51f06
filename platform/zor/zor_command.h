// Commands and input fields of the toolkit.
//
// A command (ZO_Command) asks its chain of input fields in order. A field prints its prompt
// with its keyword choices and its default as the host shows them ("\nPrompt [One/Two] <5>: ")
// and takes its answers from the host's input (the toolkit's pending script answers of the
// document first, see KvZoDocInfo; then the pending arguments of a running command, the queued
// answers and the terminal; a cancel when there is none). Typed text is read as the command line
// reads it: "" is Enter, "^C" a cancel, "x,y[,z]" a point; a blank ends the text unless the
// field allows blanks, and what follows it is the next answer. A keyword is typed as its local
// keyword, an unambiguous beginning of it, or its global keyword with the underscore (or an
// unambiguous beginning of that); case does not matter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"

class ZO_Command;
class ZO_Member;
struct ZorAnswer;

// The toolkit services a command offers its fields.
enum : unsigned {
  ZO_USE_PICKFIRST = 0x1,  // a selection field takes the pick-first set as its first step
};

class ZO_Bitfield {
 public:
  ZO_Bitfield(unsigned bits = 0) : m_bits(bits) {}
  static ZO_Bitfield all() { return ZO_Bitfield(~0u); }
  bool has(unsigned bit) const { return (m_bits & bit) == bit; }
  void set(unsigned bit, bool on = true) { m_bits = on ? (m_bits | bit) : (m_bits & ~bit); }
  unsigned bits() const { return m_bits; }

 private:
  unsigned m_bits;
};

// An input field: asks the user for its value.
class InputField {
 public:
  // prompt: shown before the choices and the default (a final ":" and blanks are dropped, a
  // new line begins it); name: the field's local and global name joined by " _".
  InputField(const char* prompt, const char* name);
  virtual ~InputField();
  InputField(const InputField&) = delete;
  InputField& operator=(const InputField&) = delete;

  const char* getName() const { return m_name.c_str(); }
  const char* getPrompt() const { return m_prompt.c_str(); }
  void setPrompt(const char* prompt) { m_prompt = prompt ? prompt : ""; }
  // The host's input options that apply (1 no empty input, 2 no zero, 4 no negative values,
  // 32 dashed rubber band; others are kept).
  void setOptions(int options) { m_options = options; }
  int getOptions() const { return m_options; }
  // Arbitrary input: typed text that is no value of the field (and no keyword) is its answer.
  void setArbitraryInput(bool on) { m_arbitrary = on; }
  bool getArbitraryInput() const { return m_arbitrary; }
  // The arbitrary text of the last input (a default text taken by Enter too); empty otherwise.
  bool hasText() const { return m_hasText; }
  const char* getText() const { return m_text.c_str(); }

  // Asks for the value. The host's status: RTNORM a value, RTKWORD a keyword or arbitrary
  // text, RTNONE the field ended without input (Enter without a default), RTCAN, RTERROR (an
  // answer of the document's script input that the field cannot use, with its script error
  // switch on).
  int input();

  // The command whose input runs this field (null outside one).
  ZO_Command* getCommand() const { return m_command; }

 protected:
  // What an answer did (Cancelled: a further answer it asked for was a cancel; Again: the
  // answer was a setting for the next one, which is asked for without a message).
  enum class Taken { Value, Text, Refused, NotMine, Cancelled, Again };

  // The pieces of one input, which input() runs. start: before the first prompt; a status
  // other than 0 ends the input with it. finish: after the last answer, with the status.
  virtual int start() { return 0; }
  virtual void finish(int status) { (void)status; }
  // What the prompt shows.
  virtual std::string shownPrompt() const { return m_prompt; }
  virtual std::vector<std::string> shownChoices() const { return {}; }
  virtual std::string shownDefault() const { return {}; }
  // The keywords the field takes (matched before its values) and what a matched one does.
  virtual std::vector<const ZO_Member*> keywordMembers() const { return {}; }
  virtual void takeKeyword(const ZO_Member* member) { (void)member; }
  // Whether blanks belong to typed text.
  virtual bool allowsSpaces() const { return false; }
  // Cursor samples: wanted or passed over; one sample (user system).
  virtual bool wantsSamples() const { return false; }
  virtual void sample(const double* ucs) { (void)ucs; }
  // An answer other than Enter, a cancel, a sample or a keyword. Refused: a message was shown.
  virtual Taken take(const ZorAnswer& answer) = 0;
  // After a value: whether the input is complete (a field of several values goes on).
  virtual bool complete() const { return true; }
  // Enter: RTNORM a default value, RTKWORD a default text (setText), RTNONE no input; kRefused
  // when it is not allowed (a message was shown).
  static constexpr int kRefused = 0;
  virtual int enter();
  // What is shown when an answer is no value of the field.
  virtual const char* refusal() const { return "\nInvalid input."; }

  // take() and, for typed text that it does not take, the arbitrary input.
  Taken offer(const ZorAnswer& answer);
  void setText(const std::string& text);
  void clearText();
  // Refusal of Enter with option 1.
  int refuseEmpty();

 private:
  friend class ZO_Command;
  friend class ZO_ListEx;
  std::string m_prompt;
  std::string m_name;
  int m_options = 0;
  bool m_arbitrary = false;
  bool m_hasText = false;
  std::string m_text;
  ZO_Command* m_command = nullptr;
};

// A command of the toolkit: a local and a global name joined by " _" ("MYCMD _MYCMD"), the
// services it offers, and its chain of input fields.
class ZO_Command {
 public:
  // What getUserInput answers.
  enum Result : int { kFailed = 0, kInput = 1, kFinished = 2 };

  ZO_Command(const char* name, ZO_Bitfield services = ZO_Bitfield());
  ~ZO_Command();
  ZO_Command(const ZO_Command&) = delete;
  ZO_Command& operator=(const ZO_Command&) = delete;

  const char* getName() const { return m_name.c_str(); }
  ZO_Bitfield getServices() const { return m_services; }
  // Appends a field to the chain; the field is the caller's and must live as long as the
  // command.
  void addField(InputField* field);
  const std::vector<InputField*>& getFields() const { return m_fields; }

  // Asks the fields in order: kInput when each gave its input, kFinished (the finish flag) when
  // one ended without input (the fields after it are not asked), kFailed on a cancel or an
  // error.
  int getUserInput();
  bool isFinished() const { return m_finished; }
  // The host's status of the last field asked (RTNORM, RTKWORD, RTNONE, RTCAN, RTERROR).
  int getStatus() const { return m_status; }
  // getUserInput as a host status: RTNORM after input, RTNONE finished, else the failure.
  int run();

  // The command whose input runs now (the innermost), or null.
  static ZO_Command* current();

  // Bracket a command object's run as a host command: the toolkit keeps its dialog state for
  // the time between them. kdsDepth tells how many brackets are open (kdsEnd without an open
  // one changes nothing).
  static void kdsBegin();
  static void kdsEnd();
  static int kdsDepth();

 private:
  std::string m_name;
  ZO_Bitfield m_services;
  std::vector<InputField*> m_fields;
  bool m_finished = false;
  int m_status = RTNORM;
};
