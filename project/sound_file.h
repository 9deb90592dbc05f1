// Sound files: the WAV / AIFF / AIFC reader that turns a file into an
// AudioSample (48 kHz, signed 16-bit, mono or stereo, with its overview and
// tempo estimate), the 16-bit 48 kHz WAV writer of the drawer copies, and the
// time text of messages.
//
// Main task only (loading and writing touch files and allocate). The sample
// fetch and the time text are pure and callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "project/audio_sample.h"

// Reads the file whole and converts it. Returns a new sample (file name
// empty, not copied 0) or null with the reason in `error` (cut to
// `error_size` - 1 characters).
AudioSample* sound_file_load(const char* path, char* error, size_t error_size);

// The same on bytes already in memory (the fuzzer and the tests use it). The
// bytes are only read.
AudioSample* sound_file_load_memory(const uint8_t* bytes, int64_t size, char* error,
                                    size_t error_size);

// Frees the sample (null is ignored): first the waveform pictures that show
// it are forgotten through `audio_sample_free_hook`, then data, overview and
// record.
void audio_sample_free(AudioSample* sample);

// Set by the waveform cache so that it drops its pictures of a sound before
// the sound's memory goes; null until the screen exists.
extern void (*audio_sample_free_hook)(AudioSample* sample);

// Writes the sample as a 16-bit 48 kHz PCM WAV. 1 when written; 0 on failure,
// after which no file of that name is left.
int sound_file_write_wav(const AudioSample* sample, const char* path);

// "mm:ss.mmm" of a frame count at 48 kHz (minutes not wrapped at 60),
// truncated. At most 11 characters for any 32-bit count.
void format_frames_mmss(uint32_t frames, char* text, size_t text_size);

// Layouts of source samples: one sample of one channel, as stored.
enum SampleEncoding : int32_t {
  kSampleU8,      // 8-bit WAV: unsigned, 128 is silence
  kSampleS8,      // 8-bit AIFF: signed
  kSampleS16LE,
  kSampleS16BE,
  kSampleS24LE,
  kSampleS24BE,
  kSampleS32LE,
  kSampleS32BE,
  kSampleF32LE,
  kSampleF32BE,
  kSampleF64LE,
  kSampleF64BE,
};

// Bytes one sample of an encoding takes.
int32_t sample_encoding_bytes(SampleEncoding encoding);

// One source sample as signed 16-bit: integers by their top 16 bits (8-bit
// WAV re-centred first), floats as x times 32768 truncated toward zero with
// full scale at and beyond +-1.0. Floats are decoded from their bits.
int16_t sound_sample_fetch(const uint8_t* bytes, SampleEncoding encoding);

// Tests only: 0 converts with the portable loops, 1 (the default) with the
// AVX2 ones where the processor has them; both give the same samples.
// Returns the previous choice.
int32_t sound_file_allow_wide(int32_t on);
