/*
 * Keeps integers by command name, upper-casing the name on each store and lookup so that both meet
 * at one key.
 */
#include "kvme/kvme_command_data.h"

#include "korvane/rx/host_names.h"

CommandData* CommandData::instance() {
  // Never deleted, so it remains usable while other statics are destroyed at exit.
  static CommandData* data = new CommandData;
  return data;
}

int CommandData::getInt(const char* cmdName) const {
  if (!cmdName) return 0;
  auto it = m_values.find(kvhostNameUpper(cmdName));
  return it == m_values.end() ? 0 : it->second;
}

bool CommandData::hasInt(const char* cmdName) const {
  return cmdName && m_values.count(kvhostNameUpper(cmdName)) != 0;
}

void CommandData::setInt(const char* cmdName, int value) {
  if (cmdName && *cmdName) m_values[kvhostNameUpper(cmdName)] = value;
}
