#pragma once
// A library opened while the station runs, for what only some runs use (the x86 emulator
// of --program, the MQTT client of --mqtt): linked in, its relocations and those of what
// it pulls in would cost every run resident memory. Opened once, kept open to the end.
#include <mutex>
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

// The functions of the library of `soname`, found by `findAll(library, functions)` (true
// when it found them all) the first time, the same every time after; nullptr, with
// `error` naming `what` and why, when the library cannot be opened or lacks one.
template <typename Functions, typename FindAll>
const Functions* OpenOnce(const char* soname, const char* what, FindAll findAll, std::string& error) {
  struct Opened {
    Functions functions{};
    std::string error;
  };
  static std::once_flag once;
  static Opened opened;
  std::call_once(once, [&] {
    static SharedLibrary library;
    if (!library.Open(soname, opened.error)) {
      opened.error = std::string(what) + " cannot be loaded: " + opened.error;
    } else if (!findAll(library, opened.functions)) {
      opened.error = std::string(what) + " lacks " + library.Missing() + " in " + soname;
    }
  });
  if (!opened.error.empty()) {
    error = opened.error;
    return nullptr;
  }
  return &opened.functions;
}

}  // namespace pc
