#pragma once
// The 8250/16450 UART the HamComm modem is plugged into. Modelled: THR and the shift
// register timed at the divisor's baud rate, DLL/DLM under LCR bit 7, IER, IIR in the
// 8250's priority order, LCR, MCR (OUT2 gates the IRQ line), MSR with its delta bits.
// The receiver is never used by the system and receives nothing.
#include <cstdint>

#include "pc/machine/io_bus.h"

namespace pc {

class UartHost {
 public:
  virtual ~UartHost() = default;
  virtual void UartIrqLine(bool high) = 0;
  // TxD changes level at a fractional clock: true is mark (idle), false space.
  virtual void UartTxd(double clock, bool mark) = 0;
  virtual void UartModemControl(uint8_t oldMcr, uint8_t newMcr) = 0;
  // The divisor latch closed (LCR bit 7 cleared) after one or both of its bytes were written.
  virtual void UartDivisor(uint16_t divisor) = 0;
  virtual void UartScheduleCharacterEnd(uint64_t clock) = 0;
};

namespace uart {
constexpr uint16_t Span = 8;
enum Offset : uint16_t { RbrThrDll = 0, IerDlm = 1, Iir = 2, Lcr = 3, Mcr = 4, Lsr = 5, Msr = 6, Scratch = 7 };
constexpr uint8_t IerReceivedData = 0x01, IerTransmitEmpty = 0x02, IerLineStatus = 0x04, IerModemStatus = 0x08;
constexpr uint8_t IirNonePending = 0x01, IirModemStatus = 0x00, IirTransmitEmpty = 0x02;
constexpr uint8_t LcrDlab = 0x80, LcrParityEnable = 0x08, LcrTwoStopBits = 0x04, LcrWordLengthMask = 0x03;
constexpr uint8_t McrDtr = 0x01, McrRts = 0x02, McrOut2 = 0x08;
constexpr uint8_t MsrDeltaDsr = 0x02, MsrDsr = 0x20;
constexpr uint8_t LsrThrEmpty = 0x20, LsrTransmitterEmpty = 0x40;
constexpr double UartClockHz = 1843200.0;  // 1.8432 MHz crystal, 16 clocks per bit
}  // namespace uart

class Uart8250 : public IoDevice {
 public:
  explicit Uart8250(UartHost& host) : host_(host) {}
  uint8_t Read(uint16_t offset, uint64_t now) override;
  void Write(uint16_t offset, uint8_t value, uint64_t now) override;
  void SetDsr(bool high);
  // The shift register has sent its character.
  void CharacterEnd(uint64_t now);

  uint8_t mcr() const { return mcr_; }
  uint16_t divisor() const { return divisor_; }

 private:
  void StartShift(uint8_t value, double startClock);
  // Sets IIR to the highest-priority pending cause and drives the IRQ line from it.
  void UpdateInterrupt();
  double BitClocks() const;
  uint8_t BitsPerCharacter() const;

  UartHost& host_;
  uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, msrDeltas_ = 0, scratch_ = 0;
  uint16_t divisor_ = 12;  // 9600 baud, as a BIOS leaves COM1
  bool divisorWritten_ = false;  // a latch byte written since LCR bit 7 was last cleared
  bool dsr_ = false;
  bool thrFull_ = false;
  uint8_t thr_ = 0;
  bool shifting_ = false;
  double shiftEnd_ = 0;
  bool thrEmptyPending_ = false;  // the THR-empty interrupt condition
  uint8_t iir_ = uart::IirNonePending;
  bool irqLine_ = false;
};

}  // namespace pc
