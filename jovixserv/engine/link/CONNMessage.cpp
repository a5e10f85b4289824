/*
 * Writes the connection message as text by handing its tag to the base class.
 */
#include "jovixserv/engine/link/CONNMessage.h"

int CCONNMessage::Serialize(char* out) { return SerializeText(out, "CONN", false); }
