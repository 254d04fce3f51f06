// Hooks of the product-data-management interface that the application frame calls.
#pragma once

extern "C" {
// The interface's empty hook, called after each drawing load and at the host's quit message.
void mvl_pdm_nothing(void);
}
