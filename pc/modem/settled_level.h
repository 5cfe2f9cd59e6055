#pragma once
namespace pc {
// Below this a level of the modelled circuit is taken as 0: a silence has decayed fully,
// and no filter runs into denormal numbers.
constexpr double SettledLevel = 1e-9;
}  // namespace pc
