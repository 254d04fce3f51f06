// The object-snap wizard and the moves of a snap settings record between the current
// settings, the wizard's tiles and the stored cards.
#include "korvm/input/snap_wizard.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/resource_scope.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_items.h"
#include "korvm/input/dialogs.h"
#include "korvm/input/point_filters.h"
#include "korvm/input/polar_snap_dlg.h"
#include "korvm/input/snap_filter_dlg.h"
#include "korvm/input/snap_services.h"
#include "korvm/input/snap_settings_dict.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"

namespace {

// Moves one settings record between system variables and snap services, configuration sections,
// dialog tiles and the wizard's working cards. mvl_preseoswiz fills the caller's record and the
// cards, attaches both to the dialog and starts it; from then on mvl_preseoswiz_action handles the
// tile events on that shared data. Switching cards reads the tiles into the old card before the
// new one is shown. The wizard writes its cards back on accept, and mode 1 then applies the
// record.
constexpr const char* kCardNumKey = "Mvl@OsWiz@CardNum";
// Index 0 has no configuration section and stands for the caller's own settings; 1 to 4 are the
// stored cards, which is why the load and store loops start at 1.
constexpr int kCards = 5;

// The thirteen OSMODE toggles and their bits; bit 1024 (quick) has none.
struct OsmodeTile {
  const char* key;
  int bit;
};
constexpr OsmodeTile kOsmodeTiles[] = {{"wizend", 1},   {"wizmid", 2},   {"wizcen", 4},    {"wizpnt", 8},    {"wizqua", 16},
                                       {"wizint", 32},  {"wizins", 64},  {"wizper", 128},  {"wiztan", 256},  {"wiznea", 512},
                                       {"wizapp", 2048}, {"wizext", 4096}, {"wizpar", 8192}};
constexpr const char* kExtraSnapTiles[] = {"wizrad", "wizarc", "wizsym"};
constexpr int kObjectSnapOff = 16384;

// Keeps the size within 1 to 100 both on load and on store: 0 becomes 1 and 250 becomes 100.
int16_t clampCursor(int v) { return static_cast<int16_t>(v < 1 ? 1 : v > 100 ? 100 : v); }

bool readVar(const char* name, resbuf& rb) { return kvedGetVar(name, &rb) == RTNORM; }

bool readShort(const char* name, int16_t& out) { return mvl_getvar_short(name, &out); }

// Leaves out untouched when the variable cannot be read or is not a real.
bool readReal(const char* name, double& out) {
  resbuf rb{};
  if (!readVar(name, rb) || rb.restype != RTREAL) return false;
  out = rb.resval.real;
  return true;
}

// A service's state as the record keeps it (1 on, 0 off); a missing service leaves the field.
template <class T>
void takeState(T* service, int16_t& field) {
  if (service) field = service->isActive() ? 1 : 0;
}

MvlCfgObject* cardSection(int& n) {
  // The clamp is written back through the reference. Card 0 would land in section 1 and card 7 in
  // section 4, so callers must not pass 0 for the unsaved card.
  n = n < 1 ? 1 : n > 4 ? 4 : n;
  char path[32];
  std::snprintf(path, sizeof path, "%s%d", "mvl@oswiz@oswiz", n);
  return mvl_cfggetat(nullptr, path);
}

// Metric drawings keep their polar distance in "POLARDIST@M", imperial ones in "POLARDIST@I".
bool polarDistKey(const char*& key) {
  int16_t measurement = 0;
  if (!readShort("MEASUREMENT", measurement)) return false;
  key = measurement != 0 ? "POLARDIST@M" : "POLARDIST@I";
  return true;
}

void setTile(kds_hdlg dialog, const char* key, bool on) { kds_set_tile(dialog, key, on ? "1" : "0"); }

int tileInt(kds_hdlg dialog, const char* key) {
  char value[64] = "";
  // An unreadable tile counts as 0, the same as a toggle that is off.
  if (kds_get_tile(dialog, key, value, sizeof value) != RTNORM) return 0;
  return std::atoi(value);
}

// The sixteen snap toggles, and the two buttons that set them, enabled or disabled.
void enableSnapTiles(kds_hdlg dialog, bool enable) {
  const short mode = enable ? KDS_MODE_ENABLE : KDS_MODE_DISABLE;
  // The "objectsnapon" tile is in neither table, so it stays enabled and can switch the others on
  // again.
  for (const OsmodeTile& t : kOsmodeTiles) kds_mode_tile(dialog, t.key, mode);
  for (const char* key : kExtraSnapTiles) kds_mode_tile(dialog, key, mode);
  kds_mode_tile(dialog, "selectall", mode);
  kds_mode_tile(dialog, "clearall", mode);
}

// The data attached to the open wizard.
struct MvlOsWizData {
  // Borrowed from the caller of mvl_preseoswiz; accept leaves the chosen settings here.
  kvnv_snapwizardex_par* owner;
  kvnv_snapwizardex_par cards[kCards];
  int16_t mode;
  // The card whose values the tiles now show; switchCard needs it to know where to put them back.
  int16_t currentCard = 0;
  // Stays set once a filter dialog ends with OK, and is acted on in accept alone, so cancelling
  // the wizard skips the save.
  bool filtersChanged = false;
  bool firstFilterDialog = true;
  MvlOsWizData(kvnv_snapwizardex_par* rec, int16_t m) : owner(rec), mode(m) {}
};

// Carries the fields that have no tile in the wizard, which mvl_oswiz_read therefore cannot
// supply. The angle string goes through its setter, since a plain assignment would leave both
// records pointing at one string.
void copyPolar(kvnv_snapwizardex_par& to, const kvnv_snapwizardex_par& from) {
  to.SNAPMODE = from.SNAPMODE;
  to.SNAPTYPE = from.SNAPTYPE;
  to.AUTOSNAP = from.AUTOSNAP;
  to.POLARMODE = from.POLARMODE;
  to.POLARANG = from.POLARANG;
  to.setPolarAddAng(from.POLARADDANG);
  to.POLARDIST = from.POLARDIST;
}

// The tiles always go to the owner. On card 1 to 4 the polar fields are taken from that card, and
// the card gets the tiles too, so that both end up the same. Tiles are read before the dialog is
// closed.
void accept(MvlOsWizData& data, kds_hdlg dialog) {
  mvl_oswiz_read(dialog, data.owner);
  int status = 1;
  if (data.currentCard > 0) {
    kvnv_snapwizardex_par& card = data.cards[data.currentCard];
    copyPolar(*data.owner, card);
    mvl_oswiz_read(dialog, &card);
    int16_t n = data.currentCard;
    mvl_cfgset(nullptr, kCardNumKey, &n);
    status = 2;
  }
  mvl_dcldone(dialog, status);
  // Writes all four cards, not just the current one, because cards left earlier through switchCard
  // may hold edits that exist only in memory.
  for (int n = 1; n < kCards; ++n) mvl_oswiz_storecard(n, &data.cards[n]);
  if (data.filtersChanged) {
    // The snap filter dialog of the wizard leaves the writing of the filters to it.
    if (KvNvSnapFilterList* list = KvNvSnapFilterList::current()) list->saveToDrawing();
  }
}

void switchCard(MvlOsWizData& data, kds_hdlg dialog, const char* key) {
  char* end = nullptr;
  // Parses what follows "card": "card3" gives 3, while "card", "card3x" and "card12" are rejected.
  // The caller has checked the four-letter prefix, so key + 4 stays inside the string.
  long n = std::strtol(key + 4, &end, 10);
  if (end == key + 4 || *end || n < 0 || n >= kCards || n == data.currentCard) return;
  // Must come before mvl_oswiz_show, which overwrites the tiles, and before currentCard changes,
  // or the edits would be lost or land in the wrong card.
  mvl_oswiz_read(dialog, &data.cards[data.currentCard]);
  mvl_oswiz_show(dialog, &data.cards[n]);
  mvl_dclcard(dialog, kCards, static_cast<int>(n), 0);
  data.currentCard = static_cast<int16_t>(n);
}

}  // namespace

extern "C" {

// Stops at the first variable that fails, so after a 0 the record may be partly filled.
int mvl_snapsettings_get(kvnv_snapwizardex_par* rec) {
  if (!rec) return 0;
  try {
    takeState(KvNvArcRadMode::instance(), rec->ArcRadSnap);
    takeState(KvNvArcTanMode::instance(), rec->ArcTanSnap);
    if (!readShort("AUTOSNAP", rec->AUTOSNAP) || !readShort("CURSORSIZE", rec->CURSORSIZE)) return 0;
    takeState(mvl_snap_lookup<KvNvIgnoreZCoordFilterMode>(KVNV_IGNOREZ_SERVICE), rec->IgnoreZValue);
    int16_t osmode = 0;
    if (!readShort("OSMODE", osmode)) return 0;
    rec->OSMODE = osmode;
    resbuf add{};
    if (!readVar("POLARADDANG", add) || add.restype != RTSTR) return 0;
    // The setter has to run before the free below, as the string is released right after it.
    rec->setPolarAddAng(add.resval.str ? add.resval.str : "");
    std::free(add.resval.str);
    if (!readReal("POLARANG", rec->POLARANG) || !readReal("POLARDIST", rec->POLARDIST)) return 0;
    if (!readShort("POLARMODE", rec->POLARMODE)) return 0;
    takeState(mvl_snap_lookup<KvNvOsmodeInfoMode>(KVNV_OSMODE_INFO_SERVICE), rec->ShowSnapInStatLine);
    if (!readShort("SNAPMODE", rec->SNAPMODE) || !readShort("SNAPTYPE", rec->SNAPTYPE)) return 0;
    takeState(KvNvSymMode::instance(), rec->SymSnap);
    takeState(mvl_snap_lookup<KvNvExcludeEntitiesMode>(KVNV_EXCLUDE_ENTITIES_SERVICE), rec->UseFilter);
    return 1;
  } catch (...) {
    return 0;
  }
}

int mvl_oswiz_loadcard(int n, kvnv_snapwizardex_par* rec) {
  if (!rec) return 0;
  try {
    MvlCfgObject* section = cardSection(n);
    if (!section) return 0;
    // The stored pointer is cast without a type check, so each key must be read with the type that
    // mvl_oswiz_storecard writes: shorts here, doubles through realKey.
    auto shortKey = [&](const char* key, int16_t& out) {
      const auto* v = static_cast<const int16_t*>(mvl_cfgget(section, key));
      if (v) out = *v;
      return v != nullptr;
    };
    auto realKey = [&](const char* key, double& out) {
      const auto* v = static_cast<const double*>(mvl_cfgget(section, key));
      if (v) out = *v;
      return v != nullptr;
    };
    int16_t autosnap = 0, current = 0;
    if (!shortKey("ArcRadSnap", rec->ArcRadSnap) || !shortKey("ArcTanSnap", rec->ArcTanSnap) ||
        !shortKey("AutoSnap", autosnap) || !readShort("AUTOSNAP", current))
      return 0;
    // A card supplies just the bits of 0x18; the rest come from the current variable. With 63
    // current and 8 stored, 63 & ~0x18 is 39, and 39 | 8 gives 47.
    rec->AUTOSNAP = static_cast<int16_t>((current & ~0x18) | autosnap);
    int16_t cursor = 0;
    if (!shortKey("CURSORSIZE", cursor)) return 0;
    rec->CURSORSIZE = clampCursor(cursor);
    double osmode = 0;
    if (!shortKey("IGNOREZVALUE", rec->IgnoreZValue) || !realKey("OSMODE", osmode)) return 0;
    // Kept in the section as a real, so it is fetched as a double and converted back.
    rec->OSMODE = static_cast<int32_t>(osmode);
    const char* add = static_cast<const char*>(mvl_cfgget(section, "PolarAddAng"));
    if (!add) return 0;
    rec->setPolarAddAng(add);
    double degrees = 0;
    if (!realKey("POLARANG", degrees)) return 0;
    // Cards hold degrees, the record radians: 90 becomes about 1.5708.
    rec->POLARANG = degrees / 180.0 * std::numbers::pi;
    const char* distKey = nullptr;
    // The key follows MEASUREMENT at the time of the call, so a card saved only under one unit
    // system fails to load here under the other.
    if (!polarDistKey(distKey) || !realKey(distKey, rec->POLARDIST)) return 0;
    int16_t polarMode = 0;
    if (!shortKey("PolarMode", polarMode) || !readShort("POLARMODE", current)) return 0;
    // The low three bits come from the card: 12 current and 3 stored give 8 | 3 = 11.
    rec->POLARMODE = static_cast<int16_t>((current & ~0x07) | polarMode);
    return shortKey("ShowSnapInStatLine", rec->ShowSnapInStatLine) && shortKey("SnapMode", rec->SNAPMODE) &&
                   shortKey("SnapType", rec->SNAPTYPE) && shortKey("SymSnap", rec->SymSnap) &&
                   shortKey("UseFilter", rec->UseFilter)
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}

// A field of -1, or a null angle string, means unchanged: its key is skipped and keeps the stored
// value. Keys written before a failure stay written.
int mvl_oswiz_storecard(int n, const kvnv_snapwizardex_par* rec) {
  if (!rec) return 0;
  try {
    MvlCfgObject* section = cardSection(n);
    if (!section) return 0;
    auto putShort = [&](const char* key, int v) {
      // The configuration call takes an address, hence the local copy of the right width.
      int16_t s = static_cast<int16_t>(v);
      return mvl_cfgset(section, key, &s) == 1;
    };
    auto putReal = [&](const char* key, double v) { return mvl_cfgset(section, key, &v) == 1; };
    if (rec->ArcRadSnap != -1 && !putShort("ArcRadSnap", rec->ArcRadSnap)) return 0;
    if (rec->ArcTanSnap != -1 && !putShort("ArcTanSnap", rec->ArcTanSnap)) return 0;
    // The test for -1 must precede the mask, because -1 & 0x18 is 24 and would be stored as a real
    // choice.
    if (rec->AUTOSNAP != -1 && !putShort("AutoSnap", rec->AUTOSNAP & 0x18)) return 0;
    if (rec->CURSORSIZE != -1 && !putShort("CURSORSIZE", clampCursor(rec->CURSORSIZE))) return 0;
    if (rec->IgnoreZValue != -1 && !putShort("IGNOREZVALUE", rec->IgnoreZValue)) return 0;
    if (rec->OSMODE != -1 && !putReal("OSMODE", static_cast<double>(rec->OSMODE))) return 0;
    if (rec->POLARADDANG && mvl_cfgset(section, "PolarAddAng", rec->POLARADDANG) != 1) return 0;
    if (rec->POLARANG != -1.0 && !putReal("POLARANG", rec->POLARANG * 180.0 / std::numbers::pi)) return 0;
    if (rec->POLARDIST != -1.0) {
      // MEASUREMENT is consulted only when there is a distance to write, so failing to read it
      // does not stop a record without one.
      const char* distKey = nullptr;
      if (!polarDistKey(distKey) || !putReal(distKey, rec->POLARDIST)) return 0;
    }
    if (rec->POLARMODE != -1 && !putShort("PolarMode", rec->POLARMODE & 7)) return 0;
    if (rec->ShowSnapInStatLine != -1 && !putShort("ShowSnapInStatLine", rec->ShowSnapInStatLine)) return 0;
    if (rec->SNAPMODE != -1 && !putShort("SnapMode", rec->SNAPMODE)) return 0;
    if (rec->SNAPTYPE != -1 && !putShort("SnapType", rec->SNAPTYPE)) return 0;
    if (rec->SymSnap != -1 && !putShort("SymSnap", rec->SymSnap)) return 0;
    if (rec->UseFilter != -1 && !putShort("UseFilter", rec->UseFilter)) return 0;
    return 1;
  } catch (...) {
    return 0;
  }
}

void mvl_oswiz_show(kds_hdlg dialog, const kvnv_snapwizardex_par* rec) {
  if (!dialog || !rec) return;
  // An OSMODE of 16417 (16384 + 32 + 1) ticks "wizend" and "wizint" but clears "objectsnapon"; the
  // ticks stay visible while the toggles are disabled below.
  for (const OsmodeTile& t : kOsmodeTiles) setTile(dialog, t.key, (rec->OSMODE & t.bit) != 0);
  const bool snapOff = (rec->OSMODE & kObjectSnapOff) != 0;
  setTile(dialog, "objectsnapon", !snapOff);
  char size[16];
  std::snprintf(size, sizeof size, "%d", static_cast<int>(rec->CURSORSIZE));
  kds_set_tile(dialog, "wizcursor_slider", size);
  kds_set_tile(dialog, "wizcursor", size);
  setTile(dialog, "ignore_z", rec->IgnoreZValue != 0);
  setTile(dialog, "snap_in_statline", rec->ShowSnapInStatLine != 0);
  // Comparing with 1 makes an unchanged -1 show as off here and in the three tiles below.
  setTile(dialog, "filter_use", rec->UseFilter == 1);
  setTile(dialog, "wizrad", rec->ArcRadSnap == 1);
  setTile(dialog, "wizarc", rec->ArcTanSnap == 1);
  setTile(dialog, "wizsym", rec->SymSnap == 1);
  enableSnapTiles(dialog, !snapOff);
}

void mvl_oswiz_read(kds_hdlg dialog, kvnv_snapwizardex_par* rec) {
  if (!dialog || !rec) return;
  int32_t osmode = 0;
  for (const OsmodeTile& t : kOsmodeTiles)
    if (tileInt(dialog, t.key) != 0) osmode |= t.bit;
  // The individual bits are kept alongside the off bit, so turning object snap on again brings
  // back the same choice.
  if (tileInt(dialog, "objectsnapon") == 0) osmode |= kObjectSnapOff;
  rec->OSMODE = osmode;
  // Stored as typed; the range is enforced when the card is written.
  rec->CURSORSIZE = static_cast<int16_t>(tileInt(dialog, "wizcursor"));
  rec->ArcRadSnap = static_cast<int16_t>(tileInt(dialog, "wizrad"));
  rec->ArcTanSnap = static_cast<int16_t>(tileInt(dialog, "wizarc"));
  rec->SymSnap = static_cast<int16_t>(tileInt(dialog, "wizsym"));
  rec->IgnoreZValue = static_cast<int16_t>(tileInt(dialog, "ignore_z"));
  rec->ShowSnapInStatLine = static_cast<int16_t>(tileInt(dialog, "snap_in_statline"));
  rec->UseFilter = static_cast<int16_t>(tileInt(dialog, "filter_use"));
}

void mvl_oswiz_setall(kds_hdlg dialog, int on) {
  if (!dialog) return;
  for (const OsmodeTile& t : kOsmodeTiles) setTile(dialog, t.key, on != 0);
  for (const char* key : kExtraSnapTiles) setTile(dialog, key, on != 0);
}

// Recovers the wizard's data from the dialog and dispatches on the tile's key, ignoring case.
// Exceptions end here so that none passes into the dialog code that made the call.
void mvl_preseoswiz_action(kds_callback_packet* packet) {
  if (!packet) return;
  try {
    kds_hdlg dialog = packet->dialog;
    auto* data = static_cast<MvlOsWizData*>(mvl_dclgetdata(dialog));
    // Without attached data there is nothing to edit, so the dialog closes as cancelled.
    if (!data) {
      mvl_dcldone(dialog, 0);
      return;
    }
    mvl_dcl_autoslider(packet, "wizcursor", 1.0, 100.0, 1.0, "%.0f");
    char key[32] = "";
    if (kds_get_attr_string(dialog, packet->tile, "key", key, sizeof key) != RTNORM) return;
    if (strcasecmp(key, "accept") == 0) {
      accept(*data, dialog);
    } else if (strcasecmp(key, "cancel") == 0) {
      mvl_dcldone(dialog, 0);
    } else if (strcasecmp(key, "objectsnapon") == 0) {
      enableSnapTiles(dialog, tileInt(dialog, "objectsnapon") != 0);
    } else if (strcasecmp(key, "selectall") == 0 || strcasecmp(key, "clearall") == 0) {
      mvl_oswiz_setall(dialog, strcasecmp(key, "selectall") == 0);
    } else if (strcasecmp(key, "filters") == 0) {
      KvNvResourceScope resources;
      MvlSnapFilterDlg filters(data->firstFilterDialog, false);
      data->firstFilterDialog = false;
      if (filters.DoModal() == IDOK) data->filtersChanged = true;
    } else if (strcasecmp(key, "polarsnap") == 0) {
      KvNvResourceScope resources;
      // Card 0 keeps its polar settings in the owner, not in cards[0], because accept on card 0
      // adds only the tile values to the owner.
      kvnv_snapwizardex_par& t = data->currentCard != 0 ? data->cards[data->currentCard] : *data->owner;
      MvlPolarSnapDlg polar(t.SNAPMODE, t.SNAPTYPE, t.AUTOSNAP, t.POLARMODE, t.POLARANG, t.POLARADDANG, t.POLARDIST);
      if (polar.DoModal() == IDOK) {
        t.SNAPMODE = polar.snapMode();
        t.SNAPTYPE = polar.snapType();
        t.AUTOSNAP = polar.autoSnap();
        t.POLARMODE = polar.polarMode();
        t.POLARANG = polar.polarAng();
        t.setPolarAddAng(polar.polarAddAng().c_str());
        t.POLARDIST = polar.polarDist();
      }
    } else if (strncasecmp(key, "card", 4) == 0) {
      switchCard(*data, dialog, key);
    }
  } catch (...) {
  }
}

int mvl_preseoswiz(kvnv_snapwizardex_par* rec, int mode) {
  if (!rec) return 0;
  try {
    // Lives on this stack frame while the dialog holds a pointer to it, so the frame must last
    // until mvl_dclstart returns.
    MvlOsWizData data(rec, static_cast<int16_t>(mode));
    int file = -1;
    if (mvl_dclload("mvl", "mvlposwz", &file) != 1) return 0;
    kds_hdlg dialog = nullptr;
    if (mvl_dclnew(mode == 0 ? "oswiz" : "oswiztmp", file, mvl_preseoswiz_action, &dialog) != RTNORM) return 0;
    // The results of this call and of the card loads are ignored: whatever could not be read stays
    // at its initial value and the wizard still opens.
    mvl_snapsettings_get(rec);
    for (int n = 1; n < kCards; ++n) mvl_oswiz_loadcard(n, &data.cards[n]);
    if (mode == 0) {
      // A remembered card outside the five the wizard keeps falls back to the first.
      if (const auto* card = static_cast<const int16_t*>(mvl_cfgget(nullptr, kCardNumKey)))
        data.currentCard = *card >= 0 && *card < kCards ? *card : 1;
      mvl_dclcard(dialog, kCards, data.currentCard, 1);
      mvl_oswiz_show(dialog, &data.cards[data.currentCard]);
    } else {
      mvl_dclcard(dialog, kCards, 0, 1);
      mvl_oswiz_show(dialog, rec);
    }
    // Has to precede mvl_dclstart, since an action that finds no data closes the dialog.
    mvl_dclsetdata(dialog, &data);
    int status = 0;
    mvl_dclstart(dialog, &status);
    // Preferences mode changes stored cards without touching the current settings; a cancelled
    // dialog applies nothing in either mode.
    if ((status == 1 || status == 2) && mode != 0) mvl_snapsettings_apply(rec);
    return status;
  } catch (...) {
    return 0;
  }
}
}

namespace {

// The wizard's commands work on an all-"unchanged" record inside a level whose close restores
// only the stack's housekeeping variables, so that what the wizard applied stays.
void runWizard(int mode) {
  try {
    kvnv_snapwizardex_par rec;
    if (mvl_saveex(0x41, nullptr) != 1) return;
    // Handles its own exceptions and returns 0, so the level opened above is still closed by the
    // next line.
    mvl_preseoswiz(&rec, mode);
    mvl_unsave(9);
  } catch (...) {
    mvl_report_exception();
  }
}

void knpsnapprefs() { runWizard(0); }
void knpowersnap() { runWizard(1); }

const mvl_cmd_descriptor kWizardCommands[] = {
    {"knpsnapprefs", KV_CMD_TRANSPARENT, nullptr, &knpsnapprefs},
    {"knpowersnap", KV_CMD_TRANSPARENT, nullptr, &knpowersnap},
};
// The variable exists so that its initializer registers the commands during static initialization.
[[maybe_unused]] const bool s_wizardAdded = mvl_cmd_add_statics(kWizardCommands);

}  // namespace
