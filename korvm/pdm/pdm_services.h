// What the product-data-management interface offers the other subsystems, one service header a
// service; another folder includes the one it uses. Outside clients include kvnv_pdm.h alone.
//   kvnv_pdm.h    the published interfaces: data sets, locators, the key map, drawing
//                 descriptors, the holder of counted objects, the application (KvNvPDMApplication)
//   pdm_error.h   the last error and warning with the scoped error record (KvNvPDMError)
//   pdm_hooks.h   the hooks the application frame calls after a drawing loads and at quit
//                 (mvl_pdm_nothing), and the application object (mvl_pdm_application)
#pragma once

#include "korvm/pdm/kvnv_pdm.h"
#include "korvm/pdm/pdm_error.h"
#include "korvm/pdm/pdm_hooks.h"
