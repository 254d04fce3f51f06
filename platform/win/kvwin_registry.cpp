/*
 * Keeps a small registry in memory and in one text file. Reads load the file on first use and then
 * answer from the shared Registry. Edits go through change, which alters the state in memory,
 * rewrites the whole file and puts the old state back when either step fails. Paths from callers
 * pass kvwinRegCanonicalPath first, so lookups see full root names and no empty parts. Key paths
 * and value names are compared without regard to ASCII case but stored as they were spelled.
 */
#include "win/kvwin_registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "win/kvwin_marked_files.h"

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct Value {
  std::string name;
  uint32_t type = REG_NONE;
  std::string data;
};

struct Key {
  std::string path;                  // canonical, with the case of its creation
  std::vector<Value> values;         // creation order
  // The pointer leads into the vector and is good only until a value is added or erased.
  Value* find(const std::string& name) {
    for (Value& v : values)
      if (lower(v.name) == lower(name)) return &v;
    return nullptr;
  }
};

// All keys by lower-cased canonical path, in creation order.
struct Registry {
  bool loaded = false;
  std::vector<Key> keys;
  // Expects a canonical path. The pointer is good only until keys grows or shrinks.
  Key* find(const std::string& canon) {
    std::string l = lower(canon);
    for (Key& k : keys)
      if (lower(k.path) == l) return &k;
    return nullptr;
  }
};

Registry& reg() {
  static Registry r;
  return r;
}

std::string registryFile() { return kvwinConfigDir() + "/registry.txt"; }

// Texts in the file: printable ASCII as it stands, everything else and '%' as %XX.
std::string escape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // A space is escaped too, because load splits a line at white space: "My Key" becomes
    // "My%20Key" and "50%" becomes "50%25".
    if (c > 0x20 && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Reverses escape and takes hex digits of either case. Answers false when two hex digits do not
// follow a '%'; out then holds the part decoded so far.
bool unescape(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // For "%41" the last digit is at index 2 of 3 characters and passes; "%4" has only 2
    // characters and is refused.
    if (i + 2 >= s.size()) return false;
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int hi = nib(s[i + 1]), lo = nib(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// File format, one item a line:
//   K <path>                 a key
//   V <type> <name> <data>   a value of the key above (name and data escaped; "%" alone is empty)
std::string serialize(const Registry& r) {
  std::string out = "# korv registry\n";
  for (const Key& k : r.keys) {
    out += "K " + escape(k.path) + "\n";
    for (const Value& v : k.values) {
      // An empty field would vanish between the spaces, and load would take the data for the name.
      // escape never makes a lone "%", so the mark cannot be mistaken for a text.
      std::string n = v.name.empty() ? "%" : escape(v.name);
      std::string d = v.data.empty() ? "%" : escape(v.data);
      out += "V " + std::to_string(v.type) + " " + n + " " + d + "\n";
    }
  }
  return out;
}

void load() {
  Registry& r = reg();
  if (r.loaded) return;
  // Set before reading, so a file that does not exist counts as an empty registry and is not
  // looked for again until kvwinRegReload.
  r.loaded = true;
  r.keys.clear();
  std::ifstream in(registryFile(), std::ios::binary);
  std::string line;
  Key* current = nullptr;
  while (std::getline(in, line)) {
    if (line.size() < 2 || line[0] == '#') continue;
    std::istringstream ls(line.substr(2));
    if (line[0] == 'K') {
      std::string p, path;
      ls >> p;
      // Cleared first, so the values below a key that cannot be read are dropped instead of
      // joining the key before it.
      current = nullptr;
      if (!unescape(p, path)) continue;
      std::string canon = kvwinRegCanonicalPath(path);
      if (canon.empty()) continue;
      current = r.find(canon);
      if (!current) {
        r.keys.push_back(Key{canon, {}});
        // Stays valid for the value lines that follow: keys grows only at a K line, and that sets
        // current anew.
        current = &r.keys.back();
      }
    } else if (line[0] == 'V' && current) {
      uint32_t type = 0;
      std::string n, d;
      if (!(ls >> type >> n >> d)) continue;
      Value v;
      v.type = type;
      // The lone "%" must be tested before unescape, which would refuse it; the name then stays
      // empty.
      if (n != "%" && !unescape(n, v.name)) continue;
      if (d != "%" && !unescape(d, v.data)) continue;
      if (Value* old = current->find(v.name))
        *old = v;
      else
        current->values.push_back(v);
    }
  }
}

// Applies a change and writes the file; undoes the change when it cannot be written.
template <class F>
bool change(F&& f) {
  load();
  // Copied after load, so that putting it back restores what the file held and not an unloaded
  // state. When f answers false nothing is written.
  Registry before = reg();
  if (!f(reg())) {
    reg() = std::move(before);
    return false;
  }
  if (!kvwinWriteFileAtomic(registryFile(), serialize(reg()))) {
    reg() = std::move(before);
    return false;
  }
  return true;
}

// Adds the key and each missing parent from the root down: for "HKEY_CURRENT_USER\A\B" first the
// root, then "HKEY_CURRENT_USER\A", then the whole path. kvwinRegSubKeys lists stored keys only,
// so a parent that was left out would not show up.
Key& ensure(Registry& r, const std::string& canon) {
  size_t pos = canon.find('\\');
  while (true) {
    std::string part = pos == std::string::npos ? canon : canon.substr(0, pos);
    if (!r.find(part)) r.keys.push_back(Key{part, {}});
    if (pos == std::string::npos) break;
    pos = canon.find('\\', pos + 1);
  }
  // Looked up afresh, because each push_back may have moved the keys.
  return *r.find(canon);
}

// Makes the parents first by calling itself on the part before the last slash, and stops at a
// folder that exists. An existing name that is no folder answers false.
bool makeDirs(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeDirs(dir.substr(0, slash))) return false;
  // EEXIST counts as success, since another process may make the folder between the stat and the
  // mkdir.
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

// The first variable that is set and not empty decides. KORV_CONFIG_DIR is taken as it stands,
// while the other two get a subfolder added; without HOME the path starts at the current folder.
std::string kvwinConfigDir() {
  if (const char* d = std::getenv("KORV_CONFIG_DIR"); d && *d) return d;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/korv";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/korv";
}

bool kvwinWriteFileAtomic(const std::string& path, const std::string& data) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  if (slash != std::string::npos && !makeDirs(dir)) return false;
  std::string tmpl;
  // Made in the target's own folder, because rename cannot move a file to another file system.
  int fd = kvwinMakeReplacement(dir, &tmpl);
  if (fd < 0) return false;
  const char* p = data.data();
  size_t left = data.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      // A signal before anything was written is no failure. A short write goes round the loop
      // again with the rest.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data is forced to disk before the rename, so that the final name is not given to a file
  // whose content could still be lost.
  if (ok && fsync(fd) != 0) ok = false;
  // Closing gives up the lock, but the process id in the temporary name still keeps another run's
  // kvwinRemoveLeftovers from taking the file before the rename.
  if (close(fd) != 0) ok = false;
  // Keep the old file's permissions when there is one.
  struct stat st;
  // The temporary file has mode 0600, which would otherwise replace the mode of the old file.
  if (ok && stat(path.c_str(), &st) == 0) chmod(tmpl.c_str(), st.st_mode & 07777);
  if (ok && std::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(tmpl.c_str());
  return ok;
}

// Drops empty parts and writes the root in full: "hkcu\\Software\" becomes
// "HKEY_CURRENT_USER\Software". The case of the other parts is kept. An empty path or one with
// another root answers "", which callers take as a refusal. A canonical path comes out unchanged,
// so it may be passed again.
std::string kvwinRegCanonicalPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) return std::string();
  std::string root = lower(parts[0]);
  if (root == "hkcu" || root == "hkey_current_user")
    parts[0] = "HKEY_CURRENT_USER";
  else if (root == "hklm" || root == "hkey_local_machine")
    parts[0] = "HKEY_LOCAL_MACHINE";
  else
    return std::string();
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "\\") + p;
  return out;
}

bool kvwinRegKeyExists(const std::string& path) {
  std::string canon = kvwinRegCanonicalPath(path);
  if (canon.empty()) return false;
  load();
  // A path without a backslash is a bare root, which exists even when nothing is stored for it.
  return canon.find('\\') == std::string::npos || reg().find(canon) != nullptr;
}

bool kvwinRegCreateKey(const std::string& path) {
  std::string canon = kvwinRegCanonicalPath(path);
  if (canon.empty()) return false;
  // An existing key is left alone, which saves rewriting the file.
  if (kvwinRegKeyExists(canon)) return true;
  return change([&](Registry& r) {
    ensure(r, canon);
    return true;
  });
}

bool kvwinRegDeleteKey(const std::string& path) {
  std::string canon = kvwinRegCanonicalPath(path);
  // A root itself cannot be deleted.
  if (canon.empty() || canon.find('\\') == std::string::npos) return false;
  return change([&](Registry& r) {
    std::string l = lower(canon);
    size_t before = r.keys.size();
    std::erase_if(r.keys, [&](const Key& k) {
      std::string kl = lower(k.path);
      // The added backslash limits the match to keys below this one: deleting "...\Korv" takes
      // "...\Korv\A" but not "...\Korv2".
      return kl == l || kl.rfind(l + "\\", 0) == 0;
    });
    // When nothing was erased this answers false, so change skips the write and the caller learns
    // that there was no such key.
    return r.keys.size() != before;
  });
}

// type and data are set only when the value is found; on false they keep what the caller had in
// them.
bool kvwinRegGetValue(const std::string& path, const std::string& name, uint32_t& type, std::string& data) {
  std::string canon = kvwinRegCanonicalPath(path);
  if (canon.empty()) return false;
  load();
  Key* k = reg().find(canon);
  if (!k) return false;
  Value* v = k->find(name);
  if (!v) return false;
  type = v->type;
  data = v->data;
  return true;
}

bool kvwinRegSetValue(const std::string& path, const std::string& name, uint32_t type, const std::string& data) {
  std::string canon = kvwinRegCanonicalPath(path);
  // Values cannot be set on a bare root, only on a key below it.
  if (canon.empty() || canon.find('\\') == std::string::npos) return false;
  return change([&](Registry& r) {
    Key& k = ensure(r, canon);
    // An existing value keeps its place and the spelling of its name; only type and data change.
    if (Value* v = k.find(name)) {
      v->type = type;
      v->data = data;
    } else {
      k.values.push_back(Value{name, type, data});
    }
    return true;
  });
}

bool kvwinRegDeleteValue(const std::string& path, const std::string& name) {
  std::string canon = kvwinRegCanonicalPath(path);
  if (canon.empty()) return false;
  return change([&](Registry& r) {
    Key* k = r.find(canon);
    if (!k) return false;
    size_t before = k->values.size();
    std::erase_if(k->values, [&](const Value& v) { return lower(v.name) == lower(name); });
    return k->values.size() != before;
  });
}

std::vector<std::string> kvwinRegSubKeys(const std::string& path) {
  std::vector<std::string> out;
  std::string canon = kvwinRegCanonicalPath(path);
  if (canon.empty()) return out;
  load();
  std::string prefix = lower(canon) + "\\";
  for (const Key& k : reg().keys) {
    std::string kl = lower(k.path);
    // Only direct children count: below "HKEY_CURRENT_USER" the key "HKEY_CURRENT_USER\A" gives
    // "A", while "HKEY_CURRENT_USER\A\B" has a further backslash and is passed over.
    if (kl.rfind(prefix, 0) == 0 && kl.find('\\', prefix.size()) == std::string::npos)
      out.push_back(k.path.substr(prefix.size()));
  }
  return out;
}

std::vector<std::string> kvwinRegValueNames(const std::string& path) {
  std::vector<std::string> out;
  std::string canon = kvwinRegCanonicalPath(path);
  if (canon.empty()) return out;
  load();
  if (Key* k = reg().find(canon))
    for (const Value& v : k->values) out.push_back(v.name);
  return out;
}

// Drops the state in memory without writing it; the next call that needs the registry reads the
// file again.
void kvwinRegReload() {
  reg().loaded = false;
  reg().keys.clear();
}

// The answer has no root, so kvwinRegCanonicalPath refuses it until the caller puts one such as
// "HKCU\" in front. An empty name gives "" rather than the path of the folder of profiles.
std::string kvwinProfileKey(const std::string& profileName) {
  if (profileName.empty()) return std::string();
  return "Software\\Korvane\\Korv\\Profiles\\" + profileName;
}

std::string kvwinFixedProfileKey() { return "Software\\Korvane\\Korv\\FixedProfile"; }
