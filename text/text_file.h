#pragma once
// DOS text files above the raw file operations: lines of at most 255 characters
// (the rest of a longer line skipped), CR LF line ends (a lone CR or LF ends a line
// too), 1Ah ends the file, and appending first cuts off a trailing end-of-file mark
// (the 1Ah bytes that nothing else follows). Every operation leaves its outcome in the
// DOS I/O status.
#include <cstdint>

#include "platform/platform.h"
#include "text/text.h"

constexpr uint16_t TextFileBufferSize = 128;

struct TextFile {
  FileHandle handle;
  bool open;
  bool writing;
  bool atFileEnd;      // the raw file or a 1Ah has ended the input
  bool device;         // a character device such as LPT1: each line goes out at its end
  uint16_t bufferPos;
  uint16_t bufferFill;
  int32_t bufferAt;    // writing: where in the file the buffer's first byte goes
  uint8_t buffer[TextFileBufferSize];
};

void TextOpenRead(TextFile& file, const char* name);
void TextOpenAppend(TextFile& file, const char* name);
void TextCreate(TextFile& file, const char* name);  // new and empty, or a device such as "LPT1"
bool TextEof(TextFile& file);
void TextReadLine(TextFile& file, Text& line);
void TextWriteBytes(TextFile& file, const uint8_t* bytes, uint16_t count);
void TextWriteText(TextFile& file, const Text& text);
void TextWriteLineEnd(TextFile& file);
void TextFlush(TextFile& file);
// Where the next byte written goes in the file, without any file operation.
int32_t TextWritePosition(const TextFile& file);
// Drops what is held back and cuts the file at `position`: takes back a torn line.
void TextCutAt(TextFile& file, int32_t position);
void TextClose(TextFile& file);
// The handle under the stream, for the device-control calls.
FileHandle TextFileHandle(const TextFile& file);
