// The configuration service: registered applications, path lookup, the kernel functions, the
// user's configuration file and the drawing's values.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/host_output.h"
#include "mavren/cfg/cfg_tree.h"
#include "win/kvwin_registry.h"

namespace {

// Flags of an application level: a key a table does not flag otherwise is configurable,
// editable and deletable, and belongs to the user rather than the drawing.
constexpr uint16_t kAppFlags = MVLCFG_DEL | MVLCFG_EDIT | MVLCFG_CFG;
// The flag words a new object takes over from its section.
constexpr uint16_t kInherited = 0x3F;
// Macro texts in path values expand at most this deep (a path naming itself stays as it is).
constexpr int kMaxExpand = 8;

// One entry per registered application. The values themselves live in the tree under the service
// root and are found by name through appRoot, so an entry holds only the bookkeeping for saving
// and registering.
struct App {
  std::string name;
  // Hash of the table registered last. fileText writes it into the file's head and mvl_cfgapp_init
  // compares it with the stored one.
  uint64_t fingerprint = 0;
  // The user's file is behind the tree. Cleared only where saveUser succeeds, so a failed save is
  // tried again at the next occasion.
  bool dirty = false;
  int registrations = 0;
  // What the user's file held when this run last read or wrote it (empty: not known).
  std::string onDisk{};
};

// The state shared by the functions below; it is reached through st().
struct State {
  // Its children are the application roots. Upward walks recognise an application root by its
  // parent being this object, so its address must not change.
  MvlCfgObject root{std::string(), MvlCfgType::Section};
  // Held by value: registering or ending an application can move the entries, so an App pointer
  // must not be kept across either.
  std::vector<App> apps;
  std::string dir;
  // Tells a directory that was set, even an empty one, from none set; dir alone cannot.
  bool dirSet = false;
  MvlCfgMeasureFn measure = nullptr;
  // Not owned: it is called but never deleted here.
  MvlCfgDwgStore* store = mvlCfgFrameworkStore();
  uint16_t props = MVLCFG_PROP_DEFAULT;
  int16_t mode = 0;
  // Status bits: mvl_cfgapp_init and mvl_cfgdwg_startup add theirs, mvl_cfgflags reads or changes
  // them, and the end of the last application clears them.
  int bits = 0;
  // Head of the list of drawing keys noted as changed. The service owns the nodes but not the
  // objects they point to, which is why mvlCfgForget has to take out an object that goes away.
  MvlCfgRef* refs = nullptr;
};

// Never destroyed: objects forget themselves in the service while static objects of other units
// are torn down.
State& st() {
  // The flags are set through n: calling st() inside this initialiser would enter the
  // initialisation of s again.
  static State* s = [] {
    auto* n = new State;
    MvlCfgTree::setFlags(&n->root, kAppFlags);
    return n;
  }();
  return *s;
}

void say(const std::string& text) { kvhostWrite(text.c_str()); }

App* findApp(std::string_view name) {
  for (App& a : st().apps)
    if (mvlCfgNameEq(a.name, name)) return &a;
  return nullptr;
}

// Looked up afresh on each call, so it answers null once the tree is gone although the entry still
// exists; mvl_cfgapp_reg relies on that to hang in a new tree.
MvlCfgObject* appRoot(const App& a) { return st().root.findChild(a.name); }

// The registered application an object belongs to; null for detached objects.
App* appOf(const MvlCfgObject* obj) {
  // Climbs until the parent is the service root. The service root itself has no parent and so
  // belongs to no application.
  const MvlCfgObject* o = obj;
  while (o && o->parent() && o->parent() != &st().root) o = o->parent();
  if (!o || o->parent() != &st().root) return nullptr;
  return findApp(o->name());
}

// Nonzero means metric, zero means inch. A source set by the host is asked first and then decides
// alone.
int measurement() {
  if (st().measure) return st().measure();
  // The drawing's MEASUREMENT; metric when the host cannot say (no drawing yet).
  resbuf rb{};
  if (kvedGetVar("MEASUREMENT", &rb) == RTNORM) {
    if (rb.restype == RTSHORT) return rb.resval.i16 != 0;
    if (rb.restype == RTLONG) return rb.resval.i32 != 0;
    // A text is no usable answer, but its memory has to be given back before the metric default
    // applies.
    if (rb.restype == RTSTR) std::free(rb.resval.str);
  }
  return 1;
}

// Whether the section holds a measurement variant of the name: "name%M" or "name%I", or a "M"
// or "I" section (compared without regard to case).
bool mayHaveVariant(const MvlCfgObject* node, std::string_view name) {
  for (size_t i = 0; i < node->childCount(); ++i) {
    const std::string& child = node->child(i)->name();
    if (child.size() == 1 && (mvlCfgNameEq(child, "M") || mvlCfgNameEq(child, "I"))) return true;
    // The length test comes first and keeps the index in range. For "Scale" (5 characters) the
    // child "Scale%M" has 7, the '%' sits at index 5 and the letter starts at index 6.
    if (child.size() == name.size() + 2 && child[name.size()] == '%' &&
        (mvlCfgNameEq(std::string_view(child).substr(name.size() + 1), "M") ||
         mvlCfgNameEq(std::string_view(child).substr(name.size() + 1), "I")) &&
        mvlCfgNameEq(std::string_view(child).substr(0, name.size()), name))
      return true;
  }
  return false;
}

// One lookup step: the child of that name, else its measurement variant; a "?name" without a key
// of its own (the user's own variant of a setting) falls back to "name". The drawing is asked for
// its measurement only when the section holds a variant to choose from.
MvlCfgObject* step(MvlCfgObject* node, std::string_view name, int32_t* extra) {
  // Keys have no children, so a path that goes on below a key finds nothing.
  if (!node->isSection()) return nullptr;
  // An exact name wins over its variants, so a plain key hides "name%M" and "name%I" beside it.
  if (MvlCfgObject* c = node->findChild(name)) return c;
  // One '?' is dropped per call and the whole step runs again, so "?Scale" can still end at
  // "Scale%M". A lone "?" is not shortened, as that would search for an empty name. Application
  // names directly under the service root get no such fallback.
  if (name.size() > 1 && name[0] == '?' && node != &st().root) return step(node, name.substr(1), extra);
  if (!(st().props & MVLCFG_PROP_VARIANTS) || node == &st().root || !mayHaveVariant(node, name)) return nullptr;
  bool metric = measurement() != 0;
  // The suffixed name is tried before the "M" or "I" section. Only the form of the current
  // measurement is looked for: with metric units and nothing but "Scale%I" present, the lookup of
  // "Scale" fails.
  MvlCfgObject* c = node->findChild(std::string(name) + (metric ? "%M" : "%I"));
  if (!c) {
    MvlCfgObject* split = node->findChild(metric ? "M" : "I");
    if (split && split->isSection()) c = split->findChild(name);
  }
  // Set on a variant hit and never reset here, so the caller has to clear it before the lookup.
  if (c && extra) *extra = 1;
  return c;
}

// Walks a path from base, or from the service root when base is null; in that case the path begins
// with the application's name. A null path finds nothing, an empty one answers the starting object
// itself.
MvlCfgObject* resolve(MvlCfgObject* base, const char* path, int32_t* extra) {
  if (!path) return nullptr;
  MvlCfgObject* node = base ? base : &st().root;
  const std::string_view p(path);
  if (p.empty()) return node;
  // The names between the "@"s, as the starts of the names (and one past the end): a run of
  // names joined by their "@"s is a piece of the path itself.
  std::vector<size_t> starts;
  starts.reserve(8);
  starts.push_back(0);
  for (size_t at = p.find('@'); at != std::string_view::npos; at = p.find('@', at + 1)) starts.push_back(at + 1);
  const size_t count = starts.size();
  // The extra entry makes the last name end like the others, one before the next start. For "A@B"
  // the starts are 0, 2 and 4: run(0, 1) is "A", run(1, 1) is "B" and run(0, 2) takes 4 - 1 - 0 =
  // 3 characters, "A@B".
  starts.push_back(p.size() + 1);
  auto run = [&](size_t first, size_t k) { return p.substr(starts[first], starts[first + k] - 1 - starts[first]); };
  // At every level the longest run of names that names a child wins, so names holding "@" are
  // found as well as nested ones.
  size_t i = 0;
  while (i < count) {
    MvlCfgObject* found = nullptr;
    // k starts with the names still left and shrinks until a child is found; i then moves past the
    // names used up. The choice is final: when the rest of the path fails below that child, a
    // shorter run is not tried again.
    for (size_t k = count - i; k >= 1 && !found; --k)
      if ((found = step(node, run(i, k), extra))) i += k;
    if (!found) return nullptr;
    node = found;
  }
  return node;
}

// Name of the application whose Paths section serves for the macros. For an attached object it is
// the application root above it; for a detached one it is the origin noted at the top of its tree,
// or else the top's own name, up to the first '@'.
std::string appNameOf(const MvlCfgObject* obj) {
  const MvlCfgObject* o = obj;
  while (o->parent()) {
    if (o->parent() == &st().root) return o->name();
    o = o->parent();
  }
  const std::string& origin = MvlCfgTree::origin(o);
  std::string_view n = origin.empty() ? std::string_view(o->name()) : std::string_view(origin);
  return std::string(n.substr(0, n.find('@')));
}

// A token in a path text and the key, relative to the application, whose value takes its place.
struct Macro {
  const char* token;
  const char* key;
};
constexpr Macro kMacros[] = {
    {"$mavren'", "Paths@MavrenPath"},
    {"$mod'", "Paths@ModPath"},
    {"$lib'", "Paths@LibPath"},
    {"$dwg'", "Paths@DwgPath"},
};

// Copies the text and puts the values of the path keys in place of the tokens, expanding those
// values in turn. If Paths@LibPath holds "/a/", the text "$lib'x" becomes "/a/x". At depths 0 to 8
// tokens are replaced; deeper text comes back unchanged, which ends a circle of keys naming each
// other.
std::string expand(const std::string& app, const std::string& text, int depth) {
  if (text.find('$') == std::string::npos || depth > kMaxExpand) return text;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool done = false;
    if (text[i] == '$') {
      for (const Macro& m : kMacros) {
        size_t n = std::strlen(m.token);
        // substr stops at the end of the text, so a token cut short there simply does not match.
        if (!mvlCfgNameEq(std::string_view(text).substr(i, n), m.token)) continue;
        MvlCfgObject* key = resolve(nullptr, (app + "@" + m.key).c_str(), nullptr);
        // Only $mavren' has a second source: an application without that key of its own uses the
        // one of "mvl".
        if ((!key || key->isSection()) && std::strcmp(m.token, "$mavren'") == 0)
          key = resolve(nullptr, "mvl@Paths@MavrenPath", nullptr);
        if (!key || key->isSection()) break;  // an unknown place stays as written
        // The raw text is taken because the recursion does the expanding and has to count the
        // depth.
        out += expand(app, key->rawText(), depth + 1);
        i += n;
        done = true;
        break;
      }
    }
    // Copies one character only, so after an unknown token the scan goes on right behind its '$'.
    if (!done) out += text[i++];
  }
  return out;
}

// Hashes the bytes of the lines in order. The result is stored in users' files, so changing the
// calculation makes existing files look as if they were written under another table, and
// mvl_cfgapp_init then answers 2 for them.
uint64_t fingerprint(const std::vector<std::string_view>& lines) {
  uint64_t h = 1469598103934665603ull;
  for (std::string_view l : lines) {
    // The cast keeps characters above 127 from being sign-extended, so the hash does not depend on
    // whether char is signed.
    for (char c : l) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // The line end is hashed too, so that "ab", "c" and "a", "bc" feed different bytes.
    h = (h ^ '\n') * 1099511628211ull;
  }
  return h;
}

std::string configDir() {
  State& s = st();
  if (s.dirSet) return s.dir;
  return kvwinConfigDir();  // the user's configuration folder, shared with the registry
}

// The name goes into the path as it is; mvl_cfgapp_reg has already refused separators and a
// leading dot.
std::string userFile(const std::string& app) { return configDir() + "/" + app + ".cfg"; }

bool makeDirs(const std::string& dir) {
  std::string part;
  for (size_t i = 0; i <= dir.size(); ++i) {
    // Each '/' and the end of the text complete one directory. For "/a/b" the empty part before
    // the first slash is skipped, then "/a" and "/a/b" are made. Directories already there are
    // accepted, and new ones are open to the owner only.
    if (i == dir.size() || dir[i] == '/') {
      if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (i < dir.size()) part += dir[i];
  }
  return true;
}

// exists is reported apart from the result, so that mvl_cfgapp_init can pass over a missing file
// in silence but report one that is there and cannot be read.
bool readFile(const std::string& path, std::string& text, bool& exists) {
  struct stat sb;
  exists = ::stat(path.c_str(), &sb) == 0;
  if (!exists) return false;
  if (!S_ISREG(sb.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  // An empty file inserts nothing, which marks a failure on ss but not on in; the text is then
  // empty and the read still counts as good.
  ss << in.rdbuf();
  text = ss.str();
  return !in.bad();
}

// Written beside the target and renamed over it, so that a failed write never leaves half a file.
bool writeFile(const std::string& path, const std::string& text) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeDirs(path.substr(0, slash))) return false;
  // The temporary file lies in the target's directory, since rename works only within one file
  // system. The process id keeps two running programs from writing to the same one.
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // Flushing here brings out a late write error, such as a full disk, while the old file is
    // still untouched. The stream is closed at the end of the block, before the rename.
    out.flush();
    if (!out) {
      out.close();
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// Keeps a copy of a damaged file beside it; answers the copy's name (empty when none was made).
std::string keepCopy(const std::string& path, const std::string& text) {
  // The names tried are ".damaged", then ".damaged.1" up to ".damaged.99". The first free one is
  // used, so earlier copies are not overwritten; with none free the answer is empty.
  for (int n = 0; n < 100; ++n) {
    std::string name = path + ".damaged" + (n ? "." + std::to_string(n) : std::string());
    struct stat sb;
    if (::stat(name.c_str(), &sb) == 0) continue;
    return writeFile(name, text) ? name : std::string();
  }
  return std::string();
}

// Shared by fileText, which writes it, and storedFingerprint, which looks for it. It begins with
// ';' because the search stops at the first line that is neither empty nor starts with that
// character.
const char* kSchemaTag = "; schema ";

std::string fileText(const App& a, const MvlCfgObject* obj, MvlCfgFilter filter) {
  char head[160];
  std::snprintf(head, sizeof head, "; configuration of \"%s\"\n%s%016" PRIx64 "\n", a.name.c_str(), kSchemaTag,
                a.fingerprint);
  std::string out = head;
  MvlCfgTree::write(obj, out, filter);
  return out;
}

// Looks only at the leading empty and ';' lines. Without a schema line the answer is 0, which
// mvl_cfgapp_init treats like a fingerprint of another table.
uint64_t storedFingerprint(const std::vector<std::string_view>& lines) {
  for (std::string_view l : lines) {
    if (l.rfind(kSchemaTag, 0) == 0) {
      std::string hex(l.substr(std::strlen(kSchemaTag)));
      return std::strtoull(hex.c_str(), nullptr, 16);
    }
    if (!l.empty() && l[0] != ';') break;
  }
  return 0;
}

// Writes the application's user values if they differ from what the file is known to hold. On
// failure dirty and onDisk stay as they were. The application's tree must still be attached, as
// the text is made from it.
bool saveUser(App& a) {
  MvlCfgObject* root = appRoot(a);
  if (!root) return false;
  std::string path = userFile(a.name);
  std::string text = fileText(a, root, MvlCfgFilter::User);
  // Values set to what they were leave the file as it is: a run that changed nothing writes
  // nothing (unless the file went or changed its size meanwhile).
  struct stat sb;
  if (!a.onDisk.empty() && text == a.onDisk && ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) &&
      static_cast<size_t>(sb.st_size) == text.size()) {
    a.dirty = false;
    return true;
  }
  if (!writeFile(path, text)) {
    say("\nThe configuration of \"" + a.name + "\" could not be saved to \"" + path + "\".\n");
    return false;
  }
  a.onDisk = std::move(text);
  a.dirty = false;
  return true;
}

void clearRefs() {
  State& s = st();
  while (s.refs) {
    MvlCfgRef* n = s.refs->next;
    delete s.refs;
    s.refs = n;
  }
}

std::unique_ptr<MvlCfgObject> parseText(const std::string& text, const std::string& name, MvlCfgParseError& err) {
  return MvlCfgTree::parse(MvlCfgTree::lines(text), name, kAppFlags, false, err);
}

// Files the service names itself live in the configuration directory: a plain file name only.
bool plainFileName(const char* name) {
  // Refuses both kinds of slash and the two directory names, so that joining the name to the
  // directory cannot lead out of it.
  if (!name || !*name) return false;
  std::string_view n(name);
  if (n == "." || n == "..") return false;
  return n.find('/') == std::string_view::npos && n.find('\\') == std::string_view::npos;
}

// Common part of mvl_cfgwf and mvl_cfgwf_file. With inDir the name must be a plain one and is
// placed in the configuration directory; without it the name is used as a path as given.
int writeRequest(MvlCfgObject* obj, const MvlCfgWriteReq* req, bool inDir) {
  if (!obj || !req || !req->fname) return 0;
  if (inDir && !plainFileName(req->fname)) return 0;
  MvlCfgObject* part = obj;
  // An empty or missing section name means the object itself is written.
  if (req->section && *req->section) part = resolve(obj, req->section, nullptr);
  if (!part) return 0;
  MvlCfgFilter f = req->select == 1 ? MvlCfgFilter::Cfg : req->select == 2 ? MvlCfgFilter::Diff : MvlCfgFilter::All;
  std::string text = "; configuration " + part->path() + "\n";
  MvlCfgTree::write(part, text, f);
  std::string path = inDir ? configDir() + "/" + req->fname : std::string(req->fname);
  return writeFile(path, text) ? 1 : 0;
}

// Common part of mvl_cfgrf and mvl_cfgrf_file. The file is read, parsed and compared with the
// target's structure before the first value is merged, so a file refused up to then leaves the
// tree unchanged.
int readRequest(MvlCfgObject* obj, const MvlCfgReadReq* req, bool inDir) {
  if (!obj || !req || !req->fname || !obj->isSection()) return 0;
  bool quiet = (req->flags & MVLCFG_RF_NOMSG) != 0;
  if (inDir && !plainFileName(req->fname)) return 0;
  std::string path = inDir ? configDir() + "/" + req->fname : std::string(req->fname);
  std::string text;
  bool exists = false;
  if (!readFile(path, text, exists)) {
    if (!quiet) say("\nThe configuration file \"" + path + "\" cannot be read.\n");
    return 0;
  }
  MvlCfgParseError err;
  std::unique_ptr<MvlCfgObject> tree = parseText(text, obj->name(), err);
  if (!tree) {
    if (!quiet)
      say("\nThe configuration file \"" + path + "\" is damaged (line " + std::to_string(err.line) + ": " +
          err.what + "); nothing was read.\n");
    return 0;
  }
  if (int n = MvlCfgTree::clashes(obj, tree.get())) {
    if (!quiet)
      say("\nThe configuration file \"" + path + "\" does not fit \"" + obj->path() + "\" (" + std::to_string(n) +
          " objects of another kind); nothing was read.\n");
    return 0;
  }
  // A nonzero count makes the result 0 but does not undo the merge. With MVLCFG_RF_UPDATE the
  // applications marked dirty are then saved, not just the one read into; a failed save is
  // reported by saveUser and does not alter the result.
  int failed = MvlCfgTree::mergeValues(obj, tree.get(), MvlCfgMerge::Notify);
  if (req->flags & MVLCFG_RF_UPDATE)
    for (App& a : st().apps)
      if (a.dirty) saveUser(a);
  return failed == 0 ? 1 : 0;
}

// The class of an object made at run time: a key class, or a section class the service knows
// (tables may name others). The short form ("Short") is accepted too.
bool runtimeClass(const char* name, MvlCfgType& type, std::string& cls) {
  cls.clear();
  if (MvlCfgTree::keyType(name, type)) return true;
  type = MvlCfgType::Section;
  for (const char* c : {"MvlCfgObject", "MvlCfgList", "MvlCfgBase", "MvlCfgLaySection"}) {
    // The offset 6 skips "MvlCfg", so "List" matches "MvlCfgList".
    if (!mvlCfgNameEq(name, c) && !mvlCfgNameEq(name, c + 6)) continue;
    // A plain section is given an empty class name; the other section classes keep theirs.
    if (std::strcmp(c, "MvlCfgObject") != 0) cls = c;
    return true;
  }
  return false;
}

// Counts levels of sections: a key is 0, an empty section 1, a section holding an empty section 2.
size_t height(const MvlCfgObject* o) {
  size_t h = 0;
  for (size_t i = 0; i < o->childCount(); ++i) h = std::max(h, height(o->child(i)));
  return o->isSection() ? h + 1 : h;
}

// Adds a new object (placed before the sibling named move, else last) and notes the change. Null
// when the tree would grow deeper than a file can hold, so that whatever is made can be written
// and read back.
MvlCfgObject* attach(MvlCfgObject* parent, std::unique_ptr<MvlCfgObject> obj, const char* move) {
  // Counts the parent and everything above it, the service root included: directly below an
  // application root the depth is 2. The height of the new object is added, so a whole subtree is
  // measured and not just its top.
  size_t depth = 0;
  for (const MvlCfgObject* p = parent; p; p = p->parent()) ++depth;
  if (depth + height(obj.get()) > kMvlCfgMaxDepth - 2) return nullptr;
  // The largest value stands for the end; it stays when no sibling has the name in move.
  size_t pos = static_cast<size_t>(-1);
  if (move)
    for (size_t i = 0; i < parent->childCount(); ++i)
      if (mvlCfgNameEq(parent->child(i)->name(), move)) pos = i;
  MvlCfgObject* added = MvlCfgTree::add(parent, std::move(obj), pos);
  for (MvlCfgObject* p = parent; p; p = p->parent()) p->Flags(MVLCFG_KEYCHG, 0, 0);
  // Only after the object is in the tree, because the application is found by climbing its
  // parents.
  mvlCfgNoteChange(added);
  return added;
}

}  // namespace

// --- Hooks ------------------------------------------------------------------------------------

void mvlCfgNoteChange(MvlCfgObject* obj) {
  // Detached objects belong to no application, so their changes are not noted.
  App* a = appOf(obj);
  if (!a) return;
  // Keys kept in the drawing go to the reference list and leave the user's file alone; sections
  // and other keys mark the application dirty. An object has at most one entry: a further change
  // only sets its flag again.
  if (!obj->isSection() && (obj->flags() & MVLCFG_DWG)) {
    for (MvlCfgRef* r = st().refs; r; r = r->next)
      if (r->object == obj) {
        r->flags |= 1;
        return;
      }
    st().refs = new MvlCfgRef{st().refs, 1, obj};
    return;
  }
  a->dirty = true;
}

void mvlCfgForget(MvlCfgObject* obj) {
  // p points at the link that leads to the current node, so the head of the list is removed in the
  // same way as a later node.
  MvlCfgRef** p = &st().refs;
  while (*p) {
    if ((*p)->object == obj) {
      MvlCfgRef* dead = *p;
      *p = dead->next;
      delete dead;
    } else {
      p = &(*p)->next;
    }
  }
}

std::string mvlCfgExpand(const MvlCfgObject* obj, const std::string& text) {
  if (text.find('$') == std::string::npos) return text;
  return expand(appNameOf(obj), text, 0);
}

uint16_t mvlCfgProps() { return st().props; }

// --- Kernel functions ---------------------------------------------------------------------------

extern "C" {

// Takes a table of lines ended by a null pointer. A first registration hangs the parsed tree under
// the service root; a further one merges the table into the existing tree. Answers 1, or 0 when
// the name or the table is refused.
int mvl_cfgapp_reg(const char* application, const char* const* table) {
  try {
    // The name also names the user's file: no separators, no dots of their own.
    if (!application || !table || !MvlCfgTree::validName(application) || std::strpbrk(application, "@/\\") ||
        application[0] == '.')
      return 0;
    std::vector<std::string_view> lines;
    for (const char* const* l = table; *l; ++l) lines.emplace_back(*l);
    MvlCfgParseError err;
    std::unique_ptr<MvlCfgObject> tree = MvlCfgTree::parse(lines, application, kAppFlags, true, err);
    if (!tree) {
      say("\nThe configuration table of \"" + std::string(application) + "\" is damaged (line " +
          std::to_string(err.line) + ": " + err.what + ").\n");
      return 0;
    }
    State& s = st();
    App* a = findApp(application);
    if (a && appRoot(*a)) {
      MvlCfgTree::mergeSchema(appRoot(*a), tree.get());
    } else {
      if (!a) {
        // Adding may move the entries, so a is taken again from the vector.
        s.apps.push_back(App{application});
        a = &s.apps.back();
      }
      MvlCfgTree::add(&s.root, std::move(tree));
    }
    // The latest table counts: registering again after mvl_cfgapp_init answered 2 makes this the
    // fingerprint that the next save writes.
    a->fingerprint = fingerprint(lines);
    ++a->registrations;
    return 1;
  } catch (...) {
    return 0;
  }
}

// Loads the user's file over the registered defaults, so mvl_cfgapp_reg has to come first. Answers
// 0 for an application not registered, 2 when the table should be registered again, else 1, also
// when the file is missing, unreadable or damaged.
int mvl_cfgapp_init(const char* application) {
  try {
    App* a = application ? findApp(application) : nullptr;
    MvlCfgObject* root = a ? appRoot(*a) : nullptr;
    if (!root) return 0;
    st().bits |= MVLCFG_CFG;
    std::string path = userFile(a->name);
    std::string text;
    bool exists = false;
    if (!readFile(path, text, exists)) {
      if (exists) say("\nThe configuration file \"" + path + "\" cannot be read; the defaults apply.\n");
      return 1;
    }
    MvlCfgParseError err;
    std::unique_ptr<MvlCfgObject> tree = parseText(text, a->name, err);
    if (!tree) {
      // The copy is made before dirty can lead to a save over the original.
      std::string kept = keepCopy(path, text);
      a->dirty = true;  // the next save replaces the damaged file; the copy keeps what it held
      say("\nThe configuration file \"" + path + "\" is damaged (line " + std::to_string(err.line) + ": " +
          err.what + "); the defaults apply." +
          (kept.empty() ? std::string(" No copy of it could be kept.") : " It is kept as \"" + kept + "\".") + "\n");
      return 1;
    }
    uint64_t stored = storedFingerprint(MvlCfgTree::lines(text));
    MvlCfgTree::mergeValues(root, tree.get(), MvlCfgMerge::User);
    // Lets saveUser recognise an unchanged configuration. When the fingerprints differ the new
    // head alone makes the text differ, so that rewrite is not skipped.
    a->onDisk = text;
    if (stored != a->fingerprint) {
      // Written under another table: the table is to be registered once more so that its types
      // and flags win over the stored ones; the file is then rewritten under the new table.
      a->dirty = true;
      return 2;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

// Saves what is pending and removes the application. It is removed even when the save fails; the
// result is then 0.
int mvl_cfgapp_term(const char* application) {
  try {
    State& s = st();
    App* a = application ? findApp(application) : nullptr;
    if (!a) return 0;
    // Must come before the tree is detached, since saveUser writes from it.
    bool ok = !a->dirty || saveUser(*a);
    if (MvlCfgObject* root = appRoot(*a)) MvlCfgTree::detach(root);
    for (auto it = s.apps.begin(); it != s.apps.end(); ++it)
      if (&*it == a) {
        // The entry a points to is gone after this, which is why the outcome of the save was put
        // into ok before.
        s.apps.erase(it);
        break;
      }
    if (s.apps.empty()) s.bits = 0;
    return ok ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Brings in the values the drawing keeps. Unless first is set, those of the previous drawing are
// reset beforehand, so that they do not show through where the new drawing holds nothing.
int mvl_cfgdwg_startup(const char* application, int first) {
  try {
    App* a = application ? findApp(application) : nullptr;
    MvlCfgObject* root = a ? appRoot(*a) : nullptr;
    if (!root) return 0;
    if (!first) MvlCfgTree::resetDwg(root);
    // The list is shared by the applications, so this drops the entries of the others as well.
    clearRefs();
    st().bits |= MVLCFG_DWG;
    std::string text;
    bool have = false;
    if (MvlCfgDwgStore* store = st().store) {
      try {
        // The store may be the host's own. An exception from it counts as nothing stored, and the
        // call still answers 1 with the defaults in place.
        have = store->load(a->name.c_str(), text);
      } catch (...) {
        have = false;
      }
    }
    if (!have) return 1;
    MvlCfgParseError err;
    std::unique_ptr<MvlCfgObject> tree = parseText(text, a->name, err);
    if (!tree) {
      say("\nThe configuration that the drawing keeps for \"" + a->name + "\" is damaged (line " +
          std::to_string(err.line) + ": " + err.what + "); the defaults apply.\n");
      return 1;
    }
    MvlCfgTree::mergeValues(root, tree.get(), MvlCfgMerge::DwgOnly);
    return 1;
  } catch (...) {
    return 0;
  }
}

int mvl_cfgdwg_save(const char* application) {
  try {
    App* a = application ? findApp(application) : nullptr;
    MvlCfgObject* root = a ? appRoot(*a) : nullptr;
    MvlCfgDwgStore* store = st().store;
    if (!root || !store) return 0;
    // Without drawing-specific values the drawing keeps nothing for the application.
    std::string values;
    MvlCfgTree::write(root, values, MvlCfgFilter::Dwg);
    // "[]\n" is what the writer gives for a tree without matching values. The comparison depends
    // on that exact form, so the two have to change together.
    const std::string text = values == "[]\n" ? std::string() : fileText(*a, root, MvlCfgFilter::Dwg);
    bool ok = false;
    try {
      ok = store->save(a->name.c_str(), text);
    } catch (...) {
      ok = false;
    }
    if (!ok) return 0;
    // Only after the store has taken the text. The low bit, which marks an unsaved change, is
    // cleared; the entries stay in the list.
    for (MvlCfgRef* r = st().refs; r; r = r->next) r->flags &= ~1;
    return 1;
  } catch (...) {
    return 0;
  }
}

// Reads an application's old-format data through loadOld into a detached tree. The caller owns the
// result; the application need not be registered.
MvlCfgObject* mvl_cfgDwgRead14Tree(const char* application) {
  try {
    MvlCfgDwgStore* store = st().store;
    if (!application || !store) return nullptr;
    std::string text;
    bool have = false;
    try {
      have = store->loadOld(application, text);
    } catch (...) {
      have = false;
    }
    if (!have) return nullptr;
    MvlCfgParseError err;
    std::unique_ptr<MvlCfgObject> tree = parseText(text, application, err);
    if (!tree) {
      say("\nThe configuration that the drawing keeps for \"" + std::string(application) + "\" is damaged (line " +
          std::to_string(err.line) + ": " + err.what + ").\n");
      return nullptr;
    }
    // A detached tree has no application above it; the origin lets appNameOf find one when macros
    // are expanded.
    MvlCfgTree::setOrigin(tree.get(), application);
    return tree.release();
  } catch (...) {
    return nullptr;
  }
}

MvlCfgObject* mvl_cfggetat(MvlCfgObject* parent, const char* path) {
  try {
    return resolve(parent, path, nullptr);
  } catch (...) {
    return nullptr;
  }
}

// As mvl_cfggetat, but *extra becomes 1 when a measurement variant was used on the way.
MvlCfgObject* mvl_cfggetat_intern(MvlCfgObject* parent, const char* name, int32_t* extra) {
  try {
    return resolve(parent, name, extra);
  } catch (...) {
    return nullptr;
  }
}

void* mvl_cfgget(MvlCfgObject* parent, const char* path) {
  try {
    MvlCfgObject* o = resolve(parent, path, nullptr);
    return o ? o->valuePointer() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

int mvl_cfgset(MvlCfgObject* parent, const char* path, const void* value) {
  try {
    MvlCfgObject* o = resolve(parent, path, nullptr);
    return o ? o->setFromPointer(value) : 0;
  } catch (...) {
    return 0;
  }
}

// Creates an object below an application, or answers the existing one of that name if it has the
// same type; another type gives null. Application roots cannot be made here, they come from
// mvl_cfgapp_reg.
MvlCfgObject* mvl_cfgnew(MvlCfgObject* parent, const MvlCfgNewReq* request) {
  try {
    if (!parent || parent == &st().root || !parent->isSection() || !request || !request->name ||
        !MvlCfgTree::validName(request->name))
      return nullptr;
    MvlCfgType type = MvlCfgType::Section;
    std::string cls;
    if (request->type) {
      if (!runtimeClass(request->type, type, cls)) return nullptr;
    } else if (!parent->childType().empty()) {
      // Without a type in the request the parent's child type decides; a parent that names none
      // gets a section.
      MvlCfgTree::keyType(parent->childType(), type);
    }
    MvlCfgObject* old = parent->findChild(request->name);
    if (!old && (parent->findChild(std::string(request->name) + "%M") ||
                 parent->findChild(std::string(request->name) + "%I"))) {
      // A plain name beside its metric and inch variants would hide them: the variant answers.
      old = step(parent, request->name, nullptr);
      // Reached when variants are switched off or only the other measurement's variant exists.
      if (!old) return nullptr;
    }
    if (old) return old->type() == type ? old : nullptr;
    auto obj = std::make_unique<MvlCfgObject>(request->name, type, cls);
    // clear acts on the inherited flags and set comes last, so a flag in both ends up set. With
    // parent flags 0x47, clear 0x02 and set 0x08: 0x07, then 0x05, then 0x0D.
    MvlCfgTree::setFlags(obj.get(), static_cast<uint16_t>(((parent->flags() & kInherited) & ~request->clear) |
                                                          request->set));
    return attach(parent, std::move(obj), request->move);
  } catch (...) {
    return nullptr;
  }
}

// Makes a detached object with the flags of the application level. It belongs to the caller until
// mvl_cfgadd takes it over.
MvlCfgObject* mvl_cfgcreate(const char* className, const char* name) {
  try {
    MvlCfgType type;
    std::string cls;
    if (!className || !name || !MvlCfgTree::validName(name) || !runtimeClass(className, type, cls)) return nullptr;
    auto obj = std::make_unique<MvlCfgObject>(name, type, cls);
    MvlCfgTree::setFlags(obj.get(), kAppFlags);
    return obj.release();
  } catch (...) {
    return nullptr;
  }
}

int mvl_cfgadd(MvlCfgObject* parent, MvlCfgObject* object) {
  try {
    if (!parent || !object || parent == &st().root || !parent->isSection() || object->parent() ||
        object == &st().root || parent->findChild(object->name()))
      return 0;
    // An object must not be put below itself: the parent chain would become a circle and the
    // upward walks would not end.
    for (const MvlCfgObject* p = parent; p; p = p->parent())
      if (p == object) return 0;
    // The refusals above leave the object with the caller; from here on the service owns it.
    return attach(parent, std::unique_ptr<MvlCfgObject>(object), nullptr) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Application roots are refused; they go through mvl_cfgapp_term.
int mvl_cfgdel(MvlCfgObject* object) {
  try {
    if (!object || object == &st().root || !object->parent() || object->parent() == &st().root) return 0;
    MvlCfgObject* parent = object->parent();
    for (MvlCfgObject* p = parent; p; p = p->parent()) p->Flags(MVLCFG_KEYCHG, 0, 0);
    // Asked of the parent and done directly: mvlCfgNoteChange would put a drawing key into the
    // reference list just before it is destroyed.
    if (App* a = appOf(parent); a && !(object->flags() & MVLCFG_DWG)) a->dirty = true;
    MvlCfgTree::detach(object);  // destroyed here
    return 1;
  } catch (...) {
    return 0;
  }
}

// Answers the names of the direct children as a chain of RTSTR buffers handed over to the caller.
// Selector 1 gives keys only, 2 sections only, other values both.
resbuf* mvl_cfgget_keys(MvlCfgObject* object, int selector) {
  try {
    if (!object || !object->isSection()) return nullptr;
    KvRbChain names;
    KvRbAppender out(names);
    for (size_t i = 0; i < object->childCount(); ++i) {
      const MvlCfgObject* c = object->child(i);
      if ((selector == 1 && c->isSection()) || (selector == 2 && !c->isSection())) continue;
      if (!out.append(kvutBuildList(RTSTR, c->name().c_str(), 0))) return nullptr;
    }
    return names.release();
  } catch (...) {
    return nullptr;
  }
}

// Replaces only the bits in mask and answers the previous word, so a mask of 0 just reads. With
// 0x05 stored, value 0x02 and mask 0x03 give 0x06, and 0x05 is returned.
uint16_t mvl_cfgproperties(uint16_t value, uint16_t mask) {
  State& s = st();
  uint16_t old = s.props;
  s.props = static_cast<uint16_t>((old & ~mask) | (value & mask));
  return old;
}

// Sets the update mode, negative values counting as 0, and answers the previous one. Mode 0 saves
// the dirty applications at once, even if it was 0 before.
int16_t mvl_cfgupd(int16_t mode) {
  try {
    State& s = st();
    int16_t old = s.mode;
    s.mode = mode < 0 ? int16_t(0) : mode;
    if (s.mode == 0)
      for (App& a : s.apps)
        if (a.dirty) saveUser(a);
    return old;
  } catch (...) {
    return 0;
  }
}

// A positive set adds the bits, a negative one removes them and 0 only asks. The answer is -1
// rather than 0 when none of the masked bits is set, so clearing them also gives -1.
int mvl_cfgflags(int mask, int set) {
  State& s = st();
  if (set > 0) s.bits |= mask;
  if (set < 0) s.bits &= ~mask;
  int v = s.bits & mask;
  return v ? v : -1;
}

// Called with on set it clears the session mark; called later with 0 it tells whether the object
// or something below it has been marked since. A null object gives -1.
int mvl_cfgonchg(MvlCfgObject* object, int on) {
  if (!object) return -1;
  if (on) {
    object->Flags(0, MVLCFG_SESSION, 1);
    return 1;
  }
  struct Walk {
    static bool changed(const MvlCfgObject* o) {
      if (o->flags() & MVLCFG_SESSION) return true;
      for (size_t i = 0; i < o->childCount(); ++i)
        if (changed(o->child(i))) return true;
      return false;
    }
  };
  return Walk::changed(object) ? 1 : 0;
}

// Makes target follow copy, matching children by name and going down into sections. A child that
// fails makes the result 0, but the remaining ones are still worked through.
int mvl_cfgadjust(MvlCfgObject* target, const MvlCfgObject* copy, int onlyChanged, int removeMissing) {
  try {
    if (!target || !copy || target->isSection() != copy->isSection()) return 0;
    if (!target->isSection()) {
      // An unchanged key is left out and counts as success.
      if (onlyChanged && !(copy->flags() & MVLCFG_CHANGED)) return 1;
      // The raw text is passed on, so macros arrive unexpanded.
      return target->setString(copy->rawText().c_str());
    }
    int ok = 1;
    for (size_t i = 0; i < copy->childCount(); ++i) {
      const MvlCfgObject* c = copy->child(i);
      MvlCfgObject* t = target->findChild(c->name());
      // Objects the target lacks are added whole, also with onlyChanged.
      if (!t) {
        std::unique_ptr<MvlCfgObject> dup(c->copy(1));
        // The duplicate now belongs to the target's application, so it must not carry the origin
        // of the tree it came from.
        MvlCfgTree::setOrigin(dup.get(), std::string());
        MvlCfgTree::markSchema(dup.get(), false);
        dup->Flags(0, MVLCFG_SESSION, 1);
        MvlCfgObject* added = MvlCfgTree::add(target, std::move(dup));
        for (MvlCfgObject* p = target; p; p = p->parent()) p->Flags(MVLCFG_KEYCHG, 0, 0);
        mvlCfgNoteChange(added);
        continue;
      }
      if (mvl_cfgadjust(t, c, onlyChanged, removeMissing) != 1) ok = 0;
    }
    if (removeMissing)
      for (size_t i = target->childCount(); i-- > 0;) {
        // Walked from the end, because mvl_cfgdel takes the child out and moves those behind it
        // forward.
        MvlCfgObject* t = target->child(i);
        if (!copy->findChild(t->name())) mvl_cfgdel(t);
      }
    return ok;
  } catch (...) {
    return 0;
  }
}

int mvl_cfgwf(MvlCfgObject* object, const MvlCfgWriteReq* request) {
  try {
    return writeRequest(object, request, true);
  } catch (...) {
    return 0;
  }
}

int mvl_cfgwf_file(MvlCfgObject* object, const MvlCfgWriteReq* request) {
  try {
    return writeRequest(object, request, false);
  } catch (...) {
    return 0;
  }
}

int mvl_cfgrf(MvlCfgObject* object, const MvlCfgReadReq* request) {
  try {
    return readRequest(object, request, true);
  } catch (...) {
    return 0;
  }
}

int mvl_cfgrf_file(MvlCfgObject* object, const MvlCfgReadReq* request) {
  try {
    return readRequest(object, request, false);
  } catch (...) {
    return 0;
  }
}

// Prints the object and what lies below it, two spaces further in per level; a negative depth
// counts as 0. Values appear as raw text, with their macros unexpanded.
int mvl_cfglist_rek(MvlCfgObject* object, FILE* file, int depth) {
  try {
    if (!object || !file) return 0;
    if (depth < 0) depth = 0;
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    if (object->isSection()) {
      std::fprintf(file, "%s[%s] (%s, flags 0x%04x)\n", indent.c_str(), object->name().c_str(), object->className(),
                   object->flags());
      for (size_t i = 0; i < object->childCount(); ++i) mvl_cfglist_rek(object->child(i), file, depth + 1);
    } else {
      std::fprintf(file, "%s%s = %s (%s, flags 0x%04x)\n", indent.c_str(), object->name().c_str(),
                   object->rawText().c_str(), object->className(), object->flags());
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

// The service's own live list, not a copy: the caller must not free the nodes, nor keep them past
// a drawing startup or the end of an object.
MvlCfgRef* mvl_getcfgref_list(void) { return st().refs; }

// Null returns to the user's configuration folder. Files already read are not read again from the
// new place.
void mvl_cfg_set_dir(const char* directory) {
  try {
    State& s = st();
    s.dirSet = directory != nullptr;
    s.dir = directory ? directory : "";
  } catch (...) {
  }
}

// Null returns to the drawing's MEASUREMENT.
void mvl_cfg_set_measurement(MvlCfgMeasureFn source) { st().measure = source; }

// Null returns to the framework's store. A store that is set must live for as long as it is in use
// here.
void mvl_cfg_set_dwgstore(MvlCfgDwgStore* store) { st().store = store ? store : mvlCfgFrameworkStore(); }

// Counts successful registrations since the application was first registered; 0 when it is unknown
// or has ended.
int mvl_cfgapp_regcount(const char* application) {
  const App* a = application ? findApp(application) : nullptr;
  return a ? a->registrations : 0;
}

}  // extern "C"
