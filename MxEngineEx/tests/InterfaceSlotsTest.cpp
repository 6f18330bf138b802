// The virtual functions of the interface classes sit in the slots hosts override them by: every slot is
// called through the interface type, by its number, into a host compiled in another unit (SlotHosts.cpp), and
// every member's pointer names the slot the table gives it. A reordered declaration fails both.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "MxEngineEx/include/CMxEngineEx21.h"
#include "MxEngineEx/include/CNewVarEvent.h"
#include "MxEngineEx/tests/support/SlotHosts.h"

namespace {

using namespace CMxEngineExNS;

// The table slot of a virtual member: its pointer holds 1 + the slot's byte offset in the table.
template <class Member> std::ptrdiff_t SlotOf(Member member) {
    // Under the Itanium C++ ABI a pointer to a member function is a pair of pointer-sized words.
    // On a platform that uses another form the size differs and the build stops here instead of
    // giving wrong slots.
    static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t raw[2];
    // The language has no cast from a member pointer to integers, and reading it through a pointer
    // of another type would be undefined, so the bytes are copied. The second word, the adjustment
    // of the object's address, is not used.
    std::memcpy(raw, &member, sizeof raw);
    // With 8-byte pointers the member in slot 3 lies 24 bytes into the table and its pointer holds
    // 25: (25 - 1) / 8 = 3. Only virtual members may be passed, since for others the first word is
    // the function's address and the result would mean nothing.
    return (raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// Calls the function in slot of the object's table, as a host's table is read by position. The recording
// overrides read no argument but the database's Connect, which takes a null facade as "detach".
void CallSlot(void* object, int slot) {
    // The first word of a polymorphic object points to its table. The address passed must
    // therefore be that of the interface itself, which the typed host pointer in ExpectSlots
    // ensures before it becomes a void pointer.
    void** table = *static_cast<void***>(object);
    // One signature stands for all the functions: the object goes first, as the hidden this, and a
    // null follows as the first declared argument. Further arguments are not set, so an override
    // that read one would get garbage. Returned values are ignored. A function returning a large
    // object through a hidden address could not be called this way, because the arguments would
    // move up by one.
    reinterpret_cast<void (*)(void*, void*)>(table[slot])(object, nullptr);
}

// One expected entry of a table. The number and the name are written by hand and the third value
// comes from the compiler, so the header is compared with an independent statement of the layout.
struct SlotRow {
    int slot;
    // Has to be spelled as the recording host logs it. Overloads share a name, and then only the
    // number tells them apart.
    const char* name;
    // Computed from the declaration the hosts include, so it follows any change of order in the
    // header.
    std::ptrdiff_t memberSlot;
};

template <class Interface>
void ExpectSlots(Interface* host, const SlotLog& log, const SlotRow* rows, std::size_t count) {
    // Each row is checked in two ways. The member pointer shows where the compiler expects the
    // function, and the call shows which override really stands there in a finished object.
    for (std::size_t i = 0; i < count; ++i) {
        const SlotRow& row = rows[i];
        // EXPECT lets the loop go on, so one inserted function shows as a run of shifted rows,
        // which points to the place where the shift begins.
        EXPECT_EQ(row.memberSlot, row.slot) << row.name;
        CallSlot(host, row.slot);
        // The log keeps the last call as number and name, for example "12 Sync". The rows of a
        // table have different numbers, so if a call recorded nothing, the entry left by the row
        // before would not match and the row would fail.
        EXPECT_EQ(log.last, std::to_string(row.slot) + " " + row.name);
    }
}

// Slots 0 to 26, with OnNewVar at the very front. A virtual destructor declared ahead of it would
// take two entries and move each of these rows by two.
TEST(InterfaceSlots, CMxEngineExBaseInterface) {
    // Declared before the host, which writes to it during the calls. Locals are destroyed in
    // reverse order, so the log outlives the host; the other tests with a host keep the same
    // order.
    SlotLog log;
    // The factory hands back the interface type, so this test knows the host only through the
    // table, as a caller of a real host would.
    const std::unique_ptr<CMxEngineExBaseInterface> host = MakeRecordingBase(log);
    // Each cast spells out the full signature, so a changed parameter or return type stops the
    // build at its row, even where the order is untouched. A virtual function inserted between two
    // others raises the slot of each one after it, and hosts built against the earlier order would
    // then be called at the wrong entry; new functions can only go behind the last one.
    const SlotRow rows[] = {
        {0, "OnNewVar",
         SlotOf(
             static_cast<void (CMxEngineExBaseInterface::*)(int, int)>(&CMxEngineExBaseInterface::OnNewVar))},
        {1, "OnVideoInput",
         SlotOf(static_cast<void (CMxEngineExBaseInterface::*)(double, unsigned char*, int, int, int)>(
             &CMxEngineExBaseInterface::OnVideoInput))},
        {2, "OnFaceDetected",
         SlotOf(static_cast<void (CMxEngineExBaseInterface::*)(tagMX_FACE_INFO_DATA*)>(
             &CMxEngineExBaseInterface::OnFaceDetected))},
        {3, "OnResultAlign",
         SlotOf(static_cast<bool (CMxEngineExBaseInterface::*)(int, mx::HWND, mx::DWORD*, int, int)>(
             &CMxEngineExBaseInterface::OnResultAlign))},
        {4, "OnPlaySound",
         SlotOf(static_cast<void (CMxEngineExBaseInterface::*)(int, float, float, const wchar_t*,
                                                               unsigned long long)>(
             &CMxEngineExBaseInterface::OnPlaySound))},
        {5, "OnMarker",
         SlotOf(static_cast<void (CMxEngineExBaseInterface::*)(int)>(&CMxEngineExBaseInterface::OnMarker))},
        {6, "IsMarker",
         SlotOf(static_cast<bool (CMxEngineExBaseInterface::*)(int)>(&CMxEngineExBaseInterface::IsMarker))},
        {7, "IsOptionSet",
         SlotOf(static_cast<bool (CMxEngineExBaseInterface::*)(const wchar_t*, int)>(
             &CMxEngineExBaseInterface::IsOptionSet))},
        {8, "GetOption",
         SlotOf(static_cast<bool (CMxEngineExBaseInterface::*)(const wchar_t*, int, wchar_t*, int)>(
             &CMxEngineExBaseInterface::GetOption))},
        {9, "IsExcelRequired",
         SlotOf(
             static_cast<bool (CMxEngineExBaseInterface::*)()>(&CMxEngineExBaseInterface::IsExcelRequired))},
        {10, "CanStartFile",
         SlotOf(static_cast<bool (CMxEngineExBaseInterface::*)(const wchar_t*)>(
             &CMxEngineExBaseInterface::CanStartFile))},
        {11, "OnLoginWindow",
         SlotOf(static_cast<void (CMxEngineExBaseInterface::*)(bool)>(
             &CMxEngineExBaseInterface::OnLoginWindow))},
        {12, "Sync",
         SlotOf(static_cast<void (CMxEngineExBaseInterface::*)()>(&CMxEngineExBaseInterface::Sync))},
        {13, "PutImg0",
         SlotOf(static_cast<void (CMxEngineExBaseInterface::*)()>(&CMxEngineExBaseInterface::PutImg0))},
        {14, "OnError",
         SlotOf(static_cast<void (CMxEngineExBaseInterface::*)(int, unsigned short, const wchar_t*)>(
             &CMxEngineExBaseInterface::OnError))},
        {15, "OnCloseRequest",
         SlotOf(
             static_cast<void (CMxEngineExBaseInterface::*)()>(&CMxEngineExBaseInterface::OnCloseRequest))},
        {16, "ProcessMessages",
         SlotOf(
             static_cast<void (CMxEngineExBaseInterface::*)()>(&CMxEngineExBaseInterface::ProcessMessages))},
        {17, "Log",
         SlotOf(static_cast<void (CMxEngineExBaseInterface::*)(const wchar_t*)>(
             &CMxEngineExBaseInterface::Log))},
        {18, "GetVideoChannel",
         SlotOf(static_cast<bool (CMxEngineExBaseInterface::*)(wchar_t*, long)>(
             &CMxEngineExBaseInterface::GetVideoChannel))},
        {19, "OnVideoFrame",
         SlotOf(static_cast<int (CMxEngineExBaseInterface::*)(double, unsigned char*, long, void*)>(
             &CMxEngineExBaseInterface::OnVideoFrame))},
        {20, "OnAudioFrame",
         SlotOf(static_cast<int (CMxEngineExBaseInterface::*)(double, unsigned char*, long, void*)>(
             &CMxEngineExBaseInterface::OnAudioFrame))},
        {21, "GetWndColor",
         SlotOf(static_cast<mx::DWORD (CMxEngineExBaseInterface::*)(int)>(
             &CMxEngineExBaseInterface::GetWndColor))},
        {22, "GetMainWnd",
         SlotOf(
             static_cast<mx::HWND (CMxEngineExBaseInterface::*)()>(&CMxEngineExBaseInterface::GetMainWnd))},
        {23, "OnCustomDraw",
         SlotOf(static_cast<bool (CMxEngineExBaseInterface::*)(CDC*, int)>(
             &CMxEngineExBaseInterface::OnCustomDraw))},
        {24, "molMakePreFileData",
         SlotOf(static_cast<const char* (CMxEngineExBaseInterface::*)(const char*, const char*, const char*)>(
             &CMxEngineExBaseInterface::molMakePreFileData))},
        {25, "molMakeUrl",
         SlotOf(static_cast<const wchar_t* (CMxEngineExBaseInterface::*)(const wchar_t*)>(
             &CMxEngineExBaseInterface::molMakeUrl))},
        {26, "molResponse",
         SlotOf(static_cast<void (CMxEngineExBaseInterface::*)(const char*)>(
             &CMxEngineExBaseInterface::molResponse))},
    };
    // The count is taken from the array, so a new row is checked without a second place to edit.
    ExpectSlots(host.get(), log, rows, std::size(rows));
}

// The longest of the tables, slots 0 to 39, with no overloaded name in it. For an entry far down
// the arithmetic is the same: WriteFile in slot 23 lies 184 bytes into the table, its member
// pointer holds 185, and (185 - 1) / 8 gives 23 again.
TEST(InterfaceSlots, CMxEngineExDatabaseInterface) {
    SlotLog log;
    // Connect in slot 0 is the first function called on this host and the one that looks at its
    // argument. The null that CallSlot passes falls on the facade parameter, so the host never
    // gets a pointer to follow.
    const std::unique_ptr<CMxEngineExDatabaseInterface> host = MakeRecordingDatabase(log);
    // Functions with equal signatures, such as the many that take nothing and return bool, could
    // trade places without a compile error in any caller. IsStarted and IsAborted are such a pair:
    // exchanged in the header, they would show here as 13 and 15 swapped.
    const SlotRow rows[] = {
        {0, "Connect",
         SlotOf(static_cast<CMxExApp* (CMxEngineExDatabaseInterface::*)(CMxEngineExNS::CMxEngineEx21*)>(
             &CMxEngineExDatabaseInterface::Connect))},
        {1, "GetBasePath",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(wchar_t*, int)>(
             &CMxEngineExDatabaseInterface::GetBasePath))},
        {2, "SetBasePath",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(wchar_t*)>(
             &CMxEngineExDatabaseInterface::SetBasePath))},
        {3, "Reload",
         SlotOf(static_cast<int (CMxEngineExDatabaseInterface::*)()>(&CMxEngineExDatabaseInterface::Reload))},
        {4, "GetItemCount",
         SlotOf(static_cast<int (CMxEngineExDatabaseInterface::*)()>(
             &CMxEngineExDatabaseInterface::GetItemCount))},
        {5, "GetItemBasePath",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(int, wchar_t*, int)>(
             &CMxEngineExDatabaseInterface::GetItemBasePath))},
        {6, "GetCurrentItem",
         SlotOf(static_cast<int (CMxEngineExDatabaseInterface::*)()>(
             &CMxEngineExDatabaseInterface::GetCurrentItem))},
        {7, "SelectItem",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(int, int)>(
             &CMxEngineExDatabaseInterface::SelectItem))},
        {8, "NewItem",
         SlotOf(static_cast<int (CMxEngineExDatabaseInterface::*)(const wchar_t*)>(
             &CMxEngineExDatabaseInterface::NewItem))},
        {9, "NewID",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(wchar_t*, int)>(
             &CMxEngineExDatabaseInterface::NewID))},
        {10, "SetItemData",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(const wchar_t*, const wchar_t*)>(
             &CMxEngineExDatabaseInterface::SetItemData))},
        {11, "GetItemData",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(const wchar_t*, wchar_t*, int)>(
             &CMxEngineExDatabaseInterface::GetItemData))},
        {12, "CheckItemID",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(const wchar_t*, bool)>(
             &CMxEngineExDatabaseInterface::CheckItemID))},
        {13, "IsStarted",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)()>(
             &CMxEngineExDatabaseInterface::IsStarted))},
        {14, "StartSession",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(const wchar_t*, const wchar_t*)>(
             &CMxEngineExDatabaseInterface::StartSession))},
        {15, "IsAborted",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)()>(
             &CMxEngineExDatabaseInterface::IsAborted))},
        {16, "AbortSession",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(bool)>(
             &CMxEngineExDatabaseInterface::AbortSession))},
        {17, "StopSession",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(bool)>(
             &CMxEngineExDatabaseInterface::StopSession))},
        {18, "GetSessionName",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(wchar_t*, int)>(
             &CMxEngineExDatabaseInterface::GetSessionName))},
        {19, "OnSessionStopped",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(const wchar_t*)>(
             &CMxEngineExDatabaseInterface::OnSessionStopped))},
        {20, "GetSessionFilePath",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(const wchar_t*, wchar_t*, int)>(
             &CMxEngineExDatabaseInterface::GetSessionFilePath))},
        {21, "AddReference",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(const wchar_t*)>(
             &CMxEngineExDatabaseInterface::AddReference))},
        {22, "GetLastFile",
         SlotOf(static_cast<const wchar_t* (CMxEngineExDatabaseInterface::*)(const wchar_t*)>(
             &CMxEngineExDatabaseInterface::GetLastFile))},
        {23, "WriteFile",
         SlotOf(
             static_cast<bool (CMxEngineExDatabaseInterface::*)(const wchar_t*, const void*, unsigned, bool)>(
                 &CMxEngineExDatabaseInterface::WriteFile))},
        {24, "ReadFile",
         SlotOf(
             static_cast<unsigned (CMxEngineExDatabaseInterface::*)(const wchar_t*, void*, unsigned, bool)>(
                 &CMxEngineExDatabaseInterface::ReadFile))},
        {25, "CloseFile",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(const wchar_t*, bool, bool)>(
             &CMxEngineExDatabaseInterface::CloseFile))},
        {26, "OnSessionClosed",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(const wchar_t*)>(
             &CMxEngineExDatabaseInterface::OnSessionClosed))},
        {27, "GetCapturedImage",
         SlotOf(static_cast<mx::HBITMAP (CMxEngineExDatabaseInterface::*)(int, int)>(
             &CMxEngineExDatabaseInterface::GetCapturedImage))},
        {28, "GetLastSessionFiles",
         SlotOf(static_cast<unsigned (CMxEngineExDatabaseInterface::*)(int, wchar_t*, int)>(
             &CMxEngineExDatabaseInterface::GetLastSessionFiles))},
        {29, "GetDBMode",
         SlotOf(
             static_cast<int (CMxEngineExDatabaseInterface::*)()>(&CMxEngineExDatabaseInterface::GetDBMode))},
        {30, "SetDBMode",
         SlotOf(static_cast<void (CMxEngineExDatabaseInterface::*)(int)>(
             &CMxEngineExDatabaseInterface::SetDBMode))},
        {31, "SetStatus",
         SlotOf(static_cast<void (CMxEngineExDatabaseInterface::*)(const wchar_t*, const char*)>(
             &CMxEngineExDatabaseInterface::SetStatus))},
        {32, "GetBackupCount",
         SlotOf(static_cast<int (CMxEngineExDatabaseInterface::*)()>(
             &CMxEngineExDatabaseInterface::GetBackupCount))},
        {33, "MakeBackup",
         SlotOf(static_cast<void (CMxEngineExDatabaseInterface::*)(const wchar_t*)>(
             &CMxEngineExDatabaseInterface::MakeBackup))},
        {34, "ValidateSessionFace",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)()>(
             &CMxEngineExDatabaseInterface::ValidateSessionFace))},
        {35, "ProcessMeasureJSON",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(const wchar_t*, const wchar_t*,
                                                                   const wchar_t*)>(
             &CMxEngineExDatabaseInterface::ProcessMeasureJSON))},
        {36, "onResultJSON",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(const char*, const wchar_t*)>(
             &CMxEngineExDatabaseInterface::onResultJSON))},
        {37, "IsBusy",
         SlotOf(
             static_cast<bool (CMxEngineExDatabaseInterface::*)()>(&CMxEngineExDatabaseInterface::IsBusy))},
        {38, "GetSavePhoto",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)()>(
             &CMxEngineExDatabaseInterface::GetSavePhoto))},
        {39, "SetSavePhoto",
         SlotOf(static_cast<bool (CMxEngineExDatabaseInterface::*)(bool)>(
             &CMxEngineExDatabaseInterface::SetSavePhoto))},
    };
    // All rows run on the same host and log, one after the other in the order of the array; each
    // comparison comes right after its own call, before the next one replaces the entry.
    ExpectSlots(host.get(), log, rows, std::size(rows));
}

// This table is mostly overloads: LoadSettings takes slots 9 and 10, RegLoad 13 to 20 and RegSave
// 21 to 28. Both RegLoad and RegSave go through bool, point, rectangle, float, double, text, int
// and long long in that order, so the RegSave for a type sits 8 slots behind its RegLoad: int is
// 19 and 27.
TEST(InterfaceSlots, CMxEngineExRegInterface) {
    SlotLog log;
    // Some RegLoad overloads take their last argument by reference. Such a parameter travels as an
    // address that CallSlot does not supply, so the recording overrides must leave it alone.
    const std::unique_ptr<CMxEngineExRegInterface> host = MakeRecordingRegistry(log);
    // Here the casts are needed for more than the check of signatures, since the address of an
    // overloaded name is ambiguous until a type picks one. Two overloads exchanged in the header,
    // say float and double, would still compile and bear the right name. Only the numbers, 16 and
    // 17, reveal the swap.
    const SlotRow rows[] = {
        {0, "RegCoreGroup",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, wchar_t*, unsigned long long)>(
             &CMxEngineExRegInterface::RegCoreGroup))},
        {1, "GetRegBase0",
         SlotOf(static_cast<const wchar_t* (CMxEngineExRegInterface::*)()>(
             &CMxEngineExRegInterface::GetRegBase0))},
        {2, "GetRegBase",
         SlotOf(static_cast<const wchar_t* (CMxEngineExRegInterface::*)(bool)>(
             &CMxEngineExRegInterface::GetRegBase))},
        {3, "GetProfileIntEx",
         SlotOf(static_cast<int (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, int)>(
             &CMxEngineExRegInterface::GetProfileIntEx))},
        {4, "WriteProfileIntEx",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, int)>(
             &CMxEngineExRegInterface::WriteProfileIntEx))},
        {5, "GetProfileStringEx",
         SlotOf(static_cast<int (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, wchar_t*, int,
                                                             const wchar_t*)>(
             &CMxEngineExRegInterface::GetProfileStringEx))},
        {6, "WriteProfileStringEx",
         SlotOf(
             static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, const wchar_t*)>(
                 &CMxEngineExRegInterface::WriteProfileStringEx))},
        {7, "GetProfileBinEx",
         SlotOf(static_cast<int (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, void*, int)>(
             &CMxEngineExRegInterface::GetProfileBinEx))},
        {8, "WriteProfileBinEx",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, void*, int)>(
             &CMxEngineExRegInterface::WriteProfileBinEx))},
        {9, "LoadSettings",
         SlotOf(static_cast<int (CMxEngineExRegInterface::*)(const char*, const wchar_t*, const wchar_t*)>(
             &CMxEngineExRegInterface::LoadSettings))},
        {10, "LoadSettings",
         SlotOf(static_cast<int (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*)>(
             &CMxEngineExRegInterface::LoadSettings))},
        {11, "SaveSettings",
         SlotOf(static_cast<int (CMxEngineExRegInterface::*)(char*, const wchar_t*, bool)>(
             &CMxEngineExRegInterface::SaveSettings))},
        {12, "OnSettingsLoad",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const char*)>(
             &CMxEngineExRegInterface::OnSettingsLoad))},
        {13, "RegLoad",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, bool&)>(
             &CMxEngineExRegInterface::RegLoad))},
        {14, "RegLoad",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, mx::POINT&)>(
             &CMxEngineExRegInterface::RegLoad))},
        {15, "RegLoad",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, mx::RECT&)>(
             &CMxEngineExRegInterface::RegLoad))},
        {16, "RegLoad",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, float&)>(
             &CMxEngineExRegInterface::RegLoad))},
        {17, "RegLoad",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, double&)>(
             &CMxEngineExRegInterface::RegLoad))},
        {18, "RegLoad",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, wchar_t*, int)>(
             &CMxEngineExRegInterface::RegLoad))},
        {19, "RegLoad",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, int&)>(
             &CMxEngineExRegInterface::RegLoad))},
        {20, "RegLoad",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, long long&)>(
             &CMxEngineExRegInterface::RegLoad))},
        {21, "RegSave",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, bool)>(
             &CMxEngineExRegInterface::RegSave))},
        {22, "RegSave",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, mx::POINT)>(
             &CMxEngineExRegInterface::RegSave))},
        {23, "RegSave",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, mx::RECT)>(
             &CMxEngineExRegInterface::RegSave))},
        {24, "RegSave",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, float)>(
             &CMxEngineExRegInterface::RegSave))},
        {25, "RegSave",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, double)>(
             &CMxEngineExRegInterface::RegSave))},
        {26, "RegSave",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, const wchar_t*,
                                                              int)>(&CMxEngineExRegInterface::RegSave))},
        {27, "RegSave",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, int)>(
             &CMxEngineExRegInterface::RegSave))},
        {28, "RegSave",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)(const wchar_t*, const wchar_t*, long long)>(
             &CMxEngineExRegInterface::RegSave))},
        {29, "IsLocked",
         SlotOf(static_cast<bool (CMxEngineExRegInterface::*)()>(&CMxEngineExRegInterface::IsLocked))},
        {30, "MakeSave",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)()>(&CMxEngineExRegInterface::MakeSave))},
        {31, "MakeLoad",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)()>(&CMxEngineExRegInterface::MakeLoad))},
        {32, "Flush",
         SlotOf(static_cast<void (CMxEngineExRegInterface::*)()>(&CMxEngineExRegInterface::Flush))},
    };
    // For overloads the number in the log does the work: "9 LoadSettings" and "10 LoadSettings"
    // come from two different overrides, and comparing names alone would accept either for both
    // rows.
    ExpectSlots(host.get(), log, rows, std::size(rows));
}

// Slots 0 to 7. Get stands there twice with the same return type and the same second parameter;
// the first parameter, an int in slot 0 and a text in slot 1, is all that separates the two.
TEST(InterfaceSlots, CMxEngineExLangInterface) {
    SlotLog log;
    const std::unique_ptr<CMxEngineExLangInterface> host = MakeRecordingLanguage(log);
    // IsSelected and Select share one signature, as they both take an int and return bool, so the
    // compiler would not notice if they changed places; the rows for slots 5 and 6 would.
    const SlotRow rows[] = {
        {0, "Get",
         SlotOf(static_cast<const wchar_t* (CMxEngineExLangInterface::*)(int, const wchar_t*)>(
             &CMxEngineExLangInterface::Get))},
        {1, "Get",
         SlotOf(static_cast<const wchar_t* (CMxEngineExLangInterface::*)(const wchar_t*, const wchar_t*)>(
             &CMxEngineExLangInterface::Get))},
        {2, "Find",
         SlotOf(static_cast<int (CMxEngineExLangInterface::*)(const wchar_t*)>(
             &CMxEngineExLangInterface::Find))},
        {3, "Name",
         SlotOf(static_cast<const wchar_t* (CMxEngineExLangInterface::*)(int)>(
             &CMxEngineExLangInterface::Name))},
        {4, "Rename",
         SlotOf(static_cast<const wchar_t* (CMxEngineExLangInterface::*)(const wchar_t*)>(
             &CMxEngineExLangInterface::Rename))},
        {5, "IsSelected",
         SlotOf(static_cast<bool (CMxEngineExLangInterface::*)(int)>(&CMxEngineExLangInterface::IsSelected))},
        {6, "Select",
         SlotOf(static_cast<bool (CMxEngineExLangInterface::*)(int)>(&CMxEngineExLangInterface::Select))},
        {7, "Init",
         SlotOf(static_cast<void (CMxEngineExLangInterface::*)(const wchar_t*)>(
             &CMxEngineExLangInterface::Init))},
    };
    ExpectSlots(host.get(), log, rows, std::size(rows));
}

// Slots 0 to 31. Several names also occur in other interfaces at other places: OnFaceDetected is
// 25 here and 2 in the base interface, SetStatus 30 here and 31 in the database one. A slot number
// therefore means something only together with its interface, and rows cannot be carried over from
// one table to another.
TEST(InterfaceSlots, CMxEngineExAutoCaptureInterface) {
    SlotLog log;
    // Several of these functions take a float, which common calling conventions pass in a register
    // of its own that CallSlot does not set, and CheckCritical takes a picture by reference, which
    // arrives as null. Recording overrides may log the call but must not use these arguments.
    const std::unique_ptr<CMxEngineExAutoCaptureInterface> host = MakeRecordingCapture(log);
    // The casts have to follow the declarations to the letter, even where a pair is uneven:
    // GetHideT returns an int while SetHideT takes a float. Most getters stand directly before
    // their setter, so a pair declared the other way round would show as two neighbouring rows
    // with exchanged numbers.
    const SlotRow rows[] = {
        {0, "OnImageSave",
         SlotOf(static_cast<bool (CMxEngineExAutoCaptureInterface::*)(bool, float)>(
             &CMxEngineExAutoCaptureInterface::OnImageSave))},
        {1, "OnCriticalState",
         SlotOf(static_cast<bool (CMxEngineExAutoCaptureInterface::*)(int, float)>(
             &CMxEngineExAutoCaptureInterface::OnCriticalState))},
        {2, "GetDT",
         SlotOf(static_cast<float (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::GetDT))},
        {3, "SetDT",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)(float)>(
             &CMxEngineExAutoCaptureInterface::SetDT))},
        {4, "GetHideT",
         SlotOf(static_cast<int (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::GetHideT))},
        {5, "SetHideT",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)(float)>(
             &CMxEngineExAutoCaptureInterface::SetHideT))},
        {6, "GetImageCount",
         SlotOf(static_cast<int (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::GetImageCount))},
        {7, "GetImageCountMax",
         SlotOf(static_cast<int (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::GetImageCountMax))},
        {8, "SetImageCountMax",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)(int)>(
             &CMxEngineExAutoCaptureInterface::SetImageCountMax))},
        {9, "GetImage",
         SlotOf(static_cast<mx::HBITMAP (CMxEngineExAutoCaptureInterface::*)(int, int)>(
             &CMxEngineExAutoCaptureInterface::GetImage))},
        {10, "IsAutoCapture",
         SlotOf(static_cast<bool (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::IsAutoCapture))},
        {11, "GetWindow",
         SlotOf(static_cast<mx::HWND (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::GetWindow))},
        {12, "GetFileCapture",
         SlotOf(static_cast<bool (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::GetFileCapture))},
        {13, "SetFileCapture",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)(bool)>(
             &CMxEngineExAutoCaptureInterface::SetFileCapture))},
        {14, "GetFileCaptureXML",
         SlotOf(static_cast<bool (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::GetFileCaptureXML))},
        {15, "SetFileCaptureXML",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)(bool)>(
             &CMxEngineExAutoCaptureInterface::SetFileCaptureXML))},
        {16, "GetFileCaptureFace",
         SlotOf(static_cast<bool (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::GetFileCaptureFace))},
        {17, "SetFileCaptureFace",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)(bool)>(
             &CMxEngineExAutoCaptureInterface::SetFileCaptureFace))},
        {18, "GetFileCaptureOriginal",
         SlotOf(static_cast<bool (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::GetFileCaptureOriginal))},
        {19, "SetFileCaptureOriginal",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)(bool)>(
             &CMxEngineExAutoCaptureInterface::SetFileCaptureOriginal))},
        {20, "GetFilePrintSuspect",
         SlotOf(static_cast<bool (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::GetFilePrintSuspect))},
        {21, "SetFilePrintSuspect",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)(bool)>(
             &CMxEngineExAutoCaptureInterface::SetFilePrintSuspect))},
        {22, "GetFileCaptureGroupBy",
         SlotOf(static_cast<int (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::GetFileCaptureGroupBy))},
        {23, "SetFileCaptureGroupBy",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)(int)>(
             &CMxEngineExAutoCaptureInterface::SetFileCaptureGroupBy))},
        {24, "CheckAndPurge",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::CheckAndPurge))},
        {25, "OnFaceDetected",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)(tagMX_FACE_INFO_DATA*)>(
             &CMxEngineExAutoCaptureInterface::OnFaceDetected))},
        {26, "RegLoad",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::RegLoad))},
        {27, "RegSave",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::RegSave))},
        {28, "GetImageExt",
         SlotOf(static_cast<const wchar_t* (CMxEngineExAutoCaptureInterface::*)()>(
             &CMxEngineExAutoCaptureInterface::GetImageExt))},
        {29, "GetCaptured",
         SlotOf(static_cast<int (CMxEngineExAutoCaptureInterface::*)(mx::HBITMAP*, unsigned long long*,
                                                                     mx::DWORD*, int)>(
             &CMxEngineExAutoCaptureInterface::GetCaptured))},
        {30, "SetStatus",
         SlotOf(static_cast<void (CMxEngineExAutoCaptureInterface::*)(const wchar_t*, const char*)>(
             &CMxEngineExAutoCaptureInterface::SetStatus))},
        {31, "CheckCritical",
         SlotOf(static_cast<bool (CMxEngineExAutoCaptureInterface::*)(mx::Image&, float)>(
             &CMxEngineExAutoCaptureInterface::CheckCritical))},
    };
    ExpectSlots(host.get(), log, rows, std::size(rows));
}

// Only two slots, but with the largest gap between declaration and call: FaceDetect declares ten
// parameters and CallSlot passes a single null after the object. That works because the recording
// override returns without looking at them.
TEST(InterfaceSlots, CMxEngineCore) {
    SlotLog log;
    const std::unique_ptr<CMxEngineCore> host = MakeRecordingEngineCore(log);
    // The long signature of FaceDetect is part of the check. Five int pointers in a row are easy
    // to miscount, and one more or one fewer in the header stops the build at this cast.
    const SlotRow rows[] = {
        {0, "CreateFaceEngine",
         SlotOf(static_cast<void* (CMxEngineCore::*)(const wchar_t*)>(&CMxEngineCore::CreateFaceEngine))},
        {1, "FaceDetect",
         SlotOf(static_cast<int (CMxEngineCore::*)(void*, int*, int*, int*, int*, int*, unsigned char*, long,
                                                   long, long)>(&CMxEngineCore::FaceDetect))},
    };
    ExpectSlots(host.get(), log, rows, std::size(rows));
}

// No host is called here; only the member pointers are compared with their numbers. The names are
// not overloaded, so they need no cast, and a changed signature passes unnoticed as long as the
// slot stays the same.
TEST(InterfaceSlots, TheFacadeAndTheListenersKeepTheirTables) {
    // Slot 0 means that no other virtual function, and no virtual destructor either, is declared
    // before this one. The same holds for GetWindow in the next line, which is 0 in its interface
    // although a function of that name has slot 11 in the capture interface.
    EXPECT_EQ(SlotOf(&CMxEngineEx21::GetConfigBase), 0);
    EXPECT_EQ(SlotOf(&CMxEngineExLDWInterface::GetWindow), 0);
    // The ABI gives a virtual destructor one entry for destroying the object and one for
    // destroying and freeing it. NewVar thus lies 16 bytes into the table with 8-byte pointers,
    // its member pointer holds 17, and (17 - 1) / 8 = 2.
    EXPECT_EQ(SlotOf(&CNewVarEvent::NewVar), 2); // after the destructor's two entries
    // The remaining functions follow without a gap up to slot 6, so a function added between any
    // two of them changes at least the last of these numbers.
    EXPECT_EQ(SlotOf(&CNewVarEvent::OnNewVar), 3);
    EXPECT_EQ(SlotOf(&CNewVarEvent::GetCoreId), 4);
    EXPECT_EQ(SlotOf(&CNewVarEvent::GetMaxThreads), 5);
    EXPECT_EQ(SlotOf(&CNewVarEvent::IsSyncVar), 6);
}

} // namespace
