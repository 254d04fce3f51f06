// The sibling input toolkit ZOR: the shared UI context of host commands, the toolkit's message
// output, and its command objects with input fields.
#pragma once

#include <string>
#include <vector>

class ZORService {
 public:
  // The UI context that host commands of the add-on's modules share; the toolkit owns it.
  static void* mUiContext;
};

class ZO_Msg {
 public:
  // Shows an error text on the host's command line.
  static void error(const char* text);
};

// Options of a command object.
enum : unsigned {
  ZO_USE_PICKFIRST = 0x1,  // a selection field takes the pick-first set when there is one
};

// An input field of a command object: asks the user for its value.
class ZO_Field {
 public:
  virtual ~ZO_Field() = default;
  // The host's input status: RTNORM with a value, RTNONE for an empty answer, RTCAN, RTERROR.
  virtual int input() = 0;
};

// A file name. Its answer comes from the host's input (pending command answers, then queued
// answers, then the terminal): with nothing to answer, the field is cancelled. An empty answer
// takes the default; with an empty default it answers RTNONE.
class ZO_File : public ZO_Field {
 public:
  // File types: 2 a drawing (the host's drawing extension ".dxf" completes a name without
  // one); any other type takes the name as typed.
  enum : int { kDrawing = 2 };
  ZO_File(const char* prompt, const char* defaultName, int fileType);
  int input() override;
  const char* fileName() const { return m_value.c_str(); }

 private:
  std::string m_prompt, m_default, m_value;
  int m_type;
};

// A command of the toolkit: its fields asked in order.
class ZO_Command {
 public:
  ZO_Command(const char* name, unsigned options);
  // The field is the caller's; it must live as long as the command.
  void addField(ZO_Field* field);
  // Asks every field; RTNORM when each gave a value, else the first other status.
  int run();
  const char* name() const { return m_name.c_str(); }
  unsigned options() const { return m_options; }

  // Bracket a command object's run as a host command: the toolkit keeps its dialog state for
  // the time between them. kdsDepth tells how many brackets are open (kdsEnd without an open
  // one changes nothing).
  static void kdsBegin();
  static void kdsEnd();
  static int kdsDepth();

 private:
  std::string m_name;
  unsigned m_options;
  std::vector<ZO_Field*> m_fields;
};
