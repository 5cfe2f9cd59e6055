#pragma once
#include <cstdint>

namespace Message {
constexpr uint8_t NoParameters = 1;
constexpr uint8_t IrqMissing = 2;
constexpr uint8_t BadIoAddress = 3;
constexpr uint8_t BadIrq = 4;
constexpr uint8_t IrqNotSupported = 5;
constexpr uint8_t ConfigMissing = 6;
constexpr uint8_t PressKeyToEnd = 7;
constexpr uint8_t FiveCharacters = 8;
constexpr uint8_t BadRepeatLock = 9;
constexpr uint8_t ConverterDiagram = 10;
constexpr uint8_t Usage = 11;
}  // namespace Message

// Writes message n to the console, byte by byte, testing the I/O status after each.
void ShowMessage(uint8_t n);
