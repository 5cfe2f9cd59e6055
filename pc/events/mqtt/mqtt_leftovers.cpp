/*
 * Keeps unacknowledged payloads and the last sequence number in two files between runs. Saving
 * writes the number first, then the payloads, or removes their file when there are none. Loading
 * takes the highest number found in either file, so counting does not fall back if only one of
 * them was updated.
 */
#include "pc/events/mqtt/mqtt_leftovers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "pc/events/mqtt/mqtt_payload.h"

namespace pc {
namespace {
// An empty folder must give the bare name; a joining slash would point to the root directory.
std::string InFolder(const std::string& folder, const char* name) { return folder.empty() ? name : folder + "/" + name; }

bool ReadWhole(const std::string& path, std::string& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Success with `bytes` left as it was, so the caller passes in an empty string.
    if (errno == ENOENT) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return true;
}

// The whole file under a temporary name, then renamed over the old one: a stop half-way
// leaves the old file or the new one, never part of one.
bool WriteWhole(const std::string& path, const std::string& bytes, std::string& error) {
  const std::string temporary = path + ".new";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose writes out what is still buffered, so a full disk may show only here.
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  // The message is built before the removal below, which could change errno.
  error = path + ": " + std::strerror(errno);
  std::remove(temporary.c_str());
  return false;
}
}  // namespace

bool LoadMqttLeftovers(const std::string& folder, MqttLeftovers& leftovers, std::string& error) {
  leftovers = {};
  std::string unsent, seq;
  if (!ReadWhole(InFolder(folder, MqttUnsentFile), unsent, error) || !ReadWhole(InFolder(folder, MqttSeqFile), seq, error))
    return false;
  std::istringstream lines(unsent);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    // A payload without a number counts as 0 and leaves the maximum alone.
    leftovers.lastSeq = std::max(leftovers.lastSeq, MqttSeqOf(line).value_or(0));
    leftovers.payloads.push_back(line);
  }
  // A stored 41 and a payload numbered 43 give 43; an empty text parses as 0.
  leftovers.lastSeq = std::max<uint64_t>(leftovers.lastSeq, std::strtoull(seq.c_str(), nullptr, 10));
  return true;
}

bool SaveMqttLeftovers(const std::string& folder, const MqttLeftovers& leftovers, std::string& error) {
  const std::string unsentPath = InFolder(folder, MqttUnsentFile);
  bool ok = WriteWhole(InFolder(folder, MqttSeqFile), std::to_string(leftovers.lastSeq) + "\n", error);
  if (leftovers.payloads.empty()) {
    // A file that is already gone is the wanted outcome, not a failure.
    if (std::remove(unsentPath.c_str()) != 0 && errno != ENOENT) {
      error = unsentPath + ": " + std::strerror(errno);
      ok = false;
    }
    return ok;
  }
  std::string bytes;
  // Loading splits at LF, so a payload must not contain one.
  for (const std::string& payload : leftovers.payloads) bytes += payload + "\n";
  // The write stands before `ok` so that the payloads are still saved when the number's file
  // failed; the result is false all the same.
  return WriteWhole(unsentPath, bytes, error) && ok;
}

}  // namespace pc
