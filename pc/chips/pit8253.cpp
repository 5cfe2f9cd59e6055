/*
 * Computes timer readings and ticks from the clock on demand instead of counting. Each channel
 * keeps the clock at which its count began, and a reading is derived from the time elapsed since.
 * A count written to a channel running in mode 3 waits as pending until ApplyPending finds that
 * its half cycle has ended, so readings, count writes and NextTick call that first. Writes update
 * the registers before the callbacks run, which lets a listener ask NextTick for the new schedule.
 */
#include "pc/chips/pit8253.h"

#include "pc/machine/scheduler.h"

namespace pc {
namespace {
namespace Control {
constexpr uint8_t ChannelShift = 6;
constexpr uint8_t AccessShift = 4;
constexpr uint8_t AccessMask = 0x03;
constexpr uint8_t AccessLatch = 0x00;
constexpr uint8_t ModeShift = 1;
constexpr uint8_t ModeMask = 0x07;
constexpr uint8_t ReadBack = 3;  // channel field 11b: the 8254's read-back, absent on the 8253
}  // namespace Control

// At least 1, because callers divide by the result and a count of 1 would give 0.
uint32_t HalfCycle(uint32_t count) { return count / 2 == 0 ? 1 : count / 2; }
}  // namespace

void Pit8253::Load(Channel& ch, uint32_t count, uint64_t now) {
  ch.count = count == 0 ? 65536 : count;
  ch.origin = now + 1;  // the count is taken on the next clock
  ch.running = true;
  ch.pending = false;
}

// In mode 3 a new count written while the channel runs takes effect at the end of the
// current half cycle; the output phase carries on from there.
void Pit8253::ApplyPending(Channel& ch, uint64_t now) {
  if (!ch.pending || !ch.running) return;
  uint32_t half = HalfCycle(ch.count);
  // A count can be written before the running one has started, so the search for the boundary
  // begins no earlier than origin.
  uint64_t since = ch.pendingSince < ch.origin ? ch.origin : ch.pendingSince;
  uint64_t halves = (since - ch.origin) / half + 1;
  uint64_t boundary = ch.origin + halves * half;
  if (now < boundary) return;
  bool firstHalfEnded = halves % 2 == 1;
  uint32_t newCount = ch.pendingCount == 0 ? 65536 : ch.pendingCount;
  ch.count = newCount;
  // After a first half the origin is set back by half the new count, so that only its second half
  // remains. With count 1000 from clock 0 and 400 written at 200, the boundary is 500 and the
  // origin 300, so the next rise comes at 700.
  ch.origin = firstHalfEnded ? boundary - HalfCycle(newCount) : boundary;
  ch.pending = false;
}

uint16_t Pit8253::Reading(int channel, uint64_t now) {
  Channel& ch = channels_[channel];
  ApplyPending(ch, now);
  if (!ch.running || now < ch.origin) return static_cast<uint16_t>(ch.count);
  uint64_t elapsed = now - ch.origin;
  if (ch.mode == 3) {
    uint32_t half = HalfCycle(ch.count);
    uint64_t step = elapsed % half;
    // The count runs down by twos once in each half: with count 1000, both 100 and 600 clocks
    // after the origin read 800. A full 65,536 reads as 0.
    return static_cast<uint16_t>((ch.count - 2 * step) & 0xFFFF);
  }
  return static_cast<uint16_t>((ch.count - elapsed % ch.count) & 0xFFFF);
}

uint8_t Pit8253::Read(uint16_t offset, uint64_t now) {
  if (offset == pit::ControlWord) return IoBus::FloatingBus;
  Channel& ch = channels_[offset];
  uint16_t value = ch.latched ? ch.latch : Reading(offset, now);
  bool high = ch.access == 2 || (ch.access == 3 && ch.readHigh);
  if (ch.access == 3) ch.readHigh = !ch.readHigh;
  // readHigh has already been toggled here, so with two-byte access the latch is released only
  // after the high byte, and both bytes come from the same count.
  if (ch.latched && (ch.access != 3 || !ch.readHigh)) ch.latched = false;
  return high ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
}

void Pit8253::Write(uint16_t offset, uint8_t value, uint64_t now) {
  const bool channel0Changed = WriteRegister(offset, value, now);
  if (channel0Changed && onChannel0Change) onChannel0Change();
  if (onWrite) onWrite();
}

bool Pit8253::WriteRegister(uint16_t offset, uint8_t value, uint64_t now) {
  if (offset == pit::ControlWord) {
    uint8_t channel = value >> Control::ChannelShift;
    if (channel == Control::ReadBack || channel == 1) return false;
    Channel& ch = channels_[channel];
    uint8_t access = (value >> Control::AccessShift) & Control::AccessMask;
    if (access == Control::AccessLatch) {
      // A second latch command is ignored until the first value has been read out.
      if (!ch.latched) {
        ch.latch = Reading(channel, now);
        ch.latched = true;
        ch.readHigh = false;
      }
      return false;
    }
    ch.access = access;
    ch.mode = (value >> Control::ModeShift) & Control::ModeMask;
    if (ch.mode > 5) ch.mode -= 4;  // modes 6 and 7 are 2 and 3
    ch.running = false;  // a control word stops the channel until its count arrives
    ch.pending = false;
    ch.writeHigh = false;
    ch.readHigh = false;
    ch.latched = false;
    return channel == 0;
  }
  if (offset > 2) return false;
  Channel& ch = channels_[offset];
  uint32_t count;
  if (ch.access == 3) {
    if (!ch.writeHigh) {
      ch.writeLow = value;
      ch.writeHigh = true;
      return false;
    }
    ch.writeHigh = false;
    count = static_cast<uint32_t>(ch.writeLow) | (static_cast<uint32_t>(value) << 8);
  } else if (ch.access == 2) {
    count = static_cast<uint32_t>(value) << 8;
  } else {
    count = value;
  }
  if (ch.running && ch.mode == 3) {
    // Settles an earlier pending count whose boundary has passed, before the new one overwrites
    // it.
    ApplyPending(ch, now);
    ch.pending = true;
    ch.pendingCount = count;
    ch.pendingSince = now;
  } else {
    Load(ch, count, now);
  }
  return offset == 0;
}

namespace {
// Channel 0's output rises at origin + k * count, k >= 1: one tick per full cycle.
uint64_t NextRise(const Pit8253::Channel& ch, uint64_t after) {
  if (after < ch.origin) return ch.origin + ch.count;
  return ch.origin + ((after - ch.origin) / ch.count + 1) * ch.count;
}
}  // namespace

uint64_t Pit8253::NextTick(uint64_t after) {
  Channel& ch = channels_[0];
  if (!ch.running) return Never;
  ApplyPending(ch, after);
  uint64_t next = NextRise(ch, after);
  if (!ch.pending) return next;
  uint32_t half = HalfCycle(ch.count);
  uint64_t since = ch.pendingSince < ch.origin ? ch.origin : ch.pendingSince;
  uint64_t boundary = ch.origin + ((since - ch.origin) / half + 1) * half;
  // A rise up to the boundary still belongs to the old count.
  if (next <= boundary) return next;
  // The boundary lies ahead of `after`, so the new count is tried on a copy; the channel itself
  // must go on with the old one until then.
  Channel changed = ch;
  ApplyPending(changed, boundary);
  return NextRise(changed, boundary > after ? boundary : after);
}

}  // namespace pc
