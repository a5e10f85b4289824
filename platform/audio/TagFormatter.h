// Expands a tag format text (see TAGS_Read in Bass.h) against a file's tags.
#pragma once

#include <map>
#include <string>

namespace platform::audio {

class TagFormatter {
public:
    // Tag values by their format name ("ARTI", "TITL", ...), UTF-8.
    explicit TagFormatter(std::map<std::string, std::string> tags) : m_tags(std::move(tags)) {}

    // Reads the tags of `path` with TagLib; an unreadable file has no tags.
    static TagFormatter FromFile(const std::string& path);

    std::string Format(const std::string& format) const;

private:
    std::string Expand(const std::string& text, size_t& at, bool inArgument) const;
    std::string Call(const std::string& name, const std::string& text, size_t& at) const;

    std::map<std::string, std::string> m_tags;
};

}  // namespace platform::audio
