#include "text/text_file.h"

namespace {
namespace Ascii {
constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t LineFeed = 0x0A;
constexpr uint8_t EndOfFile = 0x1A;  // Ctrl-Z: DOS text ends here
}  // namespace Ascii

const uint8_t LineEnd[] = {Ascii::CarriageReturn, Ascii::LineFeed};

// The status is the caller's to test, so the layer never takes it. A stream that is
// not open for the operation still has to leave a failure: DOS answers an operation on
// no handle with "invalid handle".
void FailNotOpen() { FileClose(NoFile); }

void ResetStream(TextFile& file, FileHandle handle, bool writing) {
  file.handle = handle;
  file.open = handle != NoFile;
  file.writing = writing;
  file.atFileEnd = !file.open;
  file.device = false;
  file.bufferPos = 0;
  file.bufferFill = 0;
  file.bufferAt = 0;
}

void NoteDevice(TextFile& file) {
  if (file.open) file.device = (GetDeviceInfo(file.handle) & DeviceInfo::IsDevice) != 0;
}

bool ReadableStream(const TextFile& file) { return file.open && !file.writing; }

// Makes the next input byte available; false once the file has ended.
bool FillBuffer(TextFile& file) {
  if (file.bufferPos < file.bufferFill) return true;
  if (file.atFileEnd) return false;
  file.bufferPos = 0;
  file.bufferFill = FileRead(file.handle, file.buffer, TextFileBufferSize);
  if (file.bufferFill == 0) {
    file.atFileEnd = true;  // the physical end, or a read error the caller will find
    return false;
  }
  return true;
}

// The next input byte without taking it; false at the end of the text. A 1Ah ends it
// for good: what follows the mark is never read.
bool PeekByte(TextFile& file, uint8_t& c) {
  if (!FillBuffer(file)) return false;
  c = file.buffer[file.bufferPos];
  if (c == Ascii::EndOfFile) {
    file.atFileEnd = true;
    file.bufferFill = file.bufferPos;
    return false;
  }
  return true;
}

// Cuts the file's end-of-file mark: a 1Ah followed by nothing but 1Ah up to the end (a
// DOS editor's single mark, or a last block padded with them). A 1Ah with text behind it
// is no such mark, and the text is kept. Leaves the position at the end of the file.
void CutAtEndMark(TextFile& file) {
  int32_t size = FileSeek(file.handle, 0, SeekOrigin::End);
  int32_t cut = size;
  while (cut > 0) {
    int32_t blockStart = cut > static_cast<int32_t>(TextFileBufferSize) ? cut - TextFileBufferSize : 0;
    uint16_t wanted = static_cast<uint16_t>(cut - blockStart);
    FileSeek(file.handle, blockStart, SeekOrigin::Start);
    if (FileRead(file.handle, file.buffer, wanted) != wanted) {
      cut = size;  // a short read proves nothing: new text goes behind the old, never over it
      break;
    }
    uint16_t kept = wanted;
    while (kept > 0 && file.buffer[kept - 1] == Ascii::EndOfFile) --kept;
    cut = blockStart + kept;
    if (kept > 0) break;
  }
  file.bufferAt = FileSeek(file.handle, cut, SeekOrigin::Start);
  if (cut < size) FileWrite(file.handle, file.buffer, 0);  // a write of no bytes cuts the file here
}
}  // namespace

void TextOpenRead(TextFile& file, const char* name) {
  ResetStream(file, FileOpen(name, FileAccess::ReadOnly), false);
}

void TextOpenAppend(TextFile& file, const char* name) {
  ResetStream(file, FileOpen(name, FileAccess::ReadWrite), true);
  NoteDevice(file);
  if (file.open && !file.device) CutAtEndMark(file);
}

void TextCreate(TextFile& file, const char* name) {
  ResetStream(file, FileCreate(name), true);
  NoteDevice(file);
}

bool TextEof(TextFile& file) {
  if (!ReadableStream(file)) {
    FailNotOpen();
    return true;
  }
  uint8_t c;
  return !PeekByte(file, c);
}

void TextReadLine(TextFile& file, Text& line) {
  TextClear(line);
  if (!ReadableStream(file)) {
    FailNotOpen();
    return;
  }
  uint8_t c;
  while (PeekByte(file, c)) {
    ++file.bufferPos;
    if (c == Ascii::CarriageReturn) {
      if (PeekByte(file, c) && c == Ascii::LineFeed) ++file.bufferPos;
      return;
    }
    if (c == Ascii::LineFeed) return;
    TextAppendChar(line, c);  // past 255 characters the rest of the line is skipped
  }
}

void TextWriteBytes(TextFile& file, const uint8_t* bytes, uint16_t count) {
  if (!file.open || !file.writing) {
    FailNotOpen();
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    if (file.bufferFill == TextFileBufferSize) TextFlush(file);
    file.buffer[file.bufferFill++] = bytes[i];
  }
}

void TextWriteText(TextFile& file, const Text& text) { TextWriteBytes(file, text.chars, text.length); }

void TextWriteLineEnd(TextFile& file) {
  TextWriteBytes(file, LineEnd, sizeof LineEnd);
  if (file.device) TextFlush(file);
}

void TextFlush(TextFile& file) {
  if (!file.open || !file.writing) {
    FailNotOpen();
    return;
  }
  if (file.bufferFill == 0) return;
  file.bufferAt += FileWrite(file.handle, file.buffer, file.bufferFill);
  file.bufferFill = 0;
}

int32_t TextWritePosition(const TextFile& file) { return file.bufferAt + file.bufferFill; }

void TextCutAt(TextFile& file, int32_t position) {
  if (!file.open || !file.writing) {
    FailNotOpen();
    return;
  }
  file.bufferFill = 0;
  file.bufferAt = FileSeek(file.handle, position, SeekOrigin::Start);
  FileWrite(file.handle, file.buffer, 0);  // a write of no bytes cuts the file here
}

void TextClose(TextFile& file) {
  if (!file.open) {
    FailNotOpen();
    return;
  }
  if (file.writing) TextFlush(file);
  // Closed even after a failed flush, so no handle is left behind.
  FileClose(file.handle);
  ResetStream(file, NoFile, false);
}

FileHandle TextFileHandle(const TextFile& file) { return file.handle; }
