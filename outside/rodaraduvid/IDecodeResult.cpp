/*
 * Defines the callback's constructor and destructor, both with default behaviour.
 */
#include "outside/rodaraduvid/IDecodeResult.h"

IDecodeResult::IDecodeResult() = default;
IDecodeResult::~IDecodeResult() = default;
