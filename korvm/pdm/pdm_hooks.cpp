/*
 * Supplies the hook's body, which does nothing when called.
 */
#include "korvm/pdm/pdm_hooks.h"

extern "C" void mvl_pdm_nothing(void) {}
