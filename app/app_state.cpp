#include "app/app_state.h"

// Normal priority and the desktop's default view until the configuration
// says otherwise; everything else starts at 0.
AppState app = [] {
  AppState state{};
  state.loaderPriority = PRIORITY_NORMAL;
  state.openWithWps = 1;
  return state;
}();
