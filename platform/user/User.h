// The whole window and message area: include this where a module uses windows.
#pragma once

#include "platform/user/Clipboard.h"
#include "platform/user/Messages.h"
#include "platform/user/WinDef.h"
#include "platform/user/Rect.h"
#include "platform/user/Window.h"
#include "platform/user/WindowManager.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Menu.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Icon.h"
#include "platform/user/RegisteredMessages.h"
#include "platform/user/ScrollBar.h"
