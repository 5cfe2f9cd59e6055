/*
 * Collects bytes from successive linear addresses until the end byte, the limit or the memory's
 * end; on failure `text` keeps what was read.
 */
#include "pc/cpu/emulated_memory.h"

namespace pc {

bool EmulatedMemory::Text(uint16_t segment, uint16_t offset, uint8_t end, uint32_t limit, std::string& text) const {
  text.clear();
  for (uint32_t at = real_mode::Linear(segment, offset); at < bytes_.size() && text.size() < limit; ++at) {
    if (bytes_[at] == end) return true;
    text.push_back(static_cast<char>(bytes_[at]));
  }
  return false;
}

}  // namespace pc
