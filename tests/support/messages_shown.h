#pragma once
// The console bytes that ShowMessage writes for these message numbers on a fresh machine.
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

std::string MessagesShown(const std::vector<uint8_t>& numbers);

}  // namespace testing_support
