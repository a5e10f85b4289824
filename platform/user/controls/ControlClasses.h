// The window procedures of the control classes, for their registration.
#pragma once

#include "platform/user/Controls.h"

namespace platform::controls {

WNDPROC ButtonProcedure();
WNDPROC StaticProcedure();
WNDPROC EditProcedure();
WNDPROC ComboBoxProcedure();
WNDPROC ComboListProcedure();

// The binary holding the address is the program itself (not a shared library).
bool IsExecutableAddress(const void* address);

}  // namespace platform::controls
