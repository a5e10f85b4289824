/*
 * Writes names in requests only, giving "SELT Ngame" but "SELT OK".
 */
#include "jovixserv/engine/link/SELTMessage.h"

int CSELTMessage::Serialize(char* out) { return SerializeText(out, "SELT", !IsResponse()); }
