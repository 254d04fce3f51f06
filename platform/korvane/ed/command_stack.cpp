// The host's command stack: command groups and their commands.
#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/ed/editor_internal.h"
#include "korvane/ed/host_commands.h"
#include "korvane/ed/kved_commands.h"

KVRX_DEFINE_MEMBERS(KvEdCommand, KvRxObject)
KVRX_DEFINE_MEMBERS(KvEdCommandStack, KvRxObject)

struct KvEdCommandStack::Impl {
  struct Group {
    std::string name;
    std::vector<std::unique_ptr<KvEdCommand>> commands;
  };
  // Newest group first: it is searched first.
  std::vector<std::unique_ptr<Group>> groups;

  Group* group(const std::string& name) {
    for (auto& g : groups)
      if (kvhostNameEq(g->name, name)) return g.get();
    return nullptr;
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
  if (cmdOut) *cmdOut = cmd.get();
  g->commands.push_back(std::move(cmd));
  return true;
}

bool KvEdCommandStack::removeCmd(const char* groupName, const char* globalName) {
  if (!groupName || !globalName) return false;
  Impl::Group* g = m_impl->group(groupName);
  if (!g) return false;
  for (auto it = g->commands.begin(); it != g->commands.end(); ++it) {
    if (kvhostNameEq((*it)->m_global, globalName)) {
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
      m_impl->groups.erase(it);
      return true;
    }
  }
  return false;
}

KvEdCommand* KvEdCommandStack::lookupGlobalCmd(const char* globalName) const {
  if (!globalName) return nullptr;
  for (auto& g : m_impl->groups)
    for (auto& c : g->commands)
      if (kvhostNameEq(c->m_global, globalName)) return c.get();
  return nullptr;
}

KvEdCommand* KvEdCommandStack::lookupLocalCmd(const char* localName) const {
  if (!localName) return nullptr;
  for (auto& g : m_impl->groups)
    for (auto& c : g->commands)
      if (kvhostNameEq(c->m_local, localName)) return c.get();
  return nullptr;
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
      Dl_info info;
      void* fn = reinterpret_cast<void*>((*it)->m_function);
      if (::dladdr(fn, &info) && info.dli_fbase == libraryBase) {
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
