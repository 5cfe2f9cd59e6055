#include "pc/cpu/unicorn_library.h"

#include <mutex>

#include "pc/host/shared_library.h"

namespace pc {
namespace {
// The library's soname, found when the build is configured.
constexpr const char* UnicornSoname = VESKA_UNICORN_SONAME;

struct Opened {
  UnicornLibrary functions{};
  std::string error;
};

Opened Open() {
  Opened o;
  static SharedLibrary library;
  if (!library.Open(UnicornSoname, o.error)) {
    o.error = "the x86 emulator (Unicorn) cannot be loaded: " + o.error;
    return o;
  }
  UnicornLibrary& f = o.functions;
  bool all = library.Find("uc_open", f.open);
  all &= library.Find("uc_close", f.close);
  all &= library.Find("uc_mem_map_ptr", f.memMapPtr);
  all &= library.Find("uc_hook_add", f.hookAdd);
  all &= library.Find("uc_reg_read", f.regRead);
  all &= library.Find("uc_reg_write", f.regWrite);
  all &= library.Find("uc_emu_start", f.emuStart);
  all &= library.Find("uc_emu_stop", f.emuStop);
  all &= library.Find("uc_strerror", f.strerror);
  if (!all) o.error = "the x86 emulator (Unicorn) lacks " + library.Missing() + " in " + UnicornSoname;
  return o;
}
}  // namespace

const UnicornLibrary* OpenUnicorn(std::string& error) {
  static std::once_flag once;
  static Opened opened;
  std::call_once(once, [] { opened = Open(); });
  if (!opened.error.empty()) {
    error = opened.error;
    return nullptr;
  }
  return &opened.functions;
}

}  // namespace pc
