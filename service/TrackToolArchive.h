// Published tracks become music tools: each has a system name of its own and an
// archive made on request. The system name is
//   "Didi_Track<didi id>-<author>_<revision, six digits>"
// so the author is the text between the last '-' before the last '_' and that '_', and a
// new revision of the same track sorts after the older one. The archive holds the folder
// entry "<sysname>/", the Didi document as "<sysname>/didi.xml" and every file of the
// template folder ("track_tool" at the start of a file name becomes the system name, so
// "track_tool_Color50.bmp" becomes "<sysname>_Color50.bmp").
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "service/Storage.h"

namespace service {

std::string TrackToolName(const TrackTool& tool);

// The zip archive's bytes; throws std::runtime_error when it cannot be made.
std::string BuildTrackToolArchive(const std::string& sysname, const std::string& didi,
                                  const std::filesystem::path& templateFolder, size_t maxFileBytes);

}  // namespace service
