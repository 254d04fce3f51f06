// Blocks from drawing files, with the script functions mvlblkeq and mvlattchk1.
#include "korvm/blocks/block_files.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/utf8_case.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ui/kds_dialogs.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/base/sysvar_holder.h"
#include "korvm/blocks/text_conversion.h"
#include "korvm/blocks/translation_hooks.h"
#include "korvm/input/input_services.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_os.h"

namespace {

// Block names are compared through this, so "Door" and "DOOR" count as the same block.
std::string upper(const std::string& text) { return kvUtf8ToUpper(text); }

// Trailing blanks go first, then one ".dwg" in either case: "DOOR.DWG  " gives "DOOR", "a.dwg.dwg"
// gives "a.dwg". A text that is only ".dwg" has four characters, fails the length test and stays,
// so the cut cannot leave an empty name.
std::string trimmedDwg(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.size() >= 5 && upper(text.substr(text.size() - 4)) == ".DWG") text.resize(text.size() - 4);
  return text;
}

bool blockExists(const std::string& name) {
  KvRbChain record(kvdbTblSearch("BLOCK", name.c_str(), 0));
  return static_cast<bool>(record);
}

// The drawing name the framework's filter gives for a file: its name without folder.
bool drawingName(const char* designation, std::string& name) {
  char* filtered = nullptr;
  // The filter can hand out a text together with a status other than OK, so the failure branch
  // releases it too.
  if (mvl_os_dwgfilterex(designation, "N", &filtered) != MVL_PATH_OK || !filtered) {
    mvl_free(filtered);
    return false;
  }
  std::string path = filtered;
  mvl_free(filtered);
  const size_t slash = path.find_last_of('/');
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  return !name.empty();
}

bool validName(const std::string& name) { return !name.empty() && kvdbSNValid(name.c_str(), 0) == RTNORM; }

// A missing message gives an empty text, which askFont takes as a failure rather than showing a
// prompt without words.
std::string message(int16_t number) {
  const char* text = nullptr;
  return mvl_msg("mvlbasc7", number, &text) == 1 && text ? text : "";
}

// The dialog "block_equal": the name entered, or none.
struct BlockEqual {
  // Filled only by an accepted valid name; after a cancel it stays empty. The object lives on
  // blockEqualDialog's stack and the dialog holds just its address, so it must outlast
  // mvl_dclstart.
  std::string entered;
  static void onAccept(kds_callback_packet* packet) {
    auto* self = static_cast<BlockEqual*>(mvl_dclgetdata(packet->dialog));
    char value[257] = "";
    kds_get_tile(packet->dialog, "blockname", value, sizeof value);
    // A refused name does not close the dialog: the error tile is set and the user can type again.
    if (self && validName(value)) {
      self->entered = value;
      mvl_dcldone(packet->dialog, 1);
      return;
    }
    kds_mode_tile(packet->dialog, "blockname", 3);
    kds_set_tile(packet->dialog, "error", message(27).c_str());
  }
};

// Runs the dialog: its close status (1 with a name entered, 0 cancelled), -1 when it cannot be
// shown.
int blockEqualDialog(const std::string& proposed, std::string& entered) {
  int id = 0;
  kds_hdlg dialog = nullptr;
  if (mvl_dclload("mvl", "mvlblkeq", &id) != 1 || mvl_dclnew("block_equal", id, nullptr, &dialog) != RTNORM)
    return -1;
  BlockEqual data;
  mvl_dclsetdata(dialog, &data);
  kds_set_tile(dialog, "blockname", proposed.c_str());
  kds_mode_tile(dialog, "blockname", 2);
  mvl_dclaction(dialog, "accept", &BlockEqual::onAccept);
  mvl_dclaction(dialog, "cancel", [](kds_callback_packet* packet) { mvl_dcldone(packet->dialog, 0); });
  int status = 0;
  if (mvl_dclstart(dialog, &status) != RTNORM) return -1;
  entered = data.entered;
  return status == 1 ? 1 : 0;
}

// Only the part before "=" is tested as a block name, or the drawing name when there is no "=". A
// valid name gives status 1 and a copy of the whole designation. With a refused name in
// "X=parts/d1" and DOOR entered in the dialog, status is 2 and the result "DOOR=parts/d1".
int blkeq(mvl_blkeq_req& r) {
  const std::string designation = r.designation;
  const size_t eq = designation.find('=');
  std::string name;
  if (eq != std::string::npos) name = designation.substr(0, eq);
  else if (!drawingName(r.designation, name)) return 0;
  name = trimmedDwg(name);
  if (validName(name)) {
    r.status = 1;
    r.result = mvl_strdup(r.designation);
    return r.result ? 1 : 0;
  }
  // Without the dialog a refused name still returns 1, but the result stays null and the status is
  // what the caller put in, so a caller must look at those and not at the return value alone.
  if (r.dialog != 1) return 1;
  std::string entered;
  const int shown = blockEqualDialog(name, entered);
  if (shown < 0) return 0;
  // A cancelled dialog is a completed call: it returns 1 with status -1, which resolveDesignation
  // turns into -5002.
  if (shown == 0) {
    r.status = -1;
    return 1;
  }
  r.status = 2;
  const std::string file = eq != std::string::npos ? designation.substr(eq + 1) : designation;
  r.result = mvl_strdup((entered + "=" + file).c_str());
  return r.result ? 1 : 0;
}

// The replacement font for a missing one: asked until an existing file is given. 1 with it,
// -5002 cancelled, 0 failure.
int askFont(const std::string& font, std::string& replacement) {
  const std::string before = message(30), after = message(31);
  if (before.empty() || after.empty()) return 0;
  const std::string prompt = before + font + after;
  // The loop ends only with an existing file, a cancel or a failure; a file that is not found
  // brings the same prompt again.
  for (;;) {
    char answer[512] = "";
    const int16_t st = mvl_getstring(answer, prompt.c_str(), nullptr, "isocp.shx", 0, 0, 0);
    if (st == -5002) return -5002;
    if (st != 5100 && st != 5005 && st != 1 && st != 5000) return 0;
    // An empty answer stands for the default "isocp.shx", which is then looked up like a typed
    // one.
    const std::string given = *answer ? answer : "isocp.shx";
    const int found = mvl_filexistex(given.c_str(), nullptr);
    if (found == 0) return 0;
    if (found == 1) {
      replacement = given;
      return 1;
    }
  }
}

// Unlocks the drawing's locked layers for a change and locks them again when it goes.
class LayersUnlocked {
 public:
  LayersUnlocked() { m_ok = mvl_unlock_all_layers(m_names.out()) == 1; }
  bool ok() const { return m_ok; }
  // Locks them again; false when one cannot be locked.
  bool relock() {
    // The flag is cleared before locking, so the destructor does nothing after an explicit relock,
    // even one that failed. Calling relock directly is the way to learn of a failure, since the
    // destructor drops the answer.
    if (!m_ok) return true;
    m_ok = false;
    return mvl_lock_layers(m_names.get()) == 1;
  }
  ~LayersUnlocked() { relock(); }

 private:
  KvRbChain m_names;
  bool m_ok = false;
};

// Reads the drawing into a side database, settles its fonts there, and only then inserts it as a
// block into the drawing. Returns 1, 0, or the -5002 of a cancelled font question, in which case
// nothing has been inserted.
int loadFile(const std::string& fileGiven, const std::string& name) {
  // A file equal to the name means there is nothing to read: the answer is just whether the
  // drawing has the block.
  if (fileGiven == name) return blockExists(name) ? 1 : 0;
  std::string file = fileGiven;
  const size_t slash = file.find_last_of('/');
  // The dot is looked for after the last slash only. In "parts.v2/door" the slash is at 8 and the
  // search starts at 9, so ".dwg" is added although the folder has a dot; "door.v2" is left as it
  // is.
  if (file.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) file += ".dwg";
  KvDbDatabase* read = nullptr;
  std::string error;
  if (kvdbReadDwgFile(file.c_str(), read, &error) != Kv::eOk || !read) {
    kvutPrintf("\nThe drawing %s cannot be read%s%s.\n", file.c_str(), error.empty() ? "" : ": ", error.c_str());
    delete read;
    return 0;
  }
  std::unique_ptr<KvDbDatabase> side(read);
  // Fonts are settled while the drawing is still separate and before any layer is unlocked, so a
  // cancel here leaves the layers untouched.
  const int fonts = mvl_blk_fonts(side.get());
  if (fonts != 1) return fonts;
  LayersUnlocked unlocked;
  if (!unlocked.ok()) return 0;
  bool inserted = false;
  {
    KvNvSysVar attreq("ATTREQ", 0);
    inserted = kvedInsertDrawingAsBlock(side.get(), name.c_str());
  }
  // Locked again by hand, so that a layer that cannot be locked makes the load answer 0.
  const bool relocked = unlocked.relock();
  return inserted && relocked ? 1 : 0;
}

// The entities of a block definition.
bool entitiesOf(const std::string& block, std::vector<KvRbChain>& lists) {
  KvRbChain record(kvdbTblSearch("BLOCK", block.c_str(), 0));
  // Group -2 of a block table record is the name of the first entity in the definition.
  const resbuf* first = record ? mvl_entassoc(-2, record.get()) : nullptr;
  if (!first) return false;
  kds_name at = {first->resval.name[0], first->resval.name[1]};
  // A zero entity name means a definition without entities, which is a success with no lists.
  if (!at[0] && !at[1]) return true;
  do {
    KvRbChain list(mvl_entget(at));
    if (!list) return false;
    lists.push_back(std::move(list));
  } while (kvdbEntNext(at, at) == RTNORM);
  return true;
}

// Brings the texts of the loaded block and of the blocks it holds into the current language.
bool translateLoaded(const std::string& block) {
  std::vector<std::string> work{block};
  // Holds the upper-case names already queued. A block referenced twice, or under another
  // spelling, is processed once, so its texts are not converted again.
  std::set<std::string> seen{upper(block)};
  // Runs by index because push_back may move the vector's storage while the loop is under way.
  for (size_t i = 0; i < work.size(); ++i) {
    std::vector<KvRbChain> lists;
    if (!entitiesOf(work[i], lists)) return false;
    for (const KvRbChain& list : lists) {
      const resbuf* type = mvl_entassoc(0, list.get());
      if (!type || !type->resval.str) return false;
      const std::string t = type->resval.str;
      if (t == "ATTDEF") {
        if (mvl_attchg(list.get(), 3) == 0) return false;
      } else if (t == "ATTRIB") {
        if (mvl_attchg(list.get(), 1) == 0) return false;
        const resbuf* name = mvl_entassoc(-1, list.get());
        const kds_name e = {name->resval.name[0], name->resval.name[1]};
        // The removal is a hook that has to be installed; without it a block that holds an ATTRIB
        // makes the whole translation fail.
        auto remove = mvl_blocks_translation().remove;
        if (!remove || remove(e, 3) != 1) return false;
        kvedRedraw(e, 1);
      } else if (t == "TEXT") {
        if (mvl_attchg(list.get(), 1) == 0) return false;
      } else if (t == "INSERT") {
        const resbuf* nested = mvl_entassoc(2, list.get());
        if (nested && nested->resval.str && seen.insert(upper(nested->resval.str)).second)
          work.push_back(nested->resval.str);
      }
    }
  }
  return true;
}

// Loads the block when needed, then applies the layer data, then translates the texts; each step
// works on the definition the one before left in the drawing. A failure in a later step does not
// take the loaded block out again.
int attchk(mvl_attchk_req& r) {
  std::string name = trimmedDwg(std::string(r.name).substr(0, 511));
  const std::string path = r.path ? r.path : "";
  const bool fileNamed = !path.empty() && path[0] == '=';
  // A block that is already there ends the call with 1, so neither the layer data nor the
  // translation is applied to it. Force or a path beginning with "=" goes past this test.
  if (!r.force && !fileNamed && blockExists(name)) return 1;
  KvNvSysVar attreq("ATTREQ", 0);
  std::string file;
  if (fileNamed) {
    // "=" alone makes the block name the file, so loadFile only checks that the block exists;
    // "=parts/door.dwg" reads parts/door.dwg.
    file = path.size() == 1 ? name : path.substr(1);
  } else {
    char joined[512] = "";
    std::snprintf(joined, sizeof joined, "%s", path.c_str());
    // Only the file name is put in lower case; the block keeps the spelling of the request.
    const std::string fileName = r.lower ? kvUtf8ToLower(name) : name;
    const int cat = mvl_os_pathcat(joined, fileName.c_str(), 6, nullptr);
    if (cat != MVL_PATH_OK && cat != MVL_PATH_EMPTY && cat != MVL_PATH_REPLACED) return 0;
    file = joined;
    // Without a folder the extension is left to loadFile, which adds it unless file and block name
    // are equal; then it reads nothing and looks for the block.
    if (!path.empty()) file += ".dwg";
  }
  if (mvl_blk_load_file(file.c_str(), name.c_str()) != 1) return 0;
  if (r.layer_data) {
    MvlBlockChangeRequest change{{0, 0}, name.c_str(), r.layer_data};
    if (mvl_change_blk_entities(&change) != 1) return 0;
  }
  // Declared after the other ATTREQ holder and so destroyed before it; the order matters because
  // both act on the same variable.
  KvNvSysVar prompts("ATTREQ", 1);
  return translateLoaded(name) ? 1 : 0;
}

// A heap copy into an out text the caller asked for (out may be null).
bool giveText(char** out, const std::string& text) {
  // An out text that was not asked for counts as given; only a failed copy answers false.
  if (!out) return true;
  *out = mvl_strdup(text.c_str());
  return *out != nullptr;
}

bool pathStatusOk(int status) {
  return status == MVL_PATH_OK || status == MVL_PATH_EMPTY || status == MVL_PATH_REPLACED;
}

// The path into the caller's buffer (512 bytes) when the framework takes it as one.
bool usablePath(const std::string& path, char* buffer) {
  // The caller's buffer must have the same 512 bytes as this one for the copy to fit. It is
  // written only when the path is accepted.
  char joined[512] = "";
  if (!pathStatusOk(mvl_os_pathcat(joined, path.c_str(), 2, nullptr))) return false;
  std::memcpy(buffer, joined, std::strlen(joined) + 1);
  return true;
}

// Only the filter's status counts here; the filtered text is released unused.
bool passesPathFilter(const std::string& path) {
  char* filtered = nullptr;
  const int status = mvl_os_pfadfilterex(path.c_str(), "", &filtered);
  mvl_free(filtered);
  return pathStatusOk(status);
}

// For "*DOOR=parts/d1.dwg", uniform and hasEq are set, name is "DOOR", fromEq is "=parts/d1.dwg"
// with its sign, and resolved is "DOOR=parts/d1" without star and extension. The file stays empty
// when no "=" was given and the drawing already has the block.
struct BlockDesignation {
  bool uniform = false;
  bool hasEq = false;
  std::string resolved, name, fromEq, file;
};

// Takes off the star and trailing blanks, completes "DOOR=" to "DOOR=DOOR", has mvl_blkeq check or
// ask for the name, and splits its answer. Returns 1, 0, or -5002 for a cancelled dialog or a path
// the framework does not take. The parts are complete only with 1.
int resolveDesignation(std::string designation, BlockDesignation& out) {
  if (!designation.empty() && designation[0] == '*') {
    out.uniform = true;
    designation.erase(0, 1);
  }
  while (!designation.empty() && designation.back() == ' ') designation.pop_back();
  // "name=" names the file after the block.
  if (!designation.empty() && designation.back() == '=') designation += designation.substr(0, designation.size() - 1);
  mvl_blkeq_req check{designation.c_str(), nullptr, 1, 0};
  const int checked = mvl_blkeq(&check);
  // Owns the checked designation, so the returns below release it.
  std::unique_ptr<char, void* (*)(void*)> held(check.result, &mvl_free);
  if (!checked || check.status == 0) return 0;
  if (check.status == -1) return -5002;
  if (!check.result) return 0;
  const std::string result = check.result;
  char file[512] = "";
  const size_t eq = result.find('=');
  out.hasEq = eq != std::string::npos;
  if (out.hasEq) {
    out.name = result.substr(0, eq);
    out.fromEq = result.substr(eq);
    if (!usablePath(result.substr(eq + 1), file)) return -5002;
  } else if (mvl_blk_dwg_exists(result.c_str())) {
    // The drawing's block is there: no file to read.
  } else {
    if (!usablePath(result, file)) return -5002;
    if (!passesPathFilter(result)) return 0;
  }
  if (!out.hasEq && !drawingName(result.c_str(), out.name)) return 0;
  out.file = file;
  out.resolved = trimmedDwg(result);
  out.name = trimmedDwg(out.name);
  return 1;
}

// The file of a block to load: ".dwg" appended unless it has it already.
std::string dwgFile(const std::string& file) {
  // Unlike the test in loadFile, any other ending gets the extension too: "door.v2" becomes
  // "door.v2.dwg".
  return file.size() >= 4 && upper(file.substr(file.size() - 4)) == ".DWG" ? file : file + ".dwg";
}

int blockToTab(const char* designation, int attach) {
  if (attach) return mvl_blk_cmd_insert(designation, 0, 1);
  BlockDesignation resolved;
  const int st = resolveDesignation(designation, resolved);
  if (st != 1) return st;
  // Must come before the load: for a plain name whose block exists the file is empty. It also
  // means that "DOOR=parts/d1" does not read the file again when DOOR is already defined.
  if (blockExists(resolved.name)) return 1;
  return mvl_blk_load_file(dwgFile(resolved.file).c_str(), resolved.name.c_str());
}

// Where the outermost command that a call starts ended: how many answers were still pending
// then (-1 while none has ended).
class CommandEnd : public KvEditorReactor {
 public:
  // The editor keeps this object's address until the destructor removes it, which is why the class
  // cannot be copied.
  CommandEnd() { kvedEditor()->addReactor(this); }
  ~CommandEnd() override { kvedEditor()->removeReactor(this); }
  CommandEnd(const CommandEnd&) = delete;
  CommandEnd& operator=(const CommandEnd&) = delete;
  void commandWillStart(const char*) override { ++m_depth; }
  void commandEnded(const char*) override { ended(); }
  void commandCancelled(const char*) override { ended(); }
  void commandFailed(const char*) override { ended(); }
  int pendingLeft() const { return m_left; }

 private:
  void ended() {
    // Nested commands only lower the depth. The count is taken when the depth returns to 0, and
    // just the first time, so commands run later from the leftover answers do not change it.
    if (m_depth > 0 && --m_depth == 0 && m_left < 0) m_left = kvedInputPendingCount();
  }
  int m_depth = 0;
  int m_left = -1;
};

// Enter answers a command may take to end.
constexpr int kFinishingEnters = 256;

// Runs the command with its answers and at most 256 Enter answers after them, as many as it
// takes until it ends. 1 when it took one or more of them and ended (or still ran when they
// were all taken: what it asks then is the user's); 0 when it ended before the first or
// failed at one.
int finishCommand(const std::vector<const char*>& words) {
  // The words come first and the Enter answers behind them, so the number still pending at the end
  // tells how far the command got.
  KvRbChain args;
  KvRbAppender add(args);
  for (const char* word : words)
    if (!add.append(kvutBuildList(RTSTR, word, RTNONE))) return 0;
  for (int i = 0; i < kFinishingEnters; ++i)
    if (!add.append(kvutBuildList(RTSTR, "", RTNONE))) return 0;
  // Answers already waiting before this call belong to someone else and are subtracted from the
  // count below.
  const int outer = kvedInputPendingCount();
  CommandEnd end;
  const int status = kvedCmd(args.get());
  if (end.pendingLeft() < 0) return 0;
  // With nothing waiting before, 253 pending at the end means 3 Enters were taken. If the command
  // stopped with one word unread, 257 are pending; the cap makes that 256, so taken is 0 and the
  // call fails.
  const int left = std::min(end.pendingLeft() - outer, kFinishingEnters);
  const int taken = kFinishingEnters - left;
  if (taken == 0) return 0;
  return status == RTNORM || taken == kFinishingEnters ? 1 : 0;
}

// Runs XREF attach or INSERT between mvl_svcom and mvl_uncom. Layers are unlocked only for INSERT,
// and an early return locks them again through the destructor.
int cmdInsert(const char* designation, bool echo, bool attach) {
  std::optional<LayersUnlocked> unlocked;
  if (!attach) {
    unlocked.emplace();
    if (!unlocked->ok()) return 0;
  }
  if (!mvl_svcom()) return 0;
  int finished = 0;
  {
    KvNvSysVar attreq("ATTREQ", 0);
    if (attach) {
      finished = finishCommand({"_.XREF", "_A", designation});
    } else {
      {
        KvNvSysVar shown("CMDECHO");
        if (echo) shown.setShort(1);
        finished = finishCommand({"_.INSERT", designation});
      }
      // The echoed line goes again.
      if (echo) kvutPrintf("\r%77s\r", "");
    }
  }
  // The level closes also when the command ended at once: a failed insert leaves nothing open.
  const int closed = mvl_uncom();
  // Closing the level and relocking are done before the results are combined, so a failed command
  // does not skip them.
  const bool relocked = !unlocked || unlocked->relock();
  return finished && closed == 1 && relocked ? 1 : 0;
}

// The first reference of the block inside the container block; null when there is none.
KvDbObjectId firstReference(const std::string& container, const std::string& block) {
  KvDbBlockTable* table = nullptr;
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbObjectId containerId;
  if (!db || db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk || !table) return KvDbObjectId();
  const bool found = table->getAt(container.c_str(), containerId) == Kv::eOk;
  table->close();
  if (!found) return KvDbObjectId();
  // The ids are copied out and the block record closed before the references are opened one by
  // one.
  std::vector<KvDbObjectId> ids;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> record(containerId, KvDb::kForRead);
    if (!record) return KvDbObjectId();
    ids = record->entityIds();
  }
  const std::string wanted = upper(block);
  for (KvDbObjectId id : ids) {
    if (id.isErased()) continue;
    KvDbObjectPointer<KvDbBlockReference> reference(id, KvDb::kForRead);
    if (reference && reference->blockName() && upper(reference->blockName()) == wanted) return id;
  }
  return KvDbObjectId();
}

// Loads the container block, finds in it the first reference to the same block as the given
// reference, and carries that one's position out with the given reference's transform. The point
// is written only on success.
int nestedInsertPoint(KvDbObjectId id, double point[3], const char* container, const char* path) {
  std::string name;
  // Name and transform are copied so that the reference is closed again before the container is
  // loaded into the drawing.
  KvGeMatrix3d transform;
  {
    KvDbObjectPointer<KvDbBlockReference> reference(id, KvDb::kForRead);
    if (!reference || !reference->blockName()) return 0;
    name = reference->blockName();
    transform = reference->blockTransform();
  }
  // Only block names ending in a digit qualify: "DOOR2" goes on, "DOOR" answers 0. The cast is
  // needed because isdigit is undefined for negative char values, as bytes of UTF-8 text can be.
  if (name.empty() || !std::isdigit(static_cast<unsigned char>(name.back()))) return 0;
  if (mvl_attchk_lower(path, container) != 1) return 0;
  const KvDbObjectId nested = firstReference(trimmedDwg(container), name);
  if (nested.isNull()) return 0;
  KvDbObjectPointer<KvDbBlockReference> reference(nested, KvDb::kForRead);
  if (!reference) return 0;
  KvGePoint3d at = reference->position();
  // The nested position is in the container's coordinates. With a transform that only shifts by
  // (100, 50, 0), a nested position of (5, 0, 0) becomes (105, 50, 0).
  at.transformBy(transform);
  point[0] = at.x;
  point[1] = at.y;
  point[2] = at.z;
  return 1;
}

}  // namespace

extern "C" {

int mvl_blkeq(mvl_blkeq_req* request) {
  if (!request || !request->designation) return 0;
  // The old pointer is overwritten without being released, so a caller must not pass in a text it
  // still has to free. Exceptions are turned into 0 here, since they must not cross the C
  // interface.
  request->result = nullptr;
  try {
    return blkeq(*request);
  } catch (...) {
    return 0;
  }
}

int mvl_strcat_alloc(char** result, int count, ...) {
  if (!result) return 0;
  // The old text is released before the parts are read, so *result must be null or a heap text,
  // and no part may point into it.
  mvl_free(*result);
  *result = nullptr;
  if (count < 0 || count > 50) return 0;
  std::string joined;
  va_list args;
  va_start(args, count);
  // Exactly count arguments are read and a null one is skipped, so a null does not end the list.
  for (int i = 0; i < count; ++i)
    if (const char* part = va_arg(args, const char*)) joined += part;
  va_end(args);
  *result = mvl_strdup(joined.c_str());
  return *result ? 1 : 0;
}

void mvl_blk_trim_dwg(char* text) {
  if (!text) return;
  const std::string trimmed = trimmedDwg(text);
  // Trimming only shortens the text, so it fits back into the caller's buffer with its terminator.
  std::memcpy(text, trimmed.c_str(), trimmed.size() + 1);
}

int mvl_blk_dwg_exists(const char* name) {
  if (!name) return 0;
  try {
    std::string drawing;
    // The folder is ignored: "parts/DOOR.dwg" asks for the block DOOR in the current drawing.
    return drawingName(name, drawing) && blockExists(trimmedDwg(drawing)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int mvl_blk_load_file(const char* file, const char* name) {
  if (!file || !name || !*name) return 0;
  try {
    return loadFile(file, name);
  } catch (...) {
    return 0;
  }
}

// Goes through the text styles of the database and replaces SHX fonts that cannot be found.
// Returns 1, 0, or -5002 when the user cancels; styles changed before that keep their replacement.
int mvl_blk_fonts(KvDbDatabase* db) {
  if (!db) return 0;
  try {
    KvDbTextStyleTable* table = nullptr;
    if (db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk || !table) return 0;
    const std::vector<KvDbObjectId> ids = table->recordIds();
    table->close();
    // The replacements chosen in this load, by the font file as stored.
    std::map<std::string, std::string> chosen;
    for (KvDbObjectId id : ids) {
      std::string font;
      {
        KvDbObjectPointer<KvDbTextStyleTableRecord> style(id, KvDb::kForRead);
        if (!style) {
          // An erased style may fail to open and is passed over; another that does not open fails
          // the call.
          if (id.isErased()) continue;
          return 0;
        }
        font = style->fileName() ? style->fileName() : "";
      }
      if (font.empty()) continue;
      const size_t slash = font.find_last_of("/\\");
      // Both kinds of slash separate folders here. "txt" is looked up as "txt.shx", while
      // "arial.ttf" is left alone because only SHX fonts are checked.
      const size_t dot = font.find('.', slash == std::string::npos ? 0 : slash + 1);
      std::string file = font;
      if (dot == std::string::npos) file += ".shx";
      else if (upper(font.substr(dot)) != ".SHX") continue;
      std::string replacement;
      // A font chosen once serves the other styles that store the same file name, so the user is
      // asked for it once.
      auto known = chosen.find(font);
      if (known != chosen.end()) {
        replacement = known->second;
      } else {
        const int found = mvl_filexistex(file.c_str(), nullptr);
        if (found == 0) return 0;
        if (found == 1) continue;
        const int asked = askFont(file, replacement);
        if (asked != 1) return asked;
        chosen[font] = replacement;
      }
      // Opened for writing only now that a replacement exists; the read access above ended with
      // its own scope, before the user was asked.
      KvDbObjectPointer<KvDbTextStyleTableRecord> style(id, KvDb::kForWrite);
      if (!style || style->setFileName(replacement.c_str()) != Kv::eOk || style->setIsShapeFile(false) != Kv::eOk)
        return 0;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int mvl_unlock_all_layers(resbuf** names) {
  if (!names) return 0;
  *names = nullptr;
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbLayerTable* table = nullptr;
  if (!db || db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk || !table) return 0;
  const std::vector<KvDbObjectId> ids = table->recordIds();
  table->close();
  KvRbChain list;
  KvRbAppender add(list);
  for (KvDbObjectId id : ids) {
    if (id.isErased()) continue;
    KvDbObjectPointer<KvDbLayerTableRecord> layer(id, KvDb::kForWrite);
    if (!layer || !layer->isLocked()) continue;
    // The name is recorded before the layer is unlocked. If memory runs out, this layer stays
    // locked and the list still names the layers already unlocked, so mvl_lock_layers can restore
    // them.
    if (!add.append(kvutBuildList(RTSTR, layer->getName(), RTNONE))) break;
    layer->setIsLocked(false);
  }
  *names = list.release();
  return 1;
}

// Collects the ids first and closes the table before changing layers. A missing or unopenable
// layer makes the answer 0, but the remaining ones are still locked; an empty list answers 1.
int mvl_lock_layers(const resbuf* names) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return 0;
  KvDbLayerTable* table = nullptr;
  if (db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk || !table) return 0;
  std::vector<KvDbObjectId> ids;
  bool ok = true;
  for (const resbuf* rb = names; rb; rb = rb->next) {
    if (rb->restype != RTSTR || !rb->resval.str) continue;
    KvDbObjectId id;
    if (table->getAt(rb->resval.str, id) == Kv::eOk) ids.push_back(id);
    else ok = false;
  }
  table->close();
  for (KvDbObjectId id : ids) {
    KvDbObjectPointer<KvDbLayerTableRecord> layer(id, KvDb::kForWrite);
    if (!layer || layer->setIsLocked(true) != Kv::eOk) ok = false;
  }
  return ok ? 1 : 0;
}

int mvl_attchk1(mvl_attchk_req* request) {
  if (!request || !request->name) return 0;
  try {
    // Anything but 1 becomes 0, so a cancelled font question looks like a failure to callers of
    // this function.
    request->status = attchk(*request) == 1 ? 1 : 0;
  } catch (...) {
    request->status = 0;
  }
  return request->status;
}

int mvl_attchk_lower(const char* path, const char* name) {
  mvl_attchk_req r{path, name, 1, nullptr, 0, 0};
  return mvl_attchk1(&r);
}

int mvl_blk_spec(const char* designation, const char* alternative, int16_t* uniform, char** resolved,
                 char** blockName, int16_t* hasEq, char** fromEq, char* file) {
  // The out texts are cleared before anything can fail, so after a return other than 1 the caller
  // finds null and has nothing to release.
  for (char** out : {resolved, blockName, fromEq})
    if (out) *out = nullptr;
  const char* given = designation ? designation : alternative;
  if (!given || !file) return 0;
  try {
    BlockDesignation r;
    const int st = resolveDesignation(given, r);
    // Written before the status is examined, so the star is reported for a cancelled or failed
    // designation as well.
    if (uniform) *uniform = r.uniform ? 1 : 0;
    if (st != 1) return st;
    if (hasEq) *hasEq = r.hasEq ? 1 : 0;
    // The file text comes from a 512-byte buffer, so the caller's buffer must hold 512 bytes. It
    // is empty when the block is already in the drawing.
    std::memcpy(file, r.file.c_str(), r.file.size() + 1);
    if (giveText(resolved, r.resolved) && giveText(blockName, r.name) && giveText(fromEq, r.fromEq)) return 1;
  } catch (...) {
  }
  // Reached when a copy failed or an exception came; texts already handed out are taken back, so
  // the caller gets all it asked for or none.
  for (char** out : {resolved, blockName, fromEq})
    if (out) {
      mvl_free(*out);
      *out = nullptr;
    }
  return 0;
}

int mvl_block_to_tab(const char* designation, int attach) {
  if (!designation) return 0;
  try {
    return blockToTab(designation, attach);
  } catch (...) {
    return 0;
  }
}

int mvl_blk_cmd_insert(const char* designation, int echo, int attach) {
  if (!designation) return 0;
  try {
    return cmdInsert(designation, echo != 0, attach != 0);
  } catch (...) {
    return 0;
  }
}

int mvl_blk_nested_insert_point(KvDbObjectId reference, double point[3], const char* container, const char* path) {
  if (!point || !container || !path) return 0;
  try {
    return nestedInsertPoint(reference, point, container, path);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
