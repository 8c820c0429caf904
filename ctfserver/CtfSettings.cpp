#include "ctfserver/CtfSettings.h"

void CtfSettings::Fields(win::RecordFields& f) {
    f.Field(binning);
    f.Field(tileSize);
    f.Field(cs);
    f.Field(dfMax);
    f.Field(dfMin);
    f.Field(ht);
    f.Field(mag);
    f.Field(resMax);
    f.Field(resMin);
    f.Field(dfStep);
    f.Field(wgh);
    f.Field(port);
    f.Field(trimPercent);
    f.Field(pixelSize);
}

bool LoadCtfSettings(const std::filesystem::path& path, CtfSettings* settings) {
    auto bytes = win::ReadFilePrefix(path, CtfSettings::kSize);
    if (!bytes) return false;
    win::RecordReader reader(*bytes);
    settings->Fields(reader);
    return true;
}

bool SaveCtfSettings(const std::filesystem::path& path, const CtfSettings& settings) {
    CtfSettings copy = settings;
    win::RecordWriter writer;
    copy.Fields(writer);
    return writer.Bytes().size() == CtfSettings::kSize && win::WriteFileReplacing(path, writer.Bytes());
}
