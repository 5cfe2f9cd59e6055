#pragma once
// The 8253's clock (platform/pit.h) in the forms the suites compute with: whole clocks,
// as the virtual PC counts them, and a rate for times and frequencies in floating point.
#include <cstdint>

#include "platform/pit.h"

namespace testing_support {

constexpr uint64_t ClocksPerSecond = Pit::ClockHz;
constexpr uint64_t ClocksPerTick = Pit::ClocksPerTick;

constexpr double TimerClockHz = Pit::ClockHz;
constexpr double ClocksPerMs = TimerClockHz / 1000;
constexpr double TickSeconds = ClocksPerTick / TimerClockHz;
constexpr double TickMs = ClocksPerTick * 1000.0 / TimerClockHz;  // about 54.925 ms

}  // namespace testing_support
