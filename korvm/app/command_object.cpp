// Command objects: the protocol of one run, with the command-state check, the save level and
// the "-" form of the command name.
#include "korvm/app/command_object.h"

#include <memory>
#include <string>

#include "korvm/app/app_object.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "kvme/kvme_cmd_state.h"
#include "kvme/kvme_services.h"

namespace {

// The value of an override, else the default.
intptr_t overrideOr(const mvl_cmd_node* node, int32_t key, intptr_t fallback) {
  const mvl_cmd_override* o = mvl_cmd_node_find_override(node, key);
  return o ? o->value : fallback;
}

int saveFlags(const mvl_cmd_node* node) {
  intptr_t fallback = node->impl ? static_cast<intptr_t>(node->impl->app()->saveFlags) : 1;
  return static_cast<int>(overrideOr(node, MVL_CMD_OVR_SAVEFLAGS, fallback));
}

// CMDDIA back on once the run that switched it off is over.
void giveBackCmdDia(KvNvCmdObject* object) {
  if (!(object->flags & KvNvCmdObject::kCmdDiaOff)) return;
  mvl_setvar_short("CMDDIA", 1, false);
  object->flags &= static_cast<uint8_t>(~KvNvCmdObject::kCmdDiaOff);
}

}  // namespace

bool mvl_cmd_node_allowed(mvl_cmd_node* node, int32_t forCommand) {
  if (!node || !node->desc) return false;
  std::string name = mvl_cmd_node_local_name(node);
  if (name.empty()) name = node->desc->name ? node->desc->name : "";
  const int32_t* defaults = node->impl ? node->impl->app()->cmdStateCheckArgs : nullptr;
  auto value = [&](int32_t key, int index, int32_t fallback) {
    return static_cast<int>(overrideOr(node, key, defaults ? defaults[index] : fallback));
  };
  KvImAllowCmdStateObj check(name.c_str(), value(MVL_CMD_OVR_STATECHECK0, 0, 1),
                             value(MVL_CMD_OVR_STATECHECK1, 1, 2850815), value(MVL_CMD_OVR_STATECHECK2, 2, 8),
                             value(MVL_CMD_OVR_STATECHECK3, 3, 512));
  return check.isCmdAllowed(forCommand != 0);
}

int mvl_cmd_node_begin(mvl_cmd_node* node, KvNvCmdObject* object) {
  if (!object->check(1) || !mvl_cmd_node_allowed(node, 1)) return 2;
  KvMeDoc* doc = KvMeService::service()->currentDoc();
  if (doc && doc->isNegativeCmdName()) {
    object->flags |= KvNvCmdObject::kNegativeName;
    int16_t cmddia = 0;
    if (mvl_getvar_short("CMDDIA", &cmddia) && cmddia != 0 && mvl_setvar_short("CMDDIA", 0, false))
      object->flags |= KvNvCmdObject::kCmdDiaOff;
  }
  if (node->desc->flags & MVL_CMD_NOSAVE) return 0;
  if (mvl_saveex(saveFlags(node), nullptr) == 1) return 0;
  // A refused run leaves the setting as it found it.
  giveBackCmdDia(object);
  return 2;
}

int mvl_cmd_node_end(mvl_cmd_node* node, KvNvCmdObject* object) {
  // The level took CMDDIA as begin had left it (0), and closing it gives that back: CMDDIA is
  // switched on again only once the level is closed.
  if (!(node->desc->flags & MVL_CMD_NOSAVE)) mvl_unsave(saveFlags(node));
  giveBackCmdDia(object);
  return 0;
}

int mvl_cmd_node_run_object(mvl_cmd_node* node, bool commandMode) {
  if (!node || !node->desc) return 2;
  if (!commandMode) mvl_retvoid();
  if (!node->desc->factory) return 2;
  std::unique_ptr<KvNvCmdObject> object;
  bool begun = false;
  int result = 2;
  try {
    object.reset(node->desc->factory(node));
    if (!object) return 2;
    if (commandMode) object->flags |= KvNvCmdObject::kCommandMode;
    result = mvl_cmd_node_begin(node, object.get());
    if (result != 0) return result;
    begun = true;
    result = object->prepare(0);
    if (result == 0) {
      int32_t run = commandMode ? object->runAsCommand() : object->runAsLisp(0);
      result = object->finish(run, 0);
    }
  } catch (...) {
    mvl_report_exception();
    result = 2;
  }
  // Once begun, the run is ended whatever it answered, so that CMDDIA and the save stack are
  // always given back.
  if (begun) {
    try {
      mvl_cmd_node_end(node, object.get());
    } catch (...) {
      mvl_report_exception();
    }
  }
  return result;
}
