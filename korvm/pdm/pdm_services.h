// What the product-data-management interface offers the other subsystems: the one header they
// include of it. So far the hooks the application frame calls after a drawing loads and at quit.
#pragma once

#include "korvm/pdm/pdm_hooks.h"
