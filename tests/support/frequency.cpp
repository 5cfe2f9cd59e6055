/*
 * Measures frequency by locating level crossings between samples, scaling them to seconds and
 * counting half cycles inside a time window.
 */
#include "tests/support/frequency.h"

namespace testing_support {

std::vector<double> CrossingsInSamples(const std::vector<float>& samples, double level, Crossing which) {
  std::vector<double> at;
  for (size_t i = 1; i < samples.size(); ++i) {
    const double before = samples[i - 1] - level, after = samples[i] - level;
    // A sample exactly on the level counts as above it, so -1, 0, 1 gives one crossing, not two.
    const bool rising = before < 0 && after >= 0, falling = before >= 0 && after < 0;
    // Going from -1 to 3 about the level adds -1 / (-1 - 3) = 0.25 of a sample.
    if (rising || (falling && which == Crossing::Both)) at.push_back(static_cast<double>(i - 1) + before / (before - after));
  }
  return at;
}

std::vector<double> CrossingTimes(const Sound& sound, double level) {
  std::vector<double> at = CrossingsInSamples(sound.samples, level);
  for (double& t : at) t /= sound.rate;
  return at;
}

double FrequencyBetween(const std::vector<double>& crossings, double from, double to) {
  size_t n = 0;
  double first = 0, last = 0;
  for (double c : crossings) {
    if (c < from || c > to) continue;
    if (n++ == 0) first = c;
    last = c;
  }
  // Five crossings spanning 0.002 s enclose four half cycles, hence 1000 Hz. The crossings must
  // include both directions.
  return n < 3 ? 0 : (n - 1) / 2.0 / (last - first);
}

double MeasuredFrequency(const Sound& sound, double fromS, double toS) {
  return FrequencyBetween(CrossingTimes(sound, 0), fromS, toS);
}

}  // namespace testing_support
