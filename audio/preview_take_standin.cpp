// Stand-in until the Mastering Assistant's take exists: there is no take, so
// a preview command acts as stop. The take's own file replaces this one.
#include "audio/preview_take.h"

PreviewTakeInfo preview_take_info() { return PreviewTakeInfo{}; }
