#include "platform/platform.h"
LockStates platformLockStates() { return {}; }
HeldModifiers platformHeldModifiers() { return {}; }
