// Reading and changing the pattern of an existing hatch, and keeping hatches legible: the
// update reads or sets a hatch's pattern type, name, angle, spacing, scale and double flag; the
// adaptation makes the pattern finer until every loop gets a minimum number of hatch lines.
// Neither leaves a hatch whose pattern does not evaluate: a change that fails is taken back.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// Set-mask bits of the update record.
enum : int32_t {
  MVL_HTC_SET_ANGLE = 0x1,
  MVL_HTC_SET_SPACE = 0x2,
  MVL_HTC_SET_SCALE = 0x4,
  MVL_HTC_SET_DOUBLE = 0x8,
  MVL_HTC_SET_NAME = 0x10,
  MVL_HTC_SET_TYPE = 0x20,
};

// The record of mvl_htcupd: the fields to set (mask), the others filled with the hatch's
// current values on success.
struct MvlHtcUpdRecord {
  int32_t size = 64;               // set by every caller, not read
  kds_name entity = {0, 0};
  double angle = 0.0;              // degrees
  const char* name = nullptr;      // on output: valid until the next update
  double spacing = 0.0;            // user-defined patterns
  double scale = 0.0;              // predefined and custom patterns
  int32_t isDouble = 0;            // user-defined patterns: cross-hatched
  char type = ' ';                 // 'U' user-defined, 'P' predefined, 'C' custom
  int32_t mask = 0;                // MVL_HTC_SET_*; 0 reads only
};

// The record of mvl_htcadapt: an auto flag of 0 and a minimum of 0 or less leave the value to
// the configuration ("Mvl@Hatch@AutoAdapt", default 1; "Mvl@Hatch@MinLines", default 5).
struct MvlHtcAdaptRecord {
  kds_name entity = {0, 0};
  int16_t autoFlag = 0;
  int16_t minLines = 0;
};

// Results of mvl_htcupd besides 1 and 0: the changed hatch could not be evaluated (the message
// has been printed and the hatch is as it was).
enum : int { MVL_HTCUPD_NOT_EVALUATED = -5002 };

extern "C" {
// 1 on success, MVL_HTCUPD_NOT_EVALUATED, 0 on failure (not a hatch, a field refused, ...).
int mvl_htcupd(MvlHtcUpdRecord* record);
// 1 when adapted or when nothing had to be done (adaptation off, enough lines, no loops, an
// evaluation that failed and was taken back); 0 on failure.
int mvl_htcadapt(MvlHtcAdaptRecord* record);
}
