// The MusicBrainz calls: include this where a module looks tracks up.
#pragma once

#include "platform/musicbrainz/Query.h"
#include "platform/musicbrainz/ResponseParser.h"
#include "platform/musicbrainz/TrackFilter.h"
#include "platform/musicbrainz/TrackResult.h"
#include "platform/musicbrainz/WebService.h"
#include "platform/musicbrainz/WebServiceError.h"
