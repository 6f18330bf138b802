// The flat functions: answers for a null object, the base path's parent, the measurement names, the default
// file writer and the callbacks behind the hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "MxEngineExAPI/CMxEngineExAPIRef.h"
#include "MxEngineExAPI/CMxEngineExAPIc.h"
#include "MxEngineExAPI/MxEngineExAPI.h"
#include "platform/base/Text.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/base/tests/TempFolder.h"

namespace {

using Object = std::unique_ptr<CMxEngineExAPIc, void (*)(CMxEngineExAPIc*)>;

// Ties the object to its scope, so that it is deleted even when a failed ASSERT leaves the test
// early.
Object NewObject() {
    return Object(MxAPI_CreateObject(), &MxAPI_DeleteObject);
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a missing file
// fails the comparison with the expected content instead of throwing.
std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring Wide(const std::filesystem::path& path) {
    return mx::Utf8ToWide(path.string());
}

// Calls without a result only have to return. The outputs are preset, so the checks at the end
// show that a null object leaves the caller's memory as it was.
TEST(FlatFunctions, ANullObjectGetsTheFixedAnswers) {
    wchar_t buffer[8] = L"x";
    int enabled = 5, checked = 5;
    EXPECT_EQ(MxAPI_Start(nullptr), -1);
    EXPECT_EQ(MxAPI_SetBasePath(nullptr, L"/tmp"), 1);
    EXPECT_EQ(MxAPI_GetBasePath(nullptr, buffer, 8), -1);
    EXPECT_EQ(MxAPI_IsSessionStarted(nullptr), -1);
    EXPECT_EQ(MxAPI_OpenDocument(nullptr, L"a.avi"), -1);
    EXPECT_EQ(MxAPI_GetVarF(nullptr, 3, 0, 1), 0.0f);
    EXPECT_EQ(MxAPI_GetVarFt(nullptr, L"MX_VAR_SIZE", 0, 1), 0.0f);
    EXPECT_EQ(MxAPI_GetVarI(nullptr, 3, 0, 1), 0);
    EXPECT_EQ(MxAPI_GetVarIt(nullptr, L"MX_VAR_SIZE", 0, 1), 0);
    EXPECT_EQ(MxAPI_GetVarS(nullptr, 3, 0, 1), nullptr);
    EXPECT_EQ(MxAPI_GetVarSt(nullptr, L"MX_VAR_SIZE", 0, 1), nullptr);
    EXPECT_EQ(MxAPI_Id2Tag(nullptr, 3), nullptr);
    EXPECT_EQ(MxAPI_Tag2Id(nullptr, L"MX_VAR_SIZE"), 0);
    EXPECT_EQ(MxAPI_GetConfigBase(), nullptr);
    MxAPI_Stop(nullptr);
    MxAPI_SetFileName(nullptr, L"x");
    MxAPI_PutVarF(nullptr, 1.0f, 3, 0, 1);
    MxAPI_PutVarIt(nullptr, 1, L"MX_VAR_SIZE", 0, 1);
    MxAPI_PutVarSt(nullptr, L"v", L"MX_VAR_SIZE", 0, 1);
    MxAPI_menuStatus(nullptr, 1, &enabled, &checked);
    MxAPI_menuStatust(nullptr, L"ID_ACTION_MEASUREMENT", &enabled, &checked);
    MxAPI_menuAction(nullptr, 44364);
    MxAPI_menuActiont(nullptr, L"ID_ACTION_MEASUREMENT");
    MxAPI_SetCallback_OnNewVar(nullptr, nullptr);
    MxAPI_SetCallback_OnWriteFile(nullptr, nullptr);
    MxAPI_DeleteObject(nullptr);
    EXPECT_EQ(enabled, 5);
    EXPECT_STREQ(buffer, L"x");
}

// The cut is made at the last separator, slash or backslash. After a trailing separator the last
// element is empty, so "/data/runs/" loses only that separator; a doubled one goes as a whole, and
// the root keeps its slash.
TEST(FlatFunctions, TheBasePathsParentIsItsFolderWithoutTheLastElement) {
    const Object object = NewObject();
    struct Case {
        const wchar_t* base;
        const wchar_t* parent; // null: no parent, the call fails
    };
    const Case cases[] = {
        {L"/data/runs", L"/data"},
        {L"/data/runs/", L"/data/runs"},
        {L"C:\\data\\runs", L"C:\\data"},
        {L"C:\\data\\runs\\", L"C:\\data\\runs"},
        {L"/data//runs", L"/data"},
        {L"/runs", L"/"},
        {L"Läufe/Ü1", L"Läufe"},
        {L"runs", nullptr},
        {L"", nullptr},
    };
    // One object serves all the cases, so each base path also has to replace the one before it.
    for (const Case& c : cases) {
        MxAPI_SetBasePath(object.get(), c.base);
        // Preset with "old", so that the cases without a parent prove that a failing call empties
        // the buffer and does not merely leave it alone.
        wchar_t buffer[64] = L"old";
        EXPECT_EQ(MxAPI_GetBasePath(object.get(), buffer, 64), c.parent != nullptr ? 0 : 1)
            << mx::WideToUtf8(c.base);
        EXPECT_STREQ(buffer, c.parent != nullptr ? c.parent : L"") << mx::WideToUtf8(c.base);
    }
    MxAPI_SetBasePath(object.get(), L"/data/runs");
    // "/data" has five characters and needs a sixth place for the ending zero. A buffer that is
    // one short gets an empty text, not the cut-off "/dat".
    wchar_t small[5] = L"old";
    EXPECT_EQ(MxAPI_GetBasePath(object.get(), small, 5), 1) << "\"/data\" needs 6 characters";
    EXPECT_STREQ(small, L"");
    EXPECT_EQ(MxAPI_GetBasePath(object.get(), nullptr, 64), 1);
    // A null base path is taken like an empty one: there is no parent, and the call answers 1.
    MxAPI_SetBasePath(object.get(), nullptr);
    EXPECT_EQ(MxAPI_GetBasePath(object.get(), small, 5), 1);
}

// Gives each test an object of its own whose base path is "out" inside a temporary folder. SetUp
// does not make "out", so the tests can tell from its presence whether the writer did.
class DefaultWriter : public ::testing::Test {
protected:
    void SetUp() override {
        object_ = MxAPI_CreateObject();
        MxAPI_SetBasePath(object_, Wide(folder_.Path() / "out").c_str());
    }
    // Runs before the members are destroyed, so the object is gone before folder_ is.
    void TearDown() override { MxAPI_DeleteObject(object_); }
    // The size travels beside the data, so the bytes need no ending zero. The result is the
    // writer's own answer: false means that it did not take the file.
    bool Write(const wchar_t* kind, const std::string& data) {
        return MxAPI_DefaultWriteFile(object_, kind, data.data(), static_cast<int>(data.size()), false);
    }

    mx::test::TempFolder folder_;
    CMxEngineExAPIc* object_ = nullptr;
};

TEST_F(DefaultWriter, ResultsOfOneNameAreAppendedToOneFileInFoldersItMakes) {
    MxAPI_SetFileName(object_, L"subject7");
    // Files are named by the measurement name, not directly by the file name, so NameMeasurement
    // has to come after SetFileName and before the first write.
    object_->NameMeasurement(false);
    ASSERT_TRUE(Write(L"M_XML", "<M>1</M>"));
    ASSERT_TRUE(Write(L"M_XML", "<M>2</M>"));
    EXPECT_EQ(Read(folder_.Path() / "out" / "subject7_M.xml"), "<M>1</M><M>2</M>");

    // A known kind is replaced by its suffix and extension, as M_XML_LOG becomes "_MLOG.xml".
    // PHOTO_ZIP has no suffix of its own, so the kind itself ends the name, without an extension.
    const std::pair<const wchar_t*, const char*> kinds[] = {
        {L"M_XLS", "subject7_M.xlsm"},        {L"MI_XLS", "subject7_MI.xlsm"},
        {L"MI_XML", "subject7_MI.xml"},       {L"M_XML_LOG", "subject7_MLOG.xml"},
        {L"PHOTO_ZIP", "subject7_PHOTO_ZIP"},
    };
    for (const auto& [kind, file] : kinds) {
        ASSERT_TRUE(Write(kind, "data"));
        EXPECT_EQ(Read(folder_.Path() / "out" / file), "data") << file;
    }
    // The framework's database keeps files whose kind matches no suffix exactly: here a kind in other
    // letters.
    ASSERT_TRUE(Write(L"m_xml", "x"));
    EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "out" / "subject7_m_xml"));
}

TEST_F(DefaultWriter, WithoutDataWritingIsAllowedAndNothingIsWritten) {
    // Null data, a null kind and a size of 0 each count as nothing to write and are answered with
    // true, so the caller does not take them for a failure.
    EXPECT_TRUE(MxAPI_DefaultWriteFile(object_, L"M_XML", nullptr, 0, false));
    EXPECT_TRUE(MxAPI_DefaultWriteFile(object_, nullptr, "x", 1, false));
    EXPECT_TRUE(MxAPI_DefaultWriteFile(object_, L"M_XML", "x", 0, false));
    // Not even the folder appears: the look at the arguments comes before the folder is made.
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "out"));
    // A new object has a writer from the start, so canWrite is true until the callback is set to
    // null.
    EXPECT_TRUE(object_->canWrite(L"M_XML"));
    MxAPI_SetCallback_OnWriteFile(object_, nullptr);
    EXPECT_FALSE(object_->canWrite(L"M_XML")) << "without a writer the framework writes nothing";
}

TEST_F(DefaultWriter, NamesThatLeaveTheFolderAndAMissingFolderAreLeftToTheDatabase) {
    // A name with a separator, or the name "..", could lead out of the base folder. The backslash
    // is refused as well, although it is an ordinary character in POSIX file names.
    for (const wchar_t* name : {L"../escape", L"a/b", L"a\\b", L".."}) {
        MxAPI_SetFileName(object_, name);
        object_->NameMeasurement(false);
        EXPECT_FALSE(Write(L"M_XML", "x")) << mx::WideToUtf8(name);
    }
    MxAPI_SetFileName(object_, L"ok");
    object_->NameMeasurement(false);
    // The kind can become part of the file name, as PHOTO_ZIP does, so it is held to the same rule
    // as the name.
    EXPECT_FALSE(Write(L"../M_XML", "x"));
    EXPECT_TRUE(Write(L"M_XML", "x"));
    // The one entry is "out", made by the write just before; a file that had escaped would be a
    // second one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()), {}), 1) << "nothing outside";

    MxAPI_SetBasePath(object_, L"");
    EXPECT_FALSE(Write(L"M_XML", "x"));
    // An ordinary file stands where the base folder should be, so making the folder fails whatever
    // rights the test runs with. The temporary stream closes the file at the end of the statement.
    std::ofstream(folder_.Path() / "plain") << "a file";
    MxAPI_SetBasePath(object_, Wide(folder_.Path() / "plain").c_str());
    EXPECT_FALSE(Write(L"M_XML", "x")) << "a folder that cannot be made";
}

TEST(FlatHooks, TheHooksCallTheCallbacksWithTheirObject) {
    // Static, because the callbacks are plain function pointers: a lambda converts to one only
    // without captures, and statics can be used without capturing them.
    static CMxEngineExAPIc* seen = nullptr;
    static int frames = 0;
    const Object object = NewObject();
    CMxEngineExAPIRef ref(*object);
    EXPECT_EQ(ref.OnVideoFrame(0.5, nullptr, 0, nullptr), 0);
    MxAPI_SetCallback_OnVideoFrame(object.get(), [](CMxEngineExAPIc* o, double, unsigned char*, long, void*) {
        seen = o;
        ++frames;
        return 1;
    });
    // The callback's 1 is not handed on: the hook answers 0 here, just as it did with no callback
    // set.
    EXPECT_EQ(ref.OnVideoFrame(0.5, nullptr, 0, nullptr), 0) << "taken by the host";
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(seen, object.get());

    // Each callback adds its own power of ten, so one call of each gives 1 + 10 + 100 + 1000 =
    // 1111, and a missing or doubled call shows in its digit.
    static int sessions = 0;
    MxAPI_SetCallback_OnSessionStart(object.get(), [](CMxEngineExAPIc*) { return ++sessions > 0; });
    MxAPI_SetCallback_OnSessionAbort(object.get(), [](CMxEngineExAPIc*) { sessions += 10; });
    MxAPI_SetCallback_OnSessionStopped(object.get(),
                                       [](CMxEngineExAPIc*, const wchar_t*) { sessions += 100; });
    MxAPI_SetCallback_OnSessionClosed(object.get(),
                                      [](CMxEngineExAPIc*, const wchar_t*) { sessions += 1000; });
    // True is the start callback's own answer, since the count is 1 after its increment.
    EXPECT_TRUE(ref.StartSession(nullptr, nullptr));
    ref.AbortSession(false);
    ref.OnSessionStopped(L"s");
    ref.OnSessionClosed(L"M_XML");
    EXPECT_EQ(sessions, 1111);

    wchar_t name[4] = L"abc";
    EXPECT_EQ(ref.NewItem(L"person"), -1) << "no database behind";
    // With no callback for item names the call still answers true and gives an empty name; the
    // preset "abc" shows that the buffer was really written.
    EXPECT_TRUE(object->NewItemName(L"person", name, 4));
    EXPECT_STREQ(name, L"");
}

TEST(FlatMeasurements, TheCommandNamesTheFilesByTheFileNameOrTheTime) {
    // A started instance tells the command's id once for the process.
    int measurement = 0;
    {
        const Object first = NewObject();
        ASSERT_EQ(MxAPI_Start(first.get()), 0);
        measurement = MxAPI_Tag2Id(first.get(), L"ID_ACTION_MEASUREMENT");
        // 0 is the answer for an unknown tag; going on with it would make the commands below
        // meaningless.
        ASSERT_NE(measurement, 0);
        MxAPI_menuAction(first.get(), measurement + 1);
        MxAPI_Stop(first.get());
    }
    // The clock is set in local time, so the zone has to be UTC for the name to be 1700000000; any
    // offset would shift it. tzset makes the C library read the changed TZ.
    mx::test::EnvScope zone("TZ", "UTC");
    tzset();
    // 1,700,000,000 s after 1970 on the clock.
    mx::test::ManualClockScope clock(1000, 116444736000000000LL + 1700000000LL * 10000000LL);
    mx::test::TempFolder folder;
    const Object object = NewObject();
    MxAPI_SetBasePath(object.get(), Wide(folder.Path()).c_str());

    // No file name is set yet, so the seconds since 1970 become the name. The object was never
    // started: naming needs no running instance.
    MxAPI_menuAction(object.get(), measurement);
    const std::string xml = "<M/>";
    ASSERT_TRUE(MxAPI_DefaultWriteFile(object.get(), L"M_XML", xml.data(), 4, false));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "1700000000_M.xml"));

    MxAPI_SetFileName(object.get(), L"subject7");
    MxAPI_menuAction(object.get(), measurement);
    EXPECT_EQ(object->MeasurementName(), L"subject7");
    MxAPI_menuAction(object.get(), measurement + 1);
    EXPECT_EQ(object->MeasurementName(), L"subject7") << "other commands name nothing";
    // 5000 ms move the seconds from 1700000000 to 1700000005, so a name taken from the time can be
    // told from the earlier one.
    clock.clock.AdvanceMs(5000);
    MxAPI_menuActiont(object.get(), L"ID_ACTION_MEASUREMENT");
    EXPECT_EQ(object->MeasurementName(), L"1700000005") << "by its tag the command names by time";
    // Naming by time did not use up or clear the file name: the command by id finds it again.
    MxAPI_menuAction(object.get(), measurement);
    EXPECT_EQ(object->MeasurementName(), L"subject7") << "the file name stays set";
}

} // namespace
