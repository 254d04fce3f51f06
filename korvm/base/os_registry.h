// Registry functions of the main module: the keys of the host's active profile and of the
// product, the per-user first-start flag, the template and administrator configuration paths,
// and the framework directory. Texts handed out here are released with mvl_os_regfree.
// Results: 1 success, 0 failure.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

class MvxRegKey;

extern "C" {
// The active profile (host variable CPROFILE) and its registry key, both new texts.
int16_t mvl_regactprofile(char** key, char** profileName);
void mvl_os_regfree(char** text);
// The profile's key + "\KorvM", made sure to exist.
int16_t mvl_osregusersection(char** keyPath);
int16_t mvl_ResetNotYetStartedUser(void);
int16_t mvl_GetNotYetStartedUser(int32_t* value);
// "TemplatePath" under the profile's key + "\General".
int16_t mvl_os_get_template_path(char** path);
// "AdminCfgPath" under the product's system key: 1 whenever the system key could be
// determined (path null when the value is missing or empty).
int16_t mvl_os_reggetcfgpath(char** path);
int16_t mvl_os_regsetcfgadminpath(const char* path);
// "HKEY_LOCAL_MACHINE\" + product key + "\SYSTEM".
int16_t mvl_os_system_key(char** keyPath);
// "Software\Quarrion\Quarrion Kinetra\KORVM\8\" + version.
int16_t mvl_os_product_key(char** keyPath);
// The product's registered version whose "KORV" subkey names the running host.
int16_t mvl_os_find_version_key(char** version);
// The host's release text and its product name (last part of its registry path).
int16_t mvl_os_host_release(char** release);
int16_t mvl_os_host_product_name(char** name);
bool mvl_os_set_string_value(MvxRegKey* key, const char* valueName, const char* text);
// Fills the framework directory from the host's search for "mv_load.rx", else from the host's
// name of this application (the main module's path); kept only when absolute.
void mvl_load_dir_init(void);
// The framework directory ("" until mvl_load_dir_init found it; ends with a separator).
const char* mvl_load_dir(void);

// Reads a registry value for script code: 1 and a result list ((type value...) as the script
// function mvlregget answers it; the caller releases it), or 0 with the registry status in
// *status. Texts longer than 511 characters are refused.
int mvl_os_regget(const char* keyPath, const char* valueName, resbuf** result, int16_t* status);
}
