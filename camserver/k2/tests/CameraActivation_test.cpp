/*
 * Checks the log line CameraCreationFailure builds for a failed object creation: the class name
 * and the result in hex, then the cause for each result it knows one for.
 */
#include "camserver/k2/CameraActivation.h"

#include <gtest/gtest.h>

namespace {

// The line of each result that names a cause, and of one that does not.
TEST(CameraCreationFailure, NamesTheCauseOfEachResultThatTellsOne) {
    const struct {
        HRESULT hr;
        const char* line;
    } cases[] = {
        {REGDB_E_CLASSNOTREG,
         "Cannot create MarlCCD.K2Camera (0x80040154): the camera host is not running (start "
         "DigitalMicrograph "
         "with the MarlCCD plug-in)"},
        {CO_E_CLASSSTRING,
         "Cannot create MarlCCD.K2Camera (0x800401F3): MarlCCD is not registered on this computer"},
        {RPC_E_TIMEOUT, "Cannot create MarlCCD.K2Camera (0x8001011F): the camera host does not answer"},
        {RPC_E_DISCONNECTED,
         "Cannot create MarlCCD.K2Camera (0x80010108): the camera host ended the connection"},
        {E_ACCESSDENIED, "Cannot create MarlCCD.K2Camera (0x80070005): the camera host runs as another user"},
        {E_FAIL, "Cannot create MarlCCD.K2Camera (0x80004005)"},
    };
    // E_FAIL, the last case, names no cause, so its line stops after the hex code.
    for (const auto& c : cases) EXPECT_EQ(CameraCreationFailure("MarlCCD.K2Camera", c.hr), c.line);
}

}  // namespace
