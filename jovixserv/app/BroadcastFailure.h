// The text the Video broadcast button shows when a broadcast does not start: "Failed to
// start broadcasting process.\n" and why: the thread's COM error information when there is
// some (taken, so it is reported once), else the system message of the HRESULT; the reason
// is cut to 1024 characters.
#pragma once

#include <string>

#include "platform/kernel/HResult.h"

std::string BroadcastStartFailureText(HRESULT hr);
