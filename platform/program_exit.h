#pragma once

// The one way the program ends: cleanups registered by the subsystems run in reverse order,
// then the process exits with the status.

#include <cstdint>

void atProgramEnd(void (*cleanup)());
[[noreturn]] void endProgram(int32_t status);
// The status endProgram was called with, for the cleanups that record it; 0 before.
int32_t programEndStatus();
