// Self-registration of the module loaded into a process of its own, as a registration tool loads it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "plugin/interfaces/MarlCCDLib.h"
#include "testsupport/RunningHost.h"

namespace {

class MarlCCDRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = dlopen(marlccd_test::ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr);
        install = reinterpret_cast<HRESULT (*)(BOOL, LPCOLESTR)>(dlsym(module, "DllInstall"));
        unregister = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer"));
        ASSERT_TRUE(install && unregister);
        for (auto part : {com::registry::Part::Machine, com::registry::Part::User}) {
            com::registry::edit(part, [](com::registry::Hive& hive) {
                for (const auto& key : hive.keyPaths()) hive.removeTree(key);
                return true;
            });
        }
    }

    static bool Registered(com::registry::Part part) {
        const auto keys = com::registry::keys(part);
        return std::find(keys.begin(), keys.end(), "MarlCCD.K2Camera\\CLSID") != keys.end();
    }

    void* module = nullptr;
    HRESULT (*install)(BOOL, LPCOLESTR) = nullptr;
    HRESULT (*unregister)() = nullptr;
};

TEST_F(MarlCCDRegistrationTest, InstallForUserOnlyWithTheWholeWordUserInAnyCase) {
    struct Case {
        const char16_t* commandLine;
        com::registry::Part part;
    };
    for (const Case& c :
         {Case{u"USER", com::registry::Part::User}, Case{u"uSeR", com::registry::Part::User},
          Case{u"users", com::registry::Part::Machine}, Case{nullptr, com::registry::Part::Machine}}) {
        ASSERT_EQ(install(1, c.commandLine), S_OK);
        const auto other =
            c.part == com::registry::Part::User ? com::registry::Part::Machine : com::registry::Part::User;
        EXPECT_TRUE(Registered(c.part));
        EXPECT_FALSE(Registered(other));
        ASSERT_EQ(install(0, c.commandLine), S_OK);
        EXPECT_FALSE(Registered(c.part));
    }
}

TEST_F(MarlCCDRegistrationTest, RegistrationWritesClassesAndTypeLibraryAndUnregisterLeavesOnlyRootKeys) {
    ASSERT_EQ(install(1, nullptr), S_OK);
    const std::string clsid = com::toString(CLSID_K2Camera);
    EXPECT_EQ(com::registry::value("CLSID\\" + clsid + "\\InprocServer32"), marlccd_test::ModulePath());
    EXPECT_EQ(com::registry::value("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Both");
    const std::string library = "TypeLib\\" + com::toString(LIBID_MarlCCDLib) + "\\1.0";
    EXPECT_EQ(com::registry::value(library), "MarlCCD 1.0 Type Library");
    EXPECT_EQ(com::registry::value(library + "\\409\\win64"), marlccd_test::ModulePath());
    EXPECT_EQ(com::registry::value("AppID\\MarlCCD.DLL", "AppID"), com::toString(APPID_MarlCCD));
    ASSERT_EQ(unregister(), S_OK);
    const std::vector<std::string> roots = {"AppID", "CLSID", "Interface", "TypeLib"};
    EXPECT_EQ(com::registry::keys(com::registry::Part::Machine), roots);
}

TEST_F(MarlCCDRegistrationTest, ActivationNeedsARunningHostEvenWithTheModuleRegistered) {
    ASSERT_EQ(install(1, nullptr), S_OK);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_K2Camera, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    const auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK);
    CoUninitialize();
}

}  // namespace
