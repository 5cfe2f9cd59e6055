#pragma once
// The built program as the suites run it, and what they run it on. The build defines
// VESKA_BINARY and VESKA_SOURCE_DIR for every suite.
#include <cstddef>
#include <string>

namespace testing_support {

inline const std::string Veska = VESKA_BINARY;
// The sample recording and configuration, with the closing slash.
inline const std::string Samples = std::string(VESKA_SOURCE_DIR) + "/samples/";
// The sample's calls that the repeat lock holds back: not logged, but told to the
// events and to --on-call.
inline constexpr size_t SampleHeldBackCalls = 1;
// A Monday, 09:07: the minute the sample's log records its calls in.
inline constexpr char StartTime[] = "2024-03-04T09:07";

}  // namespace testing_support
