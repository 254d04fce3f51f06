// The unit that precompiles the shared headers (cmake/KorvPch.cmake); it defines nothing.
