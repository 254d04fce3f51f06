// The late-bound sibling functions: module key, stub name, sibling export, the sibling's and
// the stub's result types, the neutral value, the way of resolving, parameters and arguments.
#pragma once

// Holds the sibling functions as rows that a caller's macro X expands into declarations,
// descriptors with stubs, addresses or names. Every expansion follows row order, which keeps the
// address and name arrays in step. Each row passes nine arguments; the parameters and the call
// arguments are parenthesised so that their commas stay inside one argument, and both lists must
// agree in names and order. Resolving uses the third field, so mvx3n_v2d calls the export mv3_v2d.
// A neutral value must suit the stub's result: 0, false, nullptr or 3. Each row except the last
// needs its closing backslash.
#define MVL_DYNLINK_STUBS(X) \
  X("MVLLAY15", mvl_layausss, mvl_layausss, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_laystatus, mvl_laystatus, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_hideFgEsk, mvl_hideFgEsk, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_hideBgEsk, mvl_hideBgEsk, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layclass, mvl_layclass, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_laycon, mvl_laycon, char*, char*, nullptr, kMvlDynPlain, (void), ()) \
  X("MVLLAY15", mvl_layhid, mvl_layhid, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_laysym, mvl_laysym, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layspz, mvl_layspz, char*, char*, nullptr, kMvlDynPlain, (void), ()) \
  X("MVLLAY15", mvl_laydim, mvl_laydim, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_laycen, mvl_laycen, void*, void*, nullptr, kMvlDynPlain, (void), ()) \
  X("MVLLAY15", mvl_layhtc, mvl_layhtc, int32_t, int32_t, 0, kMvlDynPlain, (const char** layerKey), (layerKey)) \
  X("MVLLAY15", mvl_entdat_free, mvl_entdat_free, int32_t, int32_t, 0, kMvlDynPlain, (void* entityLayerRecord), (entityLayerRecord)) \
  X("MVLLAY15", mvl_layer, mvl_layer, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layis, mvl_layis, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layssf, mvl_layssf, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_laynth, mvl_laynth, int32_t, int32_t, 0, kMvlDynPlain, (const char* kind, void* entityLayerRecord, int32_t flag), (kind, entityLayerRecord, flag)) \
  X("MVLLAY15", mvl_laye2l, mvl_laye2l, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layl2e, mvl_layl2e, int32_t, int32_t, 0, kMvlDynPlain, (void* entityLayerRecord, resbuf** entityList), (entityLayerRecord, entityList)) \
  X("MVLLAY15", mvl_layl2e_id, mvl_layl2e_id, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layl2e_ent, mvl_layl2e_ent, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layele, mvl_layele, int32_t, int32_t, 0, kMvlDynPlain, (const char* layerKey, int32_t a, int32_t b, int32_t c, void* layerData), (layerKey, a, b, c, layerData)) \
  X("MVLLAY15", mvl_laynml, mvl_laynml, int32_t, int32_t, 0, kMvlDynPlain, (const char* layerKey, int32_t a, int32_t b, int32_t c, void* layerData), (layerKey, a, b, c, layerData)) \
  X("MVLLAY15", mvl_chprop, mvl_chprop, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layerchange, mvl_layerchange, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_laynambuild, mvl_laynambuild, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_laynamanalyse, mvl_laynamanalyse, int32_t, int32_t, 0, kMvlDynPlain, (const char* layerName, void* layerData, void* colourRecord), (layerName, layerData, colourRecord)) \
  X("MVLLAY15", mvl_laydef, mvl_laydef, int32_t, int32_t, 0, kMvlDynPlain, (const char* layerName), (layerName)) \
  X("MVLLAY15", mvl_getLayerColorFromEsk, mvl_getLayerColorFromEsk, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_laydeflay, mvl_laydeflay, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layinvstat, mvl_layinvstat, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layproplist, mvl_layproplist, int32_t, int32_t, 0, kMvlDynPlain, (const char* layerList, int32_t mode, void** data), (layerList, mode, data)) \
  X("MVLLAY15", mvl_layprop, mvl_layprop, int32_t, int32_t, 0, kMvlDynPlain, (void* data, int32_t restore), (data, restore)) \
  X("MVLLAY15", mvl_laygrp, mvl_laygrp, int32_t, int32_t, 0, kMvlDynPlain, (void* groupOrContext, void** context), (groupOrContext, context)) \
  X("MVLLAY15", mvl_layer_kernel, mvl_layer_kernel, int32_t, int32_t, 0, kMvlDynPlain, (const char* group, void* colourRecord, int32_t code, void* layerData), (group, colourRecord, code, layerData)) \
  X("MVLLAY15", mvl_getllay, mvl_getllay, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_islent, mvl_islent, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_isllay, mvl_isllay, int32_t, int32_t, 0, kMvlDynPlain, (const char* layerName), (layerName)) \
  X("MVLLAY15", mvl_layer_unlocking_on, mvl_layer_unlocking_on, int32_t, int32_t, 0, kMvlDynPlain, (void), ()) \
  X("MVLLAY15", mvl_pmlayupd, mvl_pmlayupd, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_sendmessage, mvl_sendmessage, int32_t, int32_t, 0, kMvlDynPlain, (const char* text), (text)) \
  X("MVLLAY15", mvl_laymh, mvl_laymh, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_laychoose, mvl_laychoose, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_lgchoose, mvl_lgchoose, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_recentfile, mvl_recentfile, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_showlogo, mvl_showlogo, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_laybindxref, mvl_laybindxref, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layma, mvl_layma, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layrestore, mvl_layrestore, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layprefs, mvl_layprefs, bool, bool, false, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_loadltype, mvl_loadltype, int32_t, int32_t, 0, kMvlDynPlain, (const char* linetype), (linetype)) \
  X("MVLLAY15", mvl_getlayids, mvl_getlayids, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layedit, mvl_layedit, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_lgnorm, mvl_lgnorm, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layforcedb, mvl_layforcedb, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_layattr, mvl_layattr, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLLAY15", mvl_addselreac, mvl_addselreac, int32_t, int32_t, 0, kMvlDynPlain, (void* document, int32_t off), (document, off)) \
  X("MVLLAY15", mvl_truncatePipeAndDollar, mvl_truncatePipeAndDollar, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLBH15", mvlbehi_behi_knv2contour, mvlbehi_behi_knv2contour, int32_t, int32_t, 3, kMvlDynPlain, (void* object, void* entityLists, int32_t code, int32_t zero), (object, entityLists, code, zero)) \
  X("MVLBH15", mvlbehi_behi_isKnvBhBgEntity, mvlbehi_behi_isKnvBhBgEntity, int32_t, int32_t, 3, kMvlDynPlain, (const int64_t* entity, int32_t* flag), (entity, flag)) \
  X("MVLBH15", mvlbehi_behi_isKnvBhHardware, mvlbehi_behi_isKnvBhHardware, int32_t, int32_t, 3, kMvlDynPlain, (const int64_t* entity, int32_t* flag), (entity, flag)) \
  X("MVLBH15", mvlbehi_behi_setExplodeBehaviour, mvlbehi_behi_setExplodeBehaviour, int32_t, int32_t, 3, kMvlDynPlain, (void* request), (request)) \
  X("MVLBH15", mvlbehi_behi_getExplodeBehaviour, mvlbehi_behi_getExplodeBehaviour, int32_t, int32_t, 3, kMvlDynPlain, (void* request), (request)) \
  X("MVLBH15", mvlbehi_behi_ce_viewregen, mvlbehi_behi_ce_viewregen, int32_t, int32_t, 3, kMvlDynPlain, (int32_t a, int32_t b), (a, b)) \
  X("MVLBH15", mvl_bh_getParam, mvl_bh_getParam, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLBH15", mvlbehi_rh_regionToHatch, mvlbehi_rh_regionToHatch, int16_t, int16_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLBH15", mvlbehi_hide, mvlbehi_hide, int16_t, int16_t, 0, kMvlDynPreload, (void* masks, void* curves, void* out1, void* out2, int32_t mode, int32_t a, int32_t b), (masks, curves, out1, out2, mode, a, b)) \
  X("MVLBH15", mvlbehi_hide2, mvlbehi_hide2, int16_t, int16_t, 0, kMvlDynPreload, (void* request), (request)) \
  X("MVLBH15", mvlbehi_hide2_2, mvlbehi_hide2_2, int16_t, int16_t, 0, kMvlDynPreload, (void* request), (request)) \
  X("MVLBH15", mvlbehi2_rb, mvlbehi2_rb, int32_t, int32_t, 3, kMvlDynPreload, (const resbuf* arguments), (arguments)) \
  X("MVLBH15", mvlbehi_bh_closureAndFGList, mvlbehi_bh_closureAndFGList, int16_t, int16_t, 0, kMvlDynPreload, (const int64_t* first, const int64_t* second, resbuf** chain), (first, second, chain)) \
  X("MVLBH15", mvlbehi_bh_fgss2restoreSsAndFgList, mvlbehi_bh_fgss2restoreSsAndFgList, int16_t, int16_t, 0, kMvlDynPreload, (void* request), (request)) \
  X("MVLBH15", mvlbehi_bh_restoreSs, mvlbehi_bh_restoreSs, int16_t, int16_t, 0, kMvlDynPreload, (const int64_t* set, double level, int32_t zero), (set, level, zero)) \
  X("MVLBH15", mvlbehi_bh_restoreSs2, mvlbehi_bh_restoreSs2, int16_t, int16_t, 0, kMvlDynPreload, (const int64_t* set, double* levels), (set, levels)) \
  X("MVLBH15", mvlbehi_bh_recalcfg, mvlbehi_bh_recalcfg, int16_t, int16_t, 0, kMvlDynPreload, (const int64_t* entity, int32_t zero), (entity, zero)) \
  X("MVLBH15", mvlbehi_bh_recalcss, mvlbehi_bh_recalcss, int16_t, int16_t, 0, kMvlDynPreload, (const int64_t* set, int32_t zero), (set, zero)) \
  X("MVLBH15", mvlbehi_bh_ss2BgFg, mvlbehi_bh_ss2BgFg, int16_t, int16_t, 0, kMvlDynPreload, (const int64_t* set, resbuf** foreground, resbuf** background), (set, foreground, background)) \
  X("MVLBH15", mvlbehi_bh_findExclude, mvlbehi_bh_findExclude, int16_t, int16_t, 0, kMvlDynPreload, (const int64_t* set, resbuf* list), (set, list)) \
  X("MVLBH15", mvlbehi_bh_removeZemloFB, mvlbehi_bh_removeZemloFB, int16_t, int16_t, 0, kMvlDynPreload, (void* request), (request)) \
  X("MVLBH15", mvlbehi_bh_removeZemloFB2, mvlbehi_bh_removeZemloFB2, int16_t, int16_t, 0, kMvlDynPreload, (resbuf** listHolder, resbuf*** chainHolder, resbuf** levels), (listHolder, chainHolder, levels)) \
  X("MVLBH15", mvlbehi_bh_makeAssoc, mvlbehi_bh_makeAssoc, int16_t, int16_t, 0, kMvlDynPreload, (const char* kind, resbuf* chain), (kind, chain)) \
  X("MVLBH15", mvlbehi_bh_editObj, mvlbehi_bh_editObj, int16_t, int16_t, 0, kMvlDynPreload, (const int64_t* set), (set)) \
  X("MVLBH15", mvlbehi_bh_scanObj, mvlbehi_bh_scanObj, int16_t, int16_t, 0, kMvlDynPreload, (const int64_t* first, const int64_t* second), (first, second)) \
  X("MVLBH15", mvlbehi_getOriLayprop, mvlbehi_getOriLayprop, int16_t, int16_t, 0, kMvlDynPreload, (const resbuf* entityList, void* request, char** layerName, void** data, int32_t* flag), (entityList, request, layerName, data, flag)) \
  X("MVLBH15", mvlbehi_getOriLayprop2, mvlbehi_getOriLayprop2, int16_t, int16_t, 0, kMvlDynPreload, (const resbuf* entityList, void* request, char** layerName, void** data, int32_t* flag), (entityList, request, layerName, data, flag)) \
  X("MVLBH15", mvlbehi_getZemloDocumentBlockname, mvlbehi_getZemloDocumentBlockname, char*, char*, nullptr, kMvlDynPlain, (const resbuf* entityList), (entityList)) \
  X("MVLBH15", mvlbehi_bh_fgCreateBg, mvlbehi_bh_fgCreateBg, int16_t, int16_t, 0, kMvlDynPreload, (void* request), (request)) \
  X("MVLBH15", mvl_bh_findPartner, mvl_bh_findPartner, int16_t, int16_t, 0, kMvlDynPreload, (const int64_t* entity, int16_t mode, int64_t* partner), (entity, mode, partner)) \
  X("MVLBH15", mvlbehi_bh_compareEntInfo, mvlbehi_bh_compareEntInfo, int16_t, int16_t, 0, kMvlDynPreload, (void* request), (request)) \
  X("MVLBH15", mvlbehi_bh_copyBgCB, mvlbehi_bh_copyBgCB, int16_t, int16_t, 0, kMvlDynPreload, (void* objectRecord, resbuf* handles, int32_t* keep), (objectRecord, handles, keep)) \
  X("MVLBH15", mvlbehi_bh_qnoti, mvlbehi_bh_qnoti, int16_t, int16_t, 0, kMvlDynPreload, (void* request), (request)) \
  X("MVLBH15", mvlbehi_bh_qrecalc, mvlbehi_bh_qrecalc, int16_t, int16_t, 0, kMvlDynPreload, (int32_t zero), (zero)) \
  X("KNVUTIL15", knvutil_simplenote, knvutil_simplenote, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", knvutil_pmscunru, knvutil_pmscunru, int32_t, int32_t, 0, kMvlDynPlain, (double dimscale, double* factor, char** scaleText), (dimscale, factor, scaleText)) \
  X("KNVUTIL15", knvutil_pmscunru2, knvutil_pmscunru2, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", knvutil_pmscreal, knvutil_pmscreal, int32_t, int32_t, 0, kMvlDynPlain, (char* scaleText, double* factor), (scaleText, factor)) \
  X("KNVUTIL15", knvutil_pmscstab3, knvutil_pmscstab3, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", knvutil_pmscview, knvutil_pmscview, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", knvutil_pmcondzoom, knvutil_pmcondzoom, int32_t, int32_t, 0, kMvlDynPlain, (const double* corner1, const double* corner2, double a, double b, double c, double d), (corner1, corner2, a, b, c, d)) \
  X("KNVUTIL15", knvutil_pmgetvport, knvutil_pmgetvport, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", knvutil_pmscsetlim, knvutil_pmscsetlim, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", knvutil_pmscsetdef, knvutil_pmscsetdef, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", knvutil_pmget_visible_vp, knvutil_pmget_visible_vp, int32_t, int32_t, 0, kMvlDynPlain, (double* factor), (factor)) \
  X("KNVUTIL15", knvutil_pm_visible_vp_edges, knvutil_pm_visible_vp_edges, int32_t, int32_t, 0, kMvlDynPlain, (double* lowerLeft, double* upperRight), (lowerLeft, upperRight)) \
  X("KNVUTIL15", knvutil_pmgetvp_info, knvutil_pmgetvp_info, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", knvutil_pmviewport_info, knvutil_pmviewport_info, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", knvutil_pmscget, knvutil_pmscget, int32_t, int32_t, 0, kMvlDynPlain, (const double* point, double* scale, int32_t* word), (point, scale, word)) \
  X("KNVUTIL15", knvutil_pmscgetex, knvutil_pmscgetex, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", knvutil_pmspace, knvutil_pmspace, int32_t, int32_t, 0, kMvlDynPlain, (int32_t mode), (mode)) \
  X("KNVUTIL15", knvutil_pmscset, knvutil_pmscset, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", knvutil_pmscgetall, knvutil_pmscgetall, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", knvutil_pmscxd, knvutil_pmscxd, int32_t, int32_t, 0, kMvlDynPlain, (const int64_t* frame, double* corner1, double* corner2, int32_t* kind), (frame, corner1, corner2, kind)) \
  X("KNVUTIL15", mvlCfgSvc, mvlCfgSvc, void*, void*, nullptr, kMvlDynPlain, (void), ()) \
  X("KNVUTIL15", mvl_IsMetric, mvl_IsMetric, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", mvl_baseStandardList, mvl_baseStandardList, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", mvl_isKorvMPrototype, mvl_isKorvMPrototype, int32_t, int32_t, 0, kMvlDynPlain, (const char* text), (text)) \
  X("KNVUTIL15", mvl_dateformat, mvl_dateformat, char*, char*, nullptr, kMvlDynPlain, (void), ()) \
  X("KNVUTIL15", mvl_setWndIcon, mvl_setWndIcon, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVUTIL15", mvl_prslv_dialog, mvl_prslv_dialog, int32_t, int32_t, 0, kMvlDynPlain, (void* configuration, void* parentWindow), (configuration, parentWindow)) \
  X("KNVUTIL15", knvutil_getsystemovershoot, knvutil_getsystemovershoot, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vIsInvisiblePart, m3vIsInvisiblePart, int32_t, int32_t, 0, kMvlDynPlain, (void* objectId, int32_t* answer), (objectId, answer)) \
  X("m3vkncmd", m3vIsPart, m3vIsPart, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vGetParamList, m3vGetParamList, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vGetAnnotations, m3vGetAnnotations, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vGetData, m3vGetData, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vCreateDetail, m3vCreateDetail, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vRemoveDetailRef, m3vRemoveDetailRef, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vBuild_2d_information, m3vBuild_2d_information, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vCalculate_2d_geometry, m3vCalculate_2d_geometry, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vAreAssysEqual, m3vAreAssysEqual, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vStdpDebugMode, m3vStdpDebugMode, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vPrepareScpData, m3vPrepareScpData, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vSelectPart4Calcu, m3vSelectPart4Calcu, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vScpPreCalcu, m3vScpPreCalcu, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vScpAddCalcu, m3vScpAddCalcu, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vStdpAddDimRef, m3vStdpAddDimRef, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vStdpRemoveDimRef, m3vStdpRemoveDimRef, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", mvvActivateStandard, mvvActivateStandard, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("m3vkncmd", m3vStdpModifyPartStatesMvxIF, m3vStdpModifyPartStatesMvxIF, int32_t, int32_t, 0, kMvlDynPlain, (void* a, void* b), (a, b)) \
  X("KNV3", mv3_getMvEntFromPath, mv3_getMvEntFromPath, int32_t, int32_t, 0, kMvlDynLoaded, (void* request), (request)) \
  X("KNV3", mvx3n_v2d, mv3_v2d, int32_t, int32_t, 0, kMvlDynPlain, (void* arg), (arg)) \
  X("KNV3", mvl_isZoltView, mv3_isZoltView, int32_t, int32_t, 0, kMvlDynLoaded, (void* arg), (arg)) \
  X("KNV3", mvx3n_createTitleViewObj, mv3_createTitleViewObj, int32_t, int32_t, 0, kMvlDynLoaded, (void* arg), (arg)) \
  X("KNV3", mv3_createCompKey, mv3_createCompKey, int32_t, int32_t, 0, kMvlDynLoaded, (void* request), (request)) \
  X("KNV3", mv3_translate_attribute, mv3_translate_attribute, int32_t, int32_t, 0, kMvlDynLoaded, (void* request), (request)) \
  X("KNV3", mv3_get_inst_attr, mv3_get_inst_attr, int32_t, int32_t, 0, kMvlDynLoaded, (void* request), (request)) \
  X("KNV3", mv3_set_inst_attr, mv3_set_inst_attr, int32_t, int32_t, 0, kMvlDynLoaded, (void* request), (request)) \
  X("KNV3", mv3_inst_al, mv3_inst_al, int32_t, int32_t, 0, kMvlDynLoaded, (void* request), (request)) \
  X("KNV3", mv3_inst_exchg, mv3_inst_exchg, int32_t, int32_t, 0, kMvlDynLoaded, (void* request), (request)) \
  X("KNV3", mv3_create_instattr, mv3_create_instattr, int32_t, int32_t, 0, kMvlDynLoaded, (void* request), (request)) \
  X("KNV3", mv3_remove_instattr, mv3_remove_instattr, int32_t, int32_t, 0, kMvlDynLoaded, (void* request), (request)) \
  X("KNV3", mv3_get_all_instances, mv3_get_all_instances, int32_t, int32_t, 0, kMvlDynLoaded, (void* request), (request)) \
  X("KNV3", mv3_getPtInPart, mv3_getPtInPart, int32_t, int32_t, 0, kMvlDynLoaded, (void* request), (request)) \
  X("KNV3", mv3_GetActiveCompDef, mv3_GetActiveCompDef, int32_t, int32_t, 0, kMvlDynLoaded, (void* request), (request)) \
  X("KNV3", mv3_DesignModeMVX, mv3_DesignModeMVX, int32_t, int32_t, 0, kMvlDynLoaded, (void* request), (request)) \
  X("KNVTITLE", mvl_pasize2, mvl_pasize2, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_al_entipkt, mvl_al_entipkt, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_pasizlist, mvl_pasizlist, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_titlist, mvl_titlist, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_titlistitem, mvl_titlistitem, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_titstest, mvl_titstest, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_titlet, mvl_titlet, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_titftest, mvl_titftest, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_zviinqu, mvl_zviinqu, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_titdat, mvl_titdat, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_zviinquire, mvl_zviinquire, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_zvigettit, mvl_zvigettit, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_zvititsel, mvl_zvititsel, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_gettitle_data, mvl_gettitle_data, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_titgetdata, mvl_titgetdata, int16_t, int32_t, 0, kMvlDynPlain, (const int64_t* titleBlock, resbuf** data), (titleBlock, data)) \
  X("KNVTITLE", mvl_titsetdwgname, mvl_titsetdwgname, int16_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("KNVTITLE", mvl_getdefrevlist, mvl_getdefrevlist, char*, char*, nullptr, kMvlDynPlain, (void), ()) \
  X("MVLDIM", mvl_dim_mvldimvar, mvl_dim_mvldimvar, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_dimvar, mvl_dimvar, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_dimstyle, mvl_dimstyle, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_dimrestil, mvl_dimrestil, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_dim_pt2sc, mvl_dim_pt2sc, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_dimgetvar, mvl_dimgetvar, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_dimgetvar2, mvl_dimgetvar2, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_dimdxf2name, mvl_dimdxf2name, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_dimsetfamily, mvl_dimsetfamily, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_dimoverride, mvl_dimoverride, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_dimdxf2restype, mvl_dimdxf2restype, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_dim_makesuredimstyle, mvl_dim_makesuredimstyle, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_pmscdim, mvl_pmscdim, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_dim_shupdate, mvl_dim_shupdate, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLDIM", mvl_getShaftDimService, mvl_getShaftDimService, void*, void*, nullptr, kMvlDynLoaded, (void), ()) \
  X("MVLMASKED", mvl_preview_partlist, mvl_preview_partlist, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLMASKED", mvl_init_loader, mvl_init_loader, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLMASKED", mvl_mask_edit, mvl_mask_edit, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLMASKED", knv_getpartreflist, knv_getpartreflist, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLMASKED", knv_stdedit, knv_stdedit, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLMASKED", knv_bomkey2mvlcol, knv_bomkey2mvlcol, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLMASKED", knv_coltag, knv_coltag, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLMASKED", knv_stdpsetvalbom, knv_stdpsetvalbom, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVLMASKED", knv_stdpsetvalbom3d, knv_stdpsetvalbom3d, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVV15", mvv_point_in_frame, mvv_point_in_frame, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVV15", mvv_prese_con, mvv_prese_con, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVV15", mvv_mvv_layer, mvv_mvv_layer, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVV15", mvv_mvv_correct_instances, mvv_mvv_correct_instances, int32_t, int32_t, 0, kMvlDynPlain, (resbuf* names, int32_t zero), (names, zero)) \
  X("MVV15", mvv_kcm_repair_group, mvv_kcm_repair_group, int32_t, int32_t, 0, kMvlDynPlain, (void* inquiry, resbuf* names), (inquiry, names)) \
  X("MVV15", mvv_mvv_empty_var, mvv_mvv_empty_var, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVV15", mvv_kcm_sketch_patcher, mvv_kcm_sketch_patcher, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVV15", mvvIsModInstance, mvvIsModInstance, int32_t, int32_t, 0, kMvlDynPlain, (void* request), (request)) \
  X("MVFSC", mvfscObjCallBack, mvfscObjCallBack, int32_t, int32_t, 0, kMvlDynPlain, (void* callbackRecord), (callbackRecord)) \
  X("MVFSC", mvfscEntCallBack, mvfscEntCallBack, int32_t, int32_t, 0, kMvlDynPlain, (void* callbackRecord), (callbackRecord)) \
  X("MVFSCREWCALC", mvfScrewCalcEntCallBack, mvfScrewCalcEntCallBack, int32_t, int32_t, 0, kMvlDynPlain, (void* callbackRecord), (callbackRecord)) \
  X("MVFSCREWCALC", mvfsccIsScrewCalcResultEntity, mvfsccIsScrewCalcResultEntity, bool, bool, false, kMvlDynPlain, (void* request), (request))
