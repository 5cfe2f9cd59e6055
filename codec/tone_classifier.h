#pragma once
#include <cstdint>

constexpr int16_t PeriodTolerance = 10;  // timer clocks either side of a row's period
constexpr uint8_t CandidateSlots = 3;
extern uint8_t CandidateTones[CandidateSlots];
extern int16_t CandidateScores[CandidateSlots];

uint8_t ClassifyPeriod(uint16_t period);
uint8_t MajorityVote(uint8_t tone);
void ResetMajorityFilter();
