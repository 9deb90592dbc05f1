// The bridge between the bus and the ALSA sequencer.
//
// When /dev/snd/seq exists and a sequencer client opens, one thread of the
// layer owns that client. It keeps one sequencer port per cluster, named
// after the cluster: readable (and subscribable) by other programs while the
// cluster has senders, writable while it has receivers. Messages put on a
// cluster reach the thread through a single-producer queue (the bus lock
// makes the producers one at a time) and leave as direct events to the
// port's subscribers; events other programs write to a port are delivered to
// the cluster's receivers as if a sender of the cluster had put them.
// The thread sleeps in poll() on the sequencer and an eventfd that the bus
// writes when it has news (at most one write until the thread has looked).
//
// Leaves out: system exclusive (dropped both ways), queued (timed) events,
// announcements of other programs' ports.

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/camd/camd_internal.h"

namespace camd::detail {

namespace {

constexpr uint32_t kBridgeQueue = 4096;  // power of two; seconds of dense MIDI between wake-ups
constexpr long kCoderBuffer = 16;        // bytes the event coders keep: no system exclusive passes
constexpr int kMaxPollFds = 8;           // the sequencer uses one or two descriptors

struct PortEntry {
  int port = -1;
  uint32_t generation = 0;
  unsigned caps = 0;
};

struct Bridge {
  std::atomic<bool> running{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> wake_pending{false};
  int wake_fd = -1;  // made once, kept for the life of the process
  snd_seq_t* seq = nullptr;
  snd_midi_event_t* encoder = nullptr;
  snd_midi_event_t* decoder = nullptr;
  int client = -1;
  std::thread thread;

  BridgeItem queue[kBridgeQueue];
  std::atomic<uint32_t> head{0};
  std::atomic<uint32_t> tail{0};

  // Written by the bridge thread under table_mutex; read by it freely.
  PortEntry ports[kMaxClusters];
  std::mutex table_mutex;
  std::condition_variable settled_cv;
  uint32_t settled_epoch = 0;

  ClusterView view[kMaxClusters];
};

// Never destroyed: a program that ends without closing the library must not
// meet a running thread in a static destructor.
Bridge& bridge() {
  static Bridge* const b = new Bridge();
  return *b;
}

// Bytes of a message by its status (the data bytes that follow plus one).
int message_length(uint32_t status) {
  if (status >= 0xF8) return 1;
  if (status == 0xF1 || status == 0xF3) return 2;
  if (status == 0xF2) return 3;
  if (status >= 0xF0) return 1;
  if (status >= 0xC0 && status <= 0xDF) return 2;
  return 3;
}

void reconcile() {
  Bridge& b = bridge();
  const uint32_t epoch = structure_epoch();
  snapshot_clusters(b.view);
  for (int i = 0; i < kMaxClusters; ++i) {
    const ClusterView& v = b.view[i];
    PortEntry& p = b.ports[i];
    const bool want = v.in_use && (v.has_senders || v.has_receivers);
    if (p.port >= 0 && (!want || p.generation != v.generation)) {
      snd_seq_delete_simple_port(b.seq, p.port);
      std::lock_guard<std::mutex> l(b.table_mutex);
      p = PortEntry{};
    }
    if (!want) continue;
    const unsigned caps = (v.has_senders ? SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ : 0u) |
                          (v.has_receivers ? SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE : 0u);
    if (p.port < 0) {
      const int port = snd_seq_create_simple_port(
          b.seq, v.name, caps, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
      if (port < 0) continue;
      std::lock_guard<std::mutex> l(b.table_mutex);
      p.port = port;
      p.generation = v.generation;
      p.caps = caps;
    } else if (p.caps != caps) {
      snd_seq_port_info_t* info;
      snd_seq_port_info_alloca(&info);
      if (snd_seq_get_port_info(b.seq, p.port, info) == 0) {
        snd_seq_port_info_set_capability(info, caps);
        snd_seq_set_port_info(b.seq, p.port, info);
      }
      std::lock_guard<std::mutex> l(b.table_mutex);
      p.caps = caps;
    }
  }
  {
    std::lock_guard<std::mutex> l(b.table_mutex);
    b.settled_epoch = epoch;
  }
  b.settled_cv.notify_all();
}

void send_out(const BridgeItem& item) {
  Bridge& b = bridge();
  if (item.cluster >= static_cast<uint32_t>(kMaxClusters)) return;
  const PortEntry& p = b.ports[item.cluster];
  if (p.port < 0 || p.generation != item.generation || !(p.caps & SND_SEQ_PORT_CAP_READ)) return;
  const uint32_t status = msg_status(item.msg);
  if (status < 0x80 || status == 0xF0 || status == 0xF7) return;
  const unsigned char bytes[3] = {static_cast<unsigned char>(status),
                                  static_cast<unsigned char>(msg_data1(item.msg) & 0x7F),
                                  static_cast<unsigned char>(msg_data2(item.msg) & 0x7F)};
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  snd_midi_event_reset_encode(b.encoder);
  if (snd_midi_event_encode(b.encoder, bytes, message_length(status), &ev) <= 0) return;
  if (ev.type == SND_SEQ_EVENT_NONE) return;
  snd_seq_ev_set_source(&ev, p.port);
  snd_seq_ev_set_subs(&ev);
  snd_seq_ev_set_direct(&ev);
  snd_seq_event_output_direct(b.seq, &ev);  // a full kernel buffer drops the event
}

void drain_out() {
  Bridge& b = bridge();
  uint32_t t = b.tail.load(std::memory_order_relaxed);
  while (t != b.head.load(std::memory_order_acquire)) {
    const BridgeItem item = b.queue[t & (kBridgeQueue - 1)];
    b.tail.store(++t, std::memory_order_release);
    send_out(item);
  }
}

// Splits decoded bytes into message words (whole messages without running
// status, as the decoder gives them) and delivers each to the cluster.
void deliver_bytes(int cluster, uint32_t generation, const unsigned char* bytes, long n) {
  uint32_t status = 0;
  int need = 0;
  int have = 0;
  uint32_t data[2] = {0, 0};
  bool sysex = false;
  for (long i = 0; i < n; ++i) {
    const uint32_t c = bytes[i];
    if (c >= 0xF8) {
      deliver_external(cluster, generation, c << 24);
      continue;
    }
    if (c & 0x80) {
      sysex = c == 0xF0;
      status = 0;
      if (sysex || c == 0xF7) continue;
      need = message_length(c) - 1;
      have = 0;
      if (need == 0) {
        deliver_external(cluster, generation, c << 24);
        continue;
      }
      status = c;
      continue;
    }
    if (sysex || status == 0) continue;
    data[have++] = c;
    if (have == need) {
      deliver_external(cluster, generation, status << 24 | data[0] << 16 | (need == 2 ? data[1] << 8 : 0));
      status = 0;
    }
  }
}

void drain_in() {
  Bridge& b = bridge();
  for (;;) {
    snd_seq_event_t* ev = nullptr;
    const int r = snd_seq_event_input(b.seq, &ev);
    if (r == -ENOSPC) continue;  // the kernel dropped events on overrun; read on
    if (r < 0 || !ev) return;
    for (int i = 0; i < kMaxClusters; ++i) {
      const PortEntry& p = b.ports[i];
      if (p.port != ev->dest.port || !(p.caps & SND_SEQ_PORT_CAP_WRITE)) continue;
      unsigned char bytes[kCoderBuffer];
      snd_midi_event_reset_decode(b.decoder);
      const long n = snd_midi_event_decode(b.decoder, bytes, sizeof bytes, ev);
      if (n > 0) deliver_bytes(i, p.generation, bytes, n);
      break;
    }
  }
}

void run() {
  Bridge& b = bridge();
  reconcile();
  uint32_t done_epoch = b.settled_epoch;
  while (!b.stop.load(std::memory_order_acquire)) {
    pollfd fds[kMaxPollFds + 1];
    fds[0] = pollfd{b.wake_fd, POLLIN, 0};
    int n = snd_seq_poll_descriptors(b.seq, fds + 1, kMaxPollFds, POLLIN);
    if (n < 0) n = 0;
    if (poll(fds, static_cast<nfds_t>(n + 1), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t got = read(b.wake_fd, &count, sizeof count);
    }
    // Cleared with an exchange, so a push that saw the flag still set is
    // visible to the drain below.
    b.wake_pending.exchange(false, std::memory_order_acq_rel);
    if (b.stop.load(std::memory_order_acquire)) break;
    if (structure_epoch() != done_epoch) {
      reconcile();
      done_epoch = b.settled_epoch;
    }
    drain_out();
    drain_in();
  }
}

}  // namespace

bool bridge_running() { return bridge().running.load(std::memory_order_acquire); }

void bridge_push(const BridgeItem& item) {
  Bridge& b = bridge();
  const uint32_t h = b.head.load(std::memory_order_relaxed);
  if (h - b.tail.load(std::memory_order_acquire) >= kBridgeQueue) return;  // the sequencer lags: drop
  b.queue[h & (kBridgeQueue - 1)] = item;
  b.head.store(h + 1, std::memory_order_release);
}

void bridge_wake() {
  Bridge& b = bridge();
  if (!b.running.load(std::memory_order_acquire) || b.wake_fd < 0) return;
  if (b.wake_pending.exchange(true, std::memory_order_acq_rel)) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t put = write(b.wake_fd, &one, sizeof one);
}

bool bridge_start() {
  Bridge& b = bridge();
  struct stat st;
  if (stat("/dev/snd/seq", &st) != 0) return false;
  if (b.wake_fd < 0) b.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (b.wake_fd < 0) return false;
  if (snd_seq_open(&b.seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
    b.seq = nullptr;
    return false;
  }
  snd_seq_set_client_name(b.seq, "Quorvane Studio");
  b.client = snd_seq_client_id(b.seq);
  if (snd_midi_event_new(kCoderBuffer, &b.encoder) < 0 || snd_midi_event_new(kCoderBuffer, &b.decoder) < 0) {
    if (b.encoder) snd_midi_event_free(b.encoder);
    b.encoder = nullptr;
    snd_seq_close(b.seq);
    b.seq = nullptr;
    return false;
  }
  snd_midi_event_no_status(b.decoder, 1);
  for (PortEntry& p : b.ports) p = PortEntry{};
  b.head.store(0, std::memory_order_relaxed);
  b.tail.store(0, std::memory_order_relaxed);
  b.wake_pending.store(false, std::memory_order_relaxed);
  b.stop.store(false, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> l(b.table_mutex);
    b.settled_epoch = structure_epoch() - 1;  // not settled until the first look
  }
  b.running.store(true, std::memory_order_release);
  b.thread = std::thread(run);
  return true;
}

void bridge_stop() {
  Bridge& b = bridge();
  if (!b.running.load(std::memory_order_acquire)) return;
  b.running.store(false, std::memory_order_release);
  bus_barrier();
  b.stop.store(true, std::memory_order_release);
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t put = write(b.wake_fd, &one, sizeof one);
  b.thread.join();
  for (PortEntry& p : b.ports) {
    if (p.port >= 0) snd_seq_delete_simple_port(b.seq, p.port);
    std::lock_guard<std::mutex> l(b.table_mutex);
    p = PortEntry{};
  }
  snd_midi_event_free(b.encoder);
  snd_midi_event_free(b.decoder);
  b.encoder = nullptr;
  b.decoder = nullptr;
  snd_seq_close(b.seq);
  b.seq = nullptr;
  b.client = -1;
}

bool bridge_address(int cluster, uint32_t generation, int* client, int* port) {
  Bridge& b = bridge();
  if (!bridge_running() || cluster < 0 || cluster >= kMaxClusters) return false;
  std::lock_guard<std::mutex> l(b.table_mutex);
  const PortEntry& p = b.ports[cluster];
  if (p.port < 0 || p.generation != generation) return false;
  if (client) *client = b.client;
  if (port) *port = p.port;
  return true;
}

bool bridge_settle(uint32_t epoch, int timeout_ms) {
  Bridge& b = bridge();
  bridge_wake();
  std::unique_lock<std::mutex> l(b.table_mutex);
  return b.settled_cv.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] {
    return static_cast<int32_t>(b.settled_epoch - epoch) >= 0;
  });
}

}  // namespace camd::detail
