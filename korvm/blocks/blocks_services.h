// What the blocks, attributes and command wrappers offer the other subsystems, one service header
// a service; another folder includes the one it uses.
//   copy_wrapper.h       the product's copy (mvl_copy) and the command reactor around it
//   command_wrappers.h   the wrappers of host commands (mvl_erase, mvl_block, mvl_wblock,
//                        mvl_insert, mvl_rotcmd) and the care of managed objects they erase
//   block_entities.h     entity lists carried out of blocks (mvl_b2e_*_wandeln), any host entity
//                        as an entity list (mvl_kvdbEntityToRb), entities out of nested
//                        references with the path matrix and the mapped layer, linetype and
//                        colour (mvl_b2e, mvl_b2e_trafomatbest, mvl_b2e_trafo, mvl_blocktrans,
//                        mvl_b2e_layertrafo) and their effective properties (KnvB2eEntityProp)
//   attributes.h         attribute lists (mvl_al_al, mvl_al_tal, mvl_al_att_build,
//                        mvl_al_att_getval, mvl_al_att_free, mvl_make_copy_attrlist, lists of
//                        lists, extended-data requests and the script forms), values written into
//                        a reference (mvl_alexchg) and the attribute dialog (mvl_attedit1)
//   block_files.h        block designations, product blocks loaded from their drawing files or
//                        inserted through the host's commands, row blocks in their containers
//                        (mvl_blk_spec, mvl_attchk1, mvl_block_to_tab, mvl_blk_cmd_insert,
//                        mvl_blk_nested_insert_point), a block inserted with its attributes
//                        (mvl_alblock), lists of row blocks (mvl_blocklis)
//   block_layers.h       block scale, layer groups and stored layers (mvl_getblockscale,
//                        mvl_blk_chlaygrp, mvl_blk_layers_restore)
//   ecs_conversions.h    the UCS and entity-system conversions (mvl_trans_ucs_ecs, mvl_arbaxis)
//   text_conversion.h    the conversion of the texts of old drawings (mvl_cvt_translate_texts)
//   translation_hooks.h  the translation hooks the drawing texts install for the blocks
// The rest (walks over blocks, drawing conversion by rule files, centre lines, temporary
// graphics, dependent records, arrays and the contour dialogue) are commands and script
// functions of the folder's own, which no other folder includes.
#pragma once

#include "korvm/blocks/attributes.h"
#include "korvm/blocks/block_entities.h"
#include "korvm/blocks/block_files.h"
#include "korvm/blocks/block_layers.h"
#include "korvm/blocks/command_wrappers.h"
#include "korvm/blocks/copy_wrapper.h"
#include "korvm/blocks/ecs_conversions.h"
#include "korvm/blocks/text_conversion.h"
#include "korvm/blocks/translation_hooks.h"
