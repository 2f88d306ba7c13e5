#include "pmwin/controls/control_protocol.h"

void RegisterPlatformControls() {}
