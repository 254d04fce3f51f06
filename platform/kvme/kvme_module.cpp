// The sibling module KvMe: reactor framework, service registry, system-variable manager.
