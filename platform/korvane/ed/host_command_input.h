// The prompts of the host's drawing and editing commands: each asks through the input layer
// (command arguments, queued answers, the terminal; points through the running object snaps)
// and notes the answer it took in the command's entry of the command log, so that scripts and
// tests read back what a command was given. Every function answers the input layer's status:
// RTNORM, RTNONE (Enter), RTKWORD (the keyword's global name in *keyword), RTCAN, RTERROR.
#pragma once

#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/db/resbuf.h"

namespace kvhostcmd {

// A point (user system). base may be null; keywords as for kvedInitGet (null: none).
int point(const double* base, const char* prompt, double* out, int options = 0, const char* keywords = nullptr,
          std::string* keyword = nullptr);
// A distance (a number, or two points from the base).
int distance(const double* base, const char* prompt, double* out, int options = 0, const char* keywords = nullptr,
             std::string* keyword = nullptr);
// An angle in radians measured as ANGBASE and ANGDIR say (a number of degrees or a direction).
int angle(const double* base, const char* prompt, double* out, int options = 0);
// A real number or a whole number.
int real(const char* prompt, double* out, int options = 0, const char* keywords = nullptr,
         std::string* keyword = nullptr);
int integer(const char* prompt, int* out, int options = 0);
// A keyword of the list (its global name); RTNONE on Enter.
int keyword(const char* prompt, const char* keywords, std::string* out);
// A text; with spaces allowed the line is taken whole.
int text(const char* prompt, bool spaces, std::string* out);
// An entity picked (RTNORM with it and the pick point); a pick that hits nothing asks again.
int entity(const char* prompt, kds_name ent, double* at, const char* keywords = nullptr,
           std::string* keyword = nullptr);
// Objects selected into ss (RTNORM); RTNONE when nothing was selected.
int selection(kds_name ss);

// The entities of a selection set, in its order.
std::vector<KvDbObjectId> selectedIds(const kds_name ss);

// Notes values in the command's log entry.
void note(resbuf* values);

// A current system variable as a number (fallback when it cannot be read).
double variable(const char* name, double fallback);
std::string variableText(const char* name);

// Points between the user system and the world.
void toWorld(const double* ucs, double* world);

}  // namespace kvhostcmd
