#pragma once
// The host process around the virtual PC: its signals and its standard descriptors.
namespace pc {
// SIGINT, SIGTERM and SIGHUP become breaks; a broken pipe and a file-size limit show as
// failed writes instead of killing the process. Every other signal that would end the
// process releases the transmitter, writes out the held console and puts the terminal
// back before it ends it; one that would stop it (SIGTSTP, SIGTTIN, SIGTTOU) releases the
// transmitter and puts the terminal back for as long as the process is stopped.
void CatchHostSignals();
// Holds any of descriptors 0 to 2 that is closed with /dev/null opened the wrong way
// round, so that no file of the program ever lands there and the closed stream still
// fails as a bad handle.
void ReserveStandardDescriptors();
}  // namespace pc
