/*
 * Joins a fixed first line to the reason FailureReason gives.
 */
#include "jovixserv/app/BroadcastFailure.h"

#include "jovixserv/app/FailureReason.h"

std::string BroadcastStartFailureText(HRESULT hr) {
    return "Failed to start broadcasting process.\n" + FailureReason(hr);
}
