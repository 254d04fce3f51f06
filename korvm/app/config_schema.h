// The main module's configuration schema: every section and key of the configuration
// application "mvl" with its type, default and flag words, in the configuration service's table
// format (mavren/cfg/mvl_cfg.h). The application object registers it at start-up.
#pragma once

// The table's text lines, ended by a null pointer.
extern const char* const mvl_cfg_schema[];
