// CIniFile: reads an ini file of section lines ("[name]") and key lines ("key=value").
// Read-only; every operation loads the file afresh and keeps nothing between calls.
// Text is taken byte by byte; all comparisons are exact and case-sensitive.
//
// Parsing: each line is trimmed of blanks, tabs, carriage returns and line feeds; empty
// lines are skipped. A line starting with "#" or ";" is a commented-out record when what
// follows is a section or key line, otherwise a comment, kept with the next record. A
// section line is one whose first character is "["; its name runs to the first "]". A
// key line holds "="; key and value are the untrimmed texts around the first "=".
// Look-ups find the first live (not commented-out) record with exactly the given
// section and key.
#pragma once

#include <string>
#include <vector>

class CIniFile {
public:
    struct Record {
        std::string comments;  // comment lines before this one, each ending with "\n"
        char commented = ' ';  // ' ' for a live line, '#' or ';' for a commented-out one
        std::string section;   // for a key line: the section it stands in ("" before any)
        std::string key;       // empty for a section line
        std::string value;     // empty for a section line
    };

    virtual ~CIniFile() = default;

    // True when the file can be opened for reading.
    static bool FileExists(const std::string& path);
    // Parses the whole file into `records`; false when it cannot be opened.
    static bool Load(const std::string& path, std::vector<Record>& records);
    // Parses ini text; never fails.
    static void Parse(const std::string& text, std::vector<Record>& records);

    // False also when the file cannot be loaded.
    static bool RecordExists(const std::string& key, const std::string& section, const std::string& path);
    // The first matching record, or no record.
    static std::vector<Record> GetRecord(const std::string& key, const std::string& section, const std::string& path);
    // The matching record's value, or the empty text.
    static std::string GetValue(const std::string& key, const std::string& section, const std::string& path);
};
