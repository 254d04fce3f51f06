// KvMe's configuration interfaces on the framework's configuration service, the reactor that
// takes the implementation back when the system "mvl" ends, and the component that installs it.
#include "korvm/app/kvme_config_adapter.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <new>

#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "kvme/kvme_services.h"
#include "mavren/cfg/mvl_cfg.h"

namespace {

struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

// The objects that have found their sections, by root path. Never destroyed: objects leave it in
// their destructors, also while the module's static objects are torn down.
std::multimap<std::string, KvMeConfigObjectImpl*, NoCaseLess>& registry() {
  static auto* objects = new std::multimap<std::string, KvMeConfigObjectImpl*, NoCaseLess>;
  return *objects;
}

// Creates the sections of a path whose parent exists or can be created the same way; an
// application (a path without "@") is never created here. Null when it cannot be.
MvlCfgObject* createSection(const std::string& path) {
  size_t at = path.rfind('@');
  if (at == std::string::npos || at == 0) return nullptr;
  const std::string parentPath = path.substr(0, at), name = path.substr(at + 1);
  MvlCfgObject* parent = mvl_cfggetat(nullptr, parentPath.c_str());
  if (!parent) parent = createSection(parentPath);
  if (!parent) return nullptr;
  MvlCfgNewReq request{name.c_str(), nullptr, "MvlCfgObject", 0x1000, MVLCFG_CFG};
  return mvl_cfgnew(parent, &request);
}

bool isText(const MvlCfgObject* o) {
  MvlCfgType t = o->type();
  return t == MvlCfgType::String || t == MvlCfgType::Path || t == MvlCfgType::FName || t == MvlCfgType::Style;
}
bool isInteger(const MvlCfgObject* o) { return o->type() == MvlCfgType::Bool || o->type() == MvlCfgType::Short; }

// A number of a rectangle's text, then its separator; false when there is none.
bool rectNumber(const char*& p, int32_t& out, bool last) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(p, &end, 10);
  if (end == p || errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  p = end;
  if (!last) {
    if (*p != ',') return false;
    ++p;
  }
  out = static_cast<int32_t>(v);
  return true;
}

// Stores an integer through the service in the width the key takes; false for a key of another
// kind or a value it cannot hold.
int storeInteger(MvlCfgObject* parent, const char* path, MvlCfgObject* key, int64_t value) {
  if (isInteger(key)) {
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) return 0;
    const int16_t v = static_cast<int16_t>(value);
    return mvl_cfgset(parent, path, &v);
  }
  if (key->type() == MvlCfgType::Real) {
    const double v = static_cast<double>(value);
    return mvl_cfgset(parent, path, &v);
  }
  return 0;
}

struct FontNumber {
  const char* key;
  int32_t LOGFONT::*wide;   // a 32-bit field, or
  uint8_t LOGFONT::*narrow;  // an 8-bit one
};
const FontNumber kFontNumbers[] = {
    {"Height", &LOGFONT::lfHeight, nullptr},
    {"Width", &LOGFONT::lfWidth, nullptr},
    {"Escapement", &LOGFONT::lfEscapement, nullptr},
    {"Orientation", &LOGFONT::lfOrientation, nullptr},
    {"Weight", &LOGFONT::lfWeight, nullptr},
    {"Italic", nullptr, &LOGFONT::lfItalic},
    {"Underline", nullptr, &LOGFONT::lfUnderline},
    {"StrikeOut", nullptr, &LOGFONT::lfStrikeOut},
    {"CharSet", nullptr, &LOGFONT::lfCharSet},
    {"OutPrecision", nullptr, &LOGFONT::lfOutPrecision},
    {"ClipPrecision", nullptr, &LOGFONT::lfClipPrecision},
    {"Quality", nullptr, &LOGFONT::lfQuality},
    {"Pitch", nullptr, &LOGFONT::lfPitchAndFamily},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// KvMeConfigObjectImpl

KvMeConfigObjectImpl::KvMeConfigObjectImpl(const char* name, bool siblingProduct, bool ownProduct) {
  const std::string n = name ? name : "";
  if (!siblingProduct) {
    m_root = n;
  } else {
    m_root = ownProduct || n == "File Safety" ? "mvl" : "mv3@rotavel";
    if (!n.empty()) m_root += "@" + n;
  }
  handle();
}

KvMeConfigObjectImpl::KvMeConfigObjectImpl(KvMeConfigObjectImpl& parent, const char* sub)
    : m_root(parent.m_root + "@" + sub), m_temporary(true) {
  // Without the parent's section a lookup from nowhere would answer an unrelated object.
  MvlCfgObject* above = parent.handle();
  m_handle = above ? mvl_cfggetat_intern(above, sub, nullptr) : nullptr;
  if (!m_handle) m_handle = createSection(m_root);
  m_resolved = true;
}

KvMeConfigObjectImpl::~KvMeConfigObjectImpl() {
  if (!m_registered) return;
  auto& objects = registry();
  auto [first, last] = objects.equal_range(m_root);
  for (auto it = first; it != last; ++it)
    if (it->second == this) {
      objects.erase(it);
      break;
    }
}

MvlCfgObject* KvMeConfigObjectImpl::handle() {
  if ((m_resolved && m_handle) || m_temporary) return m_handle;
  MvlCfgObject* found = mvl_cfggetat(nullptr, m_root.c_str());
  if (!found) found = createSection(m_root);
  m_handle = found;
  m_resolved = found != nullptr;
  if (found && !m_registered) {
    registry().emplace(m_root, this);
    m_registered = true;
  }
  return found;
}

void KvMeConfigObjectImpl::invalidate() {
  m_resolved = false;
  m_handle = nullptr;
}

bool KvMeConfigObjectImpl::standsIn(const MvlCfgObject* obj) const {
  if (!m_resolved) return false;
  for (const MvlCfgObject* o = m_handle; o; o = o->parent())
    if (o == obj) return true;
  return false;
}

MvlCfgObject* KvMeConfigObjectImpl::valueObject(const char* key) {
  MvlCfgObject* section = handle();
  return section && key ? mvl_cfggetat(section, key) : nullptr;
}

template <class Op>
bool KvMeConfigObjectImpl::inSub(const char* sub, Op op) {
  if (!sub) return op(*this);
  KvMeConfigObjectImpl part(*this, sub);
  return op(part);
}

bool KvMeConfigObjectImpl::getFont(const char* sub, const char* key, LOGFONT& font) {
  return inSub(sub, [&](KvMeConfigObjectImpl& o) { return o.getFont(key, font); });
}
bool KvMeConfigObjectImpl::getRect(const char* sub, const char* key, RECT& rect) {
  return inSub(sub, [&](KvMeConfigObjectImpl& o) { return o.getRect(key, rect); });
}
bool KvMeConfigObjectImpl::getUnsupported(const char* sub, const char* key, void* value) {
  return inSub(sub, [&](KvMeConfigObjectImpl& o) { return o.getUnsupported(key, value); });
}
bool KvMeConfigObjectImpl::getValuePtr(const char* sub, const char* key, void*& value) {
  return inSub(sub, [&](KvMeConfigObjectImpl& o) { return o.getValuePtr(key, value); });
}
bool KvMeConfigObjectImpl::getOther(const char* sub, const char* key, float& value) {
  return inSub(sub, [&](KvMeConfigObjectImpl& o) { return o.getOther(key, value); });
}
bool KvMeConfigObjectImpl::getInt(const char* sub, const char* key, int32_t& value) {
  return inSub(sub, [&](KvMeConfigObjectImpl& o) { return o.getInt(key, value); });
}
bool KvMeConfigObjectImpl::setFont(const char* sub, const char* key, const LOGFONT& font) {
  return inSub(sub, [&](KvMeConfigObjectImpl& o) { return o.setFont(key, font); });
}
bool KvMeConfigObjectImpl::setRect(const char* sub, const char* key, const RECT& rect) {
  return inSub(sub, [&](KvMeConfigObjectImpl& o) { return o.setRect(key, rect); });
}
bool KvMeConfigObjectImpl::setUnsupported(const char*, const char*, const void*) {
  handle();
  return false;
}
bool KvMeConfigObjectImpl::setString(const char* sub, const char* key, const char* text) {
  return inSub(sub, [&](KvMeConfigObjectImpl& o) { return o.setString(key, text); });
}
bool KvMeConfigObjectImpl::setOther(const char* sub, const char* key, float value) {
  return inSub(sub, [&](KvMeConfigObjectImpl& o) { return o.setOther(key, value); });
}
bool KvMeConfigObjectImpl::setInt(const char* sub, const char* key, int32_t value) {
  return inSub(sub, [&](KvMeConfigObjectImpl& o) { return o.setInt(key, value); });
}
bool KvMeConfigObjectImpl::removeKey(const char* sub, const char* key) {
  return inSub(sub, [&](KvMeConfigObjectImpl& o) { return o.removeKey(key); });
}


bool KvMeConfigObjectImpl::getFont(const char* key, LOGFONT& font) {
  MvlCfgObject* section = valueObject(key);
  if (!section) return false;
  bool complete = true;
  for (const FontNumber& n : kFontNumbers) {
    MvlCfgObject* k = mvl_cfggetat(section, n.key);
    int32_t v = 0;
    if (!k || !isInteger(k) || k->getInt(&v) != 1) {
      complete = false;
      continue;
    }
    // Stored as 16-bit integers: the wide fields take them sign-extended, the narrow ones their
    // low byte.
    if (n.wide)
      font.*n.wide = static_cast<int16_t>(v);
    else
      font.*n.narrow = static_cast<uint8_t>(v & 0xFF);
  }
  MvlCfgObject* face = mvl_cfggetat(section, "FaceName");
  std::string name;
  if (!face || !isText(face) || face->getString(name) != 1) return false;
  // At most 31 bytes, cut before a character that would not fit whole.
  size_t n = name.size() < LF_FACESIZE - 1 ? name.size() : LF_FACESIZE - 1;
  if (n < name.size())
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  std::memcpy(font.lfFaceName, name.data(), n);
  font.lfFaceName[n] = '\0';
  return complete;
}

bool KvMeConfigObjectImpl::getRect(const char* key, RECT& rect) {
  MvlCfgObject* o = valueObject(key);
  std::string text;
  if (!o || o->getString(text) != 1) return false;
  // Stored as left, right, top, bottom. A text that does not hold four numbers is no rectangle.
  int32_t v[4];
  const char* p = text.c_str();
  for (int i = 0; i < 4; ++i)
    if (!rectNumber(p, v[i], i == 3)) return false;
  rect.left = v[0];
  rect.right = v[1];
  rect.top = v[2];
  rect.bottom = v[3];
  return true;
}

bool KvMeConfigObjectImpl::getUnsupported(const char*, void*) {
  handle();
  return false;
}

bool KvMeConfigObjectImpl::getValuePtr(const char* key, void*& value) {
  MvlCfgObject* section = handle();
  void* v = section && key ? mvl_cfgget(section, key) : nullptr;
  if (!v) return false;
  value = v;
  return true;
}

bool KvMeConfigObjectImpl::getOther(const char* key, float& value) {
  MvlCfgObject* o = valueObject(key);
  double v = 0;
  if (!o || o->getOther(&v) != 1) return false;
  value = static_cast<float>(v);
  return true;
}

bool KvMeConfigObjectImpl::getInt(const char* key, int32_t& value) {
  MvlCfgObject* o = valueObject(key);
  int32_t v = 0;
  if (!o || o->getInt(&v) != 1) return false;
  value = v;
  return true;
}

bool KvMeConfigObjectImpl::setFont(const char* key, const LOGFONT& font) {
  MvlCfgObject* section = valueObject(key);
  if (!section) return false;
  // Each field goes in the width its key takes, so that a narrow field never carries its
  // neighbour along.
  bool all = true;
  for (const FontNumber& n : kFontNumbers) {
    MvlCfgObject* k = mvl_cfggetat(section, n.key);
    const int64_t v = n.wide ? font.*n.wide : font.*n.narrow;
    if (!k || storeInteger(section, n.key, k, v) != 1) all = false;
  }
  char face[LF_FACESIZE];
  std::memcpy(face, font.lfFaceName, LF_FACESIZE);
  face[LF_FACESIZE - 1] = '\0';
  MvlCfgObject* k = mvl_cfggetat(section, "FaceName");
  if (!k || !isText(k) || mvl_cfgset(section, "FaceName", face) != 1) all = false;
  return all;
}

bool KvMeConfigObjectImpl::setRect(const char* key, const RECT& rect) {
  MvlCfgObject* o = valueObject(key);
  if (!o) return false;
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", rect.left, rect.right, rect.top, rect.bottom);
  return o->setString(text) == 1;
}

bool KvMeConfigObjectImpl::setUnsupported(const char*, const void*) {
  handle();
  return false;
}

bool KvMeConfigObjectImpl::setString(const char* key, const char* text) {
  MvlCfgObject* o = valueObject(key);
  return o && text && o->setString(text) == 1;
}

bool KvMeConfigObjectImpl::setOther(const char* key, float value) {
  MvlCfgObject* o = valueObject(key);
  return o && o->setOther(value) == 1;
}

bool KvMeConfigObjectImpl::setInt(const char* key, int32_t value) {
  MvlCfgObject* o = valueObject(key);
  return o && o->setInt(value) == 1;
}

bool KvMeConfigObjectImpl::removeKey(const char* key) {
  MvlCfgObject* o = valueObject(key);
  int done = 0;
  if (o) {
    // Objects that stand in what goes must not keep it.
    for (auto& [root, object] : registry())
      if (object->standsIn(o)) object->invalidate();
    done = mvl_cfgdel(o);
  }
  invalidate();
  return done == 1;
}

resbuf* KvMeConfigObjectImpl::getKeys(int selector) {
  MvlCfgObject* section = handle();
  return section ? mvl_cfgget_keys(section, selector) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// KvMeConfigImpl

namespace {

// The key at a full path when it is of one of the types; null otherwise.
MvlCfgObject* typedKey(const char* path, std::initializer_list<MvlCfgType> types) {
  MvlCfgObject* o = path ? mvl_cfggetat(nullptr, path) : nullptr;
  if (!o) return nullptr;
  for (MvlCfgType t : types)
    if (o->type() == t) return o;
  return nullptr;
}

constexpr std::initializer_list<MvlCfgType> kTextTypes = {MvlCfgType::String, MvlCfgType::Path, MvlCfgType::FName,
                                                          MvlCfgType::Style};
constexpr std::initializer_list<MvlCfgType> kIntegerTypes = {MvlCfgType::Bool, MvlCfgType::Short};
constexpr std::initializer_list<MvlCfgType> kNumberTypes = {MvlCfgType::Bool, MvlCfgType::Short, MvlCfgType::Real};

}  // namespace

KvMeConfigImpl::KvMeConfigImpl() {
  // KvMe's service object must outlive this one, which takes itself out of it when it goes.
  KvMeService::service();
}

KvMeConfigImpl::~KvMeConfigImpl() {
  for (KvMeConfigObjectImpl*& o : m_objects) {
    delete o;
    o = nullptr;
  }
  if (KvMeService::service()->config() == this) KvMeService::service()->setConfig(nullptr);
}

KvMeConfigObject* KvMeConfigImpl::cached(Slot slot) {
  struct Root {
    const char* name;
    bool siblingProduct, ownProduct;
  };
  static const Root kRoots[kSlots] = {
      {"mvl", false, false}, {"", true, false}, {"ZOR", true, true},
      {"Browser", true, true}, {"", false, false}, {"mvf", false, false},
  };
  if (!m_objects[slot]) {
    try {
      const Root& r = kRoots[slot];
      m_objects[slot] = new KvMeConfigObjectImpl(r.name, r.siblingProduct, r.ownProduct);
    } catch (...) {
      m_objects[slot] = nullptr;  // out of memory: the next request tries again
    }
  }
  return m_objects[slot];
}

KvMeConfigObject* KvMeConfigImpl::mvlConfig() { return cached(kMvl); }
KvMeConfigObject* KvMeConfigImpl::rotavelConfig() { return cached(kRotavel); }
KvMeConfigObject* KvMeConfigImpl::zorConfig() { return cached(kZor); }
KvMeConfigObject* KvMeConfigImpl::browserConfig() { return cached(kBrowser); }
KvMeConfigObject* KvMeConfigImpl::rootConfig() { return cached(kRoot); }
KvMeConfigObject* KvMeConfigImpl::mvfConfig() { return cached(kMvf); }

KvMeConfigObject* KvMeConfigImpl::newConfig(const char* name, bool siblingProduct) {
  try {
    return new KvMeConfigObjectImpl(name, siblingProduct, false);
  } catch (...) {
    return nullptr;
  }
}

bool KvMeConfigImpl::getValue(const char* key, std::string& text) {
  MvlCfgObject* o = typedKey(key, kTextTypes);
  const char* v = o ? static_cast<const char*>(mvl_cfgget(o, "")) : nullptr;
  if (!v) return false;
  text = v;
  return true;
}

bool KvMeConfigImpl::getValue(const char* key, void*& value) {
  void* v = key ? mvl_cfgget(nullptr, key) : nullptr;
  if (!v) return false;
  value = v;
  return true;
}

bool KvMeConfigImpl::getValue(const char* key, double& value) {
  // Only a real has the eight bytes of one.
  MvlCfgObject* o = typedKey(key, {MvlCfgType::Real});
  const void* v = o ? mvl_cfgget(o, "") : nullptr;
  if (!v) return false;
  std::memcpy(&value, v, sizeof value);
  return true;
}

bool KvMeConfigImpl::getValue(const char* key, int16_t& value) {
  MvlCfgObject* o = typedKey(key, kIntegerTypes);
  const void* v = o ? mvl_cfgget(o, "") : nullptr;
  if (!v) return false;
  std::memcpy(&value, v, sizeof value);
  return true;
}

bool KvMeConfigImpl::getValue(const char* key, bool& value) {
  int16_t v = 0;
  if (!getValue(key, v)) return false;
  value = v == 1;
  return true;
}

bool KvMeConfigImpl::setValue(const char* key, const std::string& text) {
  std::string copy = text;
  return typedKey(key, kTextTypes) && mvl_cfgset(nullptr, key, copy.c_str()) == 1;
}

bool KvMeConfigImpl::setValue(const char* key, int32_t value) {
  MvlCfgObject* o = typedKey(key, kNumberTypes);
  return o && storeInteger(nullptr, key, o, value) == 1;
}

bool KvMeConfigImpl::setValue(const char* key, double value) {
  MvlCfgObject* o = typedKey(key, kNumberTypes);
  if (!o || !std::isfinite(value)) return false;
  if (o->type() == MvlCfgType::Real) return mvl_cfgset(nullptr, key, &value) == 1;
  // A short or a boolean takes a whole number in its range.
  if (value != std::floor(value) || std::fabs(value) > 1e9) return false;
  return storeInteger(nullptr, key, o, static_cast<int64_t>(value)) == 1;
}

bool KvMeConfigImpl::setValue(const char* key, int16_t value) { return setValue(key, static_cast<int32_t>(value)); }

bool KvMeConfigImpl::setValue(const char* key, bool value) {
  return setValue(key, static_cast<int32_t>(value ? 1 : 0));
}

// ---------------------------------------------------------------------------------------------
// The module's instance, its reactor and its component

namespace {

KvMeConfigImpl g_config;

// Takes the configuration out of KvMe when the system "mvl" ends: its sections go with it.
class KvMeCfgIReactor : public MvDispReactor {
 public:
  const char* className() const override { return "KvMeCfgIReactor"; }
  void sendSysEnded(const char* app) override {
    if (!app || strcasecmp(app, "mvl") != 0) return;
    KvMeService::service()->setConfig(nullptr);
    mvl_invalidateCfgPointer(nullptr);
  }
};

KvMeCfgIReactor* g_reactor = nullptr;

int32_t mvl_kvme_config_module(int32_t event) {
  if (event == kMvlModuleStart) {
    if (!g_reactor) {
      g_reactor = new KvMeCfgIReactor;
      if (MvDisp* disp = mvl_disp_get()) disp->addReactorCurrent(g_reactor, MvDisp::kQSystem, 1.0);
    }
    KvMeConfig* before = KvMeService::service()->setConfig(&g_config);
    if (before != &g_config) delete before;
  } else if (event == kMvlModuleUnload) {
    if (g_reactor) {
      if (MvDisp* disp = mvl_disp_get()) disp->removeReactor(g_reactor, MvDisp::kQAll);
      delete g_reactor;
      g_reactor = nullptr;
    }
    // A start-up that failed is taken back without the system's end: KvMe must not go on using
    // a configuration whose sections end with the module's.
    if (KvMeService::service()->config() == &g_config) KvMeService::service()->setConfig(nullptr);
    mvl_invalidateCfgPointer(nullptr);
  }
  return 0;
}

MvlModuleCallback s_kvmeConfigModule(mvl_kvme_config_module);

}  // namespace

KvMeConfigImpl* mvl_kvme_config() { return &g_config; }

extern "C" void mvl_invalidateCfgPointer(const char* name) {
  for (auto& [root, object] : registry())
    if (!name || strcasecmp(root.c_str(), name) == 0) object->invalidate();
}
