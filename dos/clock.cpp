// Date and time from DOS (INT 21h AH=2Ah, 2Ch).
#include "dos/dos_call.h"
#include "platform/platform.h"

// CX holds the full year, DH the month, DL the day, AL the weekday.
DosDate GetDate() {
  DosResult r = CallDos(DosFunction::GetDate);
  return DosDate{r.cx, static_cast<uint8_t>(r.dx >> 8), static_cast<uint8_t>(r.dx), static_cast<uint8_t>(r.ax)};
}

// CH and CL hold hour and minute, DH and DL seconds and hundredths.
DosTime GetTime() {
  DosResult r = CallDos(DosFunction::GetTime);
  return DosTime{static_cast<uint8_t>(r.cx >> 8), static_cast<uint8_t>(r.cx), static_cast<uint8_t>(r.dx >> 8),
                 static_cast<uint8_t>(r.dx)};
}
