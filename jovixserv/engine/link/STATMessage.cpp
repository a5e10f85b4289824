/*
 * Writes the status value alone, without its parameter name.
 */
#include "jovixserv/engine/link/STATMessage.h"

int CSTATMessage::Serialize(char* out) { return SerializeText(out, "STAT", false); }
