// Internals shared by the bus and its ALSA bridge.
//
// Who may call: the camd layer only (the bridge thread and the bus code).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/camd/camd.h"

namespace camd::detail {

// Bus side, for the bridge.
// Structure epoch: bumped at every change of the cluster table (a cluster
// made or gone, a first or last sender or receiver).
uint32_t structure_epoch();
// Returns once no put is inside the bus lock (a put that saw the bridge
// running has finished handing its message over).
void bus_barrier();

struct ClusterView {
  bool in_use = false;
  uint32_t generation = 0;  // changes whenever the slot is reused
  bool has_senders = false;
  bool has_receivers = false;
  char name[kNameSize] = {};
};
// Copies the cluster table (under the linkage lock).
void snapshot_clusters(ClusterView* out /* kMaxClusters */);
// Delivers a message from outside the process to the receivers of a
// cluster, when the slot still holds that generation.
void deliver_external(int cluster, uint32_t generation, uint32_t msg);

// Bridge side, for the bus. A message put on a cluster with senders is handed
// to the bridge through this queue (one producer at a time: the bus lock).
struct BridgeItem {
  uint32_t cluster;
  uint32_t generation;
  uint32_t msg;
};
bool bridge_running();
void bridge_push(const BridgeItem& item);  // called with the bus lock held
void bridge_wake();                        // structure change or new items
bool bridge_start();
void bridge_stop();
bool bridge_address(int cluster, uint32_t generation, int* client, int* port);
bool bridge_settle(uint32_t epoch, int timeout_ms);

}  // namespace camd::detail
