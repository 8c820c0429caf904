/*
 * Builds, as com::ScriptKey trees, the registry keys that registration writes for the MarlCCD
 * AppID and for each class of either build. classScript holds the layout shared by every class,
 * and the numbered functions only choose the ProgID, description, CLSID, threading model and LIBID
 * that go into it. registryReplacements supplies the values put in place of the "%MODULE%" and
 * "%APPID%" placeholders when a script is applied with com::applyRegistryScript.
 */
#include "plugin/interfaces/RegistryScripts.h"

#include "plugin/interfaces/MarlCCDLib.h"
#include "plugin/interfaces/ThreadingModels.h"

namespace marlccd {

namespace {

using com::ScriptKey;

// The script of one class: its versioned and version-independent ProgIDs and its CLSID key.
std::vector<ScriptKey> classScript(const std::string& progId, const std::string& description,
                                   const CLSID& clsid, const char* threadingModel, const GUID& libid) {
    // The CLSID string is made once and used both as the value under each ProgID's CLSID subkey
    // and as the key name under the CLSID root, so the two cannot disagree.
    const std::string id = com::toString(clsid);
    // For example, "MarlCCD.K2Camera" becomes "MarlCCD.K2Camera.1", which the version-independent
    // key names as CurVer and the class key names as ProgID.
    const std::string versioned = progId + ".1";
    return {
        ScriptKey(versioned).withValue(description).withKeys({ScriptKey("CLSID").withValue(id)}),
        ScriptKey(progId)
            .withValue(description)
            .withKeys({
                ScriptKey("CLSID").withValue(id),
                ScriptKey("CurVer").withValue(versioned),
            }),
        ScriptKey("CLSID").noRemove().withKeys({
            ScriptKey(id)
                .forceRemove()
                .withValue(description)
                .withKeys({
                    ScriptKey("ProgID").withValue(versioned),
                    ScriptKey("VersionIndependentProgID").withValue(progId),
                    ScriptKey("Programmable").forceRemove(),
                    ScriptKey("InprocServer32")
                        .withValue("%MODULE%")
                        .withNamedValue("ThreadingModel", threadingModel),
                    ScriptKey("TypeLib").withValue(com::toString(libid)),
                }),
        }),
    };
}

}  // namespace

// "%APPID%" appears both as a key name and as the AppID named value of MarlCCD.DLL; both take
// APPID_MarlCCD's string from registryReplacements.
std::vector<ScriptKey> registryScript101() {
    return {ScriptKey("AppID").noRemove().withKeys({
        ScriptKey("%APPID%").withValue("MarlCCD"),
        ScriptKey("MarlCCD.DLL").withNamedValue("AppID", "%APPID%"),
    })};
}

std::vector<ScriptKey> registryScript102() {
    return classScript("MarlCCD.GatanCamera", "GatanCamera Class", CLSID_GatanCamera, kThreadingModel64,
                       LIBID_MarlCCDLib);
}

std::vector<ScriptKey> registryScript103() {
    return classScript("MarlCCD.K2Camera", "K2Camera Class", CLSID_K2Camera, kThreadingModel64,
                       LIBID_MarlCCDLib);
}

// The 32-bit build keeps the same ProgID and description but registers the MarlCCD32 CLSID and
// LIBID with kThreadingModel32.
std::vector<ScriptKey> registryScript32_101() {
    return classScript("MarlCCD.GatanCamera", "GatanCamera Class", MarlCCD32::CLSID_GatanCamera,
                       kThreadingModel32, MarlCCD32::LIBID_MarlCCDLib);
}

// The names are given without the percent signs that mark them in the scripts, so "MODULE" fills
// every "%MODULE%" with modulePath.
com::Replacements registryReplacements(const std::string& modulePath) {
    return {{"MODULE", modulePath}, {"APPID", com::toString(APPID_MarlCCD)}};
}

}  // namespace marlccd
