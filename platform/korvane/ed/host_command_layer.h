// The host commands LAYER and DRAWORDER (what the host's command table uses of them).
#pragma once

#include <cstdint>

// A colour number 1 to 255 or one of the seven colour names (any case); 0 for anything else.
int16_t kvedColorOf(const char* text);

// LAYER: options until Enter, each noted with its answers in the command log. "New" asks for a
// comma-separated name list and creates the layers that do not exist; "Ltype" asks for a loaded
// linetype and "Color" for a colour (1 to 255 or a colour name), then for the layers to give it
// (a pattern, alternatives separated by commas; Enter: the current layer); an unknown linetype or
// colour is refused and the option asked again. "Unlock" and "LOck" ask for layer names (a
// pattern) and clear or set the lock of every matching layer. Another option is refused and
// asked again. RTNORM, RTCAN, RTERROR.
int kvedCmdLayer();
// DRAWORDER: objects selected, then the ordering option (Above objects, Under objects, Front,
// Back). The display here keeps no draw order of its own: the command is recorded with its
// answers and changes nothing. RTNORM, RTCAN, RTERROR.
int kvedCmdDraworder();
