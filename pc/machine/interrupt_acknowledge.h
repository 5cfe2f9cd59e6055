#pragma once
// What the CPU asks of the interrupt controllers between two instructions with IF set:
// the INTA cycles that hand it the vector of the request they pass on.
namespace pc {

class InterruptAcknowledge {
 public:
  // The vector to deliver now, acknowledged in every controller on the way; -1 when none.
  virtual int AcknowledgePending() = 0;

 protected:
  ~InterruptAcknowledge() = default;
};

}  // namespace pc
