// The precompiled headers' own target (see LiranoModules.cmake): it compiles them once; every
// library and test program reuses the result.
