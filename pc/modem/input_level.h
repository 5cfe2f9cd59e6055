#pragma once
// The receiver's audio as a level meter shows it, second by second of the audio's time:
// the peak sample in dBFS, and whether the front end hears a tone: DSR's edges evenly
// spaced (each cycle within SteadyRatio of the one before) for ToneMinimumSeconds at a
// frequency of the tone set, give or take BandMargin. The same for every front end, since
// it looks only at what reaches DSR.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "codec/tone_tables.h"

namespace pc {

struct LevelSecond {
  uint64_t second = 0;  // counted from the start of the audio
  float peak = 0;       // the largest magnitude, full scale 1.0
  bool tone = false;
  double toneHz = 0;    // the mean of the longest steady run that reached into the second
  uint64_t toneRunClocks = 0;  // that run's length so far
  // The peak in dBFS; minus infinity for digital silence.
  double PeakDbfs() const;
};

class InputLevelMeter {
 public:
  static constexpr double SteadyRatio = 0.05;
  static constexpr double ToneMinimumSeconds = 0.020;
  static constexpr double BandMargin = 0.05;

  explicit InputLevelMeter(uint32_t sampleRate, const ToneSet& tones = StationTones);
  // The audio's samples, in order from the first.
  void Samples(const float* samples, size_t count);
  // A DSR edge at `clock` (timer clocks from the first sample), in order.
  void Edge(uint64_t clock);
  // The next second of audio that ended by the virtual time `clock`; false while none has.
  bool TakeSecond(uint64_t clock, LevelSecond& second);

 private:
  LevelSecond& SecondAt(uint64_t second);

  uint32_t rate_;
  double lowestHz_ = 0, highestHz_ = 0;
  uint64_t samples_ = 0;
  std::deque<LevelSecond> seconds_;  // from the first not yet taken
  uint64_t firstSecond_ = 0;
  uint64_t lastEdge_ = 0, edgeBefore_ = 0;  // the last two edges
  int edgesSeen_ = 0;
  uint64_t lastCycle_ = 0;  // the cycle that ended at the last edge, 0 for none
  uint64_t steadySince_ = 0;
  int runEdges_ = 0;  // edges after steadySince_, up to the last
  bool steady_ = false;
};

}  // namespace pc
