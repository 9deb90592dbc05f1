// Tests of the MIDI bus: clusters, links, put/get, the receive signal, queue
// overflow, the cluster list, and (where the host has a sequencer) the ALSA
// bridge seen from another sequencer client.

#include "platform/camd/camd.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/exec/exec.h"
#include "platform/exec/test_watchdog.h"

namespace {

using camd::LinkType;

uint32_t note_on(uint32_t ch, uint32_t note, uint32_t vel) { return (0x90 | ch) << 24 | note << 16 | vel << 8; }

// Every message waiting at a node, in order.
std::vector<uint32_t> drain(camd::MidiNode* n) {
  std::vector<uint32_t> out;
  camd::MidiMsg m;
  while (camd::get_midi(n, &m)) out.push_back(m.msg);
  return out;
}

std::vector<std::string> cluster_names() {
  std::vector<std::string> out;
  camd::lock_camd();
  for (camd::MidiCluster* c = camd::next_cluster(nullptr); c; c = camd::next_cluster(c))
    out.emplace_back(camd::cluster_name(c));
  camd::unlock_camd();
  return out;
}

bool listed(const char* name) {
  for (const std::string& s : cluster_names())
    if (s == name) return true;
  return false;
}

TEST(CamdBus, TwoSendersAndAReceiverMeetOnOneCluster) {
  const int bit = exec::alloc_signal(-1);
  ASSERT_GE(bit, 0);
  const uint32_t mask = 1u << bit;
  camd::MidiNode* a = camd::create_midi("sender a", -1, 64);
  camd::MidiNode* b = camd::create_midi("sender b", -1, 64);
  camd::MidiNode* r = camd::create_midi("receiver", bit, 64);
  camd::MidiNode* other = camd::create_midi("elsewhere", -1, 64);
  ASSERT_TRUE(a && b && r && other);
  exec::set_signal(0, mask);

  // The receiver joins first: a cluster is made by whichever link comes first.
  camd::MidiLink* in = camd::add_midi_link(r, LinkType::receiver, "meet.0", "in", 5);
  camd::MidiLink* out_a = camd::add_midi_link(a, LinkType::sender, "meet.0", "out a");
  camd::MidiLink* out_b = camd::add_midi_link(b, LinkType::sender, "meet.0", "out b");
  camd::MidiLink* elsewhere = camd::add_midi_link(other, LinkType::receiver, "meet.1", "in");
  ASSERT_TRUE(in && out_a && out_b && elsewhere);
  EXPECT_STREQ(camd::link_cluster_name(out_b), "meet.0");

  EXPECT_FALSE(camd::get_midi(r, nullptr));
  EXPECT_EQ(exec::set_signal(0, 0) & mask, 0u);
  camd::put_midi(out_a, note_on(0, 60, 100) | 0x77);  // a sender's port byte is not kept
  camd::put_midi(out_b, note_on(1, 61, 101));
  camd::put_midi(out_a, note_on(2, 62, 102));
  EXPECT_NE(exec::set_signal(0, mask) & mask, 0u) << "a queued message signals the receiver";

  // Put order, each word with the receiver's port id in the low byte.
  const std::vector<uint32_t> expect = {note_on(0, 60, 100) | 5, note_on(1, 61, 101) | 5, note_on(2, 62, 102) | 5};
  EXPECT_EQ(drain(r), expect);
  EXPECT_TRUE(drain(other).empty()) << "another cluster hears nothing";

  // A receiver link cannot send, a null link sends nothing.
  camd::put_midi(in, note_on(0, 1, 1));
  camd::put_midi(nullptr, note_on(0, 1, 1));
  EXPECT_TRUE(drain(r).empty());

  // Two receivers on one cluster each get their copy.
  camd::MidiLink* in2 = camd::add_midi_link(other, LinkType::receiver, "meet.0", "in 2", 9);
  camd::put_midi(out_b, note_on(3, 63, 103));
  EXPECT_EQ(drain(r), std::vector<uint32_t>{note_on(3, 63, 103) | 5});
  EXPECT_EQ(drain(other), std::vector<uint32_t>{note_on(3, 63, 103) | 9});

  // A removed link no longer hears; deleting a node removes its links.
  camd::remove_midi_link(in2);
  camd::remove_midi_link(in2);  // twice is harmless
  camd::put_midi(out_a, note_on(4, 64, 104));
  EXPECT_TRUE(drain(other).empty());
  EXPECT_EQ(drain(r).size(), 1u);
  camd::delete_midi(r);
  camd::put_midi(out_a, note_on(5, 65, 105));  // nobody listens: dropped quietly
  EXPECT_FALSE(camd::get_midi(r, nullptr));

  camd::delete_midi(a);
  camd::delete_midi(b);
  camd::delete_midi(other);
  exec::free_signal(bit);
}

TEST(CamdBus, ClusterListFollowsTheLinks) {
  camd::MidiNode* n = camd::create_midi("lister", -1, 8);
  ASSERT_TRUE(n);
  EXPECT_FALSE(listed("list.out.0"));
  camd::MidiLink* s1 = camd::add_midi_link(n, LinkType::sender, "list.out.0", "s1");
  camd::MidiLink* s2 = camd::add_midi_link(n, LinkType::sender, "list.out.0", "s2");
  camd::MidiLink* in = camd::add_midi_link(n, LinkType::receiver, "list.in.0", "in");
  ASSERT_TRUE(s1 && s2 && in);
  const std::vector<std::string> names = cluster_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "list.out.0"), 1) << "one cluster per name";
  EXPECT_TRUE(listed("list.in.0"));
  // Names compare exactly.
  camd::MidiLink* upper = camd::add_midi_link(n, LinkType::sender, "LIST.out.0", "s3");
  EXPECT_TRUE(listed("LIST.out.0"));
  camd::remove_midi_link(upper);
  // A cluster lives while any link names it.
  camd::remove_midi_link(s1);
  EXPECT_TRUE(listed("list.out.0"));
  camd::remove_midi_link(s2);
  EXPECT_FALSE(listed("list.out.0"));
  EXPECT_FALSE(listed("LIST.out.0"));
  camd::delete_midi(n);
  EXPECT_FALSE(listed("list.in.0"));
}

TEST(CamdBus, RefusesBadArgumentsAndFullTables) {
  EXPECT_EQ(camd::create_midi(nullptr, -1, 8), nullptr);
  EXPECT_EQ(camd::create_midi("zero", -1, 0), nullptr);
  EXPECT_EQ(camd::create_midi("huge", -1, camd::kMaxQueue + 1), nullptr);
  camd::MidiNode* n = camd::create_midi("args", -1, 8);
  ASSERT_TRUE(n);
  const std::string longest(camd::kNameSize - 1, 'x');
  const std::string too_long(camd::kNameSize, 'x');
  EXPECT_EQ(camd::add_midi_link(nullptr, LinkType::sender, "a", "a"), nullptr);
  EXPECT_EQ(camd::add_midi_link(n, LinkType::sender, "", "a"), nullptr);
  EXPECT_EQ(camd::add_midi_link(n, LinkType::sender, nullptr, "a"), nullptr);
  EXPECT_EQ(camd::add_midi_link(n, LinkType::sender, too_long.c_str(), "a"), nullptr);
  EXPECT_EQ(camd::add_midi_link(n, LinkType::receiver, "a", "a", 256), nullptr);
  camd::MidiLink* l = camd::add_midi_link(n, LinkType::sender, longest.c_str(), nullptr);
  ASSERT_TRUE(l);
  EXPECT_EQ(camd::link_cluster_name(l), longest);

  // The link table fills; a full table refuses, and frees with the node.
  std::vector<camd::MidiLink*> links;
  for (;;) {
    camd::MidiLink* k = camd::add_midi_link(n, LinkType::sender, "fill", "k");
    if (!k) break;
    links.push_back(k);
  }
  EXPECT_EQ(links.size() + 1, static_cast<size_t>(camd::kMaxLinks));
  camd::delete_midi(n);
  EXPECT_FALSE(listed("fill"));
  camd::MidiNode* again = camd::create_midi("again", -1, 8);
  EXPECT_NE(camd::add_midi_link(again, LinkType::sender, "fill", "k"), nullptr);
  camd::delete_midi(again);
}

TEST(CamdBus, EventMasksChooseWhatAReceiverTakes) {
  struct Case {
    uint32_t msg;
    uint32_t kind;
  };
  const Case cases[] = {
      {0x80402000, camd::kEventNote},      {0x9F3C6400, camd::kEventNote},
      {0xA0000000, camd::kEventPolyPress}, {0xB0000000, camd::kEventCtrlMsb},
      {0xB01F0000, camd::kEventCtrlMsb},   {0xB0200000, camd::kEventCtrlLsb},
      {0xB0400000, camd::kEventCtrlSwitch}, {0xB0450000, camd::kEventCtrlSwitch},
      {0xB0460000, camd::kEventCtrlByte},  {0xB0600000, camd::kEventCtrlParam},
      {0xB0650000, camd::kEventCtrlParam}, {0xB0660000, camd::kEventCtrlUndef},
      {0xB0780000, camd::kEventMode},      {0xB07B0000, camd::kEventMode},
      {0xC5100000, camd::kEventProgram},   {0xD0000000, camd::kEventChanPress},
      {0xE0000000, camd::kEventPitchBend}, {0xF0000000, camd::kEventSysEx},
      {0xF2000000, camd::kEventSysCom},    {0xF7000000, camd::kEventSysCom},
      {0xF8000000, camd::kEventRealTime},  {0xFF000000, camd::kEventRealTime},
      {0x40000000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(camd::event_kind(c.msg), c.kind) << std::hex << c.msg;

  camd::MidiNode* n = camd::create_midi("masks", -1, 64);
  ASSERT_TRUE(n);
  camd::MidiLink* out = camd::add_midi_link(n, LinkType::sender, "mask.0", "out");
  camd::MidiNode* channel = camd::create_midi("channel", -1, 64);
  camd::MidiNode* notes = camd::create_midi("notes", -1, 64);
  ASSERT_TRUE(camd::add_midi_link(channel, LinkType::receiver, "mask.0", "in", 0, camd::kEventChannel));
  ASSERT_TRUE(camd::add_midi_link(notes, LinkType::receiver, "mask.0", "in", 0, camd::kEventNote));
  for (uint32_t m : {0xF8000000u, 0x90406400u, 0xB0070000u, 0x40000000u}) camd::put_midi(out, m);
  EXPECT_EQ(drain(channel), (std::vector<uint32_t>{0x90406400u, 0xB0070000u}));
  EXPECT_EQ(drain(notes), std::vector<uint32_t>{0x90406400u});
  camd::delete_midi(n);
  camd::delete_midi(channel);
  camd::delete_midi(notes);
}

TEST(CamdBus, AFullQueueDropsTheNewestAndSaysSo) {
  constexpr uint32_t kQueue = 5;  // not a power of two: the ring holds exactly what was asked
  camd::MidiNode* s = camd::create_midi("flood", -1, 8);
  camd::MidiNode* r = camd::create_midi("small", -1, kQueue);
  ASSERT_TRUE(s && r);
  camd::MidiLink* out = camd::add_midi_link(s, LinkType::sender, "flood.0", "out");
  ASSERT_TRUE(camd::add_midi_link(r, LinkType::receiver, "flood.0", "in"));
  EXPECT_EQ(camd::get_midi_err(r), 0u);
  for (uint32_t i = 0; i < kQueue + 3; ++i) camd::put_midi(out, note_on(0, i, 1));
  EXPECT_EQ(camd::get_midi_err(r), camd::kErrBufferFull);
  EXPECT_EQ(camd::get_midi_err(r), 0u) << "reading clears the error";
  std::vector<uint32_t> expect;
  for (uint32_t i = 0; i < kQueue; ++i) expect.push_back(note_on(0, i, 1));
  EXPECT_EQ(drain(r), expect);
  // Room again, and the ring wraps cleanly many times over.
  for (uint32_t round = 0; round < 40; ++round) {
    camd::put_midi(out, note_on(1, round, 2));
    camd::put_midi(out, note_on(2, round, 3));
    EXPECT_EQ(drain(r), (std::vector<uint32_t>{note_on(1, round, 2), note_on(2, round, 3)}));
  }
  EXPECT_EQ(camd::get_midi_err(r), 0u);
  camd::delete_midi(s);
  camd::delete_midi(r);
}

// Two sender tasks put while a receiver task waits on its signal and drains:
// every message arrives once, each sender's in its order.
TEST(CamdBus, ReceiverTaskWakesOnItsSignalUnderConcurrentSenders) {
  constexpr uint32_t kPerSender = 3000;
  std::atomic<int> ready{0};
  std::atomic<bool> ok{true};
  std::atomic<uint32_t> received{0};
  exec::Task* me = exec::find_task();
  const uint32_t dog = testdog::alloc_dog_bit();
  ASSERT_NE(dog, 0u);

  exec::Task* receiver = exec::task_create("camd receiver", 0, [&] {
    const int bit = exec::alloc_signal(-1);
    const uint32_t stop = exec::SIGBREAKF_CTRL_C;
    camd::MidiNode* n = camd::create_midi("waiter", bit, 256);
    camd::add_midi_link(n, LinkType::receiver, "busy.0", "in", 0);
    ready.fetch_add(1);
    exec::signal(me, exec::SIGBREAKF_CTRL_F);
    uint32_t next[2] = {0, 0};
    for (;;) {
      const uint32_t got = exec::wait((1u << bit) | stop);
      camd::MidiMsg m;
      while (camd::get_midi(n, &m)) {
        const uint32_t sender = camd::msg_status(m.msg) & 0x0F;
        const uint32_t seq = m.msg >> 8 & 0xFFFF;
        if (sender > 1 || seq != next[sender]) ok = false;
        next[sender] = seq + 1;
        received.fetch_add(1);
      }
      if (camd::get_midi_err(n)) ok = false;
      if (got & stop) break;
    }
    camd::delete_midi(n);
  });
  ASSERT_TRUE(receiver);
  {
    testdog::Watchdog w(me, dog);
    while (ready.load() == 0) exec::wait(exec::SIGBREAKF_CTRL_F | dog);
  }
  camd::MidiNode* s = camd::create_midi("senders", -1, 8);
  camd::MidiLink* links[2] = {camd::add_midi_link(s, LinkType::sender, "busy.0", "a"),
                              camd::add_midi_link(s, LinkType::sender, "busy.0", "b")};
  std::thread senders[2];
  for (uint32_t k = 0; k < 2; ++k) {
    senders[k] = std::thread([&, k] {
      for (uint32_t i = 0; i < kPerSender; ++i) {
        // Keeps the 256-message queue from overflowing: the sender waits
        // for the receiver, never the bus.
        while (static_cast<int64_t>(i) - received.load() / 2 > 100) std::this_thread::yield();
        camd::put_midi(links[k], (0x90 | k) << 24 | (i & 0xFFFF) << 8);
      }
    });
  }
  for (std::thread& t : senders) t.join();
  const auto give_up = std::chrono::steady_clock::now() + testdog::kHang;
  while (received.load() < 2 * kPerSender && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  exec::signal(receiver, exec::SIGBREAKF_CTRL_C);
  exec::task_join(receiver);
  EXPECT_EQ(received.load(), 2 * kPerSender);
  EXPECT_TRUE(ok.load());
  camd::delete_midi(s);
  exec::free_signal(__builtin_ctz(dog));
}

// --- The ALSA bridge, seen from another sequencer client -------------------

bool host_has_sequencer() {
  struct stat st;
  return stat("/dev/snd/seq", &st) == 0;
}

class CamdAlsa : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!host_has_sequencer()) GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq): bridge not tested, bus tests still run";
    ASSERT_TRUE(camd::open_library());
    if (!camd::alsa_bridged()) GTEST_SKIP() << "the ALSA sequencer did not open: bridge not tested";
    ASSERT_EQ(snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK), 0);
    snd_seq_set_client_name(seq_, "camd test");
    node_ = camd::create_midi("alsa test", -1, 256);
    ASSERT_TRUE(node_);
  }
  void TearDown() override {
    if (node_) camd::delete_midi(node_);
    if (seq_) snd_seq_close(seq_);
    if (host_has_sequencer()) camd::close_library();
  }
  // Next event for the test client, within five seconds.
  snd_seq_event_t* next_event() {
    pollfd fds[4];
    const int n = snd_seq_poll_descriptors(seq_, fds, 4, POLLIN);
    for (int tries = 0; tries < 200; ++tries) {
      snd_seq_event_t* ev = nullptr;
      const int r = snd_seq_event_input(seq_, &ev);
      if (r >= 0 && ev) return ev;
      if (r != -EAGAIN && r != -ENOSPC) return nullptr;
      poll(fds, n, 25);  // 200 x 25 ms
    }
    return nullptr;
  }
  snd_seq_t* seq_ = nullptr;
  camd::MidiNode* node_ = nullptr;
};

TEST_F(CamdAlsa, AnotherClientReadsAnOutputCluster) {
  camd::MidiLink* out = camd::add_midi_link(node_, LinkType::sender, "alsa.out.0", "out");
  ASSERT_TRUE(out);
  ASSERT_TRUE(camd::alsa_settle(5000));
  int client = -1, port = -1;
  ASSERT_TRUE(camd::alsa_address("alsa.out.0", &client, &port));
  snd_seq_port_info_t* info;
  snd_seq_port_info_alloca(&info);
  ASSERT_EQ(snd_seq_get_any_port_info(seq_, client, port, info), 0);
  EXPECT_STREQ(snd_seq_port_info_get_name(info), "alsa.out.0");
  EXPECT_TRUE(snd_seq_port_info_get_capability(info) & SND_SEQ_PORT_CAP_SUBS_READ);
  const int mine = snd_seq_create_simple_port(seq_, "listen", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                              SND_SEQ_PORT_TYPE_APPLICATION);
  ASSERT_GE(mine, 0);
  ASSERT_EQ(snd_seq_connect_from(seq_, mine, client, port), 0);

  camd::put_midi(out, 0x933C6400);  // note on, channel 4
  camd::put_midi(out, 0xB2075000);  // volume 80, channel 3
  camd::put_midi(out, 0x833C0000);  // note off
  snd_seq_event_t* ev = next_event();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->type, SND_SEQ_EVENT_NOTEON);
  EXPECT_EQ(ev->data.note.channel, 3);
  EXPECT_EQ(ev->data.note.note, 60);
  EXPECT_EQ(ev->data.note.velocity, 100);
  ev = next_event();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->type, SND_SEQ_EVENT_CONTROLLER);
  EXPECT_EQ(ev->data.control.channel, 2);
  EXPECT_EQ(ev->data.control.param, 7u);
  EXPECT_EQ(ev->data.control.value, 80);
  ev = next_event();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->type, SND_SEQ_EVENT_NOTEOFF);
  EXPECT_EQ(ev->data.note.note, 60);
}

TEST_F(CamdAlsa, AnotherClientWritesAnInputCluster) {
  ASSERT_TRUE(camd::add_midi_link(node_, LinkType::receiver, "alsa.in.0", "in", 3));
  ASSERT_TRUE(camd::alsa_settle(5000));
  int client = -1, port = -1;
  ASSERT_TRUE(camd::alsa_address("alsa.in.0", &client, &port));
  const int mine = snd_seq_create_simple_port(seq_, "play", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                              SND_SEQ_PORT_TYPE_APPLICATION);
  ASSERT_GE(mine, 0);
  ASSERT_EQ(snd_seq_connect_to(seq_, mine, client, port), 0);
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  snd_seq_ev_set_source(&ev, mine);
  snd_seq_ev_set_subs(&ev);
  snd_seq_ev_set_direct(&ev);
  snd_seq_ev_set_noteon(&ev, 9, 36, 90);
  ASSERT_GE(snd_seq_event_output_direct(seq_, &ev), 0);
  camd::MidiMsg m;
  bool got = false;
  for (int tries = 0; tries < 500 && !(got = camd::get_midi(node_, &m)); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // five seconds at most
  ASSERT_TRUE(got);
  EXPECT_EQ(m.msg, 0x99245A03u);
}

}  // namespace
