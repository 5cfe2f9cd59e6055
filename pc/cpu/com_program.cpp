/*
 * Builds the memory and register state a .COM expects at entry, and later resizes its memory
 * block. The load checks the file's size and the command tail first, then lays out two chained
 * memory blocks, fills the environment and the PSP, copies the image and sets the registers last,
 * so a rejected program leaves emulated memory and the CPU as they were. The resize works on the
 * memory and PSP segment the load keeps, so it needs a successful load before it and memory that
 * is still alive.
 */
#include "pc/cpu/com_program.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pc {
namespace {
namespace psp {
constexpr uint16_t Int20 = 0x00;           // CD 20: a RET from the .COM's stack top ends it
constexpr uint16_t MemoryEnd = 0x02;       // the segment just past the program's block
constexpr uint16_t ParentPsp = 0x16;
constexpr uint16_t HandleTable = 0x18;     // 20 handles: stdin, stdout, stderr on the console
constexpr uint16_t Environment = 0x2C;
constexpr uint16_t HandleCount = 0x32;
constexpr uint16_t HandleTablePointer = 0x34;
constexpr uint16_t DosCall = 0x50;         // CD 21 CB
constexpr uint16_t FirstFcb = 0x5C, SecondFcb = 0x6C, FcbNameBytes = 11;
constexpr uint16_t Tail = 0x80;
constexpr uint8_t Handles = 20;
constexpr uint8_t NoHandle = 0xFF;
constexpr uint8_t Console = 0x01, Auxiliary = 0x02;
}  // namespace psp
namespace mcb {
constexpr uint8_t Member = 'M', Last = 'Z';
constexpr uint16_t Owner = 1, Size = 3;
constexpr uint16_t Free = 0;
}  // namespace mcb
constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint16_t StackTop = 0xFFFE;
constexpr uint16_t InsufficientMemory = 8;
constexpr uint16_t InvalidBlock = 9;
constexpr char EnvironmentStrings[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0";
constexpr uint16_t ProgramNameFollows = 1;

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the name:
// "games/ham.com" and "ham.com" both give C:\HAM.COM.
std::string DosName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "C:\\" + name;
}
}  // namespace

// `mcb` is the header's own segment; the block's memory starts one paragraph above it, so the next
// header lies at mcb + 1 + paragraphs.
void ComProgram::WriteBlock(uint16_t mcb, bool last, uint16_t owner, uint16_t paragraphs) {
  const uint32_t at = real_mode::Linear(mcb, 0);
  memory_->SetByte(at, last ? mcb::Last : mcb::Member);
  memory_->SetWord(at + mcb::Owner, owner);
  memory_->SetWord(at + mcb::Size, paragraphs);
}

bool ComProgram::Load(const std::string& path, const std::vector<std::string>& words, uint16_t pspSegment,
                      EmulatedMemory& memory, X86Engine& engine, std::string& error) {
  memory_ = &memory;
  psp_ = pspSegment;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "--program " + path + ": " + std::strerror(errno);
    return false;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (image.empty() || image.size() > dos_memory::LargestImage) {
    error = "--program " + path + " is no .COM: " + std::to_string(image.size()) + " bytes, not 1 to " +
            std::to_string(dos_memory::LargestImage);
    return false;
  }
  std::string tail;
  // Each word brings its own leading space, so "a" and "b" make a tail of 4 characters, and no
  // words make an empty one.
  for (const std::string& word : words) tail += " " + word;
  if (tail.size() > dos_memory::LongestTail) {
    error = "the program's command line has " + std::to_string(tail.size()) + " characters; a DOS command tail holds " +
            std::to_string(dos_memory::LongestTail);
    return false;
  }
  imageBytes_ = static_cast<uint32_t>(image.size());

  // The environment's block, then the program's, which reaches to the top of memory.
  const uint16_t environment = static_cast<uint16_t>(dos_memory::EnvironmentMcb + 1);
  const uint16_t programMcb = static_cast<uint16_t>(psp_ - 1);
  // The size leaves out both headers: with the PSP at 1000h the program's header is at 0FFFh and
  // the environment gets 0FFFh - 0F01h = FEh paragraphs. The PSP must lie above the environment's
  // first segment or this wraps.
  WriteBlock(dos_memory::EnvironmentMcb, false, psp_, static_cast<uint16_t>(programMcb - environment));
  WriteBlock(programMcb, true, psp_, static_cast<uint16_t>(dos_memory::MemoryTop - psp_));
  uint32_t env = real_mode::Linear(environment, 0);
  std::memcpy(memory.AtLinear(env, sizeof EnvironmentStrings), EnvironmentStrings, sizeof EnvironmentStrings);
  env += sizeof EnvironmentStrings;  // the terminating NUL makes the double NUL
  memory.SetWord(env, ProgramNameFollows);
  const std::string name = DosName(path);
  std::memcpy(memory.AtLinear(env + 2, static_cast<uint32_t>(name.size() + 1)), name.c_str(), name.size() + 1);

  const uint32_t base = real_mode::Linear(psp_, 0);
  memory.SetByte(base + psp::Int20, x86::IntOpcode);
  memory.SetByte(base + psp::Int20 + 1, 0x20);
  memory.SetWord(base + psp::MemoryEnd, dos_memory::MemoryTop);
  // The program is its own parent.
  memory.SetWord(base + psp::ParentPsp, psp_);
  const uint8_t standardHandles[] = {psp::Console, psp::Console, psp::Console, psp::NoHandle, psp::Auxiliary};
  for (uint8_t i = 0; i < psp::Handles; ++i)
    memory.SetByte(base + psp::HandleTable + i, i < sizeof standardHandles ? standardHandles[i] : psp::NoHandle);
  memory.SetWord(base + psp::Environment, environment);
  memory.SetWord(base + psp::HandleCount, psp::Handles);
  memory.SetWord(base + psp::HandleTablePointer, psp::HandleTable);
  memory.SetWord(base + psp::HandleTablePointer + 2, psp_);
  // INT 21h and a far return, so a program can reach DOS by a far call to this offset.
  const uint8_t dosCall[] = {x86::IntOpcode, 0x21, 0xCB};
  std::memcpy(memory.AtLinear(base + psp::DosCall, sizeof dosCall), dosCall, sizeof dosCall);
  for (uint16_t fcb : {psp::FirstFcb, psp::SecondFcb}) std::memset(memory.AtLinear(base + fcb + 1, psp::FcbNameBytes), ' ', psp::FcbNameBytes);
  memory.SetByte(base + psp::Tail, static_cast<uint8_t>(tail.size()));
  std::memcpy(memory.AtLinear(base + psp::Tail + 1, static_cast<uint32_t>(tail.size())), tail.data(), tail.size());
  // The longest tail, 126 bytes from 81h, puts this CR at FFh, the last byte before the image.
  memory.SetByte(base + psp::Tail + 1 + static_cast<uint32_t>(tail.size()), CarriageReturn);
  std::memcpy(memory.AtLinear(imageBegin(), imageBytes_), image.data(), image.size());
  memory.SetWord(real_mode::Linear(psp_, StackTop), 0);  // a RET from the top goes to the INT 20h

  for (Reg segment : {Reg::Cs, Reg::Ds, Reg::Es, Reg::Ss}) engine.Write(segment, psp_);
  engine.Write(Reg::Esp, StackTop);
  engine.Write(Reg::Ip, dos_memory::ImageOffset);
  engine.Write(Reg::Flags, x86::FlagsAtStart);
  return true;
}

// The block shrinks or grows in place; what it leaves is a free block of its own.
bool ComProgram::Resize(uint16_t segment, uint16_t paragraphs, uint16_t& error, uint16_t& largest) {
  // Set before the checks, so a refused call reports it too.
  largest = static_cast<uint16_t>(dos_memory::MemoryTop - psp_);
  if (segment != psp_) {
    error = InvalidBlock;
    return false;
  }
  if (paragraphs > largest) {
    error = InsufficientMemory;
    return false;
  }
  const uint16_t programMcb = static_cast<uint16_t>(psp_ - 1);
  // A single paragraph left over could hold only a header, so no free block is made of it and the
  // program's block stays the last.
  const bool rest = paragraphs + 1 < largest;
  WriteBlock(programMcb, !rest, psp_, paragraphs);
  // With the PSP at 1000h, a resize to 1000h paragraphs puts the free header at 2000h with 9000h -
  // 1000h - 1 = 7FFFh paragraphs, which end at A000h.
  if (rest) WriteBlock(static_cast<uint16_t>(psp_ + paragraphs), true, mcb::Free, static_cast<uint16_t>(largest - paragraphs - 1));
  return true;
}

}  // namespace pc
