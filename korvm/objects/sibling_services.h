// The services of the product's sibling modules that the object model reaches by name in the
// host's service dictionary, and the shaft module that publishes some of them.
#pragma once

class KvRxService;

// The service published under the name when it is a host service object, else null.
KvRxService* obj_service(const char* name);
// Loads the shaft module ("mvf/mvf15.kvx") through the framework's module loader unless it is
// loaded already; whatever the outcome.
void obj_load_shaft_module();
