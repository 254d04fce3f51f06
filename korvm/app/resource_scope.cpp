/*
 * Pushes the module's resource handle on construction and pops it on destruction only when that
 * push was made, so the manager's stack stays balanced.
 */
#include "korvm/app/resource_scope.h"

#include "korvane/ed/kved_documents.h"
#include "korvm/app/app_object.h"

KvNvResourceScope::KvNvResourceScope() {
  KvNvApp* app = mvl_app_get();
  KvApDocManager* manager = kvDocManagerPtr();
  if (!app || !app->resourceModule || !manager) return;
  manager->pushResourceHandle(app->resourceModule);
  m_pushed = true;
}

KvNvResourceScope::~KvNvResourceScope() {
  if (!m_pushed) return;
  if (KvApDocManager* manager = kvDocManagerPtr()) manager->popResourceHandle();
}
