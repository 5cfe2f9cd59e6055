#include "program/log_record.h"

#include "codec/sequence_assembler.h"
#include "program/run_settings.h"
#include "platform/io_check.h"
#include "platform/platform.h"
#include "text/text_file.h"

TextFile LogFile;
TextFile PrinterChannel;

const char* const DayNames[DayNameCount] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};

namespace {
const char LogFileName[] = "veska.log";
const char PrinterDeviceName[] = "LPT1";

// DOS takes device information back only with the high byte clear.
constexpr uint16_t WritableDeviceInfo = 0x00FF;

constexpr uint16_t YearsPerCentury = 100;

// Sequence, " - ", weekday, ",", dd.mm.yy, blank, hh:mm, " -> ": the comment begins
// at the 30th character.
constexpr uint16_t LineHeadLength = 29;
constexpr uint16_t LineEndLength = 2;
constexpr uint16_t LogLineCapacity = TextCapacity + LineHeadLength + LineEndLength;

struct LogLine {
  uint16_t length;
  uint8_t bytes[LogLineCapacity];
};
LogRecord CurrentRecord;

void AppendBytes(LogLine& line, const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count && line.length < LogLineCapacity; ++i) line.bytes[line.length++] = bytes[i];
}

void AppendCString(LogLine& line, const char* cString) {
  while (*cString != '\0' && line.length < LogLineCapacity) line.bytes[line.length++] = static_cast<uint8_t>(*cString++);
}

void AppendText(LogLine& line, const Text& text) { AppendBytes(line, text.chars, text.length); }

void AppendTwoDigits(LogLine& line, uint16_t number) {
  Text digits;
  TwoDigitText(number, digits);
  AppendText(line, digits);
}

void BuildLine(const LogRecord& record, LogLine& line) {
  line.length = 0;
  AppendText(line, record.sequence);
  AppendCString(line, " - ");
  AppendCString(line, DayNames[record.weekday % DayNameCount]);
  AppendCString(line, ",");
  AppendTwoDigits(line, record.day);
  AppendCString(line, ".");
  AppendTwoDigits(line, record.month);
  AppendCString(line, ".");
  AppendTwoDigits(line, record.year);
  AppendCString(line, " ");
  AppendTwoDigits(line, record.hour);
  AppendCString(line, ":");
  AppendTwoDigits(line, record.minute);
  AppendCString(line, " -> ");
  AppendText(line, record.comment);
}

// The log file's length before this call's record.
int32_t RecordStart;

// A failed write to the log file takes back what of this call's record reached it, so
// no torn line is left; then the stop as after any failed write.
void CheckLogFileStatus() {
  uint16_t status = TakeIoStatus();
  if (status == 0) return;
  TextCutAt(LogFile, RecordStart);
  TextClose(LogFile);
  TakeIoStatus();  // the stop reports the write's failure
  StopProgram(static_cast<uint8_t>(status));
}

TextFile& StreamOf(LogOutput output) { return output == LogOutput::Printer ? PrinterChannel : LogFile; }
}  // namespace

void OpenPrinterChannel() {
  TextCreate(PrinterChannel, PrinterDeviceName);
  FileHandle handle = TextFileHandle(PrinterChannel);
  uint16_t info = GetDeviceInfo(handle);
  SetDeviceInfo(handle, static_cast<uint16_t>((info | DeviceInfo::RawMode) & WritableDeviceInfo));
  // DOS opens LPT1 whether or not a printer is attached; a missing one shows at its first line.
  TakeIoStatus();
}

void OpenLogFile() {
  TextOpenAppend(LogFile, LogFileName);
  uint16_t status = TakeIoStatus();
  if (status != 0) {
    if (LogFile.open) {
      // The log exists but its end could not be prepared: creating it anew would wipe it.
      TextClose(LogFile);
      TakeIoStatus();
      StopProgram(static_cast<uint8_t>(status));
    }
    TextCreate(LogFile, LogFileName);
    CheckIoStatus();
  }
  RecordStart = TextWritePosition(LogFile);
}

void TwoDigitText(uint16_t number, Text& text) {
  // Exactly two characters: a one-digit number gets a leading '0'.
  number = static_cast<uint16_t>(number % 100);
  TextClear(text);
  TextAppendChar(text, static_cast<uint8_t>('0' + number / 10));
  TextAppendChar(text, static_cast<uint8_t>('0' + number % 10));
}

void WriteLogRecord(const LogRecord& record, LogOutput output) {
  LogLine line;
  BuildLine(record, line);
  if (output == LogOutput::Console) {
    AppendCString(line, "\r\n");
    ConsoleWrite(line.bytes, line.length);
  } else {
    TextFile& stream = StreamOf(output);
    TextWriteBytes(stream, line.bytes, line.length);
    TextWriteLineEnd(stream);
  }
  if (output == LogOutput::LogFile) CheckLogFileStatus();
  else CheckIoStatus();
}

void EmitLogRecord(const Text& comment) {
  DosDate date = GetDate();
  DosTime time = GetTime();
  // Midnight may fall between the two calls. A time in the first minute of a day is
  // given the date read after it, which is then its own.
  if (time.hour == 0 && time.minute == 0) date = GetDate();
  TextAssign(CurrentRecord.sequence, ReceivedSequence);
  CurrentRecord.weekday = date.weekday;
  CurrentRecord.day = date.day;
  CurrentRecord.month = date.month;
  CurrentRecord.year = static_cast<uint16_t>(date.year % YearsPerCentury);
  CurrentRecord.hour = time.hour;
  CurrentRecord.minute = time.minute;
  TextAssign(CurrentRecord.comment, comment);
  WriteLogRecord(CurrentRecord, LogOutput::Console);
  WriteLogRecord(CurrentRecord, LogOutput::LogFile);
  if (RunSettings.PrinterEcho) {
    // A failing printer stops the program; the log line must be on the disk by then.
    TextFlush(LogFile);
    CheckLogFileStatus();
    WriteLogRecord(CurrentRecord, LogOutput::Printer);
  }
}

void CloseLogFile() {
  // Flushed first: a record that fails to reach the disk is taken back while the file is open.
  TextFlush(LogFile);
  CheckLogFileStatus();
  TextClose(LogFile);
  CheckIoStatus();
}
