// The whole kernel area: include this where a module needs the basic platform calls.
#pragma once

#include "platform/kernel/CriticalSection.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/kernel/HResult.h"
#include "platform/kernel/Handle.h"
#include "platform/kernel/Interlocked.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/LocalMemory.h"
#include "platform/kernel/Module.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/SystemMessage.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Time.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/WinTypes.h"
