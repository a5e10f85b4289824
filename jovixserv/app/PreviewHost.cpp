#include "jovixserv/app/PreviewHost.h"

// The program has no preview window of its own yet.
std::unique_ptr<IPreviewHost> MakePreviewHost() { return nullptr; }
