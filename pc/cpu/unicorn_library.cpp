/*
 * Fills a table of Unicorn's functions from the shared library at run time, so the engine calls
 * them through pointers.
 */
#include "pc/cpu/unicorn_library.h"

#include "pc/host/shared_library.h"

namespace pc {
namespace {
// The library's soname, found when the build is configured.
constexpr const char* UnicornSoname = VESKA_UNICORN_SONAME;
}  // namespace

const UnicornLibrary* OpenUnicorn(std::string& error) {
  return OpenOnce<UnicornLibrary>(
      UnicornSoname, "the x86 emulator (Unicorn)",
      [](SharedLibrary& library, UnicornLibrary& f) {
        // The `&=` steps do not short-circuit, so each symbol is looked up even after a miss, and
        // the result is true only when all were found.
        bool all = library.Find("uc_open", f.open);
        all &= library.Find("uc_close", f.close);
        all &= library.Find("uc_mem_map_ptr", f.memMapPtr);
        all &= library.Find("uc_hook_add", f.hookAdd);
        all &= library.Find("uc_reg_read", f.regRead);
        all &= library.Find("uc_reg_write", f.regWrite);
        all &= library.Find("uc_emu_start", f.emuStart);
        all &= library.Find("uc_emu_stop", f.emuStop);
        all &= library.Find("uc_strerror", f.strerror);
        return all;
      },
      error);
}

}  // namespace pc
