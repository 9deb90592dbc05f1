// The in-process MIDI bus.
//
// Nodes, links and clusters are fixed records in static tables. Two locks:
//   - the linkage lock (recursive, as the original's linkage semaphore nests)
//     guards the shape of the tables: nodes, links and clusters coming and
//     going, and the cluster list walk;
//   - the bus lock, a short mutex held by every put and by the few stores that
//     change a cluster's chain of links, so a put walks a chain that cannot
//     change under it.
// A node's queue is a ring written only under the bus lock (so one producer
// at a time) and read by the node's own task without a lock. A put never
// allocates; it queues the message at every receiver whose event mask takes
// it, signals each receiver's task and, while the ALSA bridge runs, hands the
// message to the bridge's queue.
//
// Index: event kinds - tables - library - nodes - links - put/get - cluster
// list - bridge helpers.

#include "platform/camd/camd.h"

#include <cstring>
#include <mutex>

#include "platform/camd/camd_internal.h"
#include "platform/exec/exec.h"
#include "platform/timer/timer.h"

namespace camd {

// ---------------------------------------------------------------------------
// Event kinds

uint32_t event_kind(uint32_t msg) {
  const uint32_t status = msg_status(msg);
  if (status < 0x80) return 0;
  if (status >= 0xF8) return kEventRealTime;
  if (status == 0xF0) return kEventSysEx;
  if (status >= 0xF1) return kEventSysCom;
  switch (status & 0xF0) {
    case 0x80:
    case 0x90: return kEventNote;
    case 0xA0: return kEventPolyPress;
    case 0xC0: return kEventProgram;
    case 0xD0: return kEventChanPress;
    case 0xE0: return kEventPitchBend;
    default: break;
  }
  // Controllers, grouped as the MIDI controller map groups them.
  const uint32_t cc = msg_data1(msg) & 0x7F;
  if (cc < 32) return kEventCtrlMsb;
  if (cc < 64) return kEventCtrlLsb;
  if (cc < 70) return kEventCtrlSwitch;   // sustain .. hold 2
  if (cc < 96) return kEventCtrlByte;     // sound controllers, general purpose, effect depths
  if (cc < 102) return kEventCtrlParam;   // data increment/decrement, NRPN, RPN
  if (cc < 120) return kEventCtrlUndef;
  return kEventMode;
}

// ---------------------------------------------------------------------------
// Tables

struct MidiNode {
  bool in_use = false;
  char name[kNameSize] = {};
  exec::Task* task = nullptr;
  uint32_t signal_mask = 0;
  MidiMsg* queue = nullptr;
  uint32_t capacity = 0;     // messages that fit
  uint32_t index_mask = 0;   // ring size (a power of two) - 1
  std::atomic<uint32_t> head{0};  // next write, free-running (bus lock)
  std::atomic<uint32_t> tail{0};  // next read, free-running (the node's task)
  std::atomic<uint32_t> errors{0};
};

struct MidiLink {
  bool in_use = false;
  MidiNode* node = nullptr;
  LinkType type = LinkType::sender;
  int cluster = -1;
  MidiLink* next = nullptr;  // next link of the same cluster
  uint32_t port_id = 0;
  uint32_t event_mask = 0;
  char name[kNameSize] = {};
  char comment[kNameSize] = {};
};

struct MidiCluster {
  bool in_use = false;
  uint32_t generation = 0;
  MidiLink* first = nullptr;
  int senders = 0;
  int receivers = 0;
  char name[kNameSize] = {};
};

namespace {

std::recursive_mutex g_linkage;
std::mutex g_bus;
MidiNode g_nodes[kMaxNodes];
MidiLink g_links[kMaxLinks];
MidiCluster g_clusters[kMaxClusters];
std::atomic<uint32_t> g_epoch{0};

std::mutex g_library;
int g_open_count = 0;

// Copies a name that must fit whole; false when it does not.
bool copy_name(char* dst, const char* src) {
  const size_t n = std::strlen(src);
  if (n >= static_cast<size_t>(kNameSize)) return false;
  std::memcpy(dst, src, n + 1);
  return true;
}

uint32_t ring_size_for(uint32_t capacity) {
  uint32_t size = 1;
  while (size < capacity) size <<= 1;
  return size;
}

int cluster_index(const MidiCluster* c) { return static_cast<int>(c - g_clusters); }

MidiCluster* find_cluster(const char* name) {
  for (MidiCluster& c : g_clusters)
    if (c.in_use && std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

void structure_changed() {
  g_epoch.fetch_add(1, std::memory_order_acq_rel);
  detail::bridge_wake();
}

// Queues a message at one receiver and signals its task. Bus lock held.
void deliver_one(MidiLink* l, uint32_t msg, uint64_t now) {
  if (!(l->event_mask & event_kind(msg))) return;
  MidiNode* n = l->node;
  const uint32_t h = n->head.load(std::memory_order_relaxed);
  const uint32_t t = n->tail.load(std::memory_order_acquire);
  if (h - t >= n->capacity) {
    n->errors.fetch_or(kErrBufferFull, std::memory_order_relaxed);
    return;
  }
  MidiMsg& slot = n->queue[h & n->index_mask];
  slot.msg = (msg & 0xFFFFFF00u) | (l->port_id & 0xFF);
  slot.time = now;
  n->head.store(h + 1, std::memory_order_release);
  if (n->signal_mask) exec::signal(n->task, n->signal_mask);
}

void deliver_cluster(MidiCluster& c, uint32_t msg, uint64_t now) {
  for (MidiLink* l = c.first; l; l = l->next)
    if (l->type == LinkType::receiver) deliver_one(l, msg, now);
}

// Unchains and frees a link; frees its cluster with the last link. Linkage
// lock held.
void unlink(MidiLink* link) {
  MidiCluster& c = g_clusters[link->cluster];
  bool changed = false;
  {
    std::lock_guard<std::mutex> bus(g_bus);
    for (MidiLink** p = &c.first; *p; p = &(*p)->next) {
      if (*p == link) {
        *p = link->next;
        break;
      }
    }
    if (link->type == LinkType::sender) changed = --c.senders == 0;
    else changed = --c.receivers == 0;
    link->in_use = false;
    link->next = nullptr;
    if (!c.first) {
      c.in_use = false;
      changed = true;
    }
  }
  if (changed) structure_changed();
}

}  // namespace

// ---------------------------------------------------------------------------
// Library

bool open_library() {
  std::lock_guard<std::mutex> l(g_library);
  if (g_open_count++ == 0) detail::bridge_start();
  return true;
}

void close_library() {
  std::lock_guard<std::mutex> l(g_library);
  if (g_open_count == 0) return;
  if (--g_open_count == 0) detail::bridge_stop();
}

bool alsa_bridged() { return detail::bridge_running(); }

bool alsa_address(const char* cluster, int* client, int* port) {
  if (!cluster) return false;
  int index;
  uint32_t generation;
  {
    std::lock_guard<std::recursive_mutex> l(g_linkage);
    MidiCluster* c = find_cluster(cluster);
    if (!c) return false;
    index = cluster_index(c);
    generation = c->generation;
  }
  return detail::bridge_address(index, generation, client, port);
}

bool alsa_settle(int timeout_ms) {
  if (!detail::bridge_running()) return true;
  return detail::bridge_settle(g_epoch.load(std::memory_order_acquire), timeout_ms);
}

// ---------------------------------------------------------------------------
// Nodes

MidiNode* create_midi(const char* name, int recv_signal, uint32_t msg_queue) {
  if (!name || msg_queue == 0 || msg_queue > kMaxQueue || recv_signal > 31) return nullptr;
  std::lock_guard<std::recursive_mutex> l(g_linkage);
  MidiNode* n = nullptr;
  for (MidiNode& c : g_nodes) {
    if (!c.in_use) {
      n = &c;
      break;
    }
  }
  if (!n || !copy_name(n->name, name)) return nullptr;
  const uint32_t size = ring_size_for(msg_queue);
  auto* queue = static_cast<MidiMsg*>(exec::alloc_vec(sizeof(MidiMsg) * size));
  if (!queue) return nullptr;
  n->task = exec::find_task();
  n->signal_mask = recv_signal >= 0 ? 1u << recv_signal : 0;
  n->queue = queue;
  n->capacity = msg_queue;
  n->index_mask = size - 1;
  n->head.store(0, std::memory_order_relaxed);
  n->tail.store(0, std::memory_order_relaxed);
  n->errors.store(0, std::memory_order_relaxed);
  n->in_use = true;
  return n;
}

void delete_midi(MidiNode* node) {
  if (!node) return;
  std::lock_guard<std::recursive_mutex> l(g_linkage);
  if (!node->in_use) return;
  for (MidiLink& k : g_links)
    if (k.in_use && k.node == node) unlink(&k);
  // No link reaches the node any more, so no put touches its queue.
  exec::free_vec(node->queue);
  node->queue = nullptr;
  node->in_use = false;
}

// ---------------------------------------------------------------------------
// Links

MidiLink* add_midi_link(MidiNode* node, LinkType type, const char* location, const char* name,
                        uint32_t port_id, uint32_t event_mask, const char* comment) {
  if (!node || !location || !location[0] || port_id > 0xFF) return nullptr;
  if (std::strlen(location) >= static_cast<size_t>(kNameSize)) return nullptr;
  if (name && std::strlen(name) >= static_cast<size_t>(kNameSize)) return nullptr;
  if (comment && std::strlen(comment) >= static_cast<size_t>(kNameSize)) return nullptr;
  std::lock_guard<std::recursive_mutex> l(g_linkage);
  if (!node->in_use) return nullptr;
  MidiLink* link = nullptr;
  for (MidiLink& k : g_links) {
    if (!k.in_use) {
      link = &k;
      break;
    }
  }
  if (!link) return nullptr;
  MidiCluster* c = find_cluster(location);
  bool changed = false;
  if (!c) {
    for (MidiCluster& k : g_clusters) {
      if (!k.in_use) {
        c = &k;
        break;
      }
    }
    if (!c) return nullptr;
    copy_name(c->name, location);
    changed = true;
  }
  const bool fresh = !c->in_use;
  link->node = node;
  link->type = type;
  link->cluster = cluster_index(c);
  link->port_id = port_id;
  link->event_mask = event_mask;
  copy_name(link->name, name ? name : "");
  copy_name(link->comment, comment ? comment : "");
  {
    std::lock_guard<std::mutex> bus(g_bus);
    if (fresh) {
      c->generation += 1;
      c->first = nullptr;
      c->senders = 0;
      c->receivers = 0;
      c->in_use = true;
    }
    link->in_use = true;
    link->next = c->first;
    c->first = link;
    if (type == LinkType::sender) changed |= c->senders++ == 0;
    else changed |= c->receivers++ == 0;
  }
  if (changed) structure_changed();
  return link;
}

void remove_midi_link(MidiLink* link) {
  if (!link) return;
  std::lock_guard<std::recursive_mutex> l(g_linkage);
  if (link->in_use) unlink(link);
}

const char* link_cluster_name(const MidiLink* link) {
  if (!link || !link->in_use) return "";
  return g_clusters[link->cluster].name;
}

// ---------------------------------------------------------------------------
// Put and get

void put_midi(MidiLink* link, uint32_t msg) {
  if (!link) return;
  const uint64_t now = timer::eclock_now();
  bool handed = false;
  {
    std::lock_guard<std::mutex> bus(g_bus);
    if (!link->in_use || link->type != LinkType::sender) return;
    MidiCluster& c = g_clusters[link->cluster];
    deliver_cluster(c, msg, now);
    if (detail::bridge_running()) {
      detail::bridge_push({static_cast<uint32_t>(link->cluster), c.generation, msg});
      handed = true;
    }
  }
  if (handed) detail::bridge_wake();
}

bool get_midi(MidiNode* node, MidiMsg* out) {
  if (!node || !node->in_use) return false;
  const uint32_t t = node->tail.load(std::memory_order_relaxed);
  const uint32_t h = node->head.load(std::memory_order_acquire);
  if (t == h) return false;
  const MidiMsg m = node->queue[t & node->index_mask];
  node->tail.store(t + 1, std::memory_order_release);
  if (out) *out = m;
  return true;
}

uint32_t get_midi_err(MidiNode* node) {
  if (!node) return 0;
  return node->errors.exchange(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Cluster list

void lock_camd() { g_linkage.lock(); }
void unlock_camd() { g_linkage.unlock(); }

MidiCluster* next_cluster(MidiCluster* last) {
  std::lock_guard<std::recursive_mutex> l(g_linkage);
  int i = last ? cluster_index(last) + 1 : 0;
  for (; i < kMaxClusters; ++i)
    if (g_clusters[i].in_use) return &g_clusters[i];
  return nullptr;
}

const char* cluster_name(const MidiCluster* c) { return c ? c->name : ""; }

// ---------------------------------------------------------------------------
// Bridge helpers

namespace detail {

uint32_t structure_epoch() { return g_epoch.load(std::memory_order_acquire); }

void bus_barrier() { std::lock_guard<std::mutex> bus(g_bus); }

void snapshot_clusters(ClusterView* out) {
  std::lock_guard<std::recursive_mutex> l(g_linkage);
  for (int i = 0; i < kMaxClusters; ++i) {
    const MidiCluster& c = g_clusters[i];
    ClusterView& v = out[i];
    v.in_use = c.in_use;
    v.generation = c.generation;
    v.has_senders = c.senders > 0;
    v.has_receivers = c.receivers > 0;
    std::memcpy(v.name, c.name, sizeof v.name);
  }
}

void deliver_external(int cluster, uint32_t generation, uint32_t msg) {
  if (cluster < 0 || cluster >= kMaxClusters) return;
  const uint64_t now = timer::eclock_now();
  std::lock_guard<std::mutex> bus(g_bus);
  MidiCluster& c = g_clusters[cluster];
  if (!c.in_use || c.generation != generation) return;
  deliver_cluster(c, msg, now);
}

}  // namespace detail

}  // namespace camd
