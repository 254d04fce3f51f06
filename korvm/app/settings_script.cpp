// Script functions of the drawing settings store: listing the settings, removing them.
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/settings_internal.h"
#include "korvm/app/settings_map.h"
#include "korvm/app/settings_service.h"
#include "korvm/base/script_call.h"

namespace {

// A text element, a copy of the text ("" for null); null when memory runs out.
resbuf* textRb(const char* s) { return kvutBuildList(RTSTR, s ? s : "", RTNONE); }

// Adds the value of the current entry; an entry of another kind gives nothing (the list of its
// name only).
void addValue(KvRbAppender& c, const KvNvSettingsIterator& it) {
  using mvlAssocMap::Var;
  switch (it.type()) {
    case Var::kString: {
      const char* v = nullptr;
      it.getString(v);
      if (v) c.append(textRb(v));
      else c.add(RTNIL);
      break;
    }
    case Var::kDouble: {
      double v = 0;
      it.getDouble(v);
      if (resbuf* rb = c.add(RTREAL)) rb->resval.real = v;
      break;
    }
    case Var::kShort: {
      int16_t v = 0;
      it.getShort(v);
      if (resbuf* rb = c.add(RTSHORT)) rb->resval.i16 = v;
      break;
    }
    case Var::kLong: {
      int32_t v = 0;
      it.getLong(v);
      if (resbuf* rb = c.add(RTLONG)) rb->resval.i32 = v;
      break;
    }
    case Var::kBool: {
      bool v = false;
      it.getBool(v);
      c.add(v ? RTT : RTNIL);
      break;
    }
    case Var::kHardPtId: {
      KvDbObjectId v;
      it.getId(v);
      if (resbuf* rb = c.add(RTENAME)) {
        rb->resval.name[0] = v.asOldId();
        rb->resval.name[1] = 0;
      }
      break;
    }
    default: break;
  }
}

// The (setting-name value) lists of an accessor's settings; nil in their place when it has none.
void addEntries(KvRbAppender& c, const KvNvSettings* settings) {
  std::unique_ptr<KvNvSettingsIterator> it(settings->newIterator());
  if (!it || it->done()) {
    c.add(RTNIL);
    return;
  }
  for (; !it->done(); it->next()) {
    c.add(RTLB);
    c.append(textRb(it->name()));
    addValue(c, *it);
    c.add(RTLE);
  }
}

// (knvlistdwgsettings [name]): the settings of one settings object, or of all of them.
int knvlistdwgsettings() {
  mvl_set_mvl_trace(1);
  const resbuf* arg = mvl_getargs();
  if (arg && (arg->restype != RTSTR || arg->next)) return mvl_returnrserr();
  KvNvSettingsUtility* svc = mvlCfgUSvc();
  KvRbChain list;
  KvRbAppender c(list);
  if (arg) {
    KvNvSettings* settings = svc->settings(arg->resval.str, false, false);
    if (!settings) {
      mvl_retnil();
      return mvl_returnrsrslt();
    }
    addEntries(c, settings);
  } else {
    std::unique_ptr<KvNvSettingsObjectIterator> it(svc->newIterator());
    if (!it || it->done()) {
      mvl_retnil();
      return mvl_returnrsrslt();
    }
    for (; !it->done(); it->next()) {
      c.add(RTLB);
      c.append(textRb(it->name()));
      addEntries(c, it->settings());
      c.add(RTLE);
    }
  }
  if (c.failed()) return mvl_returnrserr();
  mvl_retlist(list.get());
  return mvl_returnrsrslt();
}

// (knverasedwgsettings): removes the drawing's settings dictionary.
int knverasedwgsettings() {
  mvl_set_mvl_trace(1);
  if (mvl_getargs()) return mvl_returnrserr();
  mvlCfgUSvc()->removeAllSettings(kvdbWorkingDatabase());
  mvl_retnil();
  return mvl_returnrsrslt();
}

// (knverasemvldict): removes the product's base dictionary "KNV" with everything in it.
int knverasemvldict() {
  mvl_set_mvl_trace(1);
  if (mvl_getargs()) return mvl_returnrserr();
  mvl_settings_remove_base_dictionary(kvdbWorkingDatabase());
  mvl_retnil();
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor kFunctions[] = {
    {"knvlistdwgsettings", MVL_CMD_LISPFUNC, knvlistdwgsettings},
    {"knverasedwgsettings", MVL_CMD_LISPFUNC, knverasedwgsettings},
    {"knverasemvldict", MVL_CMD_LISPFUNC, knverasemvldict},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
