/*
 * Opens a library with dlopen and looks up its symbols, keeping the first name not found.
 */
#include "pc/host/shared_library.h"

#include <dlfcn.h>

namespace pc {

bool SharedLibrary::Open(const char* soname, std::string& error) {
  // RTLD_NOW makes an unresolved function fail here, not at its first call.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_) return true;
  const char* why = dlerror();
  error = why ? why : std::string(soname) + " cannot be opened";
  return false;
}

void* SharedLibrary::Symbol(const char* name) {
  void* symbol = handle_ ? dlsym(handle_, name) : nullptr;
  if (!symbol && missing_.empty()) missing_ = name;
  return symbol;
}

}  // namespace pc
