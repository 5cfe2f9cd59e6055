#pragma once
// A library opened while the station runs, for what only some runs use (the x86 emulator
// of --program, the MQTT client of --mqtt): linked in, its relocations and those of what
// it pulls in would cost every run resident memory. Opened once, kept open to the end.
#include <string>

namespace pc {

class SharedLibrary {
 public:
  // Opens the library of `soname`; false, with `error` telling why, when it cannot be.
  bool Open(const char* soname, std::string& error);
  // The function `name` into `function`; false when the library lacks it.
  template <typename Function>
  bool Find(const char* name, Function& function) {
    function = reinterpret_cast<Function>(Symbol(name));
    return function != nullptr;
  }
  // The first name that Find did not find, empty while none.
  const std::string& Missing() const { return missing_; }

 private:
  void* Symbol(const char* name);

  void* handle_ = nullptr;
  std::string missing_;
};

}  // namespace pc
