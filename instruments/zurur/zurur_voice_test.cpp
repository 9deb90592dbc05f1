// Zurur Arezedoraz voices and render: allocation and stealing, mono legato
// and glide, envelopes, controllers 120 and 123, lowering the voice count,
// the pitch and cutoff formulas, every preset rendering a note, block
// partitions and a golden render of the default preset.
//
// Golden table: run with QV_GOLDEN_PRINT=1 to print fresh values to paste
// back (only after a deliberate change of the sound).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>
#include <random>
#include <vector>

#include "instruments/instrument.h"
#include "instruments/zurur/zurur_presets.h"
#include "instruments/zurur/zurur_tables.h"
#include "instruments/zurur/zurur_voice.h"

namespace {

constexpr int32_t kRun = 24;
constexpr int32_t kRate = 48000;
constexpr int32_t kFull = 1 << 30;

int find_preset(const char* name) {
  for (int i = 0; i < kZururPresets; ++i)
    if (std::strcmp(kZururBank[i].name, name) == 0) return i;
  return -1;
}

// One instance as the host builds it: zero-filled, 16-byte aligned, init.
struct Synth {
  MacroInstance* in;
  InstrumentPatch patch{};

  explicit Synth(const char* preset = "CSaw Pad Warm") : Synth(find_preset(preset)) {}
  explicit Synth(int preset) {
    in = static_cast<MacroInstance*>(::operator new(sizeof(MacroInstance), std::align_val_t(16)));
    std::memset(static_cast<void*>(in), 0, sizeof(MacroInstance));
    kZururArezedorazDesc.init(in);
    kZururArezedorazDesc.preset_load(&patch, preset);
  }
  ~Synth() { ::operator delete(in, std::align_val_t(16)); }
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  void set(int param, int value) { patch.values[param] = value; }
  void midi(uint32_t status, uint32_t d1, uint32_t d2) {
    kZururArezedorazDesc.handle_midi(in, &patch, instrument_midi_word(status, d1, d2));
  }
  void on(int note, int velocity = 100) { midi(kMidiNoteOn, note, velocity); }
  void off(int note) { midi(kMidiNoteOff, note, 0); }
  void cc(int number, int value = 0) { midi(kMidiControl, number, value); }
  int32_t sounding() const { return kZururArezedorazDesc.is_sounding(in); }
  const MacroVoice& voice(int i) const { return in->voices[i]; }

  // Renders frames in runs of `run` (the last one shorter), appending.
  void render(std::vector<int32_t>* out, int32_t frames, int32_t run = kRun) {
    const size_t start = out->size();
    out->resize(start + frames, 0);
    for (int32_t done = 0; done < frames;) {
      const int32_t n = std::min(run, frames - done);
      kZururArezedorazDesc.render(in, &patch, out->data() + start + done, n);
      done += n;
    }
  }
  std::vector<int32_t> render(int32_t frames, int32_t run = kRun) {
    std::vector<int32_t> out;
    render(&out, frames, run);
    return out;
  }
  // Renders until nothing sounds; returns the frames it took, or -1 past limit.
  int32_t render_until_silent(int32_t limit) {
    int32_t buf[kRun];
    for (int32_t frames = 0; frames < limit; frames += kRun) {
      if (!sounding()) return frames;
      std::memset(buf, 0, sizeof buf);
      kZururArezedorazDesc.render(in, &patch, buf, kRun);
    }
    return sounding() ? -1 : limit;
  }
};

int32_t peak(const std::vector<int32_t>& v) {
  int32_t p = 0;
  for (int32_t s : v) p = std::max(p, s < 0 ? -s : s);
  return p;
}

// ---- voices and stealing ----------------------------------------------------------

TEST(ZururVoices, NinthNoteStealsTheOldestOrAReleasingVoice) {
  {
    Synth s;
    for (int i = 0; i < 8; ++i) s.on(60 + i);
    s.render(240);
    s.on(72);
    EXPECT_EQ(s.voice(0).note, 72) << "the oldest held voice";
    for (int i = 1; i < 8; ++i) EXPECT_EQ(s.voice(i).note, 60 + i);
  }
  {
    Synth s;
    for (int i = 0; i < 8; ++i) s.on(60 + i);
    s.render(kRate / 4);
    s.off(65);  // voice 5 releases (Pad: a long release)
    s.render(240);
    ASSERT_EQ(s.voice(5).amp_stage, kStageRelease);
    s.on(72);
    EXPECT_EQ(s.voice(5).note, 72) << "the releasing voice, though voice 0 is older";
    EXPECT_EQ(s.voice(5).gate, 1);
    EXPECT_EQ(s.voice(5).amp_stage, kStageAttack);
    EXPECT_EQ(s.voice(0).note, 60);
  }
  {
    Synth s;  // of two releasing voices the older start goes first
    for (int i = 0; i < 8; ++i) s.on(60 + i);
    s.off(66);
    s.off(62);
    s.on(72);
    EXPECT_EQ(s.voice(2).note, 72);
    s.on(73);
    EXPECT_EQ(s.voice(6).note, 73);
  }
  {
    Synth s;  // only the first Voices voices take notes
    s.set(kZVoices, 4);
    for (int i = 0; i < 5; ++i) s.on(60 + i);
    EXPECT_EQ(s.voice(0).note, 64);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(s.voice(i).amp_stage, kStageIdle) << i;
    s.set(kZVoices, 99);  // above 8 counts as 8
    s.on(70);
    EXPECT_EQ(s.voice(4).note, 70);
  }
}

TEST(ZururVoices, PolyNoteStartsAtItsPitchAndOffReleasesEveryMatchingVoice) {
  Synth s;
  s.set(kZGlide, 90);  // glide applies to mono only
  s.on(60);
  s.render(48);
  s.on(60);  // the same note twice takes a second voice
  s.on(67);
  EXPECT_EQ(s.voice(2).pitch, 67 << 15);
  EXPECT_EQ(s.voice(2).target, 67 << 15);
  s.off(60);
  EXPECT_EQ(s.voice(0).amp_stage, kStageRelease);
  EXPECT_EQ(s.voice(1).amp_stage, kStageRelease);
  EXPECT_EQ(s.voice(0).filter_stage, kStageRelease);
  EXPECT_EQ(s.voice(2).gate, 1);
  s.midi(kMidiNoteOn, 67, 0);  // note-on with velocity 0 is a note-off
  EXPECT_EQ(s.voice(2).amp_stage, kStageRelease);
}

TEST(ZururVoices, AmpAttackZeroStartsAtFullLevel) {
  Synth s;
  s.set(kZAmpAttack, 0);
  s.on(60);
  EXPECT_EQ(s.voice(0).amp_level, kFull);
  s.render(kRun);
  EXPECT_EQ(s.voice(0).amp_stage, kStageDecay);

  Synth slow;
  slow.on(60);  // Pad: attack 72
  EXPECT_EQ(slow.voice(0).amp_level, 0);
  EXPECT_EQ(slow.voice(0).amp_stage, kStageAttack);
}

// ---- mono ----------------------------------------------------------------------

TEST(ZururMono, LegatoWithoutGlideReturnsToTheHeldNote) {
  Synth s("CSaw Lead Warm");
  ASSERT_EQ(s.patch.values[kZVoices], 1);
  s.set(kZGlide, 0);
  s.on(60);
  s.render(kRate / 2);
  const MacroVoice& v = s.voice(0);
  ASSERT_EQ(v.amp_stage, kStageSustain);
  const int32_t level = v.amp_level;
  const uint32_t age = v.age;

  s.on(64);
  EXPECT_EQ(v.note, 64);
  EXPECT_EQ(v.pitch, 64 << 15);
  EXPECT_EQ(v.amp_stage, kStageSustain) << "no restart";
  EXPECT_EQ(v.amp_level, level);
  EXPECT_EQ(v.age, age);
  s.render(240);
  s.off(64);
  EXPECT_EQ(v.note, 60);
  EXPECT_EQ(v.pitch, 60 << 15);
  EXPECT_EQ(v.amp_stage, kStageSustain);
  EXPECT_EQ(v.gate, 1);
  s.off(60);
  EXPECT_EQ(v.gate, 0);
  EXPECT_EQ(v.amp_stage, kStageRelease);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(s.voice(i).amp_stage, kStageIdle);
}

TEST(ZururMono, NoteAfterReleaseRestartsFromTheCurrentLevels) {
  Synth s("CSaw Lead Warm");  // glide 36
  s.on(60);
  s.render(kRate / 4);
  s.off(60);
  s.render(480);
  const MacroVoice& v = s.voice(0);
  ASSERT_EQ(v.amp_stage, kStageRelease);
  const int32_t amp = v.amp_level, filt = v.filter_level;
  ASSERT_GT(amp, 0);
  s.on(62, 80);
  EXPECT_EQ(v.amp_stage, kStageAttack);
  EXPECT_EQ(v.filter_stage, kStageAttack);
  EXPECT_EQ(v.amp_level, amp);
  EXPECT_EQ(v.filter_level, filt);
  EXPECT_EQ(v.velocity, 80);
  EXPECT_EQ(v.pitch, 60 << 15) << "with glide the pitch stays and glides";
  EXPECT_EQ(v.target, 62 << 15);

  s.off(62);
  s.render(480);
  s.set(kZGlide, 0);
  s.on(65);
  EXPECT_EQ(v.pitch, 65 << 15) << "without glide it jumps";
}

TEST(ZururMono, ReleaseOfAnotherNoteMovesBackToTheLatestHeld) {
  Synth s("CSaw Lead Warm");
  s.set(kZGlide, 0);
  s.on(60);
  s.on(62);
  s.on(64);
  s.off(62);  // not the sounding note: stays on 64
  EXPECT_EQ(s.voice(0).note, 64);
  s.off(64);
  EXPECT_EQ(s.voice(0).note, 60);
  s.off(70);  // unknown note: stays legato on the latest held
  EXPECT_EQ(s.voice(0).note, 60);
  EXPECT_EQ(s.voice(0).gate, 1);
  s.off(60);
  EXPECT_EQ(s.voice(0).gate, 0);
}

TEST(ZururMono, StackKeepsSixteenNotes) {
  Synth s("CSaw Lead Warm");
  s.set(kZGlide, 0);
  for (int i = 0; i < 20; ++i) s.on(40 + i);
  EXPECT_EQ(s.in->stack_count, 16);
  EXPECT_EQ(s.voice(0).note, 59) << "the voice still follows a note beyond the stack";
  s.off(59);  // not on the stack: the latest remembered note
  EXPECT_EQ(s.voice(0).note, 55);
  for (int i = 0; i < 16; ++i) s.off(40 + i);
  EXPECT_EQ(s.voice(0).gate, 0);
}

TEST(ZururMono, GlideApproachesAndSettlesOnItsTarget) {
  for (int glide : {1, 40, 127}) {
    Synth s("CSaw Lead Warm");
    s.set(kZGlide, glide);
    s.on(60);
    s.render(kRun);
    s.on(72);
    const MacroVoice& v = s.voice(0);
    int32_t last = v.pitch;
    std::vector<int32_t> sink;
    bool settled = false;
    for (int run = 0; run < 200000 && !settled; ++run) {
      s.render(&sink, kRun);
      sink.clear();
      EXPECT_GE(v.pitch, last);
      EXPECT_LE(v.pitch, 72 << 15);
      last = v.pitch;
      settled = v.pitch == (72 << 15);
    }
    EXPECT_TRUE(settled) << "glide " << glide << " stops short at " << v.pitch;
  }
  // One run moves the Q16 fraction of the distance.
  Synth s("CSaw Lead Warm");
  s.set(kZGlide, 1);
  s.on(60);
  s.on(72);
  s.render(kRun);
  EXPECT_EQ(s.voice(0).pitch, (60 << 15) + static_cast<int32_t>((int64_t(12 << 15) * kZururGlide[1]) / 65536));
}

// ---- envelopes and controllers ----------------------------------------------------

TEST(ZururEnvelopes, ReleaseEndsAndFreesTheVoice) {
  for (int release : {0, 24, 64, 100}) {
    Synth s;
    s.set(kZAmpAttack, 0);
    s.set(kZAmpRelease, release);
    s.on(60);
    s.render(kRate / 10);
    s.off(60);
    const int32_t level = s.voice(0).amp_level;
    const int32_t expected = (level + kZururEnvRate[release] - 1) / kZururEnvRate[release];
    const int32_t frames = s.render_until_silent(30 * kRate);
    EXPECT_GE(frames, expected - kRun) << release;
    EXPECT_LE(frames, expected + kRun) << release;
    EXPECT_EQ(s.voice(0).note, -1);
    EXPECT_EQ(s.voice(0).low, 0);
    EXPECT_EQ(s.voice(0).band, 0);
  }
}

TEST(ZururEnvelopes, DecayHoldsAtSustainAndAttackClamps) {
  Synth s;
  s.set(kZAmpAttack, 10);
  s.set(kZAmpDecay, 20);
  s.set(kZAmpSustain, 100);
  s.set(kZFilterSustain, 31);
  s.on(60);
  s.render(kRate);
  EXPECT_EQ(s.voice(0).amp_stage, kStageSustain);
  EXPECT_EQ(s.voice(0).amp_level, static_cast<int32_t>((int64_t(100) << 30) / 127));
  EXPECT_EQ(s.voice(0).filter_level, static_cast<int32_t>((int64_t(31) << 30) / 127));
  EXPECT_TRUE(s.sounding());
}

TEST(ZururControllers, AllSoundOffAndAllNotesOff) {
  Synth s;
  for (int i = 0; i < 5; ++i) s.on(60 + i);
  s.midi(kMidiPitchBend, 0, 127);
  s.render(480);
  s.cc(kCcAllNotesOff);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.voice(i).gate, 0);
    EXPECT_EQ(s.voice(i).amp_stage, kStageRelease);
    EXPECT_EQ(s.voice(i).filter_stage, kStageRelease);
  }
  EXPECT_EQ(s.voice(6).amp_stage, kStageIdle) << "idle voices stay idle";
  EXPECT_GT(s.render_until_silent(30 * kRate), 0);

  for (int i = 0; i < 5; ++i) s.on(60 + i);
  s.render(480);
  s.cc(kCcAllSoundOff);
  EXPECT_FALSE(s.sounding());
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(s.voice(i).amp_level, 0);
    EXPECT_EQ(s.voice(i).low, 0);
  }
  EXPECT_EQ(peak(s.render(480)), 0);

  // Other controllers reach the patch.
  s.cc(74, 33);
  EXPECT_EQ(s.patch.values[kZCutoff], 33);
}

TEST(ZururControllers, ResetSilencesAtOnceAndClearsBendAndStack) {
  Synth s("CSaw Lead Warm");
  s.on(60);
  s.on(62);
  s.midi(kMidiPitchBend, 0, 0);
  EXPECT_EQ(s.in->bend, -8192);
  s.render(480);
  kZururArezedorazDesc.reset(s.in);
  EXPECT_FALSE(s.sounding());
  EXPECT_EQ(s.in->bend, 0);
  EXPECT_EQ(s.in->stack_count, 0);
  EXPECT_EQ(s.voice(0).note, -1);
}

// A mono stack entry whose key was released by controller 123 (the host's
// Stop) or while the instrument was polyphonic must not catch a later
// release and hold the voice on a note nobody plays.
TEST(ZururControllers, NoStaleMonoNotesAfterAllNotesOffOrPolyPlaying) {
  {
    Synth s("CSaw Lead Warm");
    s.on(60);
    s.on(64);
    s.cc(kCcAllNotesOff);
    s.on(67);
    s.off(67);
    EXPECT_EQ(s.voice(0).gate, 0);
    EXPECT_EQ(s.voice(0).amp_stage, kStageRelease);
    EXPECT_GE(s.render_until_silent(30 * kRate), 0);
  }
  {
    Synth s("CSaw Lead Warm");
    s.on(60);
    s.on(64);
    s.set(kZVoices, 8);
    s.off(60);
    s.off(64);
    s.set(kZVoices, 1);
    s.on(67);
    s.off(67);
    EXPECT_EQ(s.voice(0).gate, 0);
    EXPECT_EQ(s.voice(0).note, 67);
  }
}

// Voices above a lowered count are no longer rendered: they are freed, so
// their release cannot hang and the instrument goes idle.
TEST(ZururControllers, LoweringTheVoiceCountFreesTheVoicesAbove) {
  for (int count : {2, 1}) {
    Synth s;
    for (int i = 0; i < 8; ++i) s.on(60 + i);
    s.render(480);
    s.set(kZVoices, count);
    s.render(kRun);
    for (int i = count; i < 8; ++i) {
      EXPECT_EQ(s.voice(i).amp_stage, kStageIdle) << i;
      EXPECT_EQ(s.voice(i).note, -1) << i;
    }
    for (int i = 0; i < 8; ++i) s.off(60 + i);
    EXPECT_GT(s.render_until_silent(30 * kRate), 0) << count;
    EXPECT_FALSE(s.sounding());
  }
  // The same holds when a note arrives before the next render.
  Synth s;
  for (int i = 0; i < 8; ++i) s.on(60 + i);
  s.set(kZVoices, 2);
  s.cc(kCcAllNotesOff);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(s.voice(i).amp_stage, kStageIdle) << i;
  s.on(80);
  EXPECT_EQ(s.voice(0).note, 80) << "the older releasing voice of the two";
}

// ---- pitch and cutoff ------------------------------------------------------------

TEST(ZururRender, OscillatorPitchFromNoteBendAndEnvelope) {
  Synth s;
  s.set(kZVibrato, 0);
  s.on(60);
  s.render(kRun);
  EXPECT_EQ(s.in->oscillators[0].pitch, 7680 + kShapePitchOffset);
  s.midi(kMidiPitchBend, 127, 127);  // +8191: just under 2 semitones
  s.render(kRun);
  EXPECT_EQ(s.in->oscillators[0].pitch, 7680 + 255 + kShapePitchOffset);
  s.midi(kMidiPitchBend, 0, 0);  // -8192: 2 semitones down
  s.render(kRun);
  EXPECT_EQ(s.in->oscillators[0].pitch, 7680 - 256 + kShapePitchOffset);

  Synth e;
  e.set(kZVibrato, 0);
  e.set(kZEnvPitch, 127);
  e.set(kZFilterAttack, 0);
  e.set(kZFilterSustain, 127);
  e.on(60);
  e.render(3 * kRun);  // the first runs see the attack rising, then the full level
  EXPECT_EQ(e.voice(0).filter_level, kFull);
  e.render(kRun);
  EXPECT_EQ(e.in->oscillators[0].pitch, 7680 + 3024 + kShapePitchOffset) << "+23.6 semitones";
  e.set(kZEnvPitch, 0);
  e.render(kRun);
  EXPECT_EQ(e.in->oscillators[0].pitch, 7680 - 3072 + kShapePitchOffset);
}

TEST(ZururRender, CutoffPositionFormula) {
  int32_t v[lim::kInstrumentParams] = {};
  v[kZCutoff] = 64;
  v[kZFilterEnv] = 64;
  EXPECT_EQ(zurur_cutoff_position(v, 60 << 15, kFull, 0), 512);
  v[kZKeyTracking] = 127;  // about 8.55 positions per semitone
  EXPECT_EQ(zurur_cutoff_position(v, 61 << 15, 0, 0), 512 + 8);
  EXPECT_EQ(zurur_cutoff_position(v, 72 << 15, 0, 0), 512 + 102);
  EXPECT_EQ(zurur_cutoff_position(v, 48 << 15, 0, 0), 512 - 102);
  EXPECT_EQ(zurur_cutoff_position(v, 108 << 15, 0, 0), 512 + 410);
  EXPECT_EQ(zurur_cutoff_position(v, 120 << 15, 0, 0), 1023);  // clamped
  v[kZKeyTracking] = 0;
  v[kZFilterEnv] = 127;
  EXPECT_EQ(zurur_cutoff_position(v, 60 << 15, kFull, 0), 1023);  // clamped
  v[kZCutoff] = 0;
  EXPECT_EQ(zurur_cutoff_position(v, 60 << 15, kFull, 0), 1008);
  v[kZFilterEnv] = 0;
  EXPECT_EQ(zurur_cutoff_position(v, 60 << 15, kFull, 0), 0);  // clamped below
  v[kZFilterEnv] = 64;
  v[kZCutoff] = 64;
  v[kZLfoCutoff] = 127;
  EXPECT_EQ(zurur_cutoff_position(v, 60 << 15, 0, 32767), 512 + 1015 > 1023 ? 1023 : 512 + 1015);
  EXPECT_EQ(zurur_cutoff_position(v, 60 << 15, 0, -16384), 512 - 508);
}

TEST(ZururRender, DamagedValuesAreClampedAndModel45Plays) {
  Synth s;
  for (int i = 0; i < kZururParams; ++i) s.set(i, (i % 2) ? 100000 : -100000);
  s.on(60, 127);
  s.on(64, 127);
  const std::vector<int32_t> out = s.render(kRate / 4);  // UBSan: no overflow anywhere
  EXPECT_LT(peak(out), 1 << 20);

  Synth p;
  p.set(kZModel, 45);
  p.on(60);
  EXPECT_GT(peak(p.render(kRate / 4)), 1000);
  EXPECT_EQ(p.in->oscillators[0].shape, 45);
}

// Every preset: a note sounds, stays within a sane peak, and controller 123
// moves every voice into its release (which the envelope tests see end).
TEST(ZururRender, EveryPresetRendersANote) {
  // One voice at Level 127, full velocity and a resonant high pass can reach
  // a few times full scale; more would mean a product went wrong.
  constexpr int32_t kSanePeak = 4 * 32768;
  // The Sweep template rises over about a second below a closed, slowly
  // swept filter: in its first tenth of a second it is quiet (a peak near 60
  // at full velocity), but it sounds.
  constexpr int32_t kAudible = 20;
  constexpr int32_t kHold = kRate / 10;
  constexpr int32_t kTail = kRate / 20;
  std::vector<int32_t> out;
  for (int i = 0; i < kZururPresets; ++i) {
    Synth s(i);
    s.on(48, 127);
    out.clear();
    s.render(&out, kHold);
    s.off(48);
    s.render(&out, kTail);
    const int32_t p = peak(out);
    EXPECT_LE(p, kSanePeak) << kZururBank[i].name;
    EXPECT_GE(p, kAudible) << kZururBank[i].name;
    s.on(55, 127);
    s.cc(kCcAllNotesOff);
    for (int v = 0; v < kZururVoices; ++v) {
      const int32_t stage = s.voice(v).amp_stage;
      EXPECT_TRUE(stage == kStageIdle || stage == kStageRelease) << kZururBank[i].name << " voice " << v;
    }
  }
}

// ---- reference render ------------------------------------------------------------

// The render as written out step by step, one voice and one sample at a
// time, for comparison with the instrument's own (which runs envelopes apart
// and filters two voices side by side).
int64_t ref_clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void ref_envelope(int32_t* stage, int32_t* level, int32_t a, int32_t d, int32_t s, int32_t r) {
  if (*stage == kStageAttack) {
    *level += a;
    if (*level >= kFull) {
      *level = kFull;
      *stage = kStageDecay;
    }
  } else if (*stage == kStageDecay) {
    *level -= d;
    if (*level <= s) {
      *level = s;
      *stage = kStageSustain;
    }
  } else if (*stage == kStageRelease) {
    *level -= r;
    if (*level <= 0) {
      *level = 0;
      *stage = kStageIdle;
    }
  }
}

void ref_render(MacroInstance* in, const int32_t* raw, int32_t* buffer, int32_t n) {
  int32_t p[kZururParams];
  for (int i = 0; i < kZururParams; ++i) p[i] = static_cast<int32_t>(ref_clamp(raw[i], kZururParamMin[i], kZururParamMax[i]));
  const int32_t count = p[kZVoices];
  for (int i = count; i < kZururVoices; ++i) {  // freed above the voice count
    MacroVoice& v = in->voices[i];
    v.note = -1;
    v.gate = 0;
    v.amp_stage = v.filter_stage = kStageIdle;
    v.amp_level = v.filter_level = 0;
    v.low = v.band = 0;
  }
  in->lfo_phase += static_cast<uint32_t>(n) * kZururLfoRate[p[kZLfoRate]];
  int32_t tri = static_cast<int32_t>(in->lfo_phase) >> 14;
  if (tri < 0) tri = ~tri;
  const int32_t lfo = (tri - 65536) >> 1;
  for (int i = 0; i < count; ++i) {
    MacroVoice& v = in->voices[i];
    if (v.amp_stage == kStageIdle) continue;
    const int32_t dist = v.target - v.pitch;
    int32_t step = static_cast<int32_t>(int64_t(dist) * kZururGlide[p[kZGlide]] / 65536);
    if (step == 0 && dist != 0) step = dist > 0 ? 1 : -1;
    v.pitch += step;
    const int32_t h = v.filter_level >> 16;
    int32_t op = (v.pitch >> 8) + ((lfo * p[kZVibrato]) >> 15) + ((in->bend * 256) >> 13) +
                 ((((h * (p[kZEnvPitch] - 64)) >> 9) * 3) >> 1);
    shape_osc_set_pitch(v.oscillator, op < 0 ? 0 : op);
    shape_osc_set_parameters(v.oscillator,
                             p[kZTimbre] * 258 + ((h * (p[kZEnvTimbre] - 64)) >> 5) + ((lfo * p[kZLfoTimbre]) >> 8),
                             p[kZColor] * 258);
    shape_osc_render(v.oscillator, v.scratch, n);
    const int32_t key = (v.pitch >> 8) - 7680;
    const int64_t pos = ref_clamp(int64_t(p[kZKeyTracking]) * key * 8554 / (127 * 128000) +
                                      (((p[kZFilterEnv] - 64) * (v.filter_level >> 16)) >> 10) + p[kZCutoff] * 8 +
                                      ((lfo * p[kZLfoCutoff]) >> 12),
                                  0, 1023);
    const int64_t f = std::min(kZururCutoff[pos], kZururCutoffLimit[p[kZResonance]]);
    const int64_t d = kZururDamping[p[kZResonance]];
    const int64_t gain = p[kZDrive] == 0 ? 0 : (p[kZDrive] + 8) * 8;
    const int64_t vel = 128 - (((127 - v.velocity) * p[kZVelocity]) >> 7);
    const int32_t fs = static_cast<int32_t>((int64_t(p[kZFilterSustain]) << 30) / 127);
    const int32_t as = static_cast<int32_t>((int64_t(p[kZAmpSustain]) << 30) / 127);
    int64_t low = v.low, band = v.band;
    for (int k = 0; k < n; ++k) {
      const int64_t x = v.scratch[k];
      int64_t high = 0;
      for (int pass = 0; pass < 2; ++pass) {
        low += (f * band) >> 15;
        high = x - low - ((band * d) >> 15);
        band += (f * high) >> 15;
        band = ref_clamp(band, -262143, 262143);
        low = ref_clamp(low, -262143, 262143);
      }
      int64_t y = p[kZFilterType] == 1 ? band : p[kZFilterType] == 2 ? high : low;
      if (gain) {
        const int64_t m = ref_clamp((gain * y) >> 6, -32768, 32768);
        y = (3 * m - ((m * ((m * m) >> 15)) >> 15)) >> 1;
      }
      ref_envelope(&v.filter_stage, &v.filter_level, kZururEnvRate[p[kZFilterAttack]], kZururEnvRate[p[kZFilterDecay]],
                   fs, kZururEnvRate[p[kZFilterRelease]]);
      ref_envelope(&v.amp_stage, &v.amp_level, kZururEnvRate[p[kZAmpAttack]], kZururEnvRate[p[kZAmpDecay]], as,
                   kZururEnvRate[p[kZAmpRelease]]);
      buffer[k] += static_cast<int32_t>((y * (v.amp_level >> 15) * vel * p[kZLevel]) >> 28);
    }
    v.low = static_cast<int32_t>(low);
    v.band = static_cast<int32_t>(band);
    if (v.amp_stage == kStageIdle) {
      v.low = 0;
      v.band = 0;
      v.note = -1;
    }
  }
}

// Every preset, a few overlapping notes in uneven runs, against the
// reference: the same samples, from the AVX2 filter (where the processor has
// it) and from the portable one.
// Beyond the bank: the filter at its sharpest, through each output and the
// drive, with its states pushed to their limits now and then (a stable
// filter seldom reaches them by itself), so that the clamps act.
struct Stress {
  int type, drive, cutoff;
};
constexpr Stress kStress[] = {{0, 0, 48}, {1, 0, 48}, {2, 0, 48}, {0, 127, 40}, {1, 60, 56}, {2, 127, 30}};
constexpr int kStressCases = sizeof kStress / sizeof kStress[0];

// Case i: preset i of the bank, or stress case i - 815. True when the
// instrument and the reference give the same samples.
bool matches_reference(int i) {
  const bool stress = i >= kZururPresets;
  const int preset = stress ? find_preset("CSaw Bass Warm") : i;
  Synth a(preset), b(preset);
  if (stress) {
    const Stress& c = kStress[i - kZururPresets];
    for (Synth* z : {&a, &b}) {
      z->set(kZResonance, 127);
      z->set(kZFilterType, c.type);
      z->set(kZDrive, c.drive);
      z->set(kZCutoff, c.cutoff);
      z->set(kZFilterEnv, 64);
      z->set(kZKeyTracking, 127);
      z->set(kZLevel, 127);
    }
  }
  for (int run = 0; run < 40; ++run) {
    // A note every 4 runs, each held for 30: up to eight sound at once.
    if (run % 4 == 0) a.on(36 + run / 2, 60 + run), b.on(36 + run / 2, 60 + run);
    if (run % 4 == 2 && run >= 30) a.off(36 + (run - 30) / 2), b.off(36 + (run - 30) / 2);
    if (run == 30) a.midi(kMidiPitchBend, 0, 20), b.midi(kMidiPitchBend, 0, 20);
    if (stress && run % 10 == 5) {
      for (Synth* z : {&a, &b})
        for (MacroVoice& v : z->in->voices) {
          v.band = (run % 20 == 5) ? kZururFilterLimit : -kZururFilterLimit;
          v.low = -v.band;
        }
    }
    const int32_t n = 24 - run % 5;
    int32_t x[kRun] = {}, y[kRun] = {};
    // The noise of the digital shapes is shared: both take the same draws.
    const uint32_t noise = shape_noise_state();
    kZururArezedorazDesc.render(a.in, &a.patch, x, n);
    shape_noise_restore(noise);
    ref_render(b.in, b.patch.values, y, n);
    if (!std::equal(x, x + n, y)) return false;
  }
  return true;
}

TEST(ZururRender, MatchesTheReferenceForEveryPreset) {
  for (int wide : {1, 0}) {
    const int32_t before = zurur_use_wide_filter(wide);
    // The portable loop stands in where AVX2 is missing: a quarter of the
    // bank and every stress case check it.
    for (int i = 0; i < kZururPresets + kStressCases; i += (wide || i >= kZururPresets) ? 1 : 4)
      EXPECT_TRUE(matches_reference(i)) << (i < kZururPresets ? kZururBank[i].name : "stress case") << " " << i
                                        << (wide ? " (wide filter)" : " (portable filter)");
    zurur_use_wide_filter(before);
  }
}

// ---- block partitions -----------------------------------------------------------

// Per-run quantities (glide, LFO, the envelope's pull on pitch, timbre and
// cutoff) are sampled once per run, so only the same runs give the same
// output; with those held still, any run lengths give the same samples.
TEST(ZururRender, RunPartitionsWithStillControls) {
  auto make = [](Synth* s) {
    s->set(kZFilterEnv, 64);
    s->set(kZEnvTimbre, 64);
    s->set(kZEnvPitch, 64);
    s->set(kZVibrato, 0);
    s->set(kZLfoTimbre, 0);
    s->set(kZLfoCutoff, 0);
    s->set(kZKeyTracking, 64);
    s->on(57);
    s->on(64);
    s->render(480);  // the oscillators' first block ramps from rest: start alike
  };
  Synth ref;
  make(&ref);
  const std::vector<int32_t> want = ref.render(4800);
  for (int32_t run : {1, 2, 7, 23, 24, 0}) {
    Synth s;
    make(&s);
    std::vector<int32_t> got;
    if (run) {
      s.render(&got, 4800, run);
    } else {
      std::mt19937 rng(7);
      while (got.size() < 4800) s.render(&got, std::min<int32_t>(1 + rng() % 24, 4800 - got.size()), kRun);
    }
    EXPECT_EQ(got, want) << "runs of " << run;
  }
}

TEST(ZururRender, BlockPartitionsOfWholeRuns) {
  // The default preset moves everything per run; blocks of whole runs give
  // the same runs and so the same samples.
  auto play = [](int32_t block) {
    Synth s;
    std::vector<int32_t> out;
    s.on(60);
    s.on(67, 90);
    for (int32_t done = 0; done < 9600; done += block) s.render(&out, block);
    return out;
  };
  const std::vector<int32_t> want = play(24);
  for (int32_t block : {48, 240, 4800}) EXPECT_EQ(play(block), want) << block;
}

// ---- golden render -----------------------------------------------------------------

// The default preset ("CSaw Pad Warm", role 0): a chord played, bent and
// released over one second at 48 kHz, in 24-frame runs as the host renders.
constexpr int32_t kGoldenFrames = kRate;
constexpr int32_t kGoldenPicks[4] = {2400, 12000, 26000, 47000};
struct GoldenEvent {
  int32_t frame;
  uint32_t status, d1, d2;
};
constexpr GoldenEvent kGoldenScript[] = {
    {0, kMidiNoteOn, 60, 100},   {4800, kMidiNoteOn, 64, 90},   {9600, kMidiNoteOn, 67, 110},
    {14400, kMidiPitchBend, 0, 80}, {19200, kMidiNoteOff, 64, 0}, {24000, kMidiNoteOff, 60, 0},
    {24000, kMidiNoteOff, 67, 0},
};
constexpr uint64_t kGoldenHash = 0xed1246caba916e50ull;
constexpr int32_t kGoldenValues[4] = {4668, -29267, -9360, 98};

TEST(ZururGolden, DefaultPresetBitExact) {
  Synth s("CSaw Pad Warm");
  ASSERT_EQ(find_preset("CSaw Pad Warm"), zurur_default_preset(0));
  std::vector<int32_t> out;
  size_t next = 0;
  for (int32_t frame = 0; frame < kGoldenFrames; frame += kRun) {
    while (next < std::size(kGoldenScript) && kGoldenScript[next].frame <= frame) {
      const GoldenEvent& e = kGoldenScript[next++];
      s.midi(e.status, e.d1, e.d2);
    }
    s.render(&out, kRun);
  }
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the samples' bytes
  for (int32_t v : out)
    for (int b = 0; b < 4; ++b) hash = (hash ^ ((static_cast<uint32_t>(v) >> (8 * b)) & 0xFF)) * 1099511628211ull;
  if (std::getenv("QV_GOLDEN_PRINT")) {
    std::printf("constexpr uint64_t kGoldenHash = 0x%016llxull;\n", static_cast<unsigned long long>(hash));
    std::printf("constexpr int32_t kGoldenValues[4] = {%d, %d, %d, %d};\n", out[kGoldenPicks[0]],
                out[kGoldenPicks[1]], out[kGoldenPicks[2]], out[kGoldenPicks[3]]);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[kGoldenPicks[i]], kGoldenValues[i]) << "frame " << kGoldenPicks[i];
  EXPECT_EQ(hash, kGoldenHash);
  EXPECT_GT(peak(out), 1000);
}

}  // namespace
