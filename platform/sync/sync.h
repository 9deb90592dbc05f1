// The sync library: programs of one user on one machine share a transport
// through 40-byte messages sent as Unix-domain datagrams. Every registered
// port is a socket named after its 32-bit id in one rendezvous drawer (mode
// 0700, owned by the user, outside the program's volumes, so that programs
// with different roots meet); "QV_SYNC_DIR" moves the drawer.
//
// Implements: opening the library; registering and unregistering a port (a
// reader thread turns each datagram into a Message on that port and raises
// its signal); starting and stopping the partners (kind 2 and kind 3 to
// every other registered port); answering a request; the public position
// port, whose put reaches every other registered port. A message's pointer
// fields (reply port at 14, sender port at 24) travel as 32-bit ids.
// Leaves out: replies to our own messages (ours carry no reply port).
//
// Who may call: any task; sends never block (a partner that does not read
// loses messages), and a partner's socket that refuses is removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/exec/exec.h"

namespace synclib {

inline constexpr size_t kMessageBytes = 40;
inline constexpr const char* kPublicPortName = "BrivantSyncport";
inline constexpr int32_t kKindStart = 2;
inline constexpr int32_t kKindStop = 3;
inline constexpr int32_t kKindAnswer = 6;  // what an answered request gets back
inline constexpr size_t kReplyPortOffset = 14;
inline constexpr size_t kLengthOffset = 18;
inline constexpr size_t kKindOffset = 20;
inline constexpr size_t kSenderOffset = 24;
// Received messages queued on one port beyond this are dropped.
inline constexpr int32_t kMaxQueued = 1024;

// One message as it travels: its 40 bytes, big-endian.
struct SyncMessage : exec::Message {
  uint8_t bytes[kMessageBytes];
};

struct Library;
struct PublicPort;

// Null when the rendezvous drawer cannot be made safe (a link, another
// user's, mode other than 0700 that cannot be mended, a path too long).
Library* open_library();
void close_library(Library* lib);
// The drawer in use (for notes and tests).
std::string rendezvous_dir();

// 0 on success. The port's task receives every message sent to it.
int32_t register_port(Library* lib, exec::MsgPort* port);
void unregister_port(Library* lib, exec::MsgPort* port);
// The id other programs know `port` by, 0 when it is not registered.
uint32_t port_id(Library* lib, exec::MsgPort* port);

void start_partners(Library* lib, exec::MsgPort* port);
void stop_partners(Library* lib, exec::MsgPort* port);
// Answers the request whose reply port is `reply_id`; nothing unless that id
// is a registered partner.
void answer_request(Library* lib, exec::MsgPort* port, uint32_t reply_id);

// Zero-filled message; null when memory runs out. Free what you read or
// what you did not put.
SyncMessage* alloc_message();
void free_message(SyncMessage* m);

// The public port; null when no other program is registered. Look it up and
// put to it between exec::forbid and exec::permit. The put sends the bytes
// to every registered port but the sender (offset 24) and frees `m`.
PublicPort* find_public_port(Library* lib);
void put_public(PublicPort* p, SyncMessage* m);

// Test hooks: datagrams taken in by a registered port so far (queued or
// dropped), and a raw datagram to a port's socket.
uint64_t received_count(Library* lib, exec::MsgPort* port);
bool send_raw(uint32_t to_id, const void* data, size_t len);

}  // namespace synclib
