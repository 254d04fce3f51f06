/*
 * Hands out one table of hooks, created empty on the first call and shared by everyone who asks.
 */
#include "korvm/blocks/translation_hooks.h"

MvlBlocksTranslation& mvl_blocks_translation() {
  static MvlBlocksTranslation hooks;
  return hooks;
}
