// Conversion rule files: the loader by name, the rules applied to one entity, and the log and analysis
// the conversion run shares.
#include "korvm/blocks/conversion_rules.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"

struct MvlCvtRun::Tables {
  FILE* log = nullptr;  // null: each entry opens the file, as outside a run
  const mvl_ccf_info* info = nullptr;
  // Layers the drawing was found to have (a run adds layers, never removes one).
  std::unordered_set<std::string> layers;
  // Per group: layer, linetype and colour text (joined by a terminator, which no name holds) to
  // the index of the first rule matching them, -1 for none.
  std::array<std::unordered_map<std::string, int>, MVL_CCF_MAX_GROUPS> firstRule;
  Tables* outer = nullptr;
};

namespace {

MvlCvtRun::Tables*& activeRun() {
  static MvlCvtRun::Tables* run = nullptr;
  return run;
}

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
std::set<std::string, CaseLess>& analysis() {
  static std::set<std::string, CaseLess> entries;
  return entries;
}

// --- Applying -------------------------------------------------------------------------------

std::string colorText(int16_t color) {
  return color == 256 ? "BYLAYER" : color == 0 ? "BYBLOCK" : std::to_string(color);
}

// A target colour: a colour number, BYLAYER or BYBLOCK, the whole text. A number outside 0 to
// 256 would give the entity a colour the drawing cannot hold.
bool colorNumber(const std::string& text, int16_t* out) {
  if (strcasecmp(text.c_str(), "BYLAYER") == 0) *out = 256;
  else if (strcasecmp(text.c_str(), "BYBLOCK") == 0) *out = 0;
  else {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno == ERANGE || v < 0 || v > 256) return false;
    *out = static_cast<int16_t>(v);
  }
  return true;
}

// Layer and linetype names are the host's, without regard to case: upper-cased patterns match
// names written in any case.
bool matches(const std::string& text, const std::string& pattern) {
  return kvutWcMatchEx(text.c_str(), pattern.c_str(), true) == RTNORM;
}

bool tableHas(const char* table, const std::string& name) {
  KvRbChain record(kvdbTblSearch(table, name.c_str(), 0));
  return record != nullptr;
}

bool layerExists(const std::string& name) {
  MvlCvtRun::Tables* run = activeRun();
  if (run && run->layers.count(name)) return true;
  if (!tableHas("LAYER", name)) return false;
  if (run) run->layers.insert(name);
  return true;
}

// The first rule of group g matching the layer, linetype and colour text; null for none.
const mvl_ccf_rule* firstMatch(const mvl_ccf_info& info, int g, const std::string& layer, const std::string& linetype,
                               const std::string& color) {
  auto scan = [&]() -> int {
    const std::vector<mvl_ccf_rule>& rules = info.rules[g];
    for (size_t i = 0; i < rules.size(); ++i)
      if (matches(layer, rules[i].layer) && matches(linetype, rules[i].linetype) && matches(color, rules[i].color))
        return static_cast<int>(i);
    return -1;
  };
  MvlCvtRun::Tables* run = activeRun();
  int index;
  if (run && run->info == &info) {
    std::string key = layer;
    key += '\0';
    key += linetype;
    key += '\0';
    key += color;
    auto [at, fresh] = run->firstRule[g].try_emplace(std::move(key), -1);
    if (fresh) at->second = scan();
    index = at->second;
  } else {
    index = scan();
  }
  return index < 0 ? nullptr : &info.rules[g][index];
}

// A name as one literal answer of a pattern prompt: its wildcard characters taken as they are.
std::string literalPattern(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (std::strchr("#@.*?~[]-,`", c)) out += '`';
    out += c;
  }
  return out;
}

// A layer a rule names but the drawing lacks is made with the host's LAYER, from the template
// layer's linetype and colour when it exists. False when the name cannot be a layer's.
bool createLayer(const std::string& name, const std::string& templateLayer) {
  // LAYER splits its answer at commas and trims blanks: only a name it takes whole goes to it.
  if (kvdbSNValid(name.c_str(), 0) != RTNORM || name.front() == ' ' || name.back() == ' ') return false;
  KvRbChain tpl;
  if (!templateLayer.empty()) tpl.reset(kvdbTblSearch("LAYER", templateLayer.c_str(), 0));
  const resbuf* lt = tpl ? mvl_entassoc(6, tpl.get()) : nullptr;
  const resbuf* co = tpl ? mvl_entassoc(62, tpl.get()) : nullptr;
  // One command with all its answers: a command left waiting between calls would be cancelled.
  const std::string pattern = literalPattern(name);
  KvRbChain answers(kvutBuildList(RTSTR, "_.LAYER", RTSTR, "_NEW", RTSTR, name.c_str(), RTNONE));
  KvRbAppender tail(answers);
  if (lt && lt->resval.str) tail.append(kvutBuildList(RTSTR, "_LTYPE", RTSTR, lt->resval.str, RTSTR, pattern.c_str(), RTNONE));
  // A negative colour marks a layer that is off.
  const std::string color = co ? std::to_string(std::abs(co->resval.i16)) : std::string();
  if (co) tail.append(kvutBuildList(RTSTR, "_COLOR", RTSTR, color.c_str(), RTSTR, pattern.c_str(), RTNONE));
  tail.append(kvutBuildList(RTSTR, "", RTNONE));
  const int st = kvedCmd(answers.get());
  return st == RTNORM && layerExists(name);
}

// The layer of a group rule (its target holds "*"): NEWPATTERN=TEMPLATELAYER, the "*" standing
// for what the "*" of the source pattern matched. Answers the entity's own layer when the name
// derived cannot be a layer's.
std::string groupLayer(const std::string& layer, const mvl_ccf_rule& rule, const mvl_ccf_info& info) {
  const size_t eq = rule.newLayer.find('=');
  if (eq == std::string::npos) {
    mvl_cvt_log("\nERROR: Bad group rule - no layer template");
    return "0";
  }
  if (rule.layer.find('*') == std::string::npos) {
    mvl_cvt_log("\nERROR: Bad group rule - goes to layer 0");
    return "0";
  }
  const std::string& pat = rule.layer;
  auto same = [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b)); };
  size_t pre = 0;
  while (pre < layer.size() && pre < pat.size() && same(layer[pre], pat[pre])) ++pre;
  size_t suf = 0;
  while (suf < layer.size() - pre && suf < pat.size() - pre &&
         same(layer[layer.size() - 1 - suf], pat[pat.size() - 1 - suf]))
    ++suf;
  const std::string star = layer.substr(pre, layer.size() - pre - suf);
  std::string name;
  bool replaced = false;
  for (char c : rule.newLayer.substr(0, eq)) {
    if (c != '*') name += c;
    else if (!replaced) {
      name += star;
      replaced = true;
    }
  }
  if (layerExists(name) || (info.debug & 1)) return name;
  if (!createLayer(name, rule.newLayer.substr(eq + 1))) {
    mvl_cvt_log("\nERROR: Invalid layer name '" + name + "' - layer not created");
    return layer;
  }
  return name;
}

// What the host answered for the failed change: its ERRNO.
int16_t hostErrno() {
  int16_t code = 0;
  resbuf rb{};
  if (kvedGetVar("ERRNO", &rb) == RTNORM && rb.restype == RTSHORT) code = rb.resval.i16;
  return code;
}

const char* groupText(resbuf* list, int code) {
  const resbuf* rb = mvl_entassoc(code, list);
  return rb && rb->resval.str ? rb->resval.str : "";
}

// A dimension keeps its associativity when CHPROP changes it. CHPROP takes only a layer and a
// linetype the drawing has: a missing layer is made first; a missing linetype fails.
int changeDimension(const kds_name entity, const std::string& layer, const std::string& linetype,
                    const std::string& color) {
  if (!layerExists(layer) && !createLayer(layer, std::string())) return RTERROR;
  if (strcasecmp(linetype.c_str(), "BYLAYER") && strcasecmp(linetype.c_str(), "BYBLOCK") && !tableHas("LTYPE", linetype))
    return RTERROR;
  return kvedCommand(RTSTR, "_.chprop", RTENAME, entity, RTSTR, "", RTSTR, "_LA", RTSTR, layer.c_str(), RTSTR, "_CO",
                     RTSTR, color.c_str(), RTSTR, "_LT", RTSTR, linetype.c_str(), RTSTR, "", RTNONE);
}

// The entity's value of a group; a missing group is added with the default.
resbuf* groupOrDefault(KvRbChain& list, int code, const char* text, int16_t number) {
  if (resbuf* rb = mvl_entassoc(code, list.get())) return rb;
  resbuf* added = text ? kvutBuildList(code, text, RTNONE) : kvutBuildList(code, static_cast<int>(number), RTNONE);
  if (!added) return nullptr;
  KvRbAppender(list).append(added);
  return added;
}

}  // namespace

// --- Log and analysis ------------------------------------------------------------------------

void mvl_cvt_log(const std::string& text) {
  if (MvlCvtRun::Tables* run = activeRun(); run && run->log) {
    std::fputs(text.c_str(), run->log);
    std::fflush(run->log);
  } else if (FILE* f = std::fopen("mvlcnvrt.log", "a")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
}

MvlCvtRun::MvlCvtRun() : tables_(std::make_unique<Tables>()) {
  tables_->log = std::fopen("mvlcnvrt.log", "a");
  tables_->outer = activeRun();
  activeRun() = tables_.get();
}

MvlCvtRun::~MvlCvtRun() {
  activeRun() = tables_->outer;
  if (tables_->log) std::fclose(tables_->log);
}

void MvlCvtRun::useRules(const mvl_ccf_info* info) {
  tables_->info = info;
  for (auto& group : tables_->firstRule) group.clear();
}

void mvl_cvt_alz_add(const std::string& text) { analysis().insert(text); }
void mvl_cvt_alz_clear() { analysis().clear(); }
std::vector<std::string> mvl_cvt_alz_entries() { return {analysis().begin(), analysis().end()}; }

extern "C" mvl_ccf_info* mvl_cvt_load_ccf(const char* name) {
  MvlCcfError error;
  mvl_ccf_info* info = nullptr;
  try {
    char path[1024] = "";
    const std::string file = std::string(name ? name : "") + ".ccf";
    if (!name || kvedFindFile(file.c_str(), path, sizeof path) != RTNORM) {
      error.text = "kds_findfile failed";
    } else if (std::ifstream in(path, std::ios::binary); !in) {
      error.text = "fopen failed";
    } else {
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      info = mvl_cvt_read_ccf(text, &error);
    }
  } catch (const std::bad_alloc&) {
    error = {0, "Out of memory"};
  }
  if (!info) kvutPrintf("\nError line %d loading CCF file: %s", error.line, error.text.c_str());
  return info;
}

extern "C" int mvl_cvtapplyfunc(const kds_name entity, const mvl_ccf_info* info, int inBlock) {
  if (!info) return 0;
  try {
    KvRbChain list(kvdbEntGet(entity));
    if (!list) return 0;
    resbuf* layerRb = groupOrDefault(list, 8, "0", 0);
    resbuf* ltypeRb = groupOrDefault(list, 6, "BYLAYER", 0);
    resbuf* colorRb = groupOrDefault(list, 62, nullptr, 256);
    if (!layerRb || !ltypeRb || !colorRb) return 0;
    const std::string type = groupText(list.get(), 0);
    std::string layer = layerRb->resval.str ? layerRb->resval.str : "";
    std::string linetype = ltypeRb->resval.str ? ltypeRb->resval.str : "";
    int16_t color = colorRb->resval.i16;
    std::string colorName = colorText(color);
    if (info->debug & 2) mvl_cvt_log("\nEntity '" + type + "' on ");
    bool applied = false;
    for (int g = 0; g < info->groups && g < MVL_CCF_MAX_GROUPS; ++g) {
      if (const mvl_ccf_rule* rule = firstMatch(*info, g, layer, linetype, colorName)) {
        const mvl_ccf_rule& r = *rule;
        applied = true;
        if (info->debug) {
          auto part = [](const std::string& target, const std::string& kept, const char* end) {
            return target.empty() ? "(" + kept + ")" + end : target + end;
          };
          std::string line = layer + ":" + linetype + ":" + colorName + " == " + r.layer + ":" + r.linetype + ":" +
                             r.color + "\n -> " + part(r.newLayer, layer, ":") + part(r.newLinetype, linetype, ":") +
                             part(r.newColor, colorName, " ");
          if (info->debug == 1) mvl_cvt_alz_add(line);
          else mvl_cvt_log(line);
        }
        if (!r.newLayer.empty() && !(inBlock && layer == "0"))
          layer = r.newLayer.find('*') == std::string::npos ? r.newLayer : groupLayer(layer, r, *info);
        if (!r.newLinetype.empty()) linetype = r.newLinetype;
        if (!r.newColor.empty()) {
          if (!colorNumber(r.newColor, &color)) {
            char message[64];
            std::snprintf(message, sizeof message, "CCF file line %d: Invalid color value in rule: '", r.line);
            const std::string text = message + r.newColor + "'\n";
            kvutPrintf("\n%s", text.c_str());
            mvl_cvt_log("\n" + text);
            return 0;
          }
          colorName = colorText(color);
        }
      }
    }
    if (!applied) {
      mvl_cvt_alz_add(layer + ":" + linetype + ":" + colorName + " -> ???");
      return 1;
    }
    if (info->debug & 1) return 1;
    int st;
    if (type == "DIMENSION" && !inBlock) {
      st = changeDimension(entity, layer, linetype, colorName);
    } else {
      colorRb->resval.i16 = color;
      st = mvl_set_group_text(list.get(), 8, layer.c_str()) && mvl_set_group_text(list.get(), 6, linetype.c_str())
               ? mvl_entmod(list.get())
               : RTERROR;
    }
    if (st != RTNORM && type != "SEQEND" && type != "VIEWPORT") {
      char text[512];
      std::snprintf(text, sizeof text, "Unable to modify entity (type %s, handle %s, code %hd)\n", type.c_str(),
                    groupText(list.get(), 5), hostErrno());
      mvl_cvt_log(std::string("\n") + text);
    }
    return 1;
  } catch (...) {
    return 0;
  }
}
