// What the symmetry lines share with the symbol selection, which describes lines it does not
// draw: the overshoot used and the centre-line layer data.
#pragma once

#include "korvm/base/block_attr_helpers.h"

// The overshoot used: the given one, or (negative) the utility module's for the length at the
// reference point (user system). False when the module does not answer.
bool mvl_centre_overshoot(double given, double scale, const double reference[3], double length, double& out);

// The layer data of the centre-line key for the length and overshoot ("CENW" for lines longer
// than six overshoots, "CENN" else, the N_ keys on the standard layers), released with the layer
// module's mvl_entdat_free.
struct CentreLayer {
  MvlEntityLayerData data;
  CentreLayer() = default;
  CentreLayer(const CentreLayer&) = delete;
  CentreLayer& operator=(const CentreLayer&) = delete;
  ~CentreLayer();
  bool ask(double length, double overshoot, bool standard);
};
