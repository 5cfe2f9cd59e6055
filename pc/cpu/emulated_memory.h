#pragma once
// The PC's memory as the emulated CPU sees it: the first megabyte and the 64 KB less 16
// bytes above it that segment FFFFh reaches, addressed by segment and offset.
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

namespace real_mode {
constexpr uint32_t MemoryBytes = 0x110000;  // a whole number of 4 KB pages
constexpr uint32_t ParagraphBytes = 16;
constexpr uint32_t Linear(uint16_t segment, uint16_t offset) { return segment * ParagraphBytes + offset; }
}  // namespace real_mode

class EmulatedMemory {
 public:
  EmulatedMemory() : bytes_(real_mode::MemoryBytes, 0) {}
  uint8_t* data() { return bytes_.data(); }
  // `count` bytes at segment:offset, or nullptr when they leave the memory.
  uint8_t* At(uint16_t segment, uint16_t offset, uint32_t count) { return AtLinear(real_mode::Linear(segment, offset), count); }
  uint8_t* AtLinear(uint32_t linear, uint32_t count) {
    return linear + count <= bytes_.size() ? bytes_.data() + linear : nullptr;
  }
  uint8_t Byte(uint32_t linear) const { return bytes_[linear]; }
  void SetByte(uint32_t linear, uint8_t value) { bytes_[linear] = value; }
  uint16_t Word(uint32_t linear) const { return static_cast<uint16_t>(bytes_[linear] | bytes_[linear + 1] << 8); }
  void SetWord(uint32_t linear, uint16_t value) {
    bytes_[linear] = static_cast<uint8_t>(value);
    bytes_[linear + 1] = static_cast<uint8_t>(value >> 8);
  }
  // A string ended by `end` at segment:offset, at most `limit` bytes; false when none ends there.
  bool Text(uint16_t segment, uint16_t offset, uint8_t end, uint32_t limit, std::string& text) const;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace pc
