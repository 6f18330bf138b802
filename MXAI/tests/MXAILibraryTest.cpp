// libMXAI.so as a caller that loads it by name sees it: the class CMxAI is all it exports, and a model is
// loaded and evaluated through those exports alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MXAI/CMxAI.h" // for the object's size only
#include "MXAI/tests/ModelFolder.h"
#include "MXAI/tests/ModelText.h"
#include "MXAI/tests/ResultXml.h"
#include "platform/base/tests/DynamicSymbols.h"

namespace {

TEST(MXAILibrary, ExportsTheClassAndNothingElse) {
    const std::vector<std::string> names =
        mx::test::DefinedDynamicSymbols(MXAI_LIBRARY_FILE, mx::test::SymbolNames::Demangled);
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        EXPECT_EQ(name.rfind("CMxAI::", 0), 0u) << name;
    }
}

// The members by their mangled names, called as the platform's C++ ABI calls them: the object first.
struct Exports {
    void (*construct)(void* self, const wchar_t* modelPath);
    void (*destroy)(void* self);
    std::uint64_t (*getInSize)(const void* self);
    double (*calculateFloats)(void* self, const float* values, std::uint64_t count, bool keep);
    double (*calculateDoubles)(void* self, const double* values, std::uint64_t count, bool keep);
    double (*calculateFile)(const void* self, const wchar_t* path);
    double (*calculateXml)(const void* self, const char* text);
};

template <typename Function> bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

TEST(MXAILibrary, AModelIsEvaluatedThroughTheExportsAlone) {
    void* library = dlopen(MXAI_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    Exports x{};
    ASSERT_TRUE(Resolve(library, "_ZN5CMxAIC1EPKw", x.construct));
    ASSERT_TRUE(Resolve(library, "_ZN5CMxAID1Ev", x.destroy));
    ASSERT_TRUE(Resolve(library, "_ZNK5CMxAI9getInSizeEv", x.getInSize));
    ASSERT_TRUE(Resolve(library, "_ZN5CMxAI13calculate_rawEPKfmb", x.calculateFloats));
    ASSERT_TRUE(Resolve(library, "_ZN5CMxAI13calculate_rawEPKdmb", x.calculateDoubles));
    ASSERT_TRUE(Resolve(library, "_ZNK5CMxAI14calculate_fileEPKw", x.calculateFile));
    ASSERT_TRUE(Resolve(library, "_ZNK5CMxAI13calculate_xmlEPKc", x.calculateXml));
    // The inside stays inside.
    EXPECT_EQ(
        dlsym(library, "_ZN4mxai7network4loadERSiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
        nullptr);

    const mxai::test::ModelFolder folder;
    // 2 x0 - x1 + 0.25 x2, then a sigmoid: at (1, 2, 0) the net input is 0 and the output 0.5.
    const std::wstring model =
        folder.Write("model.txt", mxai::test::ModelText("2 identity_x 0 1 4 2 -1 0.25 0 sigmoid 0 1 2 1 0"));
    alignas(CMxAI) unsigned char object[sizeof(CMxAI)];
    x.construct(object, model.c_str());
    EXPECT_EQ(x.getInSize(object), 3u);
    const double doubles[] = {1.0, 2.0, 0.0};
    const float floats[] = {1.0f, 2.0f, 0.0f};
    EXPECT_EQ(x.calculateDoubles(object, doubles, 3, true), 0.5);
    EXPECT_EQ(x.calculateFloats(object, floats, 3, false), 0.5);
    // The result XML gives 40 inputs, which this model does not take.
    const std::wstring result = folder.Write("result_M.xml", mxai::test::ResultXml());
    EXPECT_EQ(x.calculateFile(object, result.c_str()), -1.0);
    EXPECT_EQ(x.calculateXml(object, "<stat/>"), -1.0);
    x.destroy(object);
    dlclose(library);
}

} // namespace
