// Why a call failed, as the program's message boxes say it: the thread's COM error
// information when there is some (taken, so it is reported once), else the system's message
// for the HRESULT; cut to 1024 characters.
#pragma once

#include <string>

#include "platform/kernel/HResult.h"

std::string FailureReason(HRESULT hr);
