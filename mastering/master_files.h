// The Mastering Assistant's files: the master WAVs, the take's settings file
// ("<take>.qvmaster") and the learnt spectrum target in ENV: and ENVARC:.
// Every field is written and read byte by byte (little-endian WAVs,
// big-endian settings and target). Main task only.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest take path the window accepts is 639 characters; the master
// names add at most "_master_16bit.wav".
inline constexpr size_t kTakePathSize = 640;
inline constexpr size_t kMasterNameSize = kTakePathSize + 17;
inline constexpr int64_t kSettingsFileBytes = 216;
inline constexpr int64_t kTargetFileBytes = 280;
inline constexpr const char* kTargetEnvPath = "ENV:RiridizaVoreva.target";
inline constexpr const char* kTargetEnvarcPath = "ENVARC:RiridizaVoreva.target";

// Progress in per mille (0..1000) with the step's text; may be null.
using render_progress_fn = void (*)(int32_t permille, const char* step);

// The take path without a final ".wav" (any case), cut to size - 1.
void take_base_name(const char* take_path, char* out, size_t size);

// Writes `count` stereo frames of 24-bit values as a 24 or 16-bit PCM WAV
// (16-bit with the per-file dither). The file replaces an old one only when
// every byte and the close succeeded. 1 on success.
int master_wav_write(const char* name, const int32_t* frames, uint32_t count, uint32_t rate, int bits,
                     render_progress_fn progress, int32_t from, int32_t to);

// The current settings to and from "<base>.qvmaster". Load applies a file
// only when it is whole with magic and version, each field clamped to the
// window's range. 1 when written / applied.
int master_settings_save(const char* take_path);
int master_settings_load(const char* take_path);

// The learnt target (slot 6) to both files: returns 1 for ENV:, 2 for
// ENVARC:, or both, for the copies written. Load reads ENV:, else ENVARC:,
// and applies only a whole record with the magic; 1 when applied.
int spectrum_target_file_save();
int spectrum_target_file_load();
