#pragma once
// The events that wait for the broker, oldest first. An event stays until the broker has
// acknowledged it (QoS 1), so that whatever is left at the stop can be kept for the next
// start. Bounded: when full, the oldest event not yet handed to the client library is
// dropped and counted. Not thread-safe: its owner locks.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace pc {

class MqttQueue {
 public:
  // `capacity` events at most, of which `window` at a time are handed over unacknowledged.
  MqttQueue(size_t capacity, size_t window);
  static constexpr int NotHandedOver = -1;  // the message id of an event still waiting

  // An event at the end; `seq` 0 for one that has none. Drops the oldest waiting one when full.
  void Push(std::string payload, uint64_t seq);
  // A notice that goes out before everything that waits (the events handed over stay first).
  void PushFirst(std::string payload);

  // The oldest event not yet handed over, while the window has room; nullptr otherwise.
  const std::string* NextToHandOver() const;
  // That event is now with the client library under `messageId`.
  void HandedOver(int messageId);
  // That event could not be handed over and never will be: dropped and counted.
  void DropNext();
  // The broker acknowledged the event of `messageId`: it is gone from the queue.
  void Acknowledged(int messageId);

  bool empty() const { return events_.empty(); }
  size_t size() const { return events_.size(); }
  // Every payload still here, oldest first, handed over or not.
  std::vector<std::string> Payloads() const;

  // The events dropped since the last call, and the seq of the last of them.
  uint64_t TakeDropped(uint64_t& lastSeq);

 private:
  struct Entry {
    std::string payload;
    uint64_t seq;
    int messageId;
  };
  void Drop(std::deque<Entry>::iterator at);
  std::deque<Entry>::iterator FirstWaiting();

  const size_t capacity_;
  const size_t window_;
  std::deque<Entry> events_;
  size_t handedOver_ = 0;
  uint64_t dropped_ = 0;
  uint64_t lastDroppedSeq_ = 0;
};

}  // namespace pc
