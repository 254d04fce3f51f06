// Conversion rule files "NAME.ccf": entities mapped by layer, linetype and colour to new ones,
// with the conversion log and the analysis of the combinations found that the drawing
// conversion run shares.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/db/resbuf.h"

// One rule; every text upper case. An empty target keeps the entity's value.
struct mvl_ccf_rule {
  std::string layer, color, linetype;              // source patterns
  std::string newLayer, newColor, newLinetype;     // targets
  int line = 0;                                    // line in the file
};

enum { MVL_CCF_MAX_GROUPS = 17 };

// A loaded rule file: the settings of [General] (0 when not given) and the rules of each group
// in file order. groups is the highest group that received a rule, plus one.
struct mvl_ccf_info {
  int16_t groups = 0;
  int16_t debug = 0;
  int16_t retainBackup = 0;
  int16_t wblockSave = 0;
  std::array<std::vector<mvl_ccf_rule>, MVL_CCF_MAX_GROUPS> rules;
};

// Why a rule file did not load: the line (0 for the file as a whole) and the error text.
struct MvlCcfError {
  int line = 0;
  std::string text;
};

// Splits a rule line into its six fields (SOURCELAYER:SOURCELINETYPE:SOURCECOLOUR =
// TARGETLAYER:TARGETLINETYPE:TARGETCOLOUR, upper-cased; a target beginning with "-" keeps).
// False when a field is missing.
bool mvl_cvt_parse_rule(std::string_view line, mvl_ccf_rule* rule);
// Reads the text of a rule file; null with the error when it does not load (nothing is kept).
mvl_ccf_info* mvl_cvt_read_ccf(std::string_view text, MvlCcfError* error);

extern "C" {
// Finds "NAME.ccf" on the host's search path and loads it; null when it cannot be found, read
// or parsed (the error printed as "Error line N loading CCF file: TEXT").
mvl_ccf_info* mvl_cvt_load_ccf(const char* name);
void mvl_cvtfree_ccfinfo(mvl_ccf_info* info);
// Applies the rules to one entity (inBlock: it belongs to a block definition). 1 to go on, 0
// when the entity cannot be read or a target colour is invalid (the run stops).
int mvl_cvtapplyfunc(const kds_name entity, const mvl_ccf_info* info, int inBlock);
}

// The conversion log "mvlcnvrt.log" of the current folder: each entry appended and flushed on
// its own (dropped when the file cannot be opened).
void mvl_cvt_log(const std::string& text);

// One conversion run over a drawing, for as long as it lives: the log opened once (each entry
// still flushed as it is written, so a run that dies keeps what it wrote), and what the rules
// ask per entity looked up once: the layers found in the drawing and, for the rule file given
// to useRules, the first rule of each group matching a layer, linetype and colour. Runs nest;
// the innermost one serves.
class MvlCvtRun {
 public:
  MvlCvtRun();
  ~MvlCvtRun();
  MvlCvtRun(const MvlCvtRun&) = delete;
  MvlCvtRun& operator=(const MvlCvtRun&) = delete;
  void useRules(const mvl_ccf_info* info);
  struct Tables;

 private:
  std::unique_ptr<Tables> tables_;
};

// The analysis: texts unique without regard to case, listed in ascending order.
void mvl_cvt_alz_add(const std::string& text);
void mvl_cvt_alz_clear();
std::vector<std::string> mvl_cvt_alz_entries();
