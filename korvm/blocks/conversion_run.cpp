// The drawing conversion run by rule files, the analysis of a drawing, and the old-drawing
// options.
#include "korvm/blocks/conversion_run.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/blocks/command_wrappers.h"
#include "korvm/blocks/conversion_rules.h"
#include "korvm/blocks/text_conversion.h"
#include "korvm/input/dialogs.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_codepage.h"

namespace {

// Empty until mvl_cvt_set_name stores a name. mvl_cvt_run takes it as the rule file's name and
// mvl_cvt_write_analysis as the stem of its output file.
std::string& conversionName() {
  static std::string name;
  return name;
}

// Empty when the variable cannot be read, is not a string or has no text, so callers test for
// empty instead of a status. The text handed out by kvedGetVar is copied first, then freed here.
std::string textVar(const char* name) {
  resbuf rb{};
  std::string text;
  if (kvedGetVar(name, &rb) == RTNORM && rb.restype == RTSTR && rb.resval.str) {
    text = rb.resval.str;
    std::free(rb.resval.str);
  }
  return text;
}

// The text must be longer than the ending, so a file called just ".dwg" does not count and cutting
// the ending off never leaves an empty name. Case is ignored.
bool endsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  return text.size() > n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

// The drawing's file, and the name its backup is made from (without ".dwg" or ".dxf").
struct DrawingFile {
  std::string file, stem;
};
// With DWGNAME "plan.dwg" and DWGPREFIX "/work" the file is "/work/plan.dwg" and the stem
// "/work/plan"; a bare "plan" gives the same two. A DWGNAME that holds a slash already carries its
// folder, so the prefix is left out. False when DWGNAME is empty, with *out untouched.
bool drawingFile(DrawingFile* out) {
  const std::string name = textVar("DWGNAME");
  if (name.empty()) return false;
  const std::string prefix = name.find('/') == std::string::npos ? textVar("DWGPREFIX") : std::string();
  const std::string folder = prefix.empty() || prefix.back() == '/' ? prefix : prefix + "/";
  if (endsWith(name, ".dwg") || endsWith(name, ".dxf")) {
    out->file = folder + name;
    out->stem = folder + name.substr(0, name.size() - 4);
  } else {
    out->file = folder + name + ".dwg";
    out->stem = folder + name;
  }
  return true;
}

int unlockAll() { return kvedCommand(RTSTR, "_.LAYER", RTSTR, "_UNLOCK", RTSTR, "*", RTSTR, "", RTNONE); }

// The template drawing NAME.dwg inserted at the origin, or, without one, the layer module asked
// for its standard layers. False when a command fails.
bool insertTemplate(const std::string& name) {
  char path[1024] = "";
  if (kvedFindFile((name + ".dwg").c_str(), path, sizeof path) != RTNORM) {
    MvlLayerRequest request{};
    request.flags = 0x300;
    request.name = "";
    mvl_layer(&request);
    return true;
  }
  // INSERT's last three answers are empty and take its defaults for the two scales and the
  // rotation.
  return kvedCommand(RTSTR, "_.INSERT", RTSTR, path, RTSTR, "0,0,0", RTSTR, "", RTSTR, "", RTSTR, "", RTNONE) ==
             RTNORM &&
         unlockAll() == RTNORM;
}

// Carries the rules through the entity walk's integer argument. It lives on the stack of convert,
// which is enough because it is used only while the walk runs.
struct Applying {
  const mvl_ccf_info* info;
};
// The result of mvl_cvtapplyfunc is passed on unchanged: 1 goes on, 0 stops the walk, for instance
// at an invalid target colour.
int applyRules(const kds_name entity, intptr_t user, int inBlock) {
  return mvl_cvtapplyfunc(entity, reinterpret_cast<const Applying*>(user)->info, inBlock);
}

// How a run goes: the script's conversion (template, backup by RetainBackup, save) or the
// exported one (layers unlocked, backup by its flag, no save).
struct RunMode {
  bool scripted;
  bool keep;    // scripted: neither backup nor save
  bool backup;  // exported: make a backup
};

// Answers 1 when the whole run went through and 3 for any failure. Steps already done are not
// undone: a failure in the entity walk leaves the earlier entities changed, and the log then has a
// Begin entry without its End.
int convert(const std::string& name, const RunMode& mode) {
  const std::string drawing = textVar("DWGNAME");
  if (drawing.empty()) return 3;
  // Created before the first log entry, so that the entries of this run go through one open file.
  MvlCvtRun run;
  mvl_cvt_log("\n[" + drawing + ": *Begin* <" + name + ".ccf>]");
  // Entries left by an earlier run that stopped halfway, or by mvl_cvt_analyse_drawing, would
  // otherwise be listed as results of this one.
  mvl_cvt_alz_clear();
  std::unique_ptr<mvl_ccf_info, void (*)(mvl_ccf_info*)> info(mvl_cvt_load_ccf(name.c_str()), mvl_cvtfree_ccfinfo);
  if (!info) return 3;
  // Turns on the per-group lookup of first matches. Without this call firstMatch would scan the
  // rules again for every entity.
  run.useRules(info.get());
  // Any Debug value other than 0 skips the template and the unlocking here and the save further
  // down. Whether entities change is decided per entity by bit 1: Debug=1 and Debug=3 only report,
  // while Debug=2 logs and still modifies.
  if (info->debug) {
    mvl_cvt_log("\n[DEBUG = " + std::to_string(info->debug) + "]\n");
  } else if (mode.scripted ? !insertTemplate(name) : unlockAll() != RTNORM) {
    return 3;
  }
  // RetainBackup counts only for a scripted run without keep; an exported run follows its caller's
  // flag and ignores the setting.
  const bool backup = mode.scripted ? !mode.keep && info->retainBackup : mode.backup;
  if (backup) {
    if (!mode.scripted) mvl_cvt_log("\n[BACKUP = 1]\n");
    else if (info->debug) mvl_cvt_log("\n[BACKUP = 1]");
    // The backup has to come before the entity walk and the save, since it copies the drawing's
    // file from disk and the save replaces that file. When it fails, no rule has been applied yet.
    if (!mvlcvt_make_backup()) return 3;
  }
  Applying applying{info.get()};
  if (!mvl_for_all_entities(1, applyRules, reinterpret_cast<intptr_t>(&applying))) return 3;
  if (mode.scripted && !mode.keep && !info->debug) {
    if (info->wblockSave) {
      DrawingFile file;
      auto request = std::make_unique<MvlWblockRequest>();
      // A path exactly as long as the field is refused too, because strcpy also writes the
      // terminator.
      if (!drawingFile(&file) || file.file.size() >= sizeof request->file) return 3;
      std::strcpy(request->file, file.file.c_str());
      // "*" makes WBLOCK write the whole drawing, here onto its own file, hence the overwrite
      // flag.
      std::strcpy(request->block, "*");
      request->overwrite = 1;
      // Inside a save level, as the wrapper's script face calls it: the replacement answer then
      // matches the EXPERT the host's WBLOCK sees.
      const bool level = mvl_save(1) == 1;
      const int st = mvl_wblock(request.get());
      // The level is closed before the result is examined, so a failed WBLOCK does not leave it
      // open.
      if (level) mvl_unsave(1);
      if (st != 1) return 3;
    } else if (kvedCommand(RTSTR, "_.QSAVE", RTNONE) != RTNORM) {
      return 3;
    }
  }
  for (const std::string& entry : mvl_cvt_alz_entries()) {
    mvl_cvt_log("\n" + entry);
    kvutPrintf("\n%s", entry.c_str());
  }
  mvl_cvt_alz_clear();
  mvl_cvt_log("\n[" + drawing + ": *End*]\n");
  return 1;
}

// --- Analysis of a drawing -------------------------------------------------------------------

std::string byName(const resbuf* rb, int16_t byBlock, int16_t byLayer, int16_t missing) {
  // For colours 0 gives "ByBlock", 256 "ByLayer" and 7 "7"; for group 370 the special values are
  // -2 and -1. An absent group is treated as the value passed in missing.
  const int16_t v = rb ? rb->resval.i16 : missing;
  return v == byBlock ? "ByBlock" : v == byLayer ? "ByLayer" : std::to_string(v);
}

// An entity on layer WALLS with no linetype, colour or group 370 of its own is recorded as
// "WALLS:BYLAYER:ByLayer:ByLayer". An entity that cannot be read answers 0.
int recordCombination(const kds_name entity, intptr_t, int) {
  KvRbChain list(kvdbEntGet(entity));
  if (!list) return 0;
  const resbuf* layer = mvl_entassoc(8, list.get());
  const resbuf* linetype = mvl_entassoc(6, list.get());
  mvl_cvt_alz_add(std::string(layer && layer->resval.str ? layer->resval.str : "0") + ":" +
                  (linetype && linetype->resval.str ? linetype->resval.str : "BYLAYER") + ":" +
                  byName(mvl_entassoc(62, list.get()), 0, 256, 256) + ":" +
                  byName(mvl_entassoc(370, list.get()), -2, -1, -1));
  return 1;
}

// --- Old-drawing options ---------------------------------------------------------------------

struct Option {
  // One yes/no option: its configuration key and type, its dialog tile and its name in the answer
  // list. Values are 16-bit for both types, which is why the address of byDefault can be given to
  // mvl_cfgset as it is.
  const char* key;
  const char* type;
  const char* tile;
  const char* answer;
  int16_t byDefault;
};
// The order matters: index 1 is the code page switch, which the dialog, the storing and the answer
// list address by that number. Loops over the options run to a fixed 4.
const Option kOptions[] = {
    {"TranslateOldAscii", "MvlCfgBool", "toggle1", "REPCHAR", 1},
    {"ConverTOldCodepage", "MvlCfgBool", "toggle2", "CVTCP", 0},
    {"Useg12font", "MvlCfgBool", "toggle3", "G12FONT", 0},
    {"TranslateOldDim", "MvlCfgShort", "toggle4", "CVTDIM", 1},
};
constexpr const char* kCodePageKey = "OldCodepage";

// The options section with every key present (missing ones made with their defaults).
MvlCfgObject* optionsSection() {
  MvlCfgObject* section = mvl_cfggetat(nullptr, "Mvl@System");
  if (!section) return nullptr;
  for (const Option& o : kOptions) {
    // A key that exists is left alone, so a stored choice survives. A key that cannot be made is
    // passed over, and storedOptions then supplies its default.
    if (mvl_cfggetat(section, o.key)) continue;
    MvlCfgNewReq request{o.key, nullptr, o.type, 0, 0};
    if (MvlCfgObject* key = mvl_cfgnew(section, &request)) mvl_cfgset(key, "", &o.byDefault);
  }
  if (!mvl_cfggetat(section, kCodePageKey)) {
    MvlCfgNewReq request{kCodePageKey, nullptr, "MvlCfgString", 0, 0};
    if (MvlCfgObject* key = mvl_cfgnew(section, &request)) mvl_cfgset(key, "", "dos437");
  }
  return section;
}

struct Options {
  bool on[4] = {};
  std::string codePage;
};

// A value that cannot be read falls back to the table's default, while a missing code page stays
// empty.
Options storedOptions(MvlCfgObject* section) {
  Options out;
  for (int i = 0; i < 4; ++i) {
    const auto* v = static_cast<const int16_t*>(mvl_cfgget(section, kOptions[i].key));
    out.on[i] = v ? *v != 0 : kOptions[i].byDefault != 0;
  }
  const auto* page = static_cast<const char*>(mvl_cfgget(section, kCodePageKey));
  out.codePage = page ? page : "";
  return out;
}

// The list index of a code page among the framework's names (the same page by any of its names).
int pageIndex(const std::string& name, int count, const char* const* names) {
  const MvlCodePage* page = mvl_page_get(name.c_str());
  for (int i = 0; i < count; ++i)
    if (page && mvl_page_get(names[i]) == page) return i;
  // An unknown page selects the first entry of the list.
  return 0;
}

// The dialog's working copy. The caller's options are overwritten from it only after the dialog
// was accepted, so cancelling changes nothing.
struct OptionsDialog {
  Options options;
  int count = 0;
  const char* const* names = nullptr;
  static void onAction(kds_callback_packet* packet) {
    auto* self = static_cast<OptionsDialog*>(mvl_dclgetdata(packet->dialog));
    if (!self || !packet->tile) return;
    // Only the first letter of the tile name decides: "c" cancels and "a" accepts. Events from the
    // toggles and the list start with "t" and "p" and fall through, as their state is read once,
    // on accepting.
    if (packet->tile[0] == 'c') {
      mvl_dcldone(packet->dialog, 0);
    } else if (packet->tile[0] == 'a') {
      for (int i = 0; i < 4; ++i) {
        char value[8] = "";
        kds_get_tile(packet->dialog, kOptions[i].tile, value, sizeof value);
        self->options.on[i] = std::strcmp(value, "1") == 0;
      }
      // The page is kept only while its switch is on and the list index is in range; otherwise the
      // accepted choice has no page.
      self->options.codePage.clear();
      if (self->options.on[1]) {
        char value[16] = "";
        kds_get_tile(packet->dialog, "popuplist", value, sizeof value);
        const int index = std::atoi(value);
        if (index >= 0 && index < self->count) self->options.codePage = self->names[index];
      }
      mvl_dcldone(packet->dialog, 1);
    }
  }
};

// The dialog: 1 accepted (the choice in *options), 0 cancelled, -1 when it cannot be shown.
int askOptions(Options* options) {
  int id = 0;
  kds_hdlg dialog = nullptr;
  if (mvl_dclload("mvl", "mvlcnvrt", &id) != 1 ||
      mvl_dclnew("g12t14", id, &OptionsDialog::onAction, &dialog) != RTNORM)
    return -1;
  OptionsDialog data;
  data.options = *options;
  data.names = mvlpage_cpnames(&data.count);
  // Has to precede mvl_dclstart: onAction does nothing as long as the dialog has no data attached.
  // The data stays on this stack frame until the dialog has ended.
  mvl_dclsetdata(dialog, &data);
  for (int i = 0; i < 4; ++i) kds_set_tile(dialog, kOptions[i].tile, options->on[i] ? "1" : "0");
  if (kds_start_list(dialog, "popuplist", KDS_LIST_NEW, 0) == RTNORM) {
    for (int i = 0; i < data.count; ++i) kds_add_list(data.names[i]);
    kds_end_list();
  }
  // The selection is an index into the list, so it is set after the list has been filled.
  kds_set_tile(dialog, "popuplist", std::to_string(pageIndex(options->codePage, data.count, data.names)).c_str());
  int status = 0;
  if (mvl_dclstart(dialog, &status) != RTNORM) return -1;
  if (status != 1) return 0;
  *options = data.options;
  return 1;
}

}  // namespace

// --- Exports and workers ---------------------------------------------------------------------

extern "C" int mvlcvt_convert_dwg(const char* name, int backup) {
  if (!name) return 3;
  try {
    return convert(name, {false, false, backup != 0});
  } catch (...) {
    return 3;
  }
}

// Copies the drawing's file to its stem plus ".old", replacing an earlier copy of that name. 1 on
// success, 0 otherwise.
extern "C" int mvlcvt_make_backup(void) {
  try {
    DrawingFile drawing;
    if (!drawingFile(&drawing)) return 0;
    const std::string backup = drawing.stem + ".old";
    FILE* in = std::fopen(drawing.file.c_str(), "rb");
    if (!in) return 0;
    FILE* out = std::fopen(backup.c_str(), "wb");
    bool ok = out != nullptr;
    std::vector<char> chunk(32000);
    while (ok) {
      const size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
      if (n == 0) {
        // A read of 0 bytes means either the end of the file or an error; only ferror tells them
        // apart.
        ok = !std::ferror(in);
        break;
      }
      ok = std::fwrite(chunk.data(), 1, n, out) == n;
    }
    std::fclose(in);
    // Buffered data may fail to reach the disk as late as the close, so a failing fclose fails the
    // backup too.
    if (out && std::fclose(out) != 0) ok = false;
    // Removes an incomplete copy, which could be mistaken for a usable backup.
    if (!ok && out) std::remove(backup.c_str());
    return ok ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// "rules.CCF" with the extension "ccf" is stored as "rules", and "rules" stays as it is. Only an
// ending of four characters including the dot is cut off. The length limit applies to the name
// before cutting; a refused name answers 3 and leaves the previous one in place.
int mvl_cvt_set_name(const char* name, const char* extension) {
  if (!name || !extension) return 3;
  std::string text = name;
  const size_t ext = std::strlen(extension);
  if (ext > 6 || text.size() > MVL_CVT_NAME_MAX) return 3;
  // Appended, not "." + std::string(extension): GCC 12 at -O3 sees an impossible size in the copy
  // of that insertion at the front (a false -Wstringop-overflow).
  const std::string ending = std::string(".").append(extension);
  if (ending.size() == 4 && text.size() >= 4 && strcasecmp(text.c_str() + text.size() - 4, ending.c_str()) == 0)
    text.resize(text.size() - 4);
  conversionName() = text;
  return 1;
}

const std::string& mvl_cvt_name() { return conversionName(); }

int mvl_cvt_run(bool keep) { return convert(conversionName(), {true, keep, false}); }

// Adds to the entries already collected without clearing them. mvl_cvt_write_analysis must follow
// before the next conversion, because convert empties the analysis.
int mvl_cvt_analyse_drawing() { return mvl_for_all_entities(1, recordCombination, 0) ? 1 : 3; }

int mvl_cvt_write_analysis() {
  FILE* f = std::fopen((conversionName() + ".alz").c_str(), "w");
  if (!f) return 3;
  bool ok = true;
  // fprintf stands in front of "&& ok", so the remaining entries are still written after one has
  // failed, while ok stays false.
  for (const std::string& entry : mvl_cvt_alz_entries()) ok = std::fprintf(f, "%s\n", entry.c_str()) >= 0 && ok;
  return std::fclose(f) == 0 && ok ? 1 : 3;
}

// Answers 1 with the list in *answer, 0 when the dialog was cancelled and 3 on failure; *answer is
// replaced only in the first case.
int mvl_cvt_question(KvRbChain* answer) {
  MvlCfgObject* section = optionsSection();
  if (!section) return 3;
  Options options = storedOptions(section);
  resbuf active{};
  // Bit 4 of CMDACTIVE is set while a script runs: a value of 5 is a command inside a script. The
  // stored options are then used without a dialog, which would hold the script up.
  const bool script = kvedGetVar("CMDACTIVE", &active) == RTNORM && active.restype == RTSHORT && (active.resval.i16 & 4);
  if (!script) {
    const int shown = askOptions(&options);
    if (shown < 0) return 3;
    if (shown == 0) return 0;
    for (int i = 0; i < 4; ++i) {
      const int16_t v = options.on[i] ? 1 : 0;
      if (mvl_cfggetat(section, kOptions[i].key)) mvl_cfgset(section, kOptions[i].key, &v);
    }
    // Stored only with the switch on. The dialog hands back an empty page when it is off, and
    // writing that would lose the page chosen earlier.
    if (options.on[1] && mvl_cfggetat(section, kCodePageKey)) mvl_cfgset(section, kCodePageKey, options.codePage.c_str());
  }
  KvRbChain list;
  KvRbAppender tail(list);
  // With the defaults the list reads (("REPCHAR" T) ("CVTCP" nil) ("CODEPAGE" "dos437") ("G12FONT"
  // nil) ("CVTDIM" T)); the page follows directly after its switch.
  for (int i = 0; i < 4; ++i) {
    tail.append(kvutBuildList(RTLB, RTSTR, kOptions[i].answer, options.on[i] ? RTT : RTNIL, RTLE, RTNONE));
    if (i == 1)
      tail.append(kvutBuildList(RTLB, RTSTR, "CODEPAGE", RTSTR, options.codePage.c_str(), RTLE, RTNONE));
  }
  *answer = std::move(list);
  return 1;
}
