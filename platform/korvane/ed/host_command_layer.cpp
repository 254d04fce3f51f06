// The host commands LAYER (new layers, their linetype and colour, locking and unlocking) and
// DRAWORDER.
#include "korvane/ed/host_command_layer.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_names.h"

namespace {

// The names of a comma-separated list, blanks around them dropped.
std::vector<std::string> nameList(const char* text) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    // Both ends are npos when the piece is empty or blank, and it is dropped: "A, ,B C " gives "A"
    // and "B C", the inner blank kept.
    size_t a = cur.find_first_not_of(" \t"), b = cur.find_last_not_of(" \t");
    if (a != std::string::npos) out.push_back(cur.substr(a, b - a + 1));
    cur.clear();
  };
  for (const char* c = text; *c; ++c)
    if (*c == ',') flush();
    else cur += *c;
  // The last name has no comma after it, so it is flushed here.
  flush();
  return out;
}

// Applies a change to every layer whose name matches one of the patterns; the number changed.
// The names are read from the records themselves: a layer's whole list is not needed here.
int eachLayer(const std::string& patterns, const std::function<bool(KvDbLayerTableRecord*)>& change) {
  // Works in two passes: the matching ids are collected while the table is open for reading, and
  // the inner scope closes it before any layer is opened for writing. The changes thus run with
  // neither the table nor another layer held open.
  std::vector<KvDbObjectId> matched;
  {
    KvDbDatabase* db = kvdbWorkingDatabase();
    if (!db) return 0;
    KvDbObjectPointer<KvDbLayerTable> table(db->layerTableId(), KvDb::kForRead);
    if (!table) return 0;
    for (const KvDbObjectId& id : table->recordIds()) {
      if (!id.isResident() || id.isErased()) continue;
      KvDbObjectPointer<KvDbLayerTableRecord> layer(id, KvDb::kForRead);
      if (layer && kvutWcMatchEx(layer->getName(), patterns.c_str(), true) == RTNORM) matched.push_back(id);
    }
  }
  int changed = 0;
  for (const KvDbObjectId& id : matched) {
    KvDbLayerTableRecord* layer = nullptr;
    // A layer that cannot be opened for writing is passed over and not counted; the others still
    // get the change.
    if (kvdbOpenObject(layer, id, KvDb::kForWrite) != Kv::eOk || !layer) continue;
    if (change(layer)) ++changed;
    layer->close();
  }
  return changed;
}

// Creates the layers of a name list that do not exist (names the table refuses are reported,
// and so are names with "|": only an external reference brings its layers so named).
void newLayers(const char* text) {
  // The caller must have checked that there is a working database; it is used below without a
  // test.
  KvDbDatabase* db = kvdbWorkingDatabase();
  for (const std::string& name : nameList(text)) {
    kds_name rec = {0, 0};
    // An existing layer is left as it is. A name given twice, as in "A,A", is created once,
    // because the second lookup finds the layer just added.
    if (kvdbTblObjName("LAYER", name.c_str(), rec) == RTNORM) continue;
    if (kvdbSNValid(name.c_str(), 0) != RTNORM) {
      kvutPrintf("\nInvalid layer name: %s", name.c_str());
      continue;
    }
    // Opened and closed for each name, so that the lookup of the next name does not meet a table
    // still open for writing.
    KvDbLayerTable* table = nullptr;
    if (kvdbOpenObject(table, db->layerTableId(), KvDb::kForWrite) != Kv::eOk) return;
    auto* layer = new KvDbLayerTableRecord;
    Kv::ErrorStatus es = layer->setName(name.c_str());
    if (es == Kv::eOk) es = table->add(layer);
    // Once add succeeds the table owns the record, which may then only be closed; before that it
    // is still ours and must be deleted.
    if (es == Kv::eOk) layer->close();
    else {
      delete layer;
      kvutPrintf("\nInvalid layer name: %s", name.c_str());
    }
    table->close();
  }
}

}  // namespace

int16_t kvedColorOf(const char* text) {
  static const char* const kNames[] = {"RED", "YELLOW", "GREEN", "CYAN", "BLUE", "MAGENTA", "WHITE"};
  for (int i = 0; i < 7; ++i)
    if (kvhostNameEq(text, kNames[i])) return static_cast<int16_t>(i + 1);
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  // The whole text must be a number in range: "12" gives 12, while "", "12x", "0" and "256" give
  // 0.
  return end != text && *end == 0 && n >= 1 && n <= 255 ? static_cast<int16_t>(n) : 0;
}

namespace {

// Asks for a text; RTNORM, RTNONE (empty) or RTCAN.
int askText(const char* prompt, char* out, int size) {
  *out = 0;
  int st = kvedGetString(1, prompt, out, size);
  if (st == RTCAN) return RTCAN;
  // An empty answer and an input error both come out as RTNONE, so callers need to tell only a
  // cancel apart.
  return st == RTNORM && *out ? static_cast<int>(RTNORM) : static_cast<int>(RTNONE);
}

// The layers a linetype or a colour goes to: Enter is the current layer.
std::string targetLayers(int st, const char* names) {
  if (st == RTNORM) return names;
  resbuf rb{};
  // The current layer's name goes to eachLayer as its pattern; "0" is the fallback because every
  // drawing has that layer.
  return kvedGetVar("CLAYER", &rb) == RTNORM && rb.restype == RTSTR && rb.resval.str ? rb.resval.str : "0";
}

}  // namespace

// Each pass handles one option: its questions, then the log note, then the change. A cancel at a
// later prompt ends the command, but nothing here takes back what earlier passes changed.
int kvedCmdLayer() {
  if (!kvdbWorkingDatabase()) return RTERROR;
  for (;;) {
    // Capitals mark the shortest abbreviation, so "L" is Ltype and locking needs "LO". The names
    // after the underscore are the global ones, which come back in option and are compared below.
    if (kvedInitGet(0, "New Ltype Color Unlock LOck _New Ltype Color Unlock LOck") != RTNORM) return RTERROR;
    char option[64] = "";
    int st = kvedGetKword("\nEnter an option [New/Ltype/Color/Unlock/LOck]: ", option, sizeof option);
    if (st == RTCAN) return RTCAN;
    if (st == RTNONE) return RTNORM;
    if (st != RTNORM) {
      kvutPrintf("\nInvalid option keyword.");
      continue;
    }
    const std::string kw = option;
    char value[512] = "", names[512] = "";
    if (kw == "New") {
      if ((st = askText("\nEnter name list for new layer(s): ", names, sizeof names)) == RTCAN) return RTCAN;
      KvRbChain noted(kvutBuildList(RTSTR, option, RTSTR, names, 0));
      // Noted before the layers are made, so the log holds the list as typed, refused names
      // included.
      kvedCmdLogNote(noted.get());
      newLayers(names);
    } else if (kw == "Ltype" || kw == "Color") {
      const bool ltype = kw == "Ltype";
      if ((st = askText(ltype ? "\nEnter a loaded linetype name: " : "\nEnter color name or number (1-255): ", value,
                        sizeof value)) != RTNORM) {
        if (st == RTCAN) return RTCAN;
        // With no value given, the option prompt returns and nothing is logged.
        continue;
      }
      KvDbObjectId linetype;
      int16_t color = 0;
      kds_name rec = {0, 0};
      // True means refused. For a linetype, both the name lookup and its id must succeed; for a
      // colour, the assignment inside the test keeps the number, with 0 as the refusal.
      if (ltype ? kvdbTblObjName("LTYPE", value, rec) != RTNORM || kvdbGetObjectId(linetype, rec) != Kv::eOk
                : (color = kvedColorOf(value)) == 0) {
        kvutPrintf(ltype ? "\nLinetype %s not found.  Use LINETYPE command to load it." : "\nInvalid color: %s", value);
        continue;
      }
      int ns = askText(ltype ? "\nEnter name list of layer(s) for linetype <current>: "
                             : "\nEnter name list of layer(s) for color <current>: ",
                       names, sizeof names);
      if (ns == RTCAN) return RTCAN;
      // On Enter the names are logged as an empty string, not as the current layer's name.
      KvRbChain noted(kvutBuildList(RTSTR, option, RTSTR, value, RTSTR, names, 0));
      kvedCmdLogNote(noted.get());
      eachLayer(targetLayers(ns, names), [&](KvDbLayerTableRecord* layer) {
        return (ltype ? layer->setLinetypeObjectId(linetype) : layer->setColorIndex(color)) == Kv::eOk;
      });
    } else {
      // Only Unlock and LOck are left here, and they differ just in the state wanted.
      bool lock = kw == "LOck";
      st = kvedGetString(0, lock ? "\nEnter name list of layer(s) to lock: " : "\nEnter name list of layer(s) to unlock: ",
                         names, sizeof names);
      if (st == RTCAN) return RTCAN;
      KvRbChain noted(kvutBuildList(RTSTR, option, RTSTR, names, 0));
      kvedCmdLogNote(noted.get());
      // Enter does not stand for the current layer here: the empty answer is logged and no lock
      // changes.
      if (st == RTNORM && *names)
        eachLayer(names, [&](KvDbLayerTableRecord* layer) {
          // A layer already in the wanted state is not set again.
          return layer->isLocked() != lock && layer->setIsLocked(lock) == Kv::eOk;
        });
    }
  }
}

int kvedCmdDraworder() {
  if (!kvdbWorkingDatabase()) return RTERROR;
  kds_name ss = {0, 0};
  int st = kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss);
  if (st == RTCAN) return RTCAN;
  // With nothing selected the command ends normally, without a question or a log entry.
  if (st != RTNORM) return RTNORM;
  // The log shows which objects were ordered, and how.
  KvRbChain noted;
  KvRbAppender tail(noted);
  int32_t count = 0;
  kvedSSLength(ss, &count);
  for (int32_t i = 0; i < count; ++i) {
    kds_name e = {0, 0};
    if (kvedSSName(ss, i, e) == RTNORM) tail.append(kvutBuildList(RTENAME, e, 0));
  }
  // The entity names are in the chain by now, so the set is freed before the returns that follow.
  kvedSSFree(ss);
  if (kvedInitGet(0, "Above Under Front Back _Above Under Front Back") != RTNORM) return RTERROR;
  char option[64] = "";
  st = kvedGetKword("\nEnter object ordering option [Above objects/Under objects/Front/Back] <Back>: ", option,
                    sizeof option);
  if (st == RTCAN) return RTCAN;
  // Enter is logged as an empty string, not as the default Back.
  tail.append(kvutBuildList(RTSTR, st == RTNORM ? option : "", 0));
  kvedCmdLogNote(noted.get());
  return st == RTNORM || st == RTNONE ? RTNORM : RTERROR;
}
