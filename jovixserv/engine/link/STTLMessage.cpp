/*
 * Writes the stop request or its answer, without parameter names.
 */
#include "jovixserv/engine/link/STTLMessage.h"

int CSTTLMessage::Serialize(char* out) { return SerializeText(out, "STTL", false); }
