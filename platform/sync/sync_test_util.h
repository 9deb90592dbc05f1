// Tests only: waiting for what another thread or program delivers, and
// taking one sync message off a port as its bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/exec/exec.h"
#include "platform/sync/sync.h"

namespace synctest {

// Polls a condition another thread makes true, with a generous bound.
inline bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The next message on `p` (waiting for it), freed; empty when none came.
inline std::vector<uint8_t> take_bytes(exec::MsgPort* p) {
  exec::Message* m = nullptr;
  if (!eventually([&] { return (m = exec::get_msg(p)) != nullptr; })) return {};
  auto* sm = static_cast<synclib::SyncMessage*>(m);
  std::vector<uint8_t> bytes(sm->bytes, sm->bytes + synclib::kMessageBytes);
  synclib::free_message(sm);
  return bytes;
}

}  // namespace synctest
