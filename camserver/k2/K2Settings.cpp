/*
 * Reads and writes the dialog's settings record through one list of fields, whose order is the
 * file's order. The same Fields method serves both directions. The port and the two stack flags
 * pass through narrowed copies to fit their on-disk widths.
 */
#include "camserver/k2/K2Settings.h"

#include "platform/win/ProgramFolder.h"
#include "platform/win/SettingsRecord.h"

void ServerSettingsRecord::Fields(win::RecordFields& f) {
    f.Field(tvExposureMs);
    f.Field(tvBinning);
    f.Field(tvLeft);
    f.Field(tvRight);
    f.Field(tvTop);
    f.Field(tvBottom);
    f.Field(darkFrameCount);
    f.Field(brightFrameCount);
    f.Field(tvProcessing);
    f.Field(imagingMode);
    f.Field(frameExposureMs);
    win::TextField(f, stackPrefix, kPrefixBytes);
    f.Field(filmNumber);
    f.Field(sendStackNotice);
    win::TextField(f, ctfFindAddress, kAddressBytes);
    // The port, async and 8-bit flags keep their low 16 and 8 bits on disk.
    auto port = static_cast<uint16_t>(ctfFindPort);
    auto async = static_cast<uint8_t>(asyncStack);
    auto eightBit = static_cast<uint8_t>(eightBitStack);
    f.Field(port);
    f.Field(async);
    f.Field(eightBit);
    // Only a read copies the narrowed values back into the int32 members; a write leaves them
    // unchanged.
    if (f.Reading()) {
        ctfFindPort = port;
        asyncStack = async;
        eightBitStack = eightBit;
    }
    // Last in the list, at offset 1208, so a shorter file ends just before it.
    f.Field(largestStackMiB);
}

std::string DefaultStackPrefix() {
    return (win::ProgramFolder() / "tmp_TalmeraDoseFragStack.mrc").string();
}
