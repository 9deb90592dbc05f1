// The virtual-clock audio device of the tests (see fake_ahi.h).
#include "platform/ahi/fake_ahi.h"

#include <algorithm>
#include <cstring>

namespace ahi {

FakeAhi::FakeAhi() { set_driver(this); }
// Close everything opened through the fake first, as the driver may be switched only while nothing
// is open.
FakeAhi::~FakeAhi() { set_driver(nullptr); }

void FakeAhi::advance(uint32_t frames) {
  // Held through the whole block, hooks included; a hook's set_sound takes it again on the same
  // thread.
  std::unique_lock<std::recursive_mutex> l(m_);
  const size_t at = output_.size();
  // New samples start as zero, so whatever is not written below stays silent. The write pointer is
  // taken afterwards because growing may move the buffer.
  output_.resize(at + size_t{frames} * 2);
  int16_t* out = output_.data() + at;
  if (audio_) {
    audio_->player.render(out, frames);
  } else if (unit_) {
    uint32_t done = 0;
    // One call may span several requests. With two of 4096 bytes queued, advance(1500) plays 1024
    // frames of the first and ends it, then 476 of the second, which stays out with head_offset_
    // at 1904.
    while (done < frames && !queue_.empty()) {
      IoRequest* r = queue_.front();
      const uint32_t left = (r->length - head_offset_) / 4;  // 4 bytes per frame
      const uint32_t take = std::min(left, frames - done);
      std::memcpy(out + size_t{done} * 2, reinterpret_cast<const uint8_t*>(r->data) + head_offset_, size_t{take} * 4);
      done += take;
      head_offset_ += take * 4;
      if (head_offset_ >= r->length) {
        r->out = 0;
        queue_.erase(queue_.begin());
        head_offset_ = 0;
      }
    }
    // Only a unit counts dry frames; frames with nothing open are silent but not underruns.
    underrun_frames_ += frames - done;
    done_.notify_all();
  }
  frames_played_ += frames;
}

std::vector<int16_t> FakeAhi::take_output() {
  std::lock_guard<std::recursive_mutex> l(m_);
  std::vector<int16_t> v;
  // The swap gives away the reserved room too, so reserve_output has to be called again after a
  // take.
  v.swap(output_);
  return v;
}

void FakeAhi::reserve_output(size_t frames) {
  std::lock_guard<std::recursive_mutex> l(m_);
  output_.reserve(output_.size() + frames * 2);
}

uint64_t FakeAhi::frames_played() const {
  std::lock_guard<std::recursive_mutex> l(m_);
  return frames_played_;
}
uint64_t FakeAhi::underrun_frames() const {
  std::lock_guard<std::recursive_mutex> l(m_);
  return underrun_frames_;
}
bool FakeAhi::audio_open() const {
  std::lock_guard<std::recursive_mutex> l(m_);
  return audio_ != nullptr;
}
bool FakeAhi::audio_playing() const {
  std::lock_guard<std::recursive_mutex> l(m_);
  return audio_ && audio_->player.playing();
}
uint32_t FakeAhi::audio_freq() const {
  std::lock_guard<std::recursive_mutex> l(m_);
  return audio_ ? audio_->player.freq() : 0;
}
uint32_t FakeAhi::asked_mix_freq() const {
  std::lock_guard<std::recursive_mutex> l(m_);
  return asked_freq_;
}
uint32_t FakeAhi::asked_mode_device() const {
  std::lock_guard<std::recursive_mutex> l(m_);
  return asked_device_;
}
bool FakeAhi::unit_open() const {
  std::lock_guard<std::recursive_mutex> l(m_);
  return unit_ != nullptr;
}
uint32_t FakeAhi::unit_block() const {
  std::lock_guard<std::recursive_mutex> l(m_);
  return unit_block_;
}
int FakeAhi::requests_out() const {
  std::lock_guard<std::recursive_mutex> l(m_);
  return static_cast<int>(queue_.size());
}

int FakeAhi::device_count() { return config.no_devices ? -1 : static_cast<int>(config.devices.size()); }

bool FakeAhi::device_name(int index, char* name, size_t size) {
  // Name queries fail in the same cases as a missing device, and a zero size leaves no room even
  // for the terminator.
  if (config.no_devices || index < 0 || index >= static_cast<int>(config.devices.size()) || size == 0) return false;
  const std::string& s = config.devices[static_cast<size_t>(index)];
  const size_t n = std::min(s.size(), size - 1);
  std::memcpy(name, s.data(), n);
  name[n] = 0;
  return true;
}

Audio* FakeAhi::alloc_audio(const AudioParams& params, int device) {
  std::lock_guard<std::recursive_mutex> l(m_);
  // One stream at a time: an open control or unit blocks both kinds of opening until it is closed.
  if (config.no_audio || audio_ || unit_) return nullptr;
  // Records the request as it came, before the configured rate replaces it; the value outlives
  // free_audio.
  asked_freq_ = params.mix_freq;
  asked_device_ = device < 0 ? ~0u : static_cast<uint32_t>(device);
  audio_ = new Audio;
  audio_->driver = this;
  // The configured rate wins, then the rate asked for, then the default.
  audio_->mix_freq = config.mix_freq ? config.mix_freq : (params.mix_freq ? params.mix_freq : kDefaultMixFreq);
  audio_->max_play_samples = config.play_samples;
  audio_->player.reset(audio_->mix_freq, params.sounds, params.hook, params.user);
  return audio_;
}

void FakeAhi::free_audio(Audio* a) {
  std::lock_guard<std::recursive_mutex> l(m_);
  if (a == audio_) audio_ = nullptr;
  delete a;
}

// Held until the matching unlock, which must come from the same thread; meanwhile advance waits on
// any other thread.
void FakeAhi::lock(Audio*) { m_.lock(); }
void FakeAhi::unlock(Audio*) { m_.unlock(); }

void FakeAhi::play(Audio* a, bool on) {
  std::lock_guard<std::recursive_mutex> l(m_);
  a->player.set_playing(on);
}

Unit* FakeAhi::open_unit(int, uint32_t block_frames) {
  std::lock_guard<std::recursive_mutex> l(m_);
  if (config.no_unit || audio_ || unit_) return nullptr;
  unit_ = new Unit;
  unit_->driver = this;
  // Kept exactly as asked, without the limits the SDL driver puts on a block.
  unit_block_ = block_frames;
  return unit_;
}

void FakeAhi::close_unit(Unit* u) {
  std::lock_guard<std::recursive_mutex> l(m_);
  // Ends what is still queued before dropping it, so a later check_io sees those requests as
  // finished.
  for (IoRequest* r : queue_) r->out = 0;
  queue_.clear();
  head_offset_ = 0;
  if (u == unit_) unit_ = nullptr;
  delete u;
  done_.notify_all();
}

// Only the pointer is queued, so the request and its data must stay alive until it ends.
void FakeAhi::send_io(Unit*, IoRequest* r) {
  std::lock_guard<std::recursive_mutex> l(m_);
  r->out = 1;
  queue_.push_back(r);
}

bool FakeAhi::check_io(Unit*, IoRequest* r) {
  std::lock_guard<std::recursive_mutex> l(m_);
  return !r->out;
}

void FakeAhi::wait_io(Unit*, IoRequest* r) {
  std::unique_lock<std::recursive_mutex> l(m_);
  // Set before sleeping, so a test can poll io_waiting and advance the clock once the task is
  // really waiting.
  waited_ = r;
  // The wait gives up one level of the recursive lock, so the caller must not hold it already, or
  // no advance could end the request.
  done_.wait(l, [&] { return !r->out; });
  waited_ = nullptr;
}

bool FakeAhi::io_waiting() const {
  std::lock_guard<std::recursive_mutex> l(m_);
  // Turns false as soon as the request ends, even if the waiting task has not woken yet.
  return waited_ && waited_->out;
}

void FakeAhi::abort_io(Unit*, IoRequest* r) {
  std::lock_guard<std::recursive_mutex> l(m_);
  // One stream, as on SDL: every request still out ends.
  for (IoRequest* q : queue_) q->out = 0;
  queue_.clear();
  head_offset_ = 0;
  // Covers a request that was not in the queue as well.
  r->out = 0;
  done_.notify_all();
}

}  // namespace ahi
