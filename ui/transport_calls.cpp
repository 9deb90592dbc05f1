// Start values of the transport's outward calls: the engine, Delay and the
// sync client are the real ones; the subsystems still to come answer as
// absent ones do.
#include "ui/transport_calls.h"

#include "audio/engine.h"
#include "audio/sync_client.h"
#include "core/shared_word.h"
#include "core/status.h"
#include "midi/live_input.h"
#include "platform/dos/dos.h"

namespace {

void nothing() {}
// Until MIDI recording exists the key says so instead of doing nothing.
void recording_absent() { status_set_message("MIDI recording: not available yet"); }
// The MIDI process sees no selection and stops the preview in its next pass.
void preview_stop() {
  word_store(preview_pattern, int32_t{-1});
  word_store(preview_buildup, int32_t{-1});
}
int32_t no_midex(MidexPanelFigures*) { return 0; }

}  // namespace

TransportCalls g_transport_calls;

void transport_calls_reset() {
  TransportCalls& c = g_transport_calls;
  c = TransportCalls{};
  c.engine_play = audio_engine_play;
  c.engine_stop = audio_engine_stop;
  c.delay = dos::delay;
  c.recording_start = recording_absent;
  c.recording_finish = nothing;
  c.rhythm_preview_stop = preview_stop;
  c.rhythm_window_redraw = nothing;
  c.piano_roll_redraw = nothing;
  c.midex_figures = no_midex;
  c.sync_read_messages = sync_read_messages;
  c.sync_send_position = sync_send_position;
  c.sync_send_start = sync_send_start;
  c.sync_send_stop = sync_send_stop;
}

namespace {
struct InitTransportCalls {
  InitTransportCalls() { transport_calls_reset(); }
} g_init_transport_calls;
}  // namespace
