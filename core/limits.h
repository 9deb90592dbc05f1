// Every fixed maximum of the system in one place, each with its reason.
// Records whose size matters carry static_asserts next to their definition.
#pragma once

#include <cstdint>

namespace lim {

// Audio and musical time.
inline constexpr int32_t kFrameRate = 48000;        // the one mix rate of the whole system
inline constexpr int32_t kTicksPerQuarter = 480;    // MIDI resolution of clips and lanes
inline constexpr int32_t kDefaultTempo = 120;       // a new project, and any tempo <= 0
inline constexpr int32_t kMinTempo = 20;            // tempo range the user or an import may set
inline constexpr int32_t kMaxTempo = 300;

// Project tables (static storage, sized once).
inline constexpr int kMaxTracks = 80;
inline constexpr int kMaxAudioTracks = 8;
inline constexpr int kMaxMidiTracks = 64;
inline constexpr int kMaxInstrumentTracks = 8;
inline constexpr int kMaxClips = 1024;
inline constexpr int kMaxSounds = 1024;
inline constexpr int kInsertSlots = 3;              // insert effects per track
inline constexpr int kEffectParams = 12;            // parameter words per insert slot
inline constexpr int kMaxLanes = 16;                // automation lanes per track
inline constexpr int kDrumVoices = 19;              // drum map entries per track
inline constexpr int kMidiEffectWords = 15;         // MIDI-effect settings per track
inline constexpr int kMaxFavourites = 48;
inline constexpr int kInstrumentParams = 72;        // largest parameter count of any instrument
inline constexpr int kInstrumentTypes = 5;
inline constexpr int kInstrumentRing = 256;         // live events queued per instrument track
inline constexpr int kInstrumentDrainPerBlock = 64; // live events taken per block
inline constexpr int kUndoDepth = 64;
inline constexpr int kMidiCommandRing = 64;         // main task -> MIDI process
inline constexpr int kMaxRecordedEvents = 65536;    // one MIDI recording
inline constexpr int kRecentProjects = 5;

// Text buffers (sizes include the terminator).
inline constexpr int kDrawerPath = 512;
inline constexpr int kProjectName = 108;
inline constexpr int kTrackName = 32;
inline constexpr int kPortName = 48;
inline constexpr int kSoundFileName = 108;
inline constexpr int kPresetName = 40;
inline constexpr int kStatusMessage = 160;
inline constexpr int kLogMessage = 300;             // a log line holds at most 299 characters
inline constexpr int kTitle = 160;

}  // namespace lim
