// Message ports and the registry of public port names.
//
// A port is an intrusive singly linked queue under a short mutex plus the
// owner's signal bit: put_msg appends and signals, get_msg pops. Nothing is
// allocated when a message moves, so the audio callback may put and reply.
// Public names live in one process-wide table; the system looks names up
// under Forbid so that a port cannot vanish between the look-up and the put.

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/exec/exec_internal.h"

namespace exec {

struct MsgPort {
  Task* task = nullptr;
  int bit = -1;
  std::mutex m;
  Message* head = nullptr;
  Message* tail = nullptr;
  bool is_public = false;
  std::string name;  // set while public
};

namespace {

struct Registry {
  std::mutex m;
  std::vector<MsgPort*> ports;
};

// Never destroyed, like the other process-wide tables of the layer.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

MsgPort* create_port() {
  const int bit = alloc_signal(-1);
  if (bit < 0) return nullptr;
  MsgPort* p = new (std::nothrow) MsgPort;
  if (!p) {
    free_signal(bit);
    return nullptr;
  }
  p->task = find_task();
  p->bit = bit;
  return p;
}

void delete_port(MsgPort* p) {
  if (!p) return;
  rem_port(p);
  free_signal_of(p->task, p->bit);
  delete p;
}

uint32_t port_signal_mask(const MsgPort* p) { return p ? 1u << p->bit : 0; }
Task* port_task(const MsgPort* p) { return p ? p->task : nullptr; }

void put_msg(MsgPort* p, Message* m) {
  if (!p || !m) return;
  Task* t;
  uint32_t bits;
  {
    std::lock_guard<std::mutex> l(p->m);
    m->next = nullptr;
    if (p->tail)
      p->tail->next = m;
    else
      p->head = m;
    p->tail = m;
    // Read before the mutex goes: once the message is visible the receiver
    // may take it and delete the port.
    t = p->task;
    bits = 1u << p->bit;
  }
  signal(t, bits);
}

Message* get_msg(MsgPort* p) {
  if (!p) return nullptr;
  std::lock_guard<std::mutex> l(p->m);
  Message* m = p->head;
  if (m) {
    p->head = m->next;
    if (!p->head) p->tail = nullptr;
    m->next = nullptr;
  }
  return m;
}

void reply_msg(Message* m) {
  if (m && m->reply_port) put_msg(m->reply_port, m);
}

Message* wait_port(MsgPort* p) {
  if (!p) return nullptr;
  for (;;) {
    {
      std::lock_guard<std::mutex> l(p->m);
      if (p->head) return p->head;
    }
    wait(1u << p->bit);
  }
}

bool add_port(MsgPort* p, const char* name) {
  if (!p || !name || !name[0]) return false;
  Registry& r = registry();
  std::lock_guard<std::mutex> l(r.m);
  if (p->is_public) return false;
  for (MsgPort* q : r.ports)
    if (q->name == name) return false;
  p->name = name;
  p->is_public = true;
  r.ports.push_back(p);
  return true;
}

void rem_port(MsgPort* p) {
  if (!p) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> l(r.m);
  if (!p->is_public) return;
  for (size_t i = 0; i < r.ports.size(); ++i) {
    if (r.ports[i] == p) {
      r.ports.erase(r.ports.begin() + static_cast<long>(i));
      break;
    }
  }
  p->is_public = false;
  p->name.clear();
}

MsgPort* find_port(const char* name) {
  if (!name) return nullptr;
  Registry& r = registry();
  std::lock_guard<std::mutex> l(r.m);
  for (MsgPort* q : r.ports)
    if (q->name == name) return q;
  return nullptr;
}

}  // namespace exec
