#pragma once
// The host process around the virtual PC: its signals and its standard descriptors.
namespace pc {
// SIGINT, SIGTERM and SIGHUP become breaks; a broken pipe and a file-size limit show as
// failed writes instead of killing the process; a fatal signal puts the terminal back.
void CatchHostSignals();
// Holds any of descriptors 0 to 2 that is closed with /dev/null opened the wrong way
// round, so that no file of the program ever lands there and the closed stream still
// fails as a bad handle.
void ReserveStandardDescriptors();
}  // namespace pc
