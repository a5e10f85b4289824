/*
 * Parses ini text into a flat list of records and answers look-ups from it. Loading reads the
 * whole file and hands the text to the parser, which carries two things from line to line: the
 * current section and the comments waiting for a record. The look-ups share one helper that loads
 * the file and scans the records in file order, so repeated look-ups read the file again.
 */
#include "jovixserv/common/IniFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

const char* const kBlanks = " \t\r\n";

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool IsSectionLine(const std::string& line) { return !line.empty() && line[0] == '['; }
bool IsKeyLine(const std::string& line) { return line.find('=') != std::string::npos; }

// A missing file and a missing record both give false. Since section records have an empty key,
// looking up an empty key can find the section line itself.
bool FindRecord(const std::string& key, const std::string& section, const std::string& path,
                CIniFile::Record& found) {
    std::vector<CIniFile::Record> records;
    if (!CIniFile::Load(path, records)) return false;
    for (auto& record : records) {
        // A commented-out line is not a live setting.
        if (record.commented == ' ' && record.section == section && record.key == key) {
            found = std::move(record);
            return true;
        }
    }
    return false;
}

}  // namespace

bool CIniFile::FileExists(const std::string& path) {
    std::error_code error;
    // On Linux a folder can be opened like a file, so it is ruled out first. The error_code
    // overload keeps a failed check from throwing.
    if (std::filesystem::is_directory(path, error)) return false;
    std::ifstream file(path, std::ios::binary);
    return file.is_open();
}

bool CIniFile::Load(const std::string& path, std::vector<Record>& records) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return false;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Parse(text, records);
    return true;
}

void CIniFile::Parse(const std::string& text, std::vector<Record>& records) {
    records.clear();
    std::string comments;
    std::string section;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(start, end - start));
        // After a last line without a line feed this lies past the end, which ends the loop.
        start = end + 1;
        if (line.empty()) continue;

        char commented = ' ';
        if (line[0] == '#' || line[0] == ';') {
            const std::string rest = Trim(line.substr(1));
            // Prose with "=" in it also counts as a record: "# use a=b" becomes a commented-out
            // key line with key "use a".
            if (!IsSectionLine(rest) && !IsKeyLine(rest)) {
                comments += line + "\n";
                continue;
            }
            commented = line[0];
            line = rest;
        }

        bool prepared = false;
        Record record;
        if (IsSectionLine(line)) {
            line = line.substr(1);
            if (const auto close = line.find(']'); close != std::string::npos) line.erase(close);
            // A commented-out section line leaves the current section alone, so the keys after
            // "#[old]" still belong to the live section above it.
            if (commented == ' ') section = line;
            record = {comments, commented, line, {}, {}};
            prepared = true;
        }
        if (const auto equals = line.find('='); equals != std::string::npos) {
            // Spaces around "=" stay: "a = b" gives key "a " and value " b", and a look-up must
            // ask for "a ". A section line with "=" inside the brackets comes here too: "[a=b]"
            // gives one record with section "a=b", key "a" and value "b", replacing the plain
            // section record.
            record = {comments, commented, prepared ? line : section, line.substr(0, equals), line.substr(equals + 1)};
            if (prepared && commented == ' ') section = line;
            prepared = true;
        }
        if (prepared) {
            records.push_back(std::move(record));
            // The comments now belong to the stored record. Those after the last record are
            // dropped.
            comments.clear();
        }
    }
}

bool CIniFile::RecordExists(const std::string& key, const std::string& section, const std::string& path) {
    Record record;
    return FindRecord(key, section, path, record);
}

std::vector<CIniFile::Record> CIniFile::GetRecord(const std::string& key, const std::string& section,
                                                  const std::string& path) {
    Record record;
    if (!FindRecord(key, section, path, record)) return {};
    return {std::move(record)};
}

std::string CIniFile::GetValue(const std::string& key, const std::string& section, const std::string& path) {
    Record record;
    // An empty result means either no record or an empty value; RecordExists tells them apart.
    return FindRecord(key, section, path, record) ? record.value : std::string();
}
