// The host's command stack: command groups and their commands, found by name through an index.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvane/ed/editor_internal.h"
#include "korvane/ed/host_commands.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/rx/kvrx_host.h"

KVRX_DEFINE_MEMBERS(KvEdCommand, KvRxObject)
KVRX_DEFINE_MEMBERS(KvEdCommandStack, KvRxObject)

struct KvEdCommandStack::Impl {
  struct Group {
    std::string name;
    uint64_t serial = 0;  // later groups have greater ones
    std::vector<std::unique_ptr<KvEdCommand>> commands;
  };
  // Newest group first: it is searched first.
  std::vector<std::unique_ptr<Group>> groups;
  uint64_t groupsMade = 0;

  // Every command under its global and its local name, as the host compares names (upper
  // case), in the order they were added: a lookup is one probe, not a walk of every group.
  using Index = std::unordered_map<std::string, std::vector<KvEdCommand*>>;
  Index byGlobal, byLocal;

  Group* group(const std::string& name) {
    for (auto& g : groups)
      if (kvhostNameEq(g->name, name)) return g.get();
    return nullptr;
  }

  static void unindex(Index& index, const std::string& name, const KvEdCommand* cmd) {
    auto it = index.find(kvhostNameUpper(name));
    if (it == index.end()) return;
    std::erase(it->second, cmd);
    if (it->second.empty()) index.erase(it);
  }
  // Drops the command from the indexes; its group drops the command itself.
  void forget(const KvEdCommand* cmd) {
    unindex(byGlobal, cmd->m_global, cmd);
    unindex(byLocal, cmd->m_local, cmd);
  }

  // Of the commands of a name, the one a walk of the groups meets first: the newest group's, and
  // in a group the one added first.
  static KvEdCommand* first(const Index& index, const char* name) {
    auto it = index.find(kvhostNameUpper(name));
    if (it == index.end()) return nullptr;
    KvEdCommand* best = nullptr;
    for (KvEdCommand* c : it->second)
      if (!best || c->m_groupSerial > best->m_groupSerial) best = c;
    return best;
  }
};

KvEdCommandStack::KvEdCommandStack() : m_impl(new Impl) {}
KvEdCommandStack::~KvEdCommandStack() { delete m_impl; }

KvEdCommandStack* kvedRegCmds() {
  static KvEdCommandStack* stack = new KvEdCommandStack;
  // The host's own commands are there from the start.
  static bool registering = false;
  if (!registering) {
    registering = true;
    kvedRegisterHostCommands();
  }
  return stack;
}

bool KvEdCommandStack::addCommand(const char* groupName, const char* globalName,
                                  const char* localName, int32_t commandFlags,
                                  KvRxFunctionPtr function, void* uiContext, int functionCode,
                                  void* resourceHandle, KvEdCommand** cmdOut) {
  if (cmdOut) *cmdOut = nullptr;
  if (!groupName || !*groupName || !globalName || !*globalName || !function) return false;
  Impl::Group* g = m_impl->group(groupName);
  if (g) {
    for (auto& c : g->commands)
      if (kvhostNameEq(c->m_global, globalName)) return false;
  } else {
    auto made = std::make_unique<Impl::Group>();
    made->name = groupName;
    made->serial = ++m_impl->groupsMade;
    g = made.get();
    m_impl->groups.insert(m_impl->groups.begin(), std::move(made));
  }
  auto cmd = std::make_unique<KvEdCommand>();
  cmd->m_group = g->name;
  cmd->m_global = globalName;
  cmd->m_local = localName && *localName ? localName : globalName;
  cmd->m_flags = commandFlags;
  cmd->m_function = function;
  cmd->m_uiContext = uiContext;
  cmd->m_code = functionCode;
  cmd->m_resource = resourceHandle;
  // Which library holds the function is known now, once: an unload then takes its commands
  // without asking the loader about each command's address.
  cmd->m_library = kvrxLibraryOf(reinterpret_cast<const void*>(function));
  cmd->m_groupSerial = g->serial;
  if (cmdOut) *cmdOut = cmd.get();
  m_impl->byGlobal[kvhostNameUpper(cmd->m_global)].push_back(cmd.get());
  m_impl->byLocal[kvhostNameUpper(cmd->m_local)].push_back(cmd.get());
  g->commands.push_back(std::move(cmd));
  return true;
}

bool KvEdCommandStack::removeCmd(const char* groupName, const char* globalName) {
  if (!groupName || !globalName) return false;
  Impl::Group* g = m_impl->group(groupName);
  if (!g) return false;
  for (auto it = g->commands.begin(); it != g->commands.end(); ++it) {
    if (kvhostNameEq((*it)->m_global, globalName)) {
      m_impl->forget(it->get());
      g->commands.erase(it);
      if (g->commands.empty()) removeGroup(groupName);
      return true;
    }
  }
  return false;
}

bool KvEdCommandStack::removeGroup(const char* groupName) {
  if (!groupName) return false;
  for (auto it = m_impl->groups.begin(); it != m_impl->groups.end(); ++it) {
    if (kvhostNameEq((*it)->name, groupName)) {
      for (auto& c : (*it)->commands) m_impl->forget(c.get());
      m_impl->groups.erase(it);
      return true;
    }
  }
  return false;
}

KvEdCommand* KvEdCommandStack::lookupGlobalCmd(const char* globalName) const {
  return globalName ? Impl::first(m_impl->byGlobal, globalName) : nullptr;
}

KvEdCommand* KvEdCommandStack::lookupLocalCmd(const char* localName) const {
  return localName ? Impl::first(m_impl->byLocal, localName) : nullptr;
}

std::vector<std::string> KvEdCommandStack::groupNames() const {
  std::vector<std::string> out;
  for (auto& g : m_impl->groups) out.push_back(g->name);
  return out;
}

int KvEdCommandStack::removeCommandsInLibrary(const void* libraryBase) {
  if (!libraryBase) return 0;
  int removed = 0;
  for (auto& g : m_impl->groups) {
    auto& cmds = g->commands;
    for (auto it = cmds.begin(); it != cmds.end();) {
      if ((*it)->m_library == libraryBase) {
        m_impl->forget(it->get());
        it = cmds.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
  }
  for (auto it = m_impl->groups.begin(); it != m_impl->groups.end();)
    it = (*it)->commands.empty() ? m_impl->groups.erase(it) : it + 1;
  return removed;
}

bool kvedAddHostCommand(const char* name, int32_t flags, KvRxFunctionPtr entry, KvHostCommandFn function) {
  KvEdCommand* cmd = nullptr;
  if (!kvedRegCmds()->addCommand(KV_HOST_CMD_GROUP, name, name, flags, entry, nullptr, -1, nullptr, &cmd)) return false;
  cmd->m_hostFunction = function;
  return true;
}

KvEdCommand* kvedFindHostCommand(const char* name) {
  if (!name) return nullptr;
  auto it = kvedRegCmds()->m_impl->byGlobal.find(kvhostNameUpper(name));
  if (it == kvedRegCmds()->m_impl->byGlobal.end()) return nullptr;
  for (KvEdCommand* c : it->second)
    if (c->m_hostFunction) return c;
  return nullptr;
}

KvHostCommandFn kvedHostCommandFunction(const KvEdCommand* cmd) { return cmd ? cmd->m_hostFunction : nullptr; }
