// The registry of host commands and script functions: one node per descriptor, registered with
// the host's command stack at start-up and defined in each drawing's script environment.
#include "korvm/app/command_registry.h"

#include <string>
#include <string_view>

#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/app_object.h"
#include "korvm/app/command_object.h"
#include "korvm/base/script_call.h"
#include "win/kvwin_modules.h"
#include "zor/zor_service.h"

namespace {

// The host's command stack, accepted only when the registry entry is one.
KvEdCommandStack* commandStack() {
  KvRxDictionary* registry = kvrxSysRegistry();
  if (!registry) return nullptr;
  return dynamic_cast<KvEdCommandStack*>(registry->at("KORV_REGISTERED_COMMANDS"));
}

// The help file of the node: the product key of its help index, kind 5, flag 0.
std::string helpFileOf(const mvl_cmd_node* node) {
  std::string out;
  if (!node->impl) return out;
  const mvl_cmd_override* ovr = mvl_cmd_node_find_override(node, MVL_CMD_OVR_HELPINDEX);
  int32_t index = ovr ? static_cast<int32_t>(ovr->value) : 4;  // 4: the application's default
  node->impl->helpFile(out, node->impl->productKey(index), 5, 0);
  return out;
}

// The name of a command's dashed form, which asks on the command line where the plain one opens a
// dialog. Built by appending: "-" + std::string(...) inserts at the front of the temporary, a copy
// in which GCC 12 at -O3 sees an impossible size (a false -Wstringop-overflow / -Warray-bounds).
std::string dashedName(std::string_view name) { return std::string("-").append(name); }

bool isCommandLikeName(const char* name) {
  return name && (name[0] == 'c' || name[0] == 'C') && name[1] == ':';
}

// Defines one name with its code; binds the handler for direct calls when the host took it.
void defineName(const mvl_cmd_node* node, const std::string& name, int code,
                const std::string& help, const char* topic) {
  if (kvedDefun(name.c_str(), code) == RTNORM && !node->desc->factory && node->desc->lispFunc)
    kvedRegFunc(node->desc->lispFunc, code);
  if (!help.empty()) kvedSetFunHelp(name.c_str(), help.c_str(), topic, 0);
}

}  // namespace

// Local names are strings of the resource library; without a loaded resource library no entry
// has one.
std::string mvl_cmd_node_local_name(const mvl_cmd_node* node) {
  const mvl_cmd_override* ovr = mvl_cmd_node_find_override(node, MVL_CMD_OVR_LOCALNAME);
  if (!ovr || !node->impl || !node->impl->app()->resourceModule) return std::string();
  char text[512];
  if (LoadStringA(node->impl->app()->resourceModule, static_cast<uint32_t>(ovr->value), text, sizeof text) <= 0)
    return std::string();
  return text;
}

mvl_cmd_node* mvl_cmd_add_static(const mvl_cmd_descriptor* desc) {
  KvNvApp* app = mvl_app_get();
  if (!app || !app->implementation) return nullptr;
  return app->implementation->addStaticCommand(desc);
}

const mvl_cmd_override* mvl_cmd_node_find_override(const mvl_cmd_node* node, int32_t key) {
  if (!node || !node->desc || !node->desc->overrides) return nullptr;
  for (const mvl_cmd_override* o = node->desc->overrides; o->key != 0; ++o)
    if (o->key == key) return o;
  return nullptr;
}

void mvl_cmd_node_register(mvl_cmd_node* node) {
  if (!node || (node->desc->flags & MVL_CMD_LISP) || !node->impl) return;
  KvEdCommandStack* stack = commandStack();
  if (!stack) return;
  KvNvApp* app = node->impl->app();
  const mvl_cmd_override* group = mvl_cmd_node_find_override(node, MVL_CMD_OVR_GROUP);
  const char* groupName = group ? reinterpret_cast<const char*>(group->value) : app->commandGroup;
  std::string global = node->desc->name;
  std::string local = mvl_cmd_node_local_name(node);
  if (local.empty()) local = global;
  void* ui = app->uiContext;
  const mvl_cmd_override* uiOvr = mvl_cmd_node_find_override(node, MVL_CMD_OVR_UICONTEXT);
  if (uiOvr && uiOvr->value) ui = reinterpret_cast<MvlUiContextFn>(uiOvr->value)();
  std::string help = helpFileOf(node);
  int32_t flags = static_cast<int32_t>(node->desc->flags & MVL_CMD_HOSTFLAGS);
  auto add = [&](const std::string& g, const std::string& l) {
    stack->addCommand(groupName, g.c_str(), l.c_str(), flags, node->desc->cmdFunc, ui, -1, nullptr,
                      nullptr);
    kvedSetFunHelp(l.c_str(), help.c_str(), global.c_str(), 0);
  };
  add(global, local);
  if (node->desc->flags & MVL_CMD_DASHED) add(dashedName(global), dashedName(local));
}

void mvl_cmd_node_unregister(mvl_cmd_node* node) {
  if (!node || (node->desc->flags & MVL_CMD_LISP) || !node->impl) return;
  KvEdCommandStack* stack = commandStack();
  if (!stack) return;
  const mvl_cmd_override* group = mvl_cmd_node_find_override(node, MVL_CMD_OVR_GROUP);
  const char* groupName =
      group ? reinterpret_cast<const char*>(group->value) : node->impl->app()->commandGroup;
  stack->removeCmd(groupName, node->desc->name);
  if (node->desc->flags & MVL_CMD_DASHED)
    stack->removeCmd(groupName, dashedName(node->desc->name).c_str());
}

void mvl_cmd_node_defun(mvl_cmd_node* node) {
  if (!node || !(node->desc->flags & MVL_CMD_DEFUN)) return;
  const char* name = node->desc->name;
  std::string help;
  if (!(node->desc->flags & MVL_CMD_LISP) || isCommandLikeName(name)) help = helpFileOf(node);
  const char* topic = isCommandLikeName(name) ? name + 2 : name;
  bool dashed = (node->desc->flags & MVL_CMD_DASHED) != 0;
  defineName(node, name, node->code, help, topic);
  if (dashed) defineName(node, dashedName(name), node->code + 1, help, topic);
  std::string local = mvl_cmd_node_local_name(node);
  if (!local.empty()) {
    defineName(node, local, node->code + 2, help, topic);
    if (dashed) defineName(node, dashedName(local), node->code + 3, help, topic);
  }
}

void mvl_cmd_node_undefine(mvl_cmd_node* node) {
  if (!node || !(node->desc->flags & MVL_CMD_LISP)) return;
  std::string name = node->desc->name;
  bool dashed = (node->desc->flags & MVL_CMD_DASHED) != 0;
  kvedUndef(name.c_str(), node->code);
  if (dashed) kvedUndef(dashedName(name).c_str(), node->code + 1);
  std::string local = mvl_cmd_node_local_name(node);
  if (!local.empty()) {
    kvedUndef(local.c_str(), node->code + 2);
    if (dashed) kvedUndef(dashedName(local).c_str(), node->code + 3);
  }
}

void mvl_cmd_node_invoke(mvl_cmd_node* node) {
  if (!node) return;
  mvl_retvoid();
  if (node->desc->factory) {
    const bool hostCommand = !(node->desc->flags & MVL_CMD_LISP);
    if (hostCommand) ZO_Command::kdsBegin();
    mvl_cmd_node_run_object(node, true);
    if (hostCommand) ZO_Command::kdsEnd();
    return;
  }
  if (node->desc->lispFunc) (void)node->desc->lispFunc();
}
