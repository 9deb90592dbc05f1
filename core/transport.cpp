// Storage of the shared transport record (zeroed at program start).
#include "core/transport.h"

Transport g_transport{};
