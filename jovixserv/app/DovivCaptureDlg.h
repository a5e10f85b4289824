// CDovivCaptureDlg: the recording dialog. Asks for the format (AVI with video and sound,
// or MP3 with the sound alone), the audio device and the output file, each format with
// its own last path; Start stores the choices in the application key.
#pragma once

#include <string>
#include <vector>

#include "jovixserv/skin/SkinBaseDialog.h"

class CDovivCaptureDlg : public CSkinBaseDialog {
public:
    // `devices`: the audio capture devices' names (UTF-8), in the order to offer them.
    explicit CDovivCaptureDlg(std::vector<std::string> devices, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;

    bool IsMp3() const { return m_mp3 != 0; }
    // The path of the chosen format (UTF-8).
    const std::string& GetPath() const { return m_mp3 != 0 ? m_mp3Path : m_aviPath; }
    // The device at the selected index; empty when none is selected.
    std::string GetAudioDevice() const;

protected:
    // Asks for the file to write: a save-file dialog that asks before replacing a file
    // that exists. True with `path` set when one was chosen.
    virtual bool ChooseFile(std::string& path);

private:
    void UpdateFormat();
    void OnChooseFile();
    void OnStart();

    HWND m_edit = nullptr;
    HWND m_aviRadio = nullptr;
    HWND m_mp3Radio = nullptr;
    HWND m_list = nullptr;
    int m_mp3 = 0;
    std::string m_aviPath;
    std::string m_mp3Path;
    int m_deviceIndex = -1;
    std::vector<std::string> m_devices;
};
