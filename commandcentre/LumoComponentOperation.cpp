#include "commandcentre/LumoComponentOperation.h"

#include "commandcentre/LumoComponentManager.h"
#include "commandcentre/LumoManagedComponent.h"

LumoComponentOperation::LumoComponentOperation(LumoComponentManager* manager, const std::string& sapCode)
    : m_sapCode(sapCode), m_manager(manager) {
  if (const LumoManagedComponent* component = manager->getManagedComponent(sapCode)) {
    m_launch = component->launch;
    m_priority = component->priority;
  }
}

bool LumoComponentOperation::needsUser() const {
  return m_state == COMPONENT_AVAILABLE && (m_errorCode == "302" || !m_autoUpdate || m_cancelled);
}
