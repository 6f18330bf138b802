// libMxEngineEx.so as its hosts use it: linked, exporting the facade and its interface classes and nothing
// else, and hosting an engine of the build beside it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxEngineEx21.h"

namespace {

using namespace CMxEngineExNS;

// Demangled names of the symbols the library defines for the dynamic linker.
std::vector<std::string> ExportedSymbols(const std::string& path) {
    std::vector<std::string> names;
    const std::string command = "nm -DC --defined-only '" + path + "'";
    // The deleter is pclose, so the pipe is closed on every return once it is open. A popen that
    // fails gives the empty list, which the caller reports as a failure.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return names;
    std::array<char, 4096> line{};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
        std::string text(line.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // A line reads address, space, type letter, space, name. In "0000000000001139 T f()" the
        // first space is at 16, so the name starts at 19. The length check keeps substr from
        // throwing on a shorter line.
        const std::size_t type = text.find(' ');
        if (type != std::string::npos && type + 3 <= text.size())
            names.push_back(text.substr(type + 3));
    }
    return names;
}

TEST(EngineExLibrary, ExportsTheFacadeAndItsInterfaceClassesAlone) {
    const std::vector<std::string> names = ExportedSymbols(MX_ENGINEEX_LIBRARY_FILE);
    ASSERT_FALSE(names.empty());
    bool constructor = false;
    for (const std::string& name : names) {
        // The namespace may stand anywhere in the name, because a vtable or type information
        // demangles to a form such as "vtable for CMxEngineExNS::...", which does not begin with
        // it.
        EXPECT_NE(name.find("CMxEngineExNS::"), std::string::npos) << name;
        EXPECT_EQ(name.find("CMxExApp::"), std::string::npos) << name;
        constructor = constructor || name == "CMxEngineExNS::CMxEngineEx21::CMxEngineEx21(int, int)";
    }
    EXPECT_TRUE(constructor);
}

class Host : public CMxEngineExBaseInterface {
public:
    void OnNewVar(int id, int) override { last = id; }
    int last = 0;
};

TEST(EngineExLibrary, AHostDrivesAFrameworkInstanceThroughTheLibrary) {
    CMxEngineEx21 facade(0, 0);
    Host host;
    // The host is declared after the facade, so it is destroyed first, while the facade it is
    // connected to still exists.
    host.Connect(&facade);
    ASSERT_NE(facade.GetEngine(), nullptr);
    EXPECT_TRUE(facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 0), 1));
    // The 42 goes in through the facade and is read back by two ways, from the engine directly and
    // through the facade, so both must see the same variable.
    EXPECT_TRUE(facade.PutVar(102, 0, mx::Variant::Int(mx::VT_I4, 42), 1));
    EXPECT_EQ(facade.GetEngine()->GetI1(102), 42);
    EXPECT_EQ(facade.GetVar(102, 0, mx::VT_I4, 1).lVal(), 42);
    EXPECT_EQ(facade.GetDB()->GetBackupCount(), 10000);
    EXPECT_NE(facade.GetStat(-1), nullptr);
}

} // namespace
