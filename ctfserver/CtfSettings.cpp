/*
 * Lists the fields in their file order for the settings record, so the order of these calls fixes
 * each field's place in the 56 bytes.
 */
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
