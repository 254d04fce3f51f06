/*
 * Defines the virtual destructor; destroying the chain member releases the list.
 */
#include "korvm/blocks/res_buf_holder.h"

MvResBuf::~MvResBuf() = default;
