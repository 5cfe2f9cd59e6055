/*
 * Keeps a fixed table of procedures, packed from slot 0 in order of registration and emptied from
 * its top end.
 */
#include "platform/exit_procedure.h"

namespace {
ExitProcedure Registered[ExitProcedureSlots];
uint8_t RegisteredCount;
}  // namespace

void RegisterExitProcedure(ExitProcedure procedure) {
  for (uint8_t i = 0; i < RegisteredCount; ++i)
    if (Registered[i] == procedure) return;
  // The slots outnumber the layers that register; a full table keeps the earlier ones.
  if (RegisteredCount < ExitProcedureSlots) Registered[RegisteredCount++] = procedure;
}

void DropExitProcedure(ExitProcedure procedure) {
  for (uint8_t i = 0; i < RegisteredCount; ++i) {
    if (Registered[i] != procedure) continue;
    // Closing the gap keeps the others in order, so the last registered still runs first.
    for (uint8_t k = i; k + 1 < RegisteredCount; ++k) Registered[k] = Registered[k + 1];
    --RegisteredCount;
    return;
  }
}

void RunExitProcedures() {
  while (RegisteredCount > 0) {
    // The count falls before the call, so a nested run continues with the procedures below.
    ExitProcedure procedure = Registered[--RegisteredCount];
    procedure();
  }
}

void ResetExitProcedures() { RegisteredCount = 0; }
