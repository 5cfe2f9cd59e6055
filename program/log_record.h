#pragma once
#include <cstdint>

#include "text/text.h"
#include "text/text_file.h"

struct LogRecord {
  Text sequence;
  uint16_t weekday;
  uint16_t day;
  uint16_t month;
  uint16_t year;  // 0 to 99
  uint16_t hour;
  uint16_t minute;
  Text comment;
};

enum class LogOutput : uint8_t { Console, LogFile, Printer };

constexpr uint8_t DayNameCount = 7;
extern const char* const DayNames[DayNameCount];  // indexed by the DOS weekday, 0 = Sunday

extern TextFile LogFile;         // "veska.log", open within one call of HandleSequence
extern TextFile PrinterChannel;  // LPT1 in raw mode, open from start to exit

void OpenPrinterChannel();
void OpenLogFile();
void EmitLogRecord(const Text& comment);
void WriteLogRecord(const LogRecord& record, LogOutput output);
void TwoDigitText(uint16_t number, Text& text);
void CloseLogFile();
