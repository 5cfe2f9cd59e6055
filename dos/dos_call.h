#pragma once
// One DOS function call (INT 21h) from the program's segment, where DS = ES = SS.
#include <cstdint>

struct DosResult {
  uint16_t ax;
  uint16_t bx;
  uint16_t cx;
  uint16_t dx;
  bool carry;  // set: the call failed, AX holds the DOS error number
};

inline DosResult CallDos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  DosResult r;
  asm volatile("int $0x21"
               : "=a"(r.ax), "=b"(r.bx), "=c"(r.cx), "=d"(r.dx), "=@ccc"(r.carry)
               : "a"(ax), "b"(bx), "c"(cx), "d"(dx)
               : "si", "di", "memory");
  return r;
}

// The 16-bit offset of an object in the program's segment, as DOS takes it in DX.
inline uint16_t OffsetOf(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

namespace DosFunction {
constexpr uint16_t SetVector = 0x2500;  // + vector
constexpr uint16_t GetDate = 0x2A00;
constexpr uint16_t GetTime = 0x2C00;
constexpr uint16_t GetVector = 0x3500;  // + vector
constexpr uint16_t Create = 0x3C00;
constexpr uint16_t Open = 0x3D00;  // + access
constexpr uint16_t Close = 0x3E00;
constexpr uint16_t Read = 0x3F00;
constexpr uint16_t Write = 0x4000;
constexpr uint16_t Seek = 0x4200;  // + origin
constexpr uint16_t GetDeviceInfo = 0x4400;
constexpr uint16_t SetDeviceInfo = 0x4401;
constexpr uint16_t Exit = 0x4C00;  // + exit code
}  // namespace DosFunction

namespace DosHandle {
constexpr uint16_t StandardOutput = 1;
}
