#pragma once
// Reads the arguments once; shows the help texts asked for; ends the program with
// exit code 1 on a missing or wrong port argument.
void ParseCommandLine();
