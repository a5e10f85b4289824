// What the tool manager checks in a tool's system name before the name reaches a
// download, a folder path, a file mask or a delete, and how it compares versions. A
// tool's system name has the form <base>_<version>, where the base holds at least one
// '_' itself ("Hat_top_01": base "Hat_top", version "01").
#pragma once

#include <string>

// A name fit for a tool: the catalogue's check (IsSafeSysname: not empty, at most 100
// characters, no "/", "\", "..", control characters), no "*" or "?", no leading '.', and
// the tool-name form (at least two '_', none of the three parts empty).
bool IsToolName(const std::string& name);

// Splits at the last '_'; false when there is none.
bool SplitToolVersion(const std::string& name, std::string& base, std::string& version);

// True for a version of decimal digits only (not empty).
bool IsNumericVersion(const std::string& version);

// Compares two numeric versions by value ("9" < "10", "01" == "1"), whatever their length.
// Negative, 0 or positive.
int CompareVersions(const std::string& a, const std::string& b);
