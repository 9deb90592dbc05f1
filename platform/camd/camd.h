// The MIDI bus: clusters where senders and receivers of one name meet, in the
// process, bridged to ALSA sequencer ports when the host has a sequencer.
//
// Implements: MIDI nodes with a message queue and a receive signal; sender and
// receiver links on named clusters (a cluster exists while a link names it);
// the cluster list; non-blocking put and get of 32-bit message words; receiver
// event masks and port ids; a buffer-full error bit. With the ALSA sequencer
// (/dev/snd/seq) every cluster also gets a sequencer port named after it, on
// the client "Quorvane Studio": clusters with senders are readable by other
// programs, clusters with receivers writable by them. One thread of the layer
// serves the sequencer; without one the bus works alone and MIDI still counts
// as available.
// Leaves out: system exclusive, message time stamps other than the E-clock at
// delivery, error filters, cluster participant counts, CAMD drivers.
//
// Who may call: every function from any task. `put_midi` and `get_midi` never
// allocate and never wait on another task (one short lock shared with link
// changes); `get_midi` is for the node's own task. Nodes, links and the
// library are created and removed outside real-time loops.
#pragma once

#include <cstdint>

namespace exec { struct Task; }

namespace camd {

// Cluster (and node and link) names hold at most 63 characters: an ALSA port
// name holds 64 bytes with its terminator.
inline constexpr int kNameSize = 64;
inline constexpr int kMaxClusters = 128;  // the cluster list shows up to 64 ports; room for inputs too
inline constexpr int kMaxNodes = 16;      // the MIDI process, the Midex driver, tests
inline constexpr int kMaxLinks = 256;     // 32 output ports, 14 Midex links, inputs, tests
inline constexpr uint32_t kMaxQueue = 16384;  // largest queue a node may ask for (messages)

// Message words: status << 24 | data1 << 16 | data2 << 8 | port. A receiver
// sees its link's port id in the low byte.
struct MidiMsg {
  uint32_t msg = 0;
  uint64_t time = 0;  // E-clock when the message reached the queue
};

inline uint32_t msg_status(uint32_t m) { return m >> 24; }
inline uint32_t msg_data1(uint32_t m) { return (m >> 16) & 0xFF; }
inline uint32_t msg_data2(uint32_t m) { return (m >> 8) & 0xFF; }
inline uint32_t msg_port(uint32_t m) { return m & 0xFF; }

// Receiver event mask bits: which kinds of message a receiver link takes.
inline constexpr uint32_t kEventNote = 1u << 0;        // note on and note off
inline constexpr uint32_t kEventProgram = 1u << 1;
inline constexpr uint32_t kEventPitchBend = 1u << 2;
inline constexpr uint32_t kEventCtrlMsb = 1u << 3;     // controllers 0-31
inline constexpr uint32_t kEventCtrlLsb = 1u << 4;     // controllers 32-63
inline constexpr uint32_t kEventCtrlSwitch = 1u << 5;  // controllers 64-69
inline constexpr uint32_t kEventCtrlByte = 1u << 6;    // controllers 70-95
inline constexpr uint32_t kEventCtrlParam = 1u << 7;   // controllers 96-101
inline constexpr uint32_t kEventCtrlUndef = 1u << 8;   // controllers 102-119
inline constexpr uint32_t kEventMode = 1u << 9;        // channel mode, controllers 120-127
inline constexpr uint32_t kEventChanPress = 1u << 10;
inline constexpr uint32_t kEventPolyPress = 1u << 11;
inline constexpr uint32_t kEventRealTime = 1u << 12;   // 0xF8-0xFF
inline constexpr uint32_t kEventSysCom = 1u << 13;     // 0xF1-0xF7
inline constexpr uint32_t kEventSysEx = 1u << 14;      // 0xF0 (never delivered: no system exclusive)
inline constexpr uint32_t kEventChannel = 0xFFF;       // every channel message
inline constexpr uint32_t kEventAll = 0x7FFF;
// The kind bit of a message word (0 for a data byte in the status position).
uint32_t event_kind(uint32_t msg);

// Node error bits, read and cleared by `get_midi_err`.
inline constexpr uint32_t kErrBufferFull = 1u << 0;  // a message found the queue full and was dropped

struct MidiNode;
struct MidiLink;
struct MidiCluster;

enum class LinkType { sender, receiver };

// The library: opening starts the ALSA bridge when the host has a sequencer
// (counted; the last close stops it). Always succeeds: the bus needs nothing.
bool open_library();
void close_library();
// True while the bridge has an ALSA sequencer client.
bool alsa_bridged();
// The sequencer address of a cluster's port (client and port numbers), for
// diagnostics and tests; false without the bridge or before the port exists.
bool alsa_address(const char* cluster, int* client, int* port);
// Waits (up to `timeout_ms`) until the bridge has made the sequencer ports of
// every cluster existing now; true when it has (at once without the bridge).
bool alsa_settle(int timeout_ms);

// A node: `recv_signal` is a signal bit of the calling task (-1 none), sent
// to it whenever a message is queued; `msg_queue` messages fit (1..kMaxQueue).
// Null when the table is full, the arguments are bad or memory is short.
MidiNode* create_midi(const char* name, int recv_signal, uint32_t msg_queue);
// Removes the node's links and the node; waiting messages are dropped.
void delete_midi(MidiNode* node);

// A link of `node` on the cluster `location` (made when no link names it
// yet). Receivers take the kinds in `event_mask` and see `port_id` (0..255)
// in the low byte of every message. Null when the node or the location is
// missing or empty, a name is too long, or a table is full.
MidiLink* add_midi_link(MidiNode* node, LinkType type, const char* location, const char* name,
                        uint32_t port_id = 0, uint32_t event_mask = kEventAll,
                        const char* comment = nullptr);
void remove_midi_link(MidiLink* link);
const char* link_cluster_name(const MidiLink* link);  // "" for a null link

// Sends a message word to every receiver link of the sender link's cluster
// (and to the cluster's sequencer port). Does nothing for a null link or a
// receiver link. A full queue drops the message and sets kErrBufferFull.
void put_midi(MidiLink* link, uint32_t msg);
// Takes the oldest message waiting at the node; false when none waits.
bool get_midi(MidiNode* node, MidiMsg* out);
uint32_t get_midi_err(MidiNode* node);

// The cluster list. Between lock_camd and unlock_camd no cluster comes or
// goes: walk it with next_cluster(nullptr), next_cluster(c), ... until null.
void lock_camd();
void unlock_camd();
MidiCluster* next_cluster(MidiCluster* last);
const char* cluster_name(const MidiCluster* c);

}  // namespace camd
