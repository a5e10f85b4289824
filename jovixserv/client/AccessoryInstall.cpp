/*
 * Hands the list reader and the archive unpacker over in a single call; until it has run, both
 * getters return null.
 */
#include "jovixserv/client/AccessoryInstall.h"

#include "jovixserv/client/AccessoryArchive.h"
#include "jovixserv/client/AccessoryHandlers.h"
#include "jovixserv/client/AccessoryList.h"

void InstallAccessoryHandlers() {
    AccessoryArchiveUnpacker unpacker = &UnpackAccessoryArchive;
    SetAccessoryHandlers(&ReadAccessoryList, unpacker);
}
