/*
 * Keys the transmitter by whole MCR writes; UartPorts must be filled first.
 */
#include "hardware/ptt.h"

#include "hardware/port_config.h"

void PttOn() { PortOut(UartPorts.Mcr, Mcr::TransmitterKeyed); }
void PttOff() { PortOut(UartPorts.Mcr, Mcr::TransmitterReleased); }
