// libMxNetCtrl.so as outside programs meet it: loaded by name, exporting the mx_netctrl_ functions and
// nothing else, and a controller and a terminal made through those exports talking over 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MxNetCtrl/MxNetCtrl.h"
#include "MxNetCtrl/tests/support/NetTestSupport.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"
#include "platform/base/tests/DynamicSymbols.h"

namespace {

// Kept in the order std::sort gives, because the test compares element by element. A new export
// has to be entered at its sorted place.
const std::vector<std::string> kExports = {
    "mx_netctrl_AddTag",
    "mx_netctrl_Connect",
    "mx_netctrl_Disconnect",
    "mx_netctrl_FreeBlock",
    "mx_netctrl_GetExtVer",
    "mx_netctrl_GetImage",
    "mx_netctrl_GetImagePack",
    "mx_netctrl_GetState",
    "mx_netctrl_GetStr",
    "mx_netctrl_GetTimes",
    "mx_netctrl_GetVar",
    "mx_netctrl_GetVarInfo",
    "mx_netctrl_Id2Tag",
    "mx_netctrl_PutImage",
    "mx_netctrl_PutStr",
    "mx_netctrl_PutVar",
    "mx_netctrl_RqstTag",
    "mx_netctrl_SetCallbackOnImage",
    "mx_netctrl_SetCallbackOnImagePack",
    "mx_netctrl_SetCallbackOnRqst",
    "mx_netctrl_SetCallbackOnStr",
    "mx_netctrl_SetCallbackOnVar",
    "mx_netctrl_SetExtVer",
    "mx_netctrl_Tag2Id",
    "mx_netctrl_TermConnect",
    "mx_netctrl_Test",
};

TEST(NetLibrary, ExportsTheLinkFunctionsAndNothingElse) {
    std::vector<std::string> names = mx::test::DefinedDynamicSymbols(MX_NETCTRL_LIBRARY_FILE);
    // A symbol table promises no alphabetical order.
    std::sort(names.begin(), names.end());
    // Comparing the whole lists catches a surplus export as well as a missing one.
    EXPECT_EQ(names, kExports);
}

// The caller names the function type, since it cannot be deduced from the arguments. The cast does
// not check it, so it must match the export's real signature.
template <typename Function> Function Resolve(mx::HMODULE library, const char* name) {
    return reinterpret_cast<Function>(mx::GetProcAddress(library, name));
}

TEST(NetLibrary, LoadsByNameAndLinksAControllerWithATerminal) {
    // The Windows name, in the library's own folder.
    const std::wstring file = mx::Utf8ToWide(MX_NETCTRL_LIBRARY_FILE);
    // Keeps everything up to and including the last slash: "/x/libMxNetCtrl.so" becomes
    // "/x/MxNetCtrl.dll". Without a slash, npos + 1 wraps to 0 and the folder part is empty.
    const std::wstring path = file.substr(0, file.find_last_of(L'/') + 1) + L"MxNetCtrl.dll";
    mx::HMODULE library = mx::LoadLibraryW(path.c_str());
    ASSERT_NE(library, nullptr) << mx::GetLastLoadError();

    // decltype takes only the signature from the header; the function that gets called is the one
    // found in the loaded library.
    const auto connect = Resolve<decltype(&mx_netctrl_Connect)>(library, "mx_netctrl_Connect");
    const auto termConnect = Resolve<decltype(&mx_netctrl_TermConnect)>(library, "mx_netctrl_TermConnect");
    const auto disconnect = Resolve<decltype(&mx_netctrl_Disconnect)>(library, "mx_netctrl_Disconnect");
    const auto addTag = Resolve<decltype(&mx_netctrl_AddTag)>(library, "mx_netctrl_AddTag");
    const auto putVar = Resolve<decltype(&mx_netctrl_PutVar)>(library, "mx_netctrl_PutVar");
    const auto getVar = Resolve<decltype(&mx_netctrl_GetVar)>(library, "mx_netctrl_GetVar");
    // Checked before the first call, as calling through a null pointer would end the whole test
    // program.
    ASSERT_TRUE(connect && termConnect && disconnect && addTag && putVar && getVar);

    const int portA = nettest::FreePort(), portB = nettest::FreePort(), portC = nettest::FreePort();
    void* controller = connect(nullptr, "127.0.0.1/1", portC, portA, portB);
    // Both get the same three ports without a clash: the controller listens on A and B, the
    // terminal on C. The terminal expects ext number 0, which is what the controller sends with.
    void* terminal = termConnect(nullptr, "127.0.0.1/0", portC, portA, portB);
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(nettest::WaitUntilBound(portC, SOCK_STREAM));
    // The prefix is dropped in either case, so both sides know the tag as LEVEL, the name that
    // travels in the record.
    addTag(controller, 3, "mx_var_LEVEL");
    addTag(terminal, 3, "MX_VAR_LEVEL");
    const int id = 3;
    const tagMX_VAR value{0.5f, 1.5f, 7, 8};
    // The controller's ext number is 0, as its peer was registered.
    EXPECT_EQ(putVar(controller, nullptr, &id, &value, 1), 0);
    // PutVar's 0 only says that the message went out. The terminal stores it on a thread of its
    // own, so the value is polled for.
    tagMX_VAR received{};
    EXPECT_TRUE(
        nettest::Eventually([&] { return getVar(terminal, "127.0.0.1/0", 3, &received, nullptr) == 0; }));
    EXPECT_EQ(received.f2, 1.5f);
    EXPECT_EQ(received.i2, 8);
    // Both modules are stopped before the library is unloaded, because their threads run its code.
    EXPECT_EQ(disconnect(controller, nullptr), 0);
    EXPECT_EQ(disconnect(terminal, nullptr), 0);
    EXPECT_TRUE(mx::FreeLibrary(library));
}

} // namespace
