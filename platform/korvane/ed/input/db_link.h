// What the input layer reads from the drawing database, in one place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"

class KvDbExtents;
class KvGeMatrix3d;
class KvGeOutline;
class KvGePoint3d;

namespace kvinput {

// The current UCS as a matrix to the world system.
bool ucsToWorld(KvGeMatrix3d& out);
// An entity's normal (group 210; world z when it has none); false when it cannot be read.
bool entityNormal(const int64_t* name, double* n);
// An entity's list (with the extended data of every application when asked); null when the
// entity cannot be read or is erased. The caller releases it.
resbuf* entityList(int64_t id, bool withXdata);
// Whether an entity can be read and is not erased (as entityList answers, without building the
// list of an entity held in memory).
bool entityPresent(int64_t id);
// An element of a list (the first with the code before any extended data), or null.
const resbuf* group(const resbuf* list, int code, int nth = 0);
// An entity's outline (KvDbEntity::addOutline) transformed by xf, added to out; false when the
// entity cannot be read or is erased.
bool entityOutline(int64_t id, const KvGeMatrix3d& xf, KvGeOutline& out);
// The first point of that outline, transformed by xf, read without the rest of it: of a block
// reference the first point of the first entity it shows that has one (its insertion point when
// none has); false when the entity cannot be read or has no outline.
bool entityOutlineStart(int64_t id, const KvGeMatrix3d& xf, KvGePoint3d& start);
// The transform of a block reference (block coordinates to its parent's); the identity for
// any other entity.
KvGeMatrix3d insertTransform(int64_t id);
// The entities of model and paper space of the current drawing, in drawing order, not erased,
// without sub-entities (vertices, attributes, sequence ends).
std::vector<int64_t> allEntities();
// Those of allEntities in model space (paper false) or the paper spaces whose boxes (in the
// world) may meet what mayMeet accepts, and those without a box, in drawing order: found through
// the drawing's spatial index, without a walk of the drawing.
std::vector<int64_t> entitiesMeeting(bool paper, const std::function<bool(const KvDbExtents&)>& mayMeet);
// The entities of a block definition (not erased, without sub-entities).
std::vector<int64_t> blockEntities(const char* blockName);
// The sub-entities of a polyline (vertices) or block reference (attributes), without the
// sequence end.
std::vector<int64_t> subEntities(int64_t id);
// The base point of a block definition; false when there is no such block.
bool blockBase(const char* blockName, double* base);
// The last entity of the drawing (0 when none).
int64_t lastEntity();
// The font file of a text style ("" when unknown).
std::string textStyleFont(const char* style);
// Layer states: off (negative colour), frozen (70 bit 1), locked (70 bit 4).
struct LayerState {
  bool off = false;
  bool frozen = false;
  bool locked = false;
};
LayerState layerState(const char* name);

}  // namespace kvinput
