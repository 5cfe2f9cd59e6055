#pragma once
// Frequencies of square and sine waves in sound files, from where they cross a level.
#include <vector>

#include "tests/support/sound_files.h"

namespace testing_support {

enum class Crossing { Both, Rising };

// Where the samples pass `level`, in samples from the first one: a crossing lies between
// the last sample below the level and the next one at or above it (or the other way
// round), placed by straight-line interpolation between the two.
std::vector<double> CrossingsInSamples(const std::vector<float>& samples, double level = 0,
                                       Crossing which = Crossing::Both);

// The same crossings of a sound's first channel, in seconds.
std::vector<double> CrossingTimes(const Sound& sound, double level = 0);

// Cycles per unit of the crossings' times between `from` and `to`: two crossings make one
// cycle, counted from the first to the last inside; 0 with fewer than three.
double FrequencyBetween(const std::vector<double>& crossings, double from, double to);

// The frequency in hertz of a sound between two times in seconds, crossing 0.
double MeasuredFrequency(const Sound& sound, double fromS, double toS);

}  // namespace testing_support
