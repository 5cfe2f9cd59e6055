#include "pc/chips/uart8250.h"

#include <cmath>

#include "platform/pit.h"

namespace pc {
using namespace uart;

double Uart8250::BitClocks() const {
  // A divisor of 0 counts as 65,536. Divisor 12 makes a bit 12 * 16 / 1843200 = 1/9600 second,
  // expressed here in timer clocks.
  double divisor = divisor_ == 0 ? 65536.0 : divisor_;
  return divisor * 16.0 * Pit::ClockHz / UartClockHz;
}

uint8_t Uart8250::BitsPerCharacter() const {
  uint8_t dataBits = static_cast<uint8_t>(5 + (lcr_ & LcrWordLengthMask));
  uint8_t bits = static_cast<uint8_t>(1 + dataBits + ((lcr_ & LcrParityEnable) ? 1 : 0));
  bits = static_cast<uint8_t>(bits + ((lcr_ & LcrTwoStopBits) ? 2 : 1));  // 1.5 stop bits taken as 2
  return bits;
}

// The receiver never receives, so the two causes above THR empty (line status, received
// data) never arise; THR empty outranks the modem status.
void Uart8250::UpdateInterrupt() {
  if ((ier_ & IerTransmitEmpty) && thrEmptyPending_)
    iir_ = IirTransmitEmpty;
  else if ((ier_ & IerModemStatus) && msrDeltas_)
    iir_ = IirModemStatus;
  else
    iir_ = IirNonePending;
  bool line = iir_ != IirNonePending && (mcr_ & McrOut2);
  if (line != irqLine_) {
    irqLine_ = line;
    host_.UartIrqLine(line);
  }
}

// The character's bits go out least significant first between a start bit and the stop bits.
void Uart8250::StartShift(uint8_t value, double startClock) {
  double bit = BitClocks();
  uint8_t dataBits = static_cast<uint8_t>(5 + (lcr_ & LcrWordLengthMask));
  bool level = false;  // start bit: space
  host_.UartTxd(startClock, level);
  double t = startClock + bit;
  for (uint8_t i = 0; i < dataBits; ++i, t += bit) {
    bool b = (value >> i) & 1;
    // Only level changes are reported. With 8 data bits and no parity, 0x03 falls at the start,
    // rises after 1 bit, falls after 3 and rises for the stop bit after 9.
    if (b != level) host_.UartTxd(t, b);
    level = b;
  }
  if (lcr_ & LcrParityEnable) {
    bool parity = __builtin_parity(value & ((1u << dataBits) - 1)) == 0;  // even parity bit
    if (parity != level) host_.UartTxd(t, parity);
    level = parity;
    t += bit;
  }
  if (!level) host_.UartTxd(t, true);  // stop bits: mark
  shifting_ = true;
  shiftEnd_ = startClock + bit * BitsPerCharacter();
  // The event is rounded up so that it never precedes the end of the last bit. shiftEnd_ keeps the
  // fraction, so rounding does not add up over characters sent back to back.
  host_.UartScheduleCharacterEnd(static_cast<uint64_t>(std::ceil(shiftEnd_)));
}

void Uart8250::CharacterEnd(uint64_t) {
  shifting_ = false;
  if (thrFull_) {
    thrFull_ = false;
    StartShift(thr_, shiftEnd_);  // back to back: the next start bit follows the stop bit
    thrEmptyPending_ = true;
    UpdateInterrupt();
  }
}

uint8_t Uart8250::Read(uint16_t offset, uint64_t) {
  switch (offset) {
    case RbrThrDll:
      return (lcr_ & LcrDlab) ? static_cast<uint8_t>(divisor_) : 0x00;
    case IerDlm:
      return (lcr_ & LcrDlab) ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
    case Iir: {
      uint8_t iir = iir_;
      if (iir == IirTransmitEmpty) {
        thrEmptyPending_ = false;  // reading IIR with this cause clears it
        UpdateInterrupt();
      }
      return iir;
    }
    case Lcr: return lcr_;
    case Mcr: return mcr_;
    case Lsr: {
      uint8_t lsr = 0;
      if (!thrFull_) lsr |= LsrThrEmpty;
      if (!thrFull_ && !shifting_) lsr |= LsrTransmitterEmpty;
      return lsr;
    }
    case Msr: {
      uint8_t msr = static_cast<uint8_t>(msrDeltas_ | (dsr_ ? MsrDsr : 0));
      msrDeltas_ = 0;
      UpdateInterrupt();
      return msr;
    }
    default: return scratch_;
  }
}

void Uart8250::Write(uint16_t offset, uint8_t value, uint64_t now) {
  switch (offset) {
    case RbrThrDll:
      if (lcr_ & LcrDlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        divisorWritten_ = true;
        return;
      }
      thrEmptyPending_ = false;
      if (!shifting_) {
        StartShift(value, static_cast<double>(now));
        thrEmptyPending_ = true;  // the holding register emptied into the shift register at once
      } else {
        thr_ = value;
        thrFull_ = true;
      }
      UpdateInterrupt();
      return;
    case IerDlm:
      if (lcr_ & LcrDlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        divisorWritten_ = true;
        return;
      }
      // Enabling the THR-empty interrupt while the register is empty raises it at once.
      if ((value & IerTransmitEmpty) && !(ier_ & IerTransmitEmpty) && !thrFull_) thrEmptyPending_ = true;
      ier_ = value & 0x0F;
      UpdateInterrupt();
      return;
    case Lcr:
      lcr_ = value;
      if (!(lcr_ & LcrDlab) && divisorWritten_) {
        divisorWritten_ = false;
        host_.UartDivisor(divisor_);
      }
      return;
    case Mcr: {
      uint8_t old = mcr_;
      mcr_ = value & 0x1F;
      if (old != mcr_) host_.UartModemControl(old, mcr_);
      UpdateInterrupt();
      return;
    }
    case Scratch: scratch_ = value; return;
    default: return;
  }
}

void Uart8250::SetDsr(bool high) {
  if (high == dsr_) return;
  dsr_ = high;
  msrDeltas_ |= MsrDeltaDsr;
  UpdateInterrupt();
}

}  // namespace pc
