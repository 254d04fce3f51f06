/*
 * Works out registry keys, configuration paths and the framework directory from what the host
 * reports, and reads or writes the values under them. The functions build on one another: the
 * active profile leads to the user section, and the product key comes from the profile's version
 * or a search, then grows into the system key. Texts pass between them as new[] copies, which each
 * step releases with mvl_os_regfree, while texts from MvxRegKey go back through mvl_free. The
 * framework directory is the one state kept between calls, and mvl_load_dir_init must run before
 * mvl_load_dir can answer it.
 */
#include "korvm/base/os_registry.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "korvane/ed/kved.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvx_reg_key.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_registry.h"

// The host's release text and registry path, where the host offers them.
extern "C" const char* kvedHostRelease(void) __attribute__((weak));
// Weak symbols have a null address when the host does not define them, so both functions are
// tested before they are called.
extern "C" const char* kvedHostRegistryPath(void) __attribute__((weak));

namespace {

const char kProductRoot[] = "Software\\Quarrion\\Quarrion Kinetra\\KORVM\\";
const char kProductGeneration[] = "8";

// Either empty or a directory with its closing separator, at most 511 characters and the
// terminator.
char g_loadDir[512] = "";

// Gives null when memory runs out, so callers must test the result.
char* newText(const std::string& s) {
  char* t = new (std::nothrow) char[s.size() + 1];
  if (t) std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

// Reads a string value; empty optional when any step fails.
bool readString(const std::string& keyPath, const char* name, std::string& out) {
  MvxRegKey key;
  // Calls that go on to write a value pass 0 as the last argument; calls that only read pass 1.
  if (key.InitKey(keyPath.c_str(), 0, 1) != MvxRegKey::kOK) return false;
  if (key.SearchValue(name) != MvxRegKey::kOK) return false;
  char* text = nullptr;
  if (key.GetCurrentValueString(&text) != MvxRegKey::kOK) return false;
  // A null text counts as an empty one, so a value that is present but empty still succeeds.
  out = text ? text : "";
  mvl_free(text);
  return true;
}

// Hands a copy of the text out (the caller frees it with mvl_os_regfree); a null out takes
// nothing. 1, or 0 when out of memory.
int16_t handOut(const std::string& text, char** out) {
  char* t = newText(text);
  if (!t) return 0;
  if (out)
    *out = t;
  else
    delete[] t;
  return 1;
}

}  // namespace

extern "C" {

int16_t mvl_regactprofile(char** key, char** profileName) {
  // Both outputs are nulled first, so a caller may release them after a failure too, as
  // mvl_os_product_key does.
  if (key) *key = nullptr;
  if (profileName) *profileName = nullptr;
  resbuf rb{};
  if (kvedGetVar("CPROFILE", &rb) != RTNORM || rb.restype != RTSTR || !rb.resval.str) return 0;
  std::string name(rb.resval.str);
  std::free(rb.resval.str);
  std::string profileKey = kvwinProfileKey(name);
  if (profileKey.empty()) return 0;
  char* n = newText(name);
  // The second copy is tried only when the first succeeded, so testing k alone covers both.
  char* k = n ? newText(profileKey) : nullptr;
  if (!k) {
    delete[] n;
    return 0;
  }
  if (profileName)
    *profileName = n;
  else
    delete[] n;
  if (key)
    *key = k;
  else
    delete[] k;
  return 1;
}

void mvl_os_regfree(char** text) {
  if (!text) return;
  // delete[] accepts null and the pointer is nulled afterwards, so releasing the same variable
  // twice does nothing.
  delete[] *text;
  *text = nullptr;
}

int16_t mvl_osregusersection(char** keyPath) {
  if (keyPath) *keyPath = nullptr;
  char* key = nullptr;
  char* name = nullptr;
  if (!mvl_regactprofile(&key, &name)) return 0;
  char* path = newText(std::string(key) + "\\KorvM");
  mvl_os_regfree(&key);
  mvl_os_regfree(&name);
  if (!path) return 0;
  MvxRegKey reg;
  // Only this call passes 1 in second place, which makes the section exist for the functions that
  // open it with 0.
  if (reg.InitKey(path, 1, 1) != MvxRegKey::kOK) {
    mvl_os_regfree(&path);
    return 0;
  }
  if (keyPath)
    *keyPath = path;
  else
    mvl_os_regfree(&path);
  return 1;
}

// *value keeps its old content when the flag cannot be read, so the result must be tested first.
int16_t mvl_GetNotYetStartedUser(int32_t* value) {
  char* section = nullptr;
  if (!mvl_osregusersection(&section)) return 0;
  MvxRegKey key;
  uint32_t n = 0;
  bool ok = key.InitKey(section, 0, 1) == MvxRegKey::kOK && key.SearchValue("NotYetStarted") == MvxRegKey::kOK &&
            key.GetCurrentValueDWORD(&n) == MvxRegKey::kOK;
  mvl_os_regfree(&section);
  if (ok && value) *value = static_cast<int32_t>(n);
  return ok ? 1 : 0;
}

int16_t mvl_ResetNotYetStartedUser(void) {
  char* section = nullptr;
  if (!mvl_osregusersection(&section)) return 0;
  MvxRegKey key;
  // The value must already be there: a missing flag gives 0 and is not created.
  bool ok = key.InitKey(section, 0, 0) == MvxRegKey::kOK && key.SearchValue("NotYetStarted") == MvxRegKey::kOK;
  if (ok) {
    mvl_regvaluebuf v{};
    v.name = const_cast<char*>("NotYetStarted");
    v.type = REG_DWORD;
    v.size = 4;
    v.data.number = 0;
    ok = key.SetValue(&v) == MvxRegKey::kOK;
  }
  mvl_os_regfree(&section);
  return ok ? 1 : 0;
}

// An empty template path is a success and is handed out as an empty text, unlike the administrator
// path, which then stays null.
int16_t mvl_os_get_template_path(char** path) {
  if (path) *path = nullptr;
  char* key = nullptr;
  char* name = nullptr;
  if (!mvl_regactprofile(&key, &name)) return 0;
  std::string value;
  bool ok = readString(std::string(key) + "\\General", "TemplatePath", value);
  mvl_os_regfree(&key);
  mvl_os_regfree(&name);
  if (!ok) return 0;
  return handOut(value, path);
}

int16_t mvl_os_host_release(char** release) {
  if (release) *release = nullptr;
  const char* r = kvedHostRelease ? kvedHostRelease() : nullptr;
  if (!r) return 0;
  return handOut(r, release);
}

int16_t mvl_os_host_product_name(char** name) {
  if (name) *name = nullptr;
  const char* p = kvedHostRegistryPath ? kvedHostRegistryPath() : nullptr;
  if (!p) return 0;
  // A registry path "A\B\C" gives "C"; one without a backslash fails.
  const char* sep = std::strrchr(p, '\\');
  if (!sep) return 0;
  return handOut(sep + 1, name);
}

int16_t mvl_os_find_version_key(char** version) {
  if (version) *version = nullptr;
  char* release = nullptr;
  char* product = nullptr;
  // The tests run left to right, so an empty release ends the search before the product name is
  // asked for. What was not reached is still null, which mvl_os_regfree accepts.
  if (!mvl_os_host_release(&release) || !*release || !mvl_os_host_product_name(&product)) {
    mvl_os_regfree(&release);
    mvl_os_regfree(&product);
    return 0;
  }
  std::string rel(release), prod(product);
  mvl_os_regfree(&release);
  mvl_os_regfree(&product);
  MvxRegKey root;
  std::string rootPath = "HKEY_LOCAL_MACHINE\\";
  rootPath.append(kProductRoot).append(kProductGeneration);
  if (root.InitKey(rootPath.c_str(), 0, 1) != MvxRegKey::kOK) return 0;
  char sub[512];
  for (MvxRegKey::Status s = root.GetFirstSubKey(sub, sizeof sub); s == MvxRegKey::kOK;
       s = root.GetNextSubKey(sub, sizeof sub)) {
    std::string korv = std::string(root.FullKeyPath()) + "\\" + sub + "\\KORV";
    std::string ver, krel;
    // A version that lacks either value is passed over and does not end the search.
    if (!readString(korv, "KorvVer", ver) || !readString(korv, "KorvRel", krel)) continue;
    // KorvVer is held against the host's product name and KorvRel against its release, both
    // ignoring case. The first match wins, and the subkey's name is handed out, not a value.
    if (strcasecmp(ver.c_str(), prod.c_str()) == 0 && strcasecmp(krel.c_str(), rel.c_str()) == 0) {
      return handOut(sub, version);
    }
  }
  return 0;
}

int16_t mvl_os_product_key(char** keyPath) {
  if (keyPath) *keyPath = nullptr;
  std::string version;
  char* key = nullptr;
  char* name = nullptr;
  bool fromProfile = false;
  // A version set in the profile goes before the search, which runs only when that value cannot be
  // read.
  if (mvl_regactprofile(&key, &name)) fromProfile = readString(std::string(key) + "\\korvm", "Version", version);
  mvl_os_regfree(&key);
  mvl_os_regfree(&name);
  if (!fromProfile) {
    char* v = nullptr;
    if (!mvl_os_find_version_key(&v)) return 0;
    version = v;
    mvl_os_regfree(&v);
  }
  char* release = nullptr;
  // The release does not enter the path but is required: without it no key is given, even when the
  // profile named a version.
  bool hasRelease = mvl_os_host_release(&release) && release && *release;
  mvl_os_regfree(&release);
  if (!hasRelease) return 0;
  std::string path = kProductRoot;
  path.append(kProductGeneration).append("\\").append(version);
  return handOut(path, keyPath);
}

int16_t mvl_os_system_key(char** keyPath) {
  if (keyPath) *keyPath = nullptr;
  char* product = nullptr;
  if (!mvl_os_product_key(&product)) return 0;
  std::string key = std::string("HKEY_LOCAL_MACHINE\\") + product + "\\SYSTEM";
  mvl_os_regfree(&product);
  return handOut(key, keyPath);
}

int16_t mvl_os_reggetcfgpath(char** path) {
  if (path) *path = nullptr;
  char* system = nullptr;
  if (!mvl_os_system_key(&system)) return 0;
  std::string value;
  // A failed copy also leaves *path null with result 1, so callers must test the path itself.
  if (readString(system, "AdminCfgPath", value) && !value.empty() && path) *path = newText(value);
  mvl_os_regfree(&system);
  return 1;
}

bool mvl_os_set_string_value(MvxRegKey* key, const char* valueName, const char* text) {
  if (!key) return false;
  mvl_regvaluebuf v{};
  v.name = const_cast<char*>(valueName ? valueName : "");
  v.type = REG_SZ;
  v.data.string = const_cast<char*>(text ? text : "");
  return key->SetValue(&v) == MvxRegKey::kOK;
}

// A null path stores an empty text, which mvl_os_reggetcfgpath then reports as no path.
int16_t mvl_os_regsetcfgadminpath(const char* path) {
  char* system = nullptr;
  if (!mvl_os_system_key(&system)) return 0;
  MvxRegKey key;
  bool ok = key.InitKey(system, 0, 0) == MvxRegKey::kOK && mvl_os_set_string_value(&key, "AdminCfgPath", path);
  mvl_os_regfree(&system);
  return ok ? 1 : 0;
}

void mvl_load_dir_init(void) {
  g_loadDir[0] = '\0';
  char found[1024];
  std::string text;
  if (kvedFindFile("mv_load.rx", found, sizeof found) == RTNORM) {
    text = found;
  } else if (const char* self = kvedGetAppName()) {
    // The host's name of this application: the path of the main module.
    text = self;
  }
  // Accepts "C:\x", "C:/x", a doubled separator such as "\\srv", and "/x"; "C:x" and bare file
  // names are refused.
  bool absolute = (text.size() > 2 && text[1] == ':' && (text[2] == '\\' || text[2] == '/')) ||
                  (text.size() >= 2 && text[0] == text[1] && (text[0] == '\\' || text[0] == '/')) ||
                  (!text.empty() && text[0] == '/');  // a Linux absolute path
  if (!absolute) return;
  size_t sep = text.find_last_of("\\/");
  if (sep == std::string::npos || sep + 1 > 511) return;
  // The separator stays: in "/opt/kv/mv_load.rx" it is found at 7, so the first 8 characters,
  // "/opt/kv/", are kept.
  std::string dir = text.substr(0, sep + 1);
  std::memcpy(g_loadDir, dir.c_str(), dir.size() + 1);
}

// Points to the module's own buffer, so it is not released, and a later mvl_load_dir_init changes
// the text behind it.
const char* mvl_load_dir(void) { return g_loadDir; }

int mvl_os_regget(const char* keyPath, const char* valueName, resbuf** result, int16_t* status) {
  if (result) *result = nullptr;
  auto fail = [&](int16_t s) {
    if (status) *status = s;
    return 0;
  };
  if (!result) return fail(MvxRegKey::kBAD);
  if ((keyPath && std::strlen(keyPath) > 511) || (valueName && std::strlen(valueName) > 511)) return fail(MvxRegKey::kBAD);
  MvxRegKey key;
  MvxRegKey::Status s = key.InitKey(keyPath ? keyPath : "", 0, 1);
  if (s != MvxRegKey::kOK) return fail(s);
  if ((s = key.SearchValue(valueName ? valueName : "")) != MvxRegKey::kOK) return fail(s);
  uint32_t type = 0;
  if ((s = key.GetCurrentValueType(&type)) != MvxRegKey::kOK) return fail(s);
  KvRbChain list;
  KvRbAppender out(list);
  // Failures from here on are only noted, so that each branch still releases its buffers before
  // the common exit.
  bool ok = true;
  auto append = [&](resbuf* rb) {
    if (!out.append(rb)) ok = false;
  };
  auto appendText = [&](const char* text) { append(text ? kvutBuildList(RTSTR, text, 0) : nullptr); };
  append(kvutBuildList(RTLB, 0));
  if (type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN) {
    uint32_t n = 0;
    if ((s = key.GetCurrentValueDWORD(&n)) != MvxRegKey::kOK) ok = false;
    // The number goes out as its high and low 16 bits, each a signed short: 0x0001FFFF gives 1 and
    // -1.
    append(kvutBuildList(RTSHORT, static_cast<int>(type), RTSHORT, static_cast<int>(static_cast<int16_t>(n >> 16)), RTSHORT,
                         static_cast<int>(static_cast<int16_t>(n & 0xFFFF)), 0));
  } else if (type == REG_MULTI_SZ) {
    append(kvutBuildList(RTLONG, static_cast<int32_t>(type), 0));
    mvl_regstringbuf* chain = nullptr;
    if ((s = key.GetCurrentValueMultiString(&chain)) != MvxRegKey::kOK) ok = false;
    // The texts come last first.
    KvRbChain reversed;
    // Each text is put in front of those before it, so a chain c, b, a becomes a, b, c.
    for (mvl_regstringbuf* c = chain; c && ok; c = c->next) {
      KvRbChain rb(c->string ? kvutBuildList(RTSTR, c->string, 0) : nullptr);
      if (!rb) {
        ok = false;
        break;
      }
      rb->next = reversed.release();
      reversed = std::move(rb);
    }
    mvl_regstringbufdel(chain);
    if (ok) out.append(reversed.release());
  } else if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_LINK) {
    append(kvutBuildList(RTLONG, static_cast<int32_t>(type), 0));
    char* text = nullptr;
    if ((s = key.GetCurrentValueString(&text)) != MvxRegKey::kOK) ok = false;
    if (ok) appendText(text);
    mvl_free(text);
  } else {
    append(kvutBuildList(RTLONG, static_cast<int32_t>(type), 0));
    uint32_t size = 0;
    // The first call, without a buffer, only asks for the size.
    key.GetCurrentValueBinary(nullptr, &size);
    std::string bytes(size, '\0');
    if ((s = key.GetCurrentValueBinary(reinterpret_cast<unsigned char*>(bytes.data()), &size)) != MvxRegKey::kOK) ok = false;
    for (size_t i = 0; ok && i < bytes.size(); ++i) {
      // Each byte becomes a text of its own; a zero byte becomes an empty text.
      char one[2] = {bytes[i], '\0'};
      appendText(one);
    }
  }
  append(kvutBuildList(RTLE, 0));
  // When building the list failed, the registry status may still be kOK, so kBAD is reported in
  // its place.
  if (!ok) return fail(s == MvxRegKey::kOK ? MvxRegKey::kBAD : s);
  *result = list.release();
  if (status) *status = MvxRegKey::kOK;
  return 1;
}

}  // extern "C"
