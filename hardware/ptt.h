#pragma once
// The transmitter's key: RTS through the modem's transistor. DTR and OUT2 stay on.
void PttOn();   // MCR 0Ah: transmitter keyed
void PttOff();  // MCR 09h: transmitter released
