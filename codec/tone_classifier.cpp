/*
 * Turns a measured cycle length into a tone row and steadies a run of rows into one decision.
 * ClassifyPeriod keeps no state; MajorityVote tallies in the candidate arrays, left sorted weakest
 * first after each vote, until ResetMajorityFilter clears them.
 */
#include "codec/tone_classifier.h"

#include "codec/tone_tables.h"

namespace {
constexpr int16_t ScoreLimit = 20;
constexpr int16_t DecisionScore = 5;  // decided when the strongest score is above this
constexpr uint8_t WeakestSlot = 0;
constexpr uint8_t StrongestSlot = CandidateSlots - 1;

void SwapSlots(uint8_t a, uint8_t b) {
  uint8_t tone = CandidateTones[a];
  int16_t score = CandidateScores[a];
  CandidateTones[a] = CandidateTones[b];
  CandidateScores[a] = CandidateScores[b];
  CandidateTones[b] = tone;
  CandidateScores[b] = score;
}

// Ascending scores; equal candidates keep their order.
void SortCandidates() {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (uint8_t k = 0; k + 1 < CandidateSlots; ++k) {
      // Strictly greater: swapping equal scores would keep the loop running forever.
      if (CandidateScores[k] > CandidateScores[k + 1]) {
        SwapSlots(k, k + 1);
        swapped = true;
      }
    }
  }
}
}  // namespace

uint8_t CandidateTones[CandidateSlots];
int16_t CandidateScores[CandidateSlots];

uint8_t ClassifyPeriod(uint16_t period) {
  for (uint8_t i = 1; i <= StationTones.rows; ++i) {
    int32_t d = static_cast<int32_t>(StationTones.periodClocks[i]) - static_cast<int32_t>(period);
    // Where bands overlap the lowest row wins: 645 is within 10 of row 7 (652) and row 16 (641),
    // and gives 7.
    if (d >= -PeriodTolerance && d <= PeriodTolerance) return i;
  }
  return NoTone;
}

// From empty slots, a steady tone is decided on its sixth vote; NoTone competes like any tone.
uint8_t MajorityVote(uint8_t tone) {
  uint8_t found = CandidateSlots;
  for (uint8_t j = 0; j < CandidateSlots; ++j) {
    if (CandidateTones[j] == tone) {
      found = j;
      break;
    }
  }

  if (found < CandidateSlots) {
    // The cap limits how long an old tone holds: from 20, a steady newcomer wins on its 11th vote,
    // 11 against 9.
    if (CandidateScores[found] < ScoreLimit) ++CandidateScores[found];
    for (uint8_t k = 0; k < CandidateSlots; ++k) {
      if (k == found) continue;
      if (CandidateScores[k] > 0) {
        --CandidateScores[k];
      } else {
        CandidateTones[k] = NoTone;
      }
    }
  } else {
    // A newcomer displaces whatever the weakest slot held.
    CandidateTones[WeakestSlot] = tone;
    CandidateScores[WeakestSlot] = 1;
    for (uint8_t k = StrongestSlot; k > WeakestSlot; --k) {
      if (CandidateScores[k] > 0) --CandidateScores[k];
    }
  }

  SortCandidates();

  return CandidateScores[StrongestSlot] > DecisionScore ? CandidateTones[StrongestSlot] : NoTone;
}

void ResetMajorityFilter() {
  for (uint8_t k = 0; k < CandidateSlots; ++k) {
    CandidateScores[k] = 0;
    CandidateTones[k] = NoTone;
  }
}
