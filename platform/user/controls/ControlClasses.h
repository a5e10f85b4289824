// The window procedures of the control classes, for their registration.
#pragma once

#include "platform/user/Controls.h"

namespace platform::controls {

WNDPROC ButtonProcedure();
WNDPROC StaticProcedure();
WNDPROC EditProcedure();
WNDPROC ComboBoxProcedure();
WNDPROC ComboListProcedure();

}  // namespace platform::controls
