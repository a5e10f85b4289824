// The Didi data folder: $XDG_DATA_HOME/dezodu/Didi/, the user's own (mode 0700), where
// downloaded and generated data lives.
#pragma once

#include "platform/kernel/HResult.h"

// Writes the folder's path, with a trailing "/", into `path` (at least MAX_PATH
// characters), creating the folder when missing. The path is found once per module and
// kept; a failure keeps nothing, so the next call tries again.
// E_POINTER without a buffer; the error of the data folder when it cannot be made;
// E_FAIL when the Didi folder cannot be created. Failures are logged.
HRESULT GetDidiFolder(char* path);
// Forgets the path kept, so that the next call finds it again (tests that give each case a
// data folder of its own and run the cases in one process).
void ForgetDidiFolder();
