// The power commands: the draftsman points at an object (or a plain entity) and its type's
// edit, copy, recall or erase runs (C:KNPOWEREDIT, C:KNPOWERCOPY, C:KNPOWERRECALL,
// C:KNPOWERERASE); mvlobjsendmsgss sends a named message to the objects of a selection set;
// knobjdump prints the object manager's handler registry.
#pragma once

#include "korvane/db/kvdb.h"
#include "korvm/objects/obj_context.h"

// Whether KvMe's command-state check lets the command run now.
bool objCmdAllowed(const char* commandName);
// The shared body of edit ("ES"), copy ("DS") and recall ("DG"): the script status.
int objPowerCommand(const char* operation);
// The body of the erase: the implied selection, else one asked for; one entity picked with a
// point gets "ER" with its pick, a set gets "ER" and then "EE". The script status.
int objPowerErase();
// Finds the entity to act on and sends it the operation: 80 without an operation, 0 when
// nothing was sent, else the object manager's result. flags receives the list's flags word.
int objPowerSelect(const char* operation, int& flags);
// False when the entity may not be edited (its layer, as the layer module says). A protected
// layer says so on the command line; with sayWhy every other refusal does too (the missing
// module is named once a run, the refusal each time).
bool objLayerEditable(KvDbObjectId entity, bool sayWhy);
// True when an in-place reference edit refuses the entity.
bool objRefEditRefused(KvDbObjectId entity);
// The entity the 2D-structure service acts on in place of this one.
void objStructSubstitute(KvDbObjectId& entity);
// Tells the assemblies service which entity a power command acts on.
void objAssemblyNotify(KvDbObjectId entity);
// The rescale record of mvlobjsendmsgss from the keyword sublists of its data: the scales
// ("NEWSYMSCALE", "OLDSYMSCALE", "NEWLENGTHSCALE", "OLDLENGTHSCALE": nil or absent 0.0, T -1.0, a
// number its value), "CORNERS" (two points) and "BASEPT". False when they are malformed.
bool objRescaleData(resbuf* data, KvNvObjRescaleData& out);
