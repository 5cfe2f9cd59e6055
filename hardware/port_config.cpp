/*
 * Defines the shared port state; PortConfig must be set before InstallHardware derives UartPorts.
 */
#include "hardware/port_config.h"

PortSettings PortConfig;
UartPortMap UartPorts;
