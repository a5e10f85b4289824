// Installs the accessory module's steps into the catalogue and download commands.
#pragma once

void InstallAccessoryHandlers();
