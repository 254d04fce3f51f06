// The conversion of whole drawings by rule files, meant for batch scripts that open drawing after
// drawing: backup, template drawing, rules, log and analysis, save; the analysis of the
// layer/linetype/colour/lineweight combinations a drawing uses; and the options of the
// conversion of old drawings' texts.
#pragma once

#include <string>

#include "korvane/db/resbuf.h"

enum { MVL_CVT_NAME_MAX = 511 };

extern "C" {
// Converts the current drawing by the rule file NAME.ccf (all layers unlocked first; with backup
// set a backup of the drawing file is made). 1, or 3 when a step fails.
int mvlcvt_convert_dwg(const char* name, int backup);
// Copies the drawing file (DWGPREFIX, DWGNAME) to the same name with the extension ".old". 1, or
// 0 with no backup left behind.
int mvlcvt_make_backup(void);
}

// The workers of the script functions. The conversion name: the rule file's, the template
// drawing's and the analysis file's base name.
// Stores the name, an ending "." + extension cut off. 1, or 3 when the name is longer than the
// conversion name holds or the extension longer than six characters.
int mvl_cvt_set_name(const char* name, const char* extension);
const std::string& mvl_cvt_name();
// The conversion of the current drawing by the stored name's rule file; with keep, neither
// backup nor save. 1 or 3.
int mvl_cvt_run(bool keep);
// Records the combinations of the current drawing in the analysis. 1, or 3 when the walk fails.
int mvl_cvt_analyse_drawing();
// Writes the analysis to NAME.alz. 1, or 3 when the file cannot be written.
int mvl_cvt_write_analysis();
// The old-drawing options (the configuration keys made with their defaults when missing) asked
// in their dialog, or taken as stored while a script runs. 1 with the answer list in *answer, 0
// cancelled, 3 when the configuration cannot be reached.
int mvl_cvt_question(KvRbChain* answer);
