/*
 * Finds numbered message texts by module, catalogue and language and keeps what it has read in a
 * cache. mvl_msg, mvl_msg_formod, mvl_hl_msg and mvl_evalstr run through lookup, which asks the
 * catalogue files first (findText) and then the string table bound to the module (resourceText).
 * Files and strings are read on first use into one shared MsgState, so a pointer handed out lives
 * until a release or a new binding drops its entry. The message maps sit in the same state but are
 * otherwise a separate register of list pointers.
 */
#include "mavren/mvl_msg.h"
#include "mavren/mvl_msg_modules.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mavren/mv_msg_exception.h"
#include "mavren/mv_string.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_modules.h"

namespace {

struct Languages {
  std::string language;
  std::string alternative;
};

// A module's catalogues bound to a resource library: first string id by catalogue, and the
// texts read so far (kept so that the pointers handed out stay valid).
struct RcBinding {
  void* library = nullptr;
  std::map<std::string, uint32_t> firstIds;                // by catalogue, lower case
  std::map<std::string, std::map<int, std::string>> texts;  // by catalogue
};

struct MsgState {
  std::map<std::string, Languages> languages;                      // by module, lower case
  std::map<std::string, RcBinding> resources;                      // by module, lower case
  std::map<std::string, std::map<int, std::string>> catalogues;    // by "<lang>/<relative path>"
  // The lists stay the property of whoever attached them; nothing here frees them.
  std::map<std::string, void*> attached;                           // message maps by application
  // Written by lookup alone, so the functions that bypass it leave the last status standing.
  int stat = 0;
};

MsgState& state() {
  static MsgState s;
  return s;
}

// Stands in for a text that was not found, so callers of lookup get a readable pointer even on
// failure.
const char kEmpty[] = "";

// Folds ASCII letters only, independent of the locale; null becomes an empty text.
std::string lower(const char* s) {
  std::string out(s ? s : "");
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A plain file name: what may become part of a path without leaving the catalogue folders.
bool plainName(const char* s) {
  if (!s || !*s || std::strlen(s) > 128) return false;
  // Rejects ".." anywhere in the name, so "a..b" fails too although it names no parent folder.
  if (std::strcmp(s, ".") == 0 || std::strstr(s, "..")) return false;
  for (const char* p = s; *p; ++p) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string> catalogueDirs() {
  std::vector<std::string> dirs;
  if (const char* env = std::getenv("KORV_MSG_DIR")) {
    std::string all(env);
    size_t start = 0;
    while (start <= all.size()) {
      // Empty parts are skipped: "/a::/b" gives /a and /b, and the framework's folder follows
      // last.
      size_t end = all.find(':', start);
      if (end == std::string::npos) end = all.size();
      if (end > start) dirs.push_back(all.substr(start, end - start));
      start = end + 1;
    }
  }
  // The framework's own catalogues, in its source tree (the build names the folder: a source
  // file's own name may be relative, as compiler caches write it).
  dirs.push_back(MAVREN_MSG_DIR);
  return dirs;
}

// Answers a copy. The default is not stored, so a module without an entry follows the environment
// at each call and has no alternative language.
Languages languagesOf(const std::string& module) {
  auto& langs = state().languages;
  auto it = langs.find(module);
  if (it != langs.end()) return it->second;
  Languages def;
  const char* env = std::getenv("KORV_LANGUAGE");
  def.language = (env && plainName(env)) ? lower(env) : "enu";
  return def;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      // An unknown escape loses its backslash ("\x" gives "x"), which also turns a doubled one
      // into a single one; a lone backslash at the end of the text stays.
      out += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Reads one catalogue file: "<number> <text>" lines. Malformed lines are skipped.
bool readCatalogue(const std::string& path, std::map<int, std::string>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t i = 0;
    bool neg = false;
    if (line[i] == '-') { neg = true; ++i; }
    long n = 0;
    size_t digits = 0;
    // Nine digits always fit an int. A tenth stops the loop and, being no blank, makes the check
    // below skip the whole line.
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 9) {
      n = n * 10 + (line[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || (i < line.size() && line[i] != ' ' && line[i] != '\t')) continue;
    // Only one blank is dropped, so further ones belong to the text: "12", two blanks and "Hi"
    // store " Hi" under 12. A line with just the number stores an empty text, and a repeated
    // number overwrites the earlier one.
    if (i < line.size()) ++i;  // the one separating blank
    out[static_cast<int>(neg ? -n : n)] = unescape(line.substr(i));
  }
  return true;
}

// The loaded catalogue of a relative path in a language (loaded on first use; empty when no
// catalogue directory holds it).
const std::map<int, std::string>& catalogue(const std::string& lang, const std::string& rel) {
  auto& cats = state().catalogues;
  std::string key = lang + "/" + rel;
  auto it = cats.find(key);
  if (it != cats.end()) return it->second;
  std::map<int, std::string> texts;
  // The first directory whose file opens supplies the whole catalogue; files of the same name in
  // later directories are not merged in.
  for (const std::string& dir : catalogueDirs())
    if (readCatalogue(dir + "/" + lang + "/" + rel, texts)) break;
  // An empty map is stored as well, so a file missing now is not looked for again until its entry
  // is released. Map entries do not move when others are added, which keeps the texts handed out
  // in place.
  return cats.emplace(key, std::move(texts)).first->second;
}

const std::string* findText(const std::string& module, const std::vector<std::string>& rels, int number) {
  Languages l = languagesOf(module);
  // Language goes before folder: a shared text in the module's language wins over the module's own
  // text in the alternative language.
  for (const std::string* lang : {&l.language, &l.alternative}) {
    if (lang->empty()) continue;
    for (const std::string& rel : rels) {
      const auto& cat = catalogue(*lang, rel);
      auto it = cat.find(number);
      if (it != cat.end()) return &it->second;
    }
  }
  return nullptr;
}

// Message number of a catalogue from the resource library its module is bound to, or null.
const std::string* resourceText(const std::string& module, const std::string& cat, int number) {
  auto b = state().resources.find(module);
  if (b == state().resources.end() || number < 0) return nullptr;
  auto first = b->second.firstIds.find(cat);
  if (first == b->second.firstIds.end()) return nullptr;
  auto& texts = b->second.texts[cat];
  auto it = texts.find(number);
  if (it != texts.end()) return &it->second;
  // With a first id of 2000, message 15 is string 2015. Ids beyond 16 bits are refused, and a
  // string that cannot be read is not remembered, so the next call asks the library again.
  uint32_t id = first->second + static_cast<uint32_t>(number);
  if (id > 0xFFFF) return nullptr;
  std::vector<char> buf(4096);
  if (LoadStringA(b->second.library, id, buf.data(), static_cast<int>(buf.size())) <= 0) return nullptr;
  return &texts.emplace(number, std::string(buf.data())).first->second;
}

// Drops the texts of every module but keeps the bindings, so the next lookup reads from the
// library again.
void releaseResourceTexts() {
  for (auto& [module, binding] : state().resources) binding.texts.clear();
}

int lookup(const char* module, const char* cat, int number, const char** text) {
  if (text) *text = kEmpty;
  // A null module takes its languages and binding from "mvl" but searches only the shared
  // catalogues, because the module folder is added just for a named module.
  std::string mod = module ? lower(module) : std::string("mvl");
  if (!plainName(cat) || (module && !plainName(module))) {
    state().stat = 2;
    return 0;
  }
  std::vector<std::string> rels;
  std::string file = lower(cat) + ".msg";
  if (module) rels.push_back(mod + "/" + file);
  rels.push_back(file);
  const std::string* found = findText(mod, rels, number);
  if (!found) found = resourceText(mod, lower(cat), number);
  if (!found) {
    state().stat = 1;
    return 0;
  }
  state().stat = 0;
  if (text) *text = found->c_str();
  return 1;
}

// The work of mvl_evalstr.
int evaluateReference(const char* text, char** out) {
  // The whole text, blanks around it aside, must be one reference: "(mvlmsg", the catalogue
  // (plain or in double quotes), a message number from 1 and ")".
  const char* p = text;
  auto blanks = [&p] {
    while (*p == ' ' || *p == '\t') ++p;
  };
  blanks();
  if (*p != '(') return 1;
  ++p;
  blanks();
  // The blank after the keyword is required, so "(mvlmsgs 5)" is no reference; upper and lower
  // case are equal here.
  if (strncasecmp(p, "mvlmsg", 6) != 0 || (p[6] != ' ' && p[6] != '\t')) return 1;
  p += 6;
  blanks();
  std::string cat;
  if (*p == '"') {
    const char* close = std::strchr(p + 1, '"');
    if (!close) return 1;
    // Quotes let blanks and ")" into the name, but lookup then rejects it as not plain and out
    // stays null.
    cat.assign(p + 1, close);
    p = close + 1;
  } else {
    while (*p && *p != ' ' && *p != '\t' && *p != ')') cat += *p++;
  }
  blanks();
  long number = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && number <= INT16_MAX) number = number * 10 + (*p++ - '0');
  // The digit loop ends as soon as the value passes 32767, so a long row of digits cannot
  // overflow: "99999999" stops at 99999 and is turned down here.
  if (p == digits || number < 1 || number > INT16_MAX) return 1;
  blanks();
  if (*p != ')') return 1;
  ++p;
  blanks();
  if (*p) return 1;
  const char* found = nullptr;
  if (lookup(nullptr, cat.c_str(), static_cast<int>(number), &found) == 1 && out) *out = mvl_strdup(found);
  return 1;
}

}  // namespace

extern "C" {

int mvl_msg(const char* catalogue, int16_t number, const char** text) {
  return lookup(nullptr, catalogue, number, text);
}

int mvl_msg_formod(const char* module, const char* catalogue, uint16_t number, const char** text) {
  // Null turns into the name "mvl", so unlike mvl_msg this also searches the folder mvl/ before
  // the shared catalogues.
  return lookup(module ? module : "mvl", catalogue, number, text);
}

int mvl_hl_msg(const char* catalogue, int number, const MvMsgException* exc) {
  const char* text = nullptr;
  int status = lookup(nullptr, catalogue, number, &text);
  if (status == 1)
    mvl_prompt(text);
  else
    mvl_printf("\n%s %d", catalogue ? catalogue : "", number);
  // The exception's text follows a found message and the replacement line alike. text() is read
  // without a null check, so it must answer a text, if only an empty one.
  if (exc && *exc->text()) {
    mvl_prompt(": ");
    mvl_prompt(exc->text());
  }
  return status;
}

int mvl_msg_ini(const char* module, const char* language, const char* altLanguage) {
  std::string mod = module ? lower(module) : std::string("mvl");
  if (!plainName(mod.c_str()) || (language && *language && !plainName(language)) ||
      (altLanguage && *altLanguage && !plainName(altLanguage)))
    return 0;
  Languages l = languagesOf(mod);
  // Null or empty keeps the language in force, whereas an empty alternative clears the old one and
  // only null keeps it.
  if (language && *language) l.language = lower(language);
  if (altLanguage) l.alternative = lower(altLanguage);
  state().languages[mod] = l;
  // Pointers handed out earlier from the module's or the shared catalogues end here, as do all
  // texts read from resource libraries.
  mvl_msg_rel_mem(mod.c_str(), nullptr);
  return 1;
}

int mvl_msg_stat(void) { return state().stat; }


int mvl_msg_rel_mem(const char* module, const char* catalogue) {
  // Resource texts go for all modules, whatever the arguments name.
  releaseResourceTexts();
  // Catalogues are cached by path; a module's or catalogue's entries contain its name.
  auto& cats = state().catalogues;
  if (!module && !catalogue) {
    cats.clear();
    return 1;
  }
  std::string mod = lower(module), cat = lower(catalogue) + ".msg";
  for (auto it = cats.begin(); it != cats.end();) {
    const std::string& key = it->first;  // "<lang>/[<module>/]<catalogue>.msg"
    size_t slash = key.find('/');
    std::string rel = key.substr(slash + 1);
    bool match = false;
    if (module && rel.rfind(mod + "/", 0) == 0) match = true;
    // Lookups for a module fall back to the shared catalogues, so these must be read again along
    // with its own.
    if (module && rel.find('/') == std::string::npos) match = true;  // shared catalogues
    // The slash in the comparison keeps whole names apart: "b.msg" matches "mvl/b.msg" but not
    // "mvl/ab.msg".
    if (catalogue && (rel == cat || (rel.size() > cat.size() && rel.compare(rel.size() - cat.size() - 1, std::string::npos, "/" + cat) == 0)))
      match = true;
    // erase answers the next entry, so the walk goes on without touching the removed one.
    it = match ? cats.erase(it) : std::next(it);
  }
  return 1;
}

int mvl_msg_release_memory(int) {
  state().catalogues.clear();
  releaseResourceTexts();
  return 1;
}

int mvl_msg_mld2rc(void* resourceLibrary, const char* module, const MvlMsgRcModule* table) {
  std::string mod = module ? lower(module) : std::string("mvl");
  if (!plainName(mod.c_str())) return 0;
  // The old binding goes first, together with its texts, so no first ids of an earlier table
  // survive. The library handle is only stored, and must stay loaded while the binding is in use.
  state().resources.erase(mod);
  if (!resourceLibrary || !table) return 1;
  RcBinding& b = state().resources[mod];
  b.library = resourceLibrary;
  for (const MvlMsgRcModule* row = table; row->name && *row->name; ++row) b.firstIds[lower(row->name)] = row->firstId;
  return 1;
}

int mvl_msg_ascertainlanguage(char** language, char** altLanguage) {
  Languages l = languagesOf("mvl");
  if (language) *language = mvl_strdup(l.language.c_str());
  if (altLanguage) *altLanguage = l.alternative.empty() ? nullptr : mvl_strdup(l.alternative.c_str());
  return 1;
}

int mvl_msg_fetchmsgfromfile(const char* language, const char* altLanguage, const char* fileName,
                             char** text, int number) {
  if (text) *text = nullptr;
  if (!plainName(fileName)) return 0;
  for (const char* lang : {language, altLanguage}) {
    if (!lang || !*lang || !plainName(lang)) continue;
    // The file name is used as given, without lower-casing or an added ".msg". The file enters the
    // same cache as the other catalogues, which is why the caller gets a copy.
    const auto& cat = catalogue(lower(lang), fileName);
    auto it = cat.find(number);
    if (it != cat.end()) {
      if (text) *text = mvl_strdup(it->second.c_str());
      return 1;
    }
  }
  return 0;
}

namespace {
MvlTransMsgLookup g_transMsgLookup = nullptr;
}

void mvl_trans_msg_set_lookup(MvlTransMsgLookup lookup) { g_transMsgLookup = lookup; }

int mvl_trans_msg(const char* language, const char* path, int number, char** text) {
  if (text) *text = nullptr;
  if (!g_transMsgLookup || !language || !path || !text) return 0;
  // The text must come from the mvl_malloc heap: anything left by a look-up that did not answer 1
  // is released with mvl_free, and the caller sees null.
  if (g_transMsgLookup(language, path, number, text) == 1 && *text) return 1;
  *text = static_cast<char*>(mvl_free(*text));
  return 0;
}

// Building the catalogue name and loading a file can throw; the catch keeps exceptions from
// leaving this C interface.
int mvl_evalstr(const char* text, char** out) {
  if (out) *out = nullptr;
  if (!text) return 0;
  try {
    return evaluateReference(text, out);
  } catch (...) {
    return 0;  // out of memory
  }
}

int mvl_msgmp_attach(int, void* mapList, const char* application) {
  // Attaching again under the same name, in any case of letters, replaces the earlier list.
  state().attached[lower(application)] = mapList;
  return 1;
}

int mvl_msgmp_detach(void* mapList) {
  auto& att = state().attached;
  // One list may be attached for several applications; all its entries go.
  for (auto it = att.begin(); it != att.end();) it = it->second == mapList ? att.erase(it) : std::next(it);
  return 1;
}

void* mvl_msgmp_attached(const char* application) {
  auto& att = state().attached;
  auto it = att.find(lower(application));
  return it == att.end() ? nullptr : it->second;
}

namespace {
MvlMsgMapWriter g_mapWriter = nullptr;
}

void mvl_msgmp_set_writer(MvlMsgMapWriter writer) { g_mapWriter = writer; }

int mvl_msg_map(void) {
  int written = 0;
  for (const auto& [application, list] : state().attached) {
    mvl_printf("\nMessage maps of %s:", application.c_str());
    if (g_mapWriter) g_mapWriter(list);
    ++written;
  }
  return written;
}

}  // extern "C"

std::vector<MvlMsgModule> mvl_getmoduls() {
  std::set<std::string> names{"mvl"};
  for (const auto& [name, langs] : state().languages) names.insert(name);
  // A lookup with a module name leaves an entry even when no file was found, so such modules are
  // listed too.
  for (const auto& [key, texts] : state().catalogues) {
    // "<lang>/<module>/<catalogue>.msg": a module's own folder.
    const size_t first = key.find('/');
    const size_t second = first == std::string::npos ? std::string::npos : key.find('/', first + 1);
    // For "enu/mvl/x.msg" the slashes are at 3 and 7, which cuts out "mvl"; "enu/x.msg" has no
    // second slash and names no module.
    if (second != std::string::npos) names.insert(key.substr(first + 1, second - first - 1));
  }
  std::vector<MvlMsgModule> out;
  for (const std::string& name : names) {
    const Languages l = languagesOf(name);
    out.push_back({name, l.language, l.alternative});
  }
  return out;
}
