// Services of the subsystems above this one that base functions call: the selection-set
// registry and point input (input), the tangent construction (geometry). This layer does not
// include them; each subsystem installs its services here when the module loads:
//   static const bool s_installed = [] { mvl_neighbour_services().ssfree = &mvl_ssfree; ... }();
// A service that is not installed answers its failure value (0, or 1 for mvl_ssenlist as with a
// document without registry).
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

struct MvlTanRequest;

struct MvlNeighbourServices {
  // Selection-set registry (mvl_ssenlist, mvl_ssadd, mvl_ssfree).
  short (*ssenlist)(const kds_name ss) = nullptr;
  short (*ssadd)(kds_name ss, const kds_name name, int mode) = nullptr;
  int (*ssfree)(const kds_name ss) = nullptr;
  // A point asked for with the options of mvl_initget (no keywords), the prompt and a rubber
  // band from base (user coordinates): mvl_getpoint's host type code (5009 a point, into
  // result in user coordinates; -5002 cancelled).
  int (*getPoint)(int options, const char* prompt, const double* base, double* result) = nullptr;
  // The tangent construction (mvl_tan_solve).
  int16_t (*tanSolve)(MvlTanRequest* request, double* pick1, double* pick2) = nullptr;
};

// The module's one table of installed services.
MvlNeighbourServices& mvl_neighbour_services();
