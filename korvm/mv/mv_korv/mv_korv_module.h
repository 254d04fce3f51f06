// The bridge module's entry and its one call into the main module.
//
// The host loads mv_korv.kvx as a module of its own and tells it, through kvrxEntryPoint:
//   1 init       the host may unload it and it is document-aware; it binds the framework's
//                module loader and registers with it as "MV_KORV"; it registers its
//                parameter-list classes (the older first), installs its neutral spline as the
//                framework's spline handler and has the host rebuild its class hierarchy;
//   2 unload     the spline handler is removed and the parameter-list classes go with it;
//   4 drawing unloads   the scratch database of the text conversions is deleted (a fresh one
//                is made when a conversion needs it again).
// Every other message is ignored; every answer is 0. The loader registration is withdrawn and
// the resolved address forgotten when the module's statics are destroyed, and the process
// detach (DllMain) tells the framework that "mv_korv" leaves (notice 1).
//
// The module does not link the main module: it reaches its export mvl_kvdbEntityToRb by name
// through the loader, under the main module's key "MAVREN15", with a binding of its own (its own
// loader pointer, fallback loader and registry).
#pragma once

#include "korvane/db/resbuf.h"

class KvDbEntity;
class MvlDynLinkRegistry;
struct MvlDynLinkDesc;

extern "C" {
int kvrxEntryPoint(int msg, void* pkt);
// Windows' entry of the module: answers 1; only the process detach (reason 0) does anything.
int DllMain(void* instance, unsigned long reason, void* reserved);
}

// The main module's mvl_kvdbEntityToRb(entity, list) through the run-time binding: its answer,
// or 0 when the export cannot be reached (the main module not registered, or gone since the
// address was cached: the address is then dropped and asked for again next time).
int mvKorvCallEntityToRb(const KvDbEntity* entity, resbuf** list);

// The entry under a name of its own: the main module has a kvrxEntryPoint too, and a program
// that links both modules reaches this one by this name.
int mvKorvEntryPoint(int msg, void* pkt);
// The binding's descriptor and the module's own registry (tests and diagnostics).
const MvlDynLinkDesc* mvKorvEntityToRbDescriptor();
MvlDynLinkRegistry* mvKorvDynLinkRegistry();
