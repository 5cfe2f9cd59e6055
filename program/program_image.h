#pragma once
// The program's state as a loaded .COM finds it. The main sequence starts from here,
// so that a run on the host starts like one on DOS, however many ran before it.
void ResetProgramImage();
