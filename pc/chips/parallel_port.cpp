/*
 * Keeps the last data byte for reading back and hands each one to the listener.
 */
#include "pc/chips/parallel_port.h"

namespace pc {

uint8_t ParallelPort::Read(uint16_t offset, uint64_t) { return offset == lpt::Data ? data_ : IoBus::FloatingBus; }

void ParallelPort::Write(uint16_t offset, uint8_t value, uint64_t) {
  if (offset != lpt::Data) return;
  data_ = value;
  if (onData) onData(value);
}

}  // namespace pc
