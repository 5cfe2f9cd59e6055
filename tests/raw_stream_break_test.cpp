// The operator's break ends a raw audio stream that waits for bytes which never come (the
// writer keeps the stream open), whether the break came before the wait began or while it
// waits. Each case runs in a child of its own, since the end holds for the whole process;
// an alarm ends a child whose wait was not ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pc/host/audio_source.h"

namespace {

constexpr unsigned HangGuardSeconds = 20;
constexpr uint32_t Rate = 8000;

enum class BreakAt { BeforeTheWait, DuringTheWait };

// Exits 0 when the stream gave its bytes, then ended without an error at the break.
[[noreturn]] void ReadUntilTheBreak(BreakAt when) {
  alarm(HangGuardSeconds);
  int fds[2];
  if (pipe(fds) != 0) std::_Exit(2);
  std::string error;
  auto source = pc::AudioSource::OpenRaw(fds[0], "pipe", Rate, error);
  if (!source) std::_Exit(3);
  const unsigned char sample[2] = {0x00, 0x40};
  if (write(fds[1], sample, sizeof sample) != 2) std::_Exit(4);
  std::vector<float> frames(16);
  if (source->Read(frames.data(), frames.size()) != 1 || frames[0] != 0.5f) std::_Exit(5);

  std::thread breaker;
  if (when == BreakAt::BeforeTheWait) {
    pc::AudioSource::EndStreams();
  } else {
    breaker = std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pc::AudioSource::EndStreams();
    });
  }
  const size_t read = source->Read(frames.data(), frames.size());
  if (breaker.joinable()) breaker.join();
  if (read != 0 || !source->Error().empty()) std::_Exit(6);
  if (source->Read(frames.data(), frames.size()) != 0) std::_Exit(7);
  std::_Exit(0);
}

TEST(RawStreamBreakDeathTest, ABreakBeforeTheWaitEndsTheStream) {
  EXPECT_EXIT(ReadUntilTheBreak(BreakAt::BeforeTheWait), ::testing::ExitedWithCode(0), "");
}

TEST(RawStreamBreakDeathTest, ABreakDuringTheWaitEndsTheStream) {
  EXPECT_EXIT(ReadUntilTheBreak(BreakAt::DuringTheWait), ::testing::ExitedWithCode(0), "");
}

}  // namespace
