// CPath: splits a path text into directory, name and extension and puts it back together.
//
// On this platform the separator is "/": a "\" in a given text is taken as one and turned
// into "/", and there are no drive letters (the drive is always empty). Texts of MAX_PATH
// characters or more are not paths here: they leave the object empty.
#pragma once

#include <string>

// Appends "/" unless `text` is empty or already ends with "/" or "\". The separator of
// this platform is "/" whatever `useForwardSlash` says.
std::string AddTrailingSlash(const std::string& text, bool useForwardSlash = false);

class CPath {
public:
    CPath() = default;
    CPath(const std::string& text, bool folderOnly, bool hasArguments) { SetPath(text, folderOnly, hasArguments); }
    virtual ~CPath() = default;

    // Takes `text` apart. With `hasArguments` the command-line arguments after the path
    // are cut off first; quotes around the path are removed. With `folderOnly` the final
    // component is a folder: it joins the directory, without the part from its last dot on.
    void SetPath(const std::string& text, bool folderOnly, bool hasArguments);

    // With a negative index the whole directory (ending with "/"); otherwise the folder
    // name at that depth, or the empty text past the last.
    std::string GetDirectory(int index = -1) const;
    const std::string& GetDrive() const { return m_drive; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetExtension() const { return m_extension; }
    const std::string& GetSource() const { return m_source; }
    bool IsRelative() const { return m_relative; }

    // Drive + directory + name, and "." + extension when there is one. The text stays
    // valid while the object lives and until the next call.
    const char* GetFullPath();

private:
    std::string m_source;
    std::string m_drive;
    std::string m_directory;
    bool m_relative = false;
    std::string m_name;
    std::string m_extension;
    std::string m_fullPath;
};
