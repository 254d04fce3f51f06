// What the blocks, attributes and command wrappers offer the other folders of the main module:
// the walks over blocks, selection sets and the whole drawing, the holder of result-buffer
// chains, the UCS and entity-system conversions, the point markers, entities as entity lists,
// block contents as transformed entities and the copy wrapper.
#pragma once

#include "korvm/blocks/b2e_convert.h"
#include "korvm/blocks/block_walk.h"
#include "korvm/blocks/copy_wrapper.h"
#include "korvm/blocks/ecs_conversions.h"
#include "korvm/blocks/entity_to_rb.h"
#include "korvm/blocks/point_markers.h"
#include "korvm/blocks/res_buf_holder.h"
#include "korvm/blocks/text_conversion.h"
