// CFrameWriter: writes grabbed frames as frame-0001.png, frame-0002.png, ... into a folder.
// Each file is made new: a file or a symbolic link (dangling or not) already at the name is
// an error that names it, never followed, truncated or replaced.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dshow/DShow.h"

class CFrameWriter {
public:
    explicit CFrameWriter(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    // The file of frame `number` (from 1).
    std::filesystem::path PathOf(int number) const;
    // The first of the files of frames 1..count that is already there; empty when all are free.
    std::filesystem::path FirstTaken(int count) const;
    // Writes the frame (RGB24 in `format`) as the new file of frame `number`; false with
    // `error` saying why ("… already exists" when something is at the name).
    bool Write(int number, const std::vector<BYTE>& frame, const VIDEOINFOHEADER& format,
               std::string& error) const;

private:
    std::filesystem::path m_folder;
};
