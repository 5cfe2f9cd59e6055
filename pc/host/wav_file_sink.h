#pragma once
// Samples into a 16-bit mono PCM WAV file (format 1), through libsndfile.
#include <memory>
#include <string>

#include "pc/host/sample_sink.h"

namespace pc {

// Creates the file; nullptr with `error` set (naming the file and the cause) when it cannot.
std::unique_ptr<SampleSink> OpenWavFileSink(const std::string& path, uint32_t sampleRate, std::string& error);

}  // namespace pc
