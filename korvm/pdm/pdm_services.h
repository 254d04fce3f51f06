// What the product-data-management interface offers the other subsystems: the one header they
// include of it. Its published interfaces (data sets, locators, the key map, drawing descriptors,
// the holder of counted objects), the application object with the report mode, the last error
// and warning with the scoped error record, and the hooks the application frame calls after a
// drawing loads and at quit. Outside clients include kvnv_pdm.h alone.
#pragma once

#include "korvm/pdm/kvnv_pdm.h"
#include "korvm/pdm/pdm_application.h"
#include "korvm/pdm/pdm_error.h"
#include "korvm/pdm/pdm_hooks.h"
