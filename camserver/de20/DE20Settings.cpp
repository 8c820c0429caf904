/*
 * Lists the settings record's fields in file order; this sequence is the 1068-byte layout, with
 * the 1024-byte suffix at offset 12.
 */
#include "camserver/de20/DE20Settings.h"

#include "platform/win/SettingsRecord.h"

void DE20SettingsRecord::Fields(win::RecordFields& f) {
    f.Field(emCameraIndex);
    f.Field(tvCameraIndex);
    f.Field(framesPerSecond);
    win::TextField(f, suffix, kSuffixBytes);
    f.Field(filmNumber);
    f.Field(saveMovie);
    f.Field(emCorrection);
    f.Field(tvCorrection);
    f.Field(emExportRefs);
    f.Field(tvExportRefs);
    f.Field(emRefExposure);
    f.Field(tvRefExposure);
}
