// A response envelope whose result is the Base64 of a file, made piece by piece as the
// answer goes out: the text before the result, the file's bytes in Base64 read a bounded
// piece at a time, and the text after it. Memory stays the same whatever the file's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "service/FileBytes.h"

namespace service {

class StreamedAnswer {
public:
    StreamedAnswer(std::pair<std::string, std::string> around, std::shared_ptr<const FileBytes> file)
        : m_before(std::move(around.first)), m_after(std::move(around.second)), m_file(std::move(file)) {}

    // The whole answer's length in bytes.
    uint64_t Length() const;
    // The answer's bytes from `offset` on, a bounded piece of them; empty past the end or
    // when the file can no longer be read as it was.
    std::string Piece(uint64_t offset) const;
    // The whole answer in one text (for callers without a connection).
    std::string Whole() const;

private:
    uint64_t EncodedLength() const { return (m_file->Size() + 2) / 3 * 4; }

    std::string m_before;
    std::string m_after;
    std::shared_ptr<const FileBytes> m_file;
};

}  // namespace service
