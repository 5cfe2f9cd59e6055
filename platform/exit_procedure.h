#pragma once
// The exit procedures: what a stop from any layer runs before the program ends, as DOS
// programs chained ExitProc. The layer that takes over a resource registers the
// procedure that gives it back, and drops it again once it has given it back itself.
#include <cstdint>

using ExitProcedure = void (*)();

constexpr uint8_t ExitProcedureSlots = 4;

// A procedure already registered is not registered twice.
void RegisterExitProcedure(ExitProcedure procedure);
void DropExitProcedure(ExitProcedure procedure);
// Runs the registered procedures, the last registered first. Each is dropped before it
// runs, so a stop from inside one never runs it again.
void RunExitProcedures();
// None registered, as at load time.
void ResetExitProcedures();
