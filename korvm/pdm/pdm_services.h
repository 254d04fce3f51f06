// What the other subsystems of the main module use of the product-data-management interface:
// its published interfaces (data sets, locators, the key map, drawing descriptors, the holder of
// counted objects), the application object with the report mode, and the last error and warning
// with the scoped error record. Outside clients include kvnv_pdm.h alone.
#pragma once

#include "korvm/pdm/kvnv_pdm.h"
#include "korvm/pdm/pdm_application.h"
#include "korvm/pdm/pdm_error.h"
