/*
 * Keeps handed-over and waiting events in one deque, told apart by messageId. HandedOver marks the
 * first waiting entry and PushFirst inserts just before it, so the marked ones stay in front until
 * Acknowledged erases them. Their number, handedOver_, closes the window in NextToHandOver.
 */
#include "pc/events/mqtt/mqtt_queue.h"

#include <algorithm>

namespace pc {

// Room for one more than the window, so a full queue still has a waiting entry for Drop to erase:
// a window of 64 keeps at least 65.
MqttQueue::MqttQueue(size_t capacity, size_t window) : capacity_(std::max(capacity, window + 1)), window_(window) {}

namespace {
template <typename Events>
auto FirstWaitingIn(Events& events) {
  return std::find_if(events.begin(), events.end(), [](const auto& e) { return e.messageId == MqttQueue::NotHandedOver; });
}
}  // namespace

std::deque<MqttQueue::Entry>::iterator MqttQueue::FirstWaiting() { return FirstWaitingIn(events_); }

void MqttQueue::Drop(std::deque<Entry>::iterator at) {
  ++dropped_;
  // A dropped notice has seq 0: it counts, but leaves the last event's seq standing.
  if (at->seq != 0) lastDroppedSeq_ = at->seq;
  events_.erase(at);
}

void MqttQueue::Push(std::string payload, uint64_t seq) {
  if (events_.size() >= capacity_) Drop(FirstWaiting());
  events_.push_back({std::move(payload), seq, NotHandedOver});
}

void MqttQueue::PushFirst(std::string payload) {
  if (events_.size() >= capacity_) Drop(FirstWaiting());
  events_.insert(FirstWaiting(), Entry{std::move(payload), 0, NotHandedOver});
}

const std::string* MqttQueue::NextToHandOver() const {
  if (handedOver_ >= window_) return nullptr;
  auto next = FirstWaitingIn(events_);
  return next == events_.end() ? nullptr : &next->payload;
}

void MqttQueue::HandedOver(int messageId) {
  auto next = FirstWaiting();
  if (next == events_.end()) return;
  next->messageId = messageId;
  ++handedOver_;
}

void MqttQueue::DropNext() {
  auto next = FirstWaiting();
  if (next != events_.end()) Drop(next);
}

void MqttQueue::Acknowledged(int messageId) {
  auto acked = std::find_if(events_.begin(), events_.end(), [messageId](const Entry& e) { return e.messageId == messageId; });
  // The link passes its status messages' ids here too; an unmatched one must not lower
  // handedOver_.
  if (acked == events_.end()) return;
  events_.erase(acked);
  --handedOver_;
}

std::vector<std::string> MqttQueue::Payloads() const {
  std::vector<std::string> payloads;
  for (const Entry& e : events_) payloads.push_back(e.payload);
  return payloads;
}

uint64_t MqttQueue::TakeDropped(uint64_t& lastSeq) {
  // Not reset with the count, so it tells nothing new when 0 is returned.
  lastSeq = lastDroppedSeq_;
  const uint64_t count = dropped_;
  dropped_ = 0;
  return count;
}

}  // namespace pc
