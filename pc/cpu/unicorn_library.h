#pragma once
// The x86 emulator's library, opened when a program first runs (--program) rather than
// linked: its relocations alone would cost every run of the station some 5 MB of
// resident memory, and most runs never start a CPU.
#include <unicorn/unicorn.h>

#include <string>

namespace pc {

struct UnicornLibrary {
  decltype(&uc_open) open;
  decltype(&uc_close) close;
  decltype(&uc_mem_map_ptr) memMapPtr;
  decltype(&uc_hook_add) hookAdd;
  decltype(&uc_reg_read) regRead;
  decltype(&uc_reg_write) regWrite;
  decltype(&uc_emu_start) emuStart;
  decltype(&uc_emu_stop) emuStop;
  decltype(&uc_strerror) strerror;
};

// The library, opened once; nullptr with `error` telling why when it cannot be.
const UnicornLibrary* OpenUnicorn(std::string& error);

}  // namespace pc
