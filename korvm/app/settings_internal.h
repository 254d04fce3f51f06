// What the settings object tells the settings service (not for other units).
#pragma once

#include "korvm/app/settings_map.h"

// A settings object of that name and map goes: the accessors cached for it go with it.
void mvl_settings_object_going(const char* name, const mvlcfgutilsvc::DwgSettingsMap* map);

class KvDbDatabase;
// Removes the product's base dictionary "KNV" from the drawing's named-object dictionary (with
// everything in it, erased so that nothing of it is saved); the service forgets the drawing's
// settings dictionary.
void mvl_settings_remove_base_dictionary(KvDbDatabase* db);
