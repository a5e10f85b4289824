// What the folder indexer learnt of one music file.
#pragma once

#include <string>

struct IndexedFile {
    std::wstring fileName;
    long length = 0;  // whole seconds
    std::wstring title;
    std::wstring album;
    std::wstring artist;
};
