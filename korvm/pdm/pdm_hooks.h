// Hooks of the product-data-management interface that the application frame calls, and the
// interface's application object for the subsystems that hand it data.
#pragma once

class KvNvPDMApplication;

// The interface's application object (kvnv_pdm.h), or null while the module has not started it.
KvNvPDMApplication* mvl_pdm_application();

extern "C" {
// The interface's empty hook, called after each drawing load and at the host's quit message.
void mvl_pdm_nothing(void);
}
