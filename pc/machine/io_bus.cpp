/*
 * Claims port ranges for chips and fills a table with one byte per port, so that a port access
 * finds its chip by a single lookup instead of a search through the mappings.
 */
#include "pc/machine/io_bus.h"

#include <cstdio>

namespace pc {
namespace {
constexpr uint32_t PortCount = 0x10000;
constexpr size_t MostMappings = 255;  // a slot is a byte

std::string Range(uint16_t base, uint32_t end) {
  char text[24];
  if (end == base + 1u) std::snprintf(text, sizeof text, "%Xh", base);
  else std::snprintf(text, sizeof text, "%Xh-%Xh", base, static_cast<unsigned>(end - 1));
  return text;
}
}  // namespace

IoBus::IoBus() : slotOfPort_(PortCount, Unmapped) {}

bool IoBus::Map(uint16_t base, uint16_t span, IoDevice& device, const std::string& name, std::string& error) {
  // Held in 32 bits because a range up to port FFFFh ends at 10000h, which 16 bits would wrap to
  // 0.
  const uint32_t end = static_cast<uint32_t>(base) + span;
  if (span == 0 || end > PortCount || mappings_.size() >= MostMappings) {
    error = "the " + name + " at " + Range(base, end) + " does not fit the I/O space";
    return false;
  }
  for (const Mapping& m : mappings_) {
    if (base < m.end && m.base < end) {
      error = "the " + name + " at " + Range(base, end) + " overlaps the " + m.name + " at " + Range(m.base, m.end);
      return false;
    }
  }
  mappings_.push_back(Mapping{base, end, &device, name});
  // The mapping is already pushed, so size() is its index plus one: the first chip writes 1, which
  // leaves 0 for Unmapped.
  for (uint32_t port = base; port < end; ++port) slotOfPort_[port] = static_cast<uint8_t>(mappings_.size());
  return true;
}

}  // namespace pc
