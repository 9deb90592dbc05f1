// Internals of the dos layer shared by its files and visible to its tests.
//
// Who may call: the dos layer and its tests (any non-real-time task).
#pragma once

#include <cstddef>
#include <string>

namespace dos {

// The volumes this host knows; every other "NAME:" prefix is part of a host
// file name (a colon is an ordinary character here).
enum Volume { VOL_ENV, VOL_ENVARC, VOL_T, VOL_SYS, VOL_NONE };

// The volume named by `name` (any case, with or without the colon).
Volume volume_of(const char* name, size_t len);

// Length of the "NAME:" prefix of `path` (colon included) when NAME is one of
// the volumes, else 0.
size_t volume_prefix_len(const char* path);

// Where the volumes live, from the environment values given (null or empty
// when unset); pure, so tests can check the mapping without touching disk.
struct VolumeEnv {
  const char* qv_root = nullptr;
  const char* xdg_runtime_dir = nullptr;
  const char* xdg_config_home = nullptr;
  const char* xdg_cache_home = nullptr;
  const char* home = nullptr;
  unsigned uid = 0;
  // /tmp/quorvane-studio-<uid> is a drawer of ours that nobody else may
  // write; when not, ENV: and T: move to the private place.
  bool tmp_base_safe = true;
};
std::string volume_dir_from(Volume v, const VolumeEnv& env);
// The private place (see private_dir); empty when nothing names one.
std::string private_place_from(const VolumeEnv& env);
// Whether volume v would live under the shared /tmp base.
bool uses_tmp_base(Volume v, const VolumeEnv& env);
// A real drawer (not a link) owned by uid that nobody else may write.
bool dir_is_ours(const std::string& dir, unsigned uid);

// Forgets every note and that they were ever taken (tests only).
void notes_reset();

// Days since 1 January 1970 of a proleptic Gregorian date (month 1..12).
long long days_from_civil(long long year, unsigned month, unsigned day);

}  // namespace dos
