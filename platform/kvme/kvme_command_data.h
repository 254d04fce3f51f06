// KvMe's command data: what a module leaves for a command that it starts on the user's behalf
// (an integer per command name; names compared without regard to case) and a state flag that
// the command sets when it has looked. One per process.
#pragma once

#include <map>
#include <string>

class CommandData {
 public:
  static CommandData* instance();

  // The integer held for the command; 0 when none is.
  int getInt(const char* cmdName) const;
  bool hasInt(const char* cmdName) const;
  void setInt(const char* cmdName, int value);
  // The state flag (0 at the start).
  int state() const { return m_state; }
  void setState(int state) { m_state = state; }
  // Forgets every command's integer; the state flag stays.
  void reset() { m_values.clear(); }

 private:
  CommandData() = default;
  std::map<std::string, int> m_values;  // by upper-case command name
  int m_state = 0;
};
