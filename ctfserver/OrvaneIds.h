/*
 * Gives each control of Orvane's dialog the id by which OrvaneDlg.cpp registers, reads and writes
 * it and OrvaneLayout.cpp places it; IDC_PICTURE and IDC_GRID appear only in the layout, the
 * dialog reaching them through its Picture and Grid members.
 */
#pragma once

// Control ids of Orvane's dialog.
inline constexpr int IDC_BROWSE = 1000;
inline constexpr int IDC_FILEPATH = 1001;
inline constexpr int IDC_GO = 1002;
inline constexpr int IDC_HT = 1003;
inline constexpr int IDC_CS = 1004;
inline constexpr int IDC_BINNING = 1005;
inline constexpr int IDC_MAG = 1007;
inline constexpr int IDC_PSIZE = 1008;
inline constexpr int IDC_TILESIZE = 1009;
inline constexpr int IDC_RESMIN = 1010;
inline constexpr int IDC_RESMAX = 1011;
inline constexpr int IDC_HEADER = 1012;
inline constexpr int IDC_DFMIN = 1013;
inline constexpr int IDC_DFMAX = 1014;
inline constexpr int IDC_DFSTEP = 1015;
inline constexpr int IDC_WGH = 1016;
inline constexpr int IDC_PICTURE = 1017;
inline constexpr int IDC_STARTSERVER = 1018;
inline constexpr int IDC_PORT = 1019;
inline constexpr int IDC_GRID = 1021;
inline constexpr int IDC_TRIM = 1022;
// The status line that shows the run's status texts.
inline constexpr int IDC_STATUS = 1030;
