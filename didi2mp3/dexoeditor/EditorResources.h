// Resource and command ids of the track editor.
#pragma once

// The lyric dialog and its controls.
constexpr unsigned IDD_LYRIC_DIALOG = 103;
constexpr int IDC_LYRIC_LINES = 1009;
constexpr int IDC_LYRIC_FACEBOOK = 1011;
constexpr int IDC_LYRIC_MYSPACE = 1012;

// Commands the frame routes to the waveform view.
constexpr unsigned ID_LOOP_DELETE = 32789;
constexpr unsigned ID_LOOP_PLAY = 32792;
constexpr unsigned ID_LOOP_STOP = 32796;

// The waveform view's playback cursor timer and its period.
constexpr unsigned IDT_PLAYBACK_CURSOR = 291;
constexpr unsigned kPlaybackCursorPeriodMs = 50;
