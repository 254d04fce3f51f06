// What the blocks, attributes and command wrappers offer the other subsystems: the one header
// they include of it.
//   copy and wrappers    the product's copy (mvl_copy) and the wrappers of host commands
//                        (mvl_erase)
//   block-to-entity      entity lists carried out of blocks (mvl_b2e_*_wandeln), block contents
//                        as transformed entities, and any host entity as an entity list
//                        (mvl_kvdbEntityToRb)
//   blocks, attributes   the walks over blocks, selection sets and the whole drawing
//                        (mvl_blockiter), attribute lists (mvl_al_al, mvl_al_tal,
//                        mvl_al_att_build, mvl_al_att_getval, mvl_al_att_free,
//                        mvl_make_copy_attrlist, lists of lists, extended-data requests and
//                        the script forms), attribute values written into a reference
//                        (mvl_alexchg) and edited in the attribute dialog (mvl_attedit1),
//                        block scale, layer groups and stored layers (mvl_getblockscale,
//                        mvl_blk_chlaygrp, mvl_blk_layers_restore)
//   conversions          the UCS and entity-system conversions, the point markers and the
//                        holder of result-buffer chains
//   texts                the conversion of the texts of old drawings (mvl_cvt_translate_texts)
//                        and the translation hooks the drawing texts install for the blocks
//   drawing conversion   rule files mapping layer, linetype and colour (mvl_cvt_load_ccf,
//                        mvl_cvtapplyfunc), the conversion of whole drawings by them with log,
//                        analysis and backup (mvlcvt_convert_dwg, mvlcvt_make_backup)
//   properties           the effective layer, linetype, colour and lineweight of an entity
//                        picked inside nested block references (KnvB2eEntityProp)
//   block files          block designations, product blocks loaded from their drawing files
//                        or inserted and attached through the host's commands, row blocks in
//                        their containers (mvl_blk_spec, mvl_attchk1, mvl_block_to_tab,
//                        mvl_blk_cmd_insert, mvl_blk_nested_insert_point), a block inserted
//                        with its attributes (mvl_alblock), lists of row blocks placed by
//                        their container's layout (mvl_blocklis)
//   nested entities      entities out of nested block references with the path matrix and the
//                        mapped layer, linetype and colour (mvl_b2e, mvl_b2e_trafomatbest,
//                        mvl_b2e_trafo, mvl_blocktrans, mvl_b2e_layertrafo)
//   centre lines         symmetry lines and centre crosses on the centre-line layers
//                        (mvl_symline, mvl_symcross), and a symmetry axis picked or given by
//                        two points (mvl_symsel)
//   temporary graphics   lines and curves gathered into one vector list and drawn
//                        (mvl_line_drawrb, mvl_ellipse_drawrb, mvl_draw_rb)
//   dependent records    the layers, blocks, styles and linetypes a block definition and
//                        entities depend on (mvl_depsyms, MvlDepSymsFiler)
//   arrays and contours  rectangular and polar arrays through the host's ARRAY (mvl_array),
//                        the contour drawing dialogue (mvl_klidraw, command KNTRCONT)
#pragma once

#include "korvm/blocks/array_wrapper.h"
#include "korvm/blocks/attr_exchange.h"
#include "korvm/blocks/attr_list.h"
#include "korvm/blocks/attribute_edit.h"
#include "korvm/blocks/b2e_convert.h"
#include "korvm/blocks/b2e_entity_prop.h"
#include "korvm/blocks/b2e_path.h"
#include "korvm/blocks/block_files.h"
#include "korvm/blocks/block_insert.h"
#include "korvm/blocks/block_list.h"
#include "korvm/blocks/block_layers.h"
#include "korvm/blocks/block_walk.h"
#include "korvm/blocks/command_wrappers.h"
#include "korvm/blocks/contour_command.h"
#include "korvm/blocks/conversion_rules.h"
#include "korvm/blocks/conversion_run.h"
#include "korvm/blocks/copy_wrapper.h"
#include "korvm/blocks/dep_syms.h"
#include "korvm/blocks/ecs_conversions.h"
#include "korvm/blocks/entity_to_rb.h"
#include "korvm/blocks/point_markers.h"
#include "korvm/blocks/res_buf_holder.h"
#include "korvm/blocks/symbol_selection.h"
#include "korvm/blocks/symmetry_lines.h"
#include "korvm/blocks/text_conversion.h"
#include "korvm/blocks/translation_hooks.h"
#include "korvm/blocks/vector_lists.h"
