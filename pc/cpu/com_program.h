#pragma once
// A .COM as DOS starts it: an environment, a PSP with the command tail, the image at 100h
// of the PSP's segment in a memory block that reaches to the end of conventional memory,
// the registers at entry; and the block's resize (INT 21h AH=4Ah).
#include <cstdint>
#include <string>
#include <vector>

#include "pc/cpu/emulated_memory.h"
#include "pc/cpu/x86_engine.h"

namespace pc {

namespace dos_memory {
constexpr uint16_t EnvironmentMcb = 0x0F00;       // the environment's memory block, just below the PSP's
constexpr uint16_t MemoryTop = 0xA000;            // the end of conventional memory (640 KB)
constexpr uint16_t ImageOffset = 0x0100;
constexpr uint32_t LargestImage = 0xFF00 - 0x100;  // the image and a stack word within 64 KB
constexpr size_t LongestTail = 126;               // the tail's bytes before its CR
}  // namespace dos_memory

class ComProgram {
 public:
  // Loads the file for the PSP at `pspSegment` with the command tail made of `words`;
  // false with `error` set (one line) when the file cannot be read or be a .COM.
  bool Load(const std::string& path, const std::vector<std::string>& words, uint16_t pspSegment,
            EmulatedMemory& memory, X86Engine& engine, std::string& error);
  uint16_t pspSegment() const { return psp_; }
  // Linear addresses of the image.
  uint32_t imageBegin() const { return real_mode::Linear(psp_, dos_memory::ImageOffset); }
  uint32_t imageEnd() const { return imageBegin() + imageBytes_; }
  // INT 21h AH=4Ah: the block at `segment` takes `paragraphs`; false with the DOS error
  // and the largest size the block can take.
  bool Resize(uint16_t segment, uint16_t paragraphs, uint16_t& error, uint16_t& largest);

 private:
  void WriteBlock(uint16_t mcb, bool last, uint16_t owner, uint16_t paragraphs);

  EmulatedMemory* memory_ = nullptr;
  uint16_t psp_ = 0;
  uint32_t imageBytes_ = 0;
};

}  // namespace pc
