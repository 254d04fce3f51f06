// KvMe's command-state check: whether a command may run now. This stand-in of the sibling
// module allows every command unless a policy has been installed in its place (the tests use
// one to see how callers take a refusal).
#pragma once

#include <string>

class KvImAllowCmdStateObj {
 public:
  // Answers whether the command may run now in place of the sibling's own rules.
  using Policy = bool (*)(const KvImAllowCmdStateObj& check, bool forCommand);

  // The command's name and the check's four values (their meaning is KvMe's own).
  KvImAllowCmdStateObj(const char* cmdName, int v1, int v2, int v3, int v4)
      : m_name(cmdName ? cmdName : ""), m_values{v1, v2, v3, v4} {}
  // True when the command may run now; forCommand false asks for a script-function call.
  bool isCmdAllowed(bool forCommand) const;
  const char* cmdName() const { return m_name.c_str(); }
  int value(int i) const { return i >= 0 && i < 4 ? m_values[i] : 0; }

  // Installs a policy (null: every command may run again); answers the one it replaces.
  static Policy setPolicy(Policy policy);

 private:
  std::string m_name;
  int m_values[4];
};
