#pragma once

#include <cstdint>
#include <string>

#include "protocol/CtfFindMessage.h"
#include "talmera4/core/EmImage.h"
#include "talmera4/core/Function.h"
#include "talmera4/core/NewImageGate.h"

class MRC;

// Module 5, "Save Image": writes the current image of the EM camera module with its header to a new MRC
// file named folder/prefix + four-digit number + suffix, in 16-bit or float format, advances the number and,
// when enabled, announces the file to the CTF-find server. An existing file is never overwritten.
class CFSaveImage final : public CFunction {
public:
    explicit CFSaveImage(ModuleContext& context) : CFunction(context, ModuleSaveImage) {}

    bool Start() override;
    SettingsTable Settings() override;
    PropertyTable Properties() override;

    enum : int32_t { FormatShort = 0, FormatFloat = 1 };

    // The file name for a number: Folder, a '/' unless Folder ends with one, Prefix, the number with at least
    // four digits, Subfix.
    std::string ImagePath(int32_t number) const;
    // Sends Message to ServerIP:ServerPort on a connection of its own; a notice that cannot be delivered is
    // reported on the Error channel.
    void SendCtfFindMessage();

    // Settings, in the order of "\setting\FSaveImage.dat" (843 bytes).
    char Folder[256] = {};
    char Prefix[256] = {};
    char Subfix[256] = {};
    int32_t FilmNumber = 0;  // number of the next file
    int32_t Format = FormatShort;
    uint8_t Enable = 0;  // 1: announce each saved file to the CTF-find server
    char ServerIP[64] = {};
    uint16_t ServerPort = 0;

    CtfFindMessage Message;  // the notice being sent

private:
    void Save();
    NewImageGate saved_;  // each camera image is saved (and announced) once
    bool WriteImage(MRC& file, const EmImageReader& image, int32_t format);
};
