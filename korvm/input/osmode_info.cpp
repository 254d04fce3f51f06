// Two features around the user's commands: the snaps in force shown as a section of the
// status line while a point is asked for (the running modes, or those typed for this point,
// and the Z-coordinate filter), and per-command OSMODE: a top-level command runs with the
// OSMODE and custom snaps its configuration entry gives, put back at its end unless the user
// changed them meanwhile.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/app/modemacro_text.h"
#include "korvm/base/module_callback.h"
#include "korvm/input/prompts.h"
#include "korvm/input/point_filters.h"
#include "korvm/input/script_input.h"
#include "kvme/kvme_modules.h"
#include "mavren/cfg/mvl_cfg.h"

namespace {

int16_t readOsmode() {
  resbuf rb{};
  return kvedGetVar("OSMODE", &rb) == RTNORM && rb.restype == RTSHORT ? rb.resval.i16 : 0;
}

void writeOsmode(int32_t value) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(value & 0x7fff);
  kvedSetVar("OSMODE", &rb);
}

// The three custom snap services in bit order (1, 2, 4); a missing one is null.
KvNvCustomSnapService* customSnap(int i) {
  switch (i) {
    case 0: return KvNvArcRadMode::instance();
    case 1: return KvNvArcTanMode::instance();
    default: return KvNvSymMode::instance();
  }
}

bool zFilterOn() {
  auto* z = mvl_snap_lookup<KvNvIgnoreZCoordFilterMode>(KVNV_IGNOREZ_SERVICE);
  return z && z->isActive();
}

// --- Status-line display -------------------------------------------------------------------

class KvNvOsmodeInfoAddRemReactor;
KvNvOsmodeInfoAddRemReactor* g_addRem = nullptr;

class OsmodeInfo : public KvEdInputPointMonitor {
 public:
  ~OsmodeInfo() override { clearText(); }
  bool on = true;
  bool enabled = true;

  void readSetting() {
    on = mvl_snap_cfg_on(KVNV_SHOW_SNAP_KEY);
    if (!on) clearText();
  }
  void clearText() {
    KvNvModemacroTextImp* svc = mvl_modemacro_get();
    if (svc && m_section != -1) {
      svc->removeText(m_section);
      m_section = -1;
    }
  }
  const std::string& text() const { return m_text; }

  Kv::ErrorStatus monitorInputPoint(bool&, std::string&, const KvEdInputPoint& in) override {
    try {
      show(in);
    } catch (...) {
    }
    return Kv::eOk;
  }

 private:
  void show(const KvEdInputPoint& in);
  std::string m_text;
  int32_t m_section = -1;
};

OsmodeInfo* g_display = nullptr;

class KvNvOsmodeInfoAddRemReactor : public KvEdInputContextReactor {
 public:
  int32_t points = 0, drags = 0;
  bool suppressed = false, commandRunning = false, scriptRunning = false;

  void beginGetPoint(const KvGePoint3d*, const char*, int, const char*) override {
    ++points;
    if (!drags && g_display) g_display->enabled = true;
  }
  void endGetPoint(int, const KvGePoint3d&, const char*) override {
    const int32_t was = points;
    if (points > 0) --points;
    if (was == 1 && !drags) disable();
  }
  void beginDragSequence(const char*) override {
    ++drags;
    if (g_display) g_display->enabled = true;
  }
  void endDragSequence(int, const KvGePoint3d&) override {
    const int32_t was = drags;
    if (drags > 0) --drags;
    if (was == 1) disable();
  }
  void beginEntsel(const char*, int, const char*) override { suppressed = true; }
  void endEntsel(int, int64_t, const KvGePoint3d&, const char*) override { suppressed = false; }
  void beginNentsel(const char*, bool, int, const char*) override { suppressed = true; }
  void endNentsel(int, int64_t, const KvGeMatrix3d&, const std::vector<int64_t>&, const char*) override {
    suppressed = false;
  }
  void beginSSGet(const char*, int, const char*, const char*) override { suppressed = true; }
  void endSSGet(int, const std::vector<int64_t>&) override { suppressed = false; }
  void beginQuiescentState() override {
    reset();
    disable();
  }
  void endQuiescentState() override {
    reset();
    if (g_display) g_display->enabled = false;
  }

 private:
  void reset() {
    points = drags = 0;
    suppressed = false;
  }
  static void disable() {
    if (!g_display) return;
    g_display->enabled = false;
    g_display->clearText();
  }
};

void OsmodeInfo::show(const KvEdInputPoint& in) {
  if (!on || !enabled || (in.history & kKvPtFromScript) || !in.pointComputed) return;
  KvNvModemacroTextImp* svc = mvl_modemacro_get();
  if (svc && m_section == -1) {
    int32_t id = -1;
    if (svc->addTextAt(id, 0, 5) == 0) m_section = id;
  }
  int32_t mask = 0, custom = 0;
  bool z = false;
  if (in.osnapOverrides != 0 || !in.customOsnapOverrides.empty()) {
    mask = in.osnapOverrides;
    for (KvDbCustomOsnapMode* m : in.customOsnapOverrides)
      for (int i = 0; i < 3; ++i) {
        KvNvCustomSnapService* s = customSnap(i);
        if (s && m && s->snapMode() == m) custom |= 1 << i;
      }
    z = zFilterOn();
  } else if (g_addRem && !g_addRem->suppressed && (g_addRem->commandRunning || g_addRem->scriptRunning)) {
    mask = readOsmode();
    for (int i = 0; i < 3; ++i)
      if (KvNvCustomSnapService* s = customSnap(i); s && s->isActive()) custom |= 1 << i;
    z = zFilterOn();
  }
  m_text = mvl_osmodeinfo_text(mask, custom, z);
  if (svc && m_section != -1) svc->setText(m_section, m_text.c_str());
}

// Follows the commands and scripts of its document, for the display's "running" rule.
class OsmodeInfoCmdReactor final : public KvEditorReactor {
 public:
  explicit OsmodeInfoCmdReactor(KvApDocument* doc) : m_doc(doc) {}
  void commandWillStart(const char* name) override {
    if (!mine()) return;
    ++m_commands;
    if (g_addRem) {
      g_addRem->commandRunning = true;
      if (isZoom(name)) g_addRem->suppressed = true;
    }
  }
  void commandEnded(const char* name) override { commandGone(name); }
  void commandCancelled(const char* name) override { commandGone(name); }
  void commandFailed(const char* name) override { commandGone(name); }
  void lispWillStart(const char*) override {
    if (!mine()) return;
    ++m_scripts;
    if (g_addRem) g_addRem->scriptRunning = true;
  }
  void lispEnded() override { scriptGone(); }
  void lispCancelled() override { scriptGone(); }

 private:
  static bool isZoom(const char* name) { return name && name[0] == 'Z' && std::strcmp(name, "ZOOM") == 0; }
  bool mine() const { return kvedCurrentDocument() == m_doc; }
  void commandGone(const char* name) {
    if (!mine()) return;
    if (m_commands > 0) --m_commands;
    if (!g_addRem) return;
    if (m_commands == 0) g_addRem->commandRunning = false;
    if (isZoom(name)) g_addRem->suppressed = false;
  }
  void scriptGone() {
    if (!mine()) return;
    if (m_scripts > 0) --m_scripts;
    if (g_addRem && m_scripts == 0) g_addRem->scriptRunning = false;
  }
  KvApDocument* m_doc;
  int32_t m_commands = 0, m_scripts = 0;
};

OsmodeInfoCmdReactor* g_cmdReactor = nullptr;

class KvNvOsmodeInfoReactor : public KvNvSnapCompanions {
 protected:
  void attach(KvApDocument* doc) override {
    KvEdInputPointManager* mgr = kvedInputPointManager(doc);
    auto* display = new OsmodeInfo();
    keep(0, display, doc);
    if (mgr) mgr->addPointMonitor(display);
    display->readSetting();
    auto* addRem = new KvNvOsmodeInfoAddRemReactor();
    keep(1, addRem, doc);
    if (mgr) mgr->addInputContextReactor(addRem);
    auto* cmd = new OsmodeInfoCmdReactor(doc);
    keep(2, cmd, doc);
    if (MvDisp* disp = mvl_disp_get()) disp->addHostReactor(cmd, "OsmodeInfoCmdReactor", 3, 0.5);
  }
  void detach(KvApDocument* doc) override {
    KvEdInputPointManager* mgr = kvedInputPointManager(doc);
    if (auto* display = static_cast<OsmodeInfo*>(take(0, doc))) {
      if (mgr) mgr->removePointMonitor(display);
      delete display;
    }
    if (auto* addRem = static_cast<KvNvOsmodeInfoAddRemReactor*>(take(1, doc))) {
      if (mgr) mgr->removeInputContextReactor(addRem);
      delete addRem;
    }
    if (auto* cmd = static_cast<OsmodeInfoCmdReactor*>(take(2, doc))) {
      if (MvDisp* disp = mvl_disp_get()) disp->removeHostReactor(cmd);
      delete cmd;
    }
  }
};

KvNvSnapCompanions* g_infoReactor = nullptr;
KvNvOsmodeInfoModeImp* g_infoService = nullptr;
KvRxClass* g_ifClass = nullptr;
KvRxClass* g_impClass = nullptr;

KvMeClassInitializer s_ifInit(
    [] { return mvl_snap_create_class(g_ifClass, "KvNvOsmodeInfoMode", KvRxService::desc()->name()); },
    [] { mvl_snap_delete_class(g_ifClass); }, [] { return "KvNvOsmodeInfoMode"; },
    [] { return KvMeClassInitializer::kParentClass; });
KvMeClassInitializer s_impInit(
    [] { return mvl_snap_create_class(g_impClass, "KvNvOsmodeInfoModeImp", "KvNvOsmodeInfoMode"); },
    [] { mvl_snap_delete_class(g_impClass); }, [] { return "KvNvOsmodeInfoModeImp"; },
    [] { return "KvNvOsmodeInfoMode"; });

// --- Per-command OSMODE --------------------------------------------------------------------

constexpr const char* kCmdSection = "mvl@oswiz@Osmode4Cmds";

// The default entries, in the order they are written.
struct DefaultEntry {
  const char* command;
  const char* entry;
};
constexpr DefaultEntry kDefaults[] = {
    {"DONUT", "-35"},        {"KNDATUMID", "-577"},    {"KNDATUMTGT", "-577"},   {"KNDIMBREAK", "-512"},
    {"KNFCFRAME", "-577"},   {"KNNOTE", "-4673"},      {"KNSURFSYM", "-4673"},   {"KNSYMLEADER", "-4673"},
    {"KNWELDSYM", "-577"},   {"ARC", "-37"},           {"BLOCK", "-39"},         {"BREAK", "-32"},
    {"CIRCLE", "-37"},       {"COPY", "-33"},          {"DIST", "-37"},          {"ELLIPSE", "-547"},
    {"GRIP_MIRROR", "-37"},  {"GRIP_MOVE", "-37"},     {"GRIP_ROTATE", "-37"},   {"GRIP_SCALE", "-37"},
    {"GRIP_STRETCH", "-37"}, {"ID", "-37"},            {"INSERT", "-33"},        {"LINE", "-39"},
    {"MIRROR", "-37"},       {"MLINE", "-35"},         {"MOVE", "-37"},          {"OFFSET", "-33"},
    {"PLINE", "-33"},        {"POLYGON", "-35"},       {"RECTANG", "-33"},       {"ROTATE", "-37"},
    {"SCALE", "-39"},        {"SOLID", "-35"},         {"SPLINE", "-512"},       {"STRETCH", "-37"},
    {"WBLOCK", "-33"},
};

void fillDefaults(MvlCfgObject* section) {
  for (const DefaultEntry& d : kDefaults) {
    MvlCfgNewReq req{d.command, nullptr, "MvlCfgString", 0x20, 0x3010};
    if (MvlCfgObject* item = mvl_cfgnew(section, &req)) mvl_cfgset(item, "", d.entry);
  }
}

// What one top-level command runs with, and what it found.
class Osmode4CmdSettings {
 public:
  explicit Osmode4CmdSettings(const char* command) {
    const int16_t* def = static_cast<const int16_t*>(mvl_cfgget(nullptr, "mvl@oswiz@osmodedef"));
    const int mode = def ? *def : 1;
    if (mode == 2 || !command) return;
    const std::string key = std::string(kCmdSection) + "@" + command;
    MvlCfgObject* item = mvl_cfggetat(nullptr, key.c_str());
    if (!item) return;
    if (mode == 3) {
      m_osmode = 0;
      m_custom = 0;
      m_osmodeSet = m_customSet = true;
    } else if (!read(item)) {
      return;
    }
    if (m_osmodeSet) {
      m_saved = readOsmode();
      if (m_additive && m_osmode != 0) m_osmode |= m_saved;
      m_osmode &= 0x7fff;
      writeOsmode(m_osmode);
    }
    if (m_customSet) applyCustomSnaps();
  }

  void restore() {
    if (m_osmodeSet && readOsmode() == m_osmode) writeOsmode(m_saved);
    if (!m_customSet) return;
    for (int i = 0; i < 3; ++i) {
      KvNvCustomSnapService* s = customSnap(i);
      if (!s || s->isActive() != m_applied[i]) continue;
      if (m_previous[i]) s->activate();
      else s->deactivate();
    }
  }

 private:
  // The entry: a number, or a text of a number, a bar and the custom snap bits.
  bool read(MvlCfgObject* item) {
    const char* cls = item->className();
    const void* value = mvl_cfgget(item, "");
    if (!value) return false;
    if (std::strcmp(cls, "MvlCfgShort") == 0) {
      const int16_t n = *static_cast<const int16_t*>(value);
      m_osmodeSet = true;
      if (n >= 0) {
        m_osmode = n;
        m_custom = 0;
        m_customSet = true;
      } else {
        m_osmode = -n;
        m_additive = true;
      }
      return true;
    }
    if (std::strcmp(cls, "MvlCfgString") != 0) return false;
    const char* text = static_cast<const char*>(value);
    m_additive = text[0] == '-';
    long a = 0;
    int b = 0;
    const int got = std::sscanf(text, "%ld|%d", &a, &b);
    if (got >= 1) {
      m_osmode = static_cast<int32_t>(std::labs(a) & 0x7fffffff);
      m_osmodeSet = true;
    }
    if (got == 2) {
      m_custom = std::abs(b);
      m_customSet = true;
    } else if (got < 1) {
      const char* bar = std::strchr(text, '|');
      if (bar && std::sscanf(bar + 1, "%d", &b) == 1) {
        m_custom = std::abs(b);
        m_customSet = true;
      }
    }
    return m_osmodeSet || m_customSet;
  }

  void applyCustomSnaps() {
    for (int i = 0; i < 3; ++i) {
      KvNvCustomSnapService* s = customSnap(i);
      m_previous[i] = m_applied[i] = s && s->isActive();
    }
    for (int i = 0; i < 3; ++i) {
      KvNvCustomSnapService* s = customSnap(i);
      const bool bit = (m_custom & (1 << i)) != 0;
      if (m_additive && m_custom != 0) {
        if (!bit) continue;
        if (s) s->activate();
        m_applied[i] = true;
      } else if (bit) {
        if (s) s->activate();
        m_applied[i] = true;
      } else {
        if (s) s->deactivate();
        m_applied[i] = false;
      }
    }
  }

  int16_t m_saved = 0;
  int32_t m_osmode = -1;
  int32_t m_custom = -1;
  bool m_osmodeSet = false, m_customSet = false, m_additive = false;
  bool m_previous[3] = {false, false, false};
  bool m_applied[3] = {false, false, false};
};

class Osmode4CmdReactor final : public KvEditorReactor {
 public:
  explicit Osmode4CmdReactor(KvApDocument* doc) : m_doc(doc) {}
  ~Osmode4CmdReactor() override { delete m_settings; }
  void commandWillStart(const char* name) override {
    if (kvedCurrentDocument() != m_doc) return;
    if (m_depth++ == 0) topCommandStarts(name);
  }
  void lispWillStart(const char*) override {
    if (kvedCurrentDocument() == m_doc) ++m_depth;
  }
  void commandEnded(const char*) override { gone(); }
  void commandCancelled(const char*) override { gone(); }
  void commandFailed(const char*) override { gone(); }
  void lispEnded() override { gone(); }
  void lispCancelled() override { gone(); }

 private:
  // Kept apart from the counting that every command and script does.
  [[gnu::noinline]] void topCommandStarts(const char* name) {
    try {
      delete m_settings;
      m_settings = nullptr;
      m_settings = new Osmode4CmdSettings(name);
    } catch (...) {
    }
  }
  void gone() {
    if (kvedCurrentDocument() != m_doc) return;
    if (m_depth > 0) --m_depth;
    if (m_depth != 0 || !m_settings) return;
    topCommandGone();
  }
  [[gnu::noinline]] void topCommandGone() {
    try {
      m_settings->restore();
    } catch (...) {
    }
    delete m_settings;
    m_settings = nullptr;
  }
  KvApDocument* m_doc;
  Osmode4CmdSettings* m_settings = nullptr;
  int32_t m_depth = 0;
};

Osmode4CmdReactor* g_osmodeReactor = nullptr;

class Osmode4CmdMdiReactor : public KvNvSnapCompanions {
 protected:
  void attach(KvApDocument* doc) override {
    auto* r = new Osmode4CmdReactor(doc);
    keep(0, r, doc);
    if (MvDisp* disp = mvl_disp_get()) disp->addHostReactor(r, "Osmode4CmdReactor", 3, 0.5);
  }
  void detach(KvApDocument* doc) override {
    if (auto* r = static_cast<Osmode4CmdReactor*>(take(0, doc))) {
      if (MvDisp* disp = mvl_disp_get()) disp->removeHostReactor(r);
      delete r;
    }
  }
};

Osmode4CmdMdiReactor* g_mdiReactor = nullptr;

MvlModuleCallback s_infoComponent(mvl_osmodeinfo_callback);
MvlModuleCallback s_cmdComponent(mvl_osmode4cmd_callback);

}  // namespace

std::string mvl_osmodeinfo_text(int32_t osmode, int32_t custom, bool zFilter) {
  char words[512] = "";
  mvl_ofstr(osmode, words, custom);
  const bool blank = mvl_chk_empty_line(words) != 0;
  if (blank && !zFilter) return words;
  std::string text = "| ";
  text += words;
  if (zFilter) text += blank ? "Z=0" : ", Z=0";
  return text + " |";
}

void mvl_osmode4cmds_init() {
  if (mvl_cfggetat(nullptr, kCmdSection)) return;
  MvlCfgObject* oswiz = mvl_cfggetat(nullptr, "mvl@oswiz");
  if (!oswiz) return;
  MvlCfgNewReq req{"Osmode4Cmds", nullptr, nullptr, 0x1020, 0x2010};
  if (MvlCfgObject* section = mvl_cfgnew(oswiz, &req)) fillDefaults(section);
}

KvRxClass* KvNvOsmodeInfoMode::desc() { return g_ifClass; }
KvRxClass* KvNvOsmodeInfoMode::isA() const { return g_ifClass ? g_ifClass : KvRxService::desc(); }
KvRxClass* KvNvOsmodeInfoModeImp::desc() { return g_impClass; }
KvRxClass* KvNvOsmodeInfoModeImp::isA() const { return g_impClass ? g_impClass : KvNvOsmodeInfoMode::isA(); }

KvNvOsmodeInfoModeImp* KvNvOsmodeInfoModeImp::instance() {
  if (!g_infoService) g_infoService = new (std::nothrow) KvNvOsmodeInfoModeImp();
  return g_infoService;
}

bool KvNvOsmodeInfoModeImp::isActive() { return g_display && g_display->on; }
void KvNvOsmodeInfoModeImp::activate() {
  if (!g_display) return;
  g_display->on = true;
  mvl_snap_cfg_store(KVNV_SHOW_SNAP_KEY, true);
}
void KvNvOsmodeInfoModeImp::deactivate() {
  if (!g_display) return;
  g_display->on = false;
  g_display->clearText();
  mvl_snap_cfg_store(KVNV_SHOW_SNAP_KEY, false);
}
bool KvNvOsmodeInfoModeImp::toggle() {
  if (isActive()) {
    deactivate();
    return false;
  }
  activate();
  return isActive();
}

extern "C" int32_t mvl_osmodeinfo_callback(int32_t event) {
  try {
    mvl_snap_feature(
        event, g_infoReactor, [] { return static_cast<KvNvSnapCompanions*>(new KvNvOsmodeInfoReactor()); }, "KvNvOsmodeInfoReactor",
        {reinterpret_cast<void**>(&g_display), reinterpret_cast<void**>(&g_addRem),
         reinterpret_cast<void**>(&g_cmdReactor)}, KVNV_OSMODE_INFO_SERVICE, [] { return static_cast<KvRxService*>(KvNvOsmodeInfoModeImp::instance()); },
        [] {
          delete g_infoService;
          g_infoService = nullptr;
        });
  } catch (...) {
    mvl_report_exception();
  }
  return 0;
}

extern "C" int32_t mvl_osmode4cmd_callback(int32_t event) {
  try {
    if (event == kMvlModuleStart && !g_mdiReactor) {
      g_mdiReactor = new Osmode4CmdMdiReactor();
      if (!g_mdiReactor->start("Osmode4CmdMdiReactor", {reinterpret_cast<void**>(&g_osmodeReactor)})) {
        delete g_mdiReactor;
        g_mdiReactor = nullptr;
      }
    } else if (event == kMvlModuleUnload && g_mdiReactor) {
      g_mdiReactor->stop();
      delete g_mdiReactor;
      g_mdiReactor = nullptr;
    }
  } catch (...) {
    mvl_report_exception();
  }
  return 0;
}
