// Storage of the shared transport record (zeroed at program start).
#include "audio/transport.h"

Transport g_transport{};
