#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace win {

// The folder a program keeps its settings, references and logs in: the folder of its executable
// unless --home or the program's environment variable names another one.
std::filesystem::path ProgramFolder();

// Chooses the program folder at start-up: home when given, else the environment variable envName
// when set and not empty, else the folder of the executable.
void SetProgramFolder(const std::optional<std::string>& home, const char* envName);

// Joins one of the system's Windows-style names ("\setting\FEMCam.dat") to the program folder.
std::filesystem::path ProgramPath(std::string_view windowsName);

// Joins a Windows-style relative name ("\setting\FEMCam.dat") to a folder, turning '\' into '/'.
std::filesystem::path JoinWindowsName(const std::filesystem::path& folder, std::string_view windowsName);

}  // namespace win
