// Windows stand-ins (registry, modules, message boxes) shared by the framework and the host.
