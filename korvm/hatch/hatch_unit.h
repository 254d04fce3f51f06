// The symbol-scale callback of the product's hatch objects (owner "MVL", type "HTC").
#pragma once

struct KvNvObjCallbackData;

// Rescales the hatch to the new symbol scale of the message's parameter list, in the
// coordinate system the hatch was made in, and adapts it to the minimum lines per loop. Returns
// nothing; the record's status stays as preset.
extern "C" void mvl_htc_rescale(KvNvObjCallbackData* data);
