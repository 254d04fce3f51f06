// Selection internals shared by the selection-set functions and the entity picks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/input/selection_geometry.h"

class KvDbExtents;

namespace kvinput {

struct Filter;
std::shared_ptr<Filter> compileFilter(const resbuf* filter, bool* ok);
bool filterNeedsXdata(const Filter& f);
bool filterPasses(const Filter& f, const resbuf* entlist);

// Matrices between the user, world and display systems of the current document.
KvGeMatrix3d displayToWorld(const KvEdView& v);
KvGeMatrix3d userToDisplay();
// The view the display systems stand on: the current layout viewport's, else the document's.
KvEdView displayView();
KvGeMatrix3d worldToDisplay();

// The entities that interactive selection sees: current space, not invisible, layer neither off
// nor frozen.
std::vector<int64_t> selectableEntities();
// Those of them whose boxes (in the world) may meet what mayMeet accepts, and those without a
// box, in the same order: what the snaps measure, found without a walk of the drawing.
std::vector<int64_t> selectableEntitiesMeeting(const std::function<bool(const KvDbExtents&)>& mayMeet);
// The outline of an entity in display coordinates (empty when it cannot be read).
Shape displayShape(int64_t id);
// Pick aperture (half side) in display units.
double pickAperture();
// The entities under a user-system point, nearest first (ties: the later drawn first).
std::vector<int64_t> entitiesAt(const double* ucsPt);
// A point of an entity named without a pick point (the first point of its outline, read
// without the rest: entityOutlineStart), in the user system; false when it has none.
bool pointOn(int64_t id, double* ucsPt);

}  // namespace kvinput
