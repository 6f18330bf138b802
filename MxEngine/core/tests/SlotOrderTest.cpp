// The slot order of the interfaces that separately built libraries call by position: the engine interface,
// the variable store and the engine's host. Each member's position in its table of virtual functions is read
// from its pointer to member and compared with the slot table, which this file writes out independently of
// the headers: a declaration that moves, or one inserted, shows up as a wrong slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/include/CMxEngineHost.h"
#include "MxEngine/modules/StatLineSet.h"

namespace {

// In this compiler's ABI a pointer to a virtual member function holds 1 + the byte offset of its entry in the
// table of virtual functions.
template <class Member> long SlotOf(Member member) {
    // The copy below fills exactly two words. With a compiler whose pointers to members have
    // another size, the copy could run past the array or leave part of it unset, and the reading
    // of the first word would mean nothing, so the build stops here instead of giving false slots.
    static_assert(sizeof(Member) == 2 * sizeof(std::uintptr_t));
    // The first word tells which function is meant: an address for a plain member, the marked
    // offset for a virtual one. The second is the adjustment of the object pointer, which has no
    // bearing on the position in the table and is not looked at.
    std::uintptr_t words[2];
    // The language has no cast from a pointer to member to an integer. Copying the bytes is the
    // well-defined way to see them; reading them through a pointer of another type would break the
    // aliasing rules.
    std::memcpy(words, &member, sizeof member);
    // Table entries are pointers, so an offset is a multiple of the pointer size and the marked
    // value leaves a remainder of 1. With 8-byte pointers the fourth entry has offset 24 and is
    // held as 25, and 25 % 8 is 1. A plain function is held as its address, which is even in this
    // scheme and cannot leave 1. The -1 matches no row, as expected positions start at 0, so a
    // member that stops being virtual fails its check.
    if (words[0] % sizeof(void*) != 1)
        return -1; // not virtual
    // Takes the mark off before dividing: 25 becomes 24, and 24 / 8 gives 3, the slot expected of
    // GetStatRate2. Dividing by the pointer size keeps the result the same number on 32-bit and
    // 64-bit builds.
    return static_cast<long>((words[0] - 1) / sizeof(void*));
}

// Sets the promised position beside the one the compiler has given. The two must come from
// different sources: slot is typed in by hand and entry is read by SlotOf. Deriving one from the
// other would make the comparison pass whatever the headers say.
struct Slot {
    // Used only in the failure message. Overloads share a name here, as with PutAVG, so the slot
    // printed beside it tells them apart.
    const char* name;
    // The number callers count by, in which a destructor takes one place. It must not be changed
    // just to make a failing test pass, since libraries already built go on calling by the old
    // number.
    long slot;
    // The index in the table as compiled, where a destructor takes two places. It can therefore be
    // larger than the slot by a fixed amount, or be -1 for a member that is not virtual.
    long entry;
};

// The second argument bridges the two ways of counting: 0 for a table without a destructor in
// front, 1 for one whose destructor comes first. It applies to the whole list, so it fits only
// when the extra entry lies ahead of the first row. A virtual function declared after the last row
// moves none of the others and goes unnoticed until it gets a row of its own.
void ExpectSlots(const std::vector<Slot>& slots, long entriesBefore) {
    // The check does not stop at the first mismatch, which helps in finding the cause. If a
    // function were inserted ahead of GetAVG, that row would show entry 21 for slot 20 and the
    // rows behind it would be off by one as well; the first name reported marks the place of the
    // change.
    for (const Slot& s : slots)
        EXPECT_EQ(s.entry, s.slot + entriesBefore) << s.name << " belongs in slot " << s.slot;
}

// Needs no engine object, as the positions are fixed when the headers are compiled. The rows also
// pin the names: a member that is renamed or removed breaks the build before a slot can be
// compared. The Reserved rows matter as much as the others, because each holds a place in the
// table, and dropping one would pull the later functions forward.
TEST(SlotOrder, EngineInterfaceSlotsAreTheTablesPositions) {
    // In this ABI entries follow the order of declaration, so overloads need care. PutAVG with the
    // float has to be declared before the one without, and SrcMaskLoad with a path comes two
    // places before the one without arguments. The casts choose the overload, since its bare name
    // would be ambiguous, and they stop the build if that signature goes away. The last row names
    // CMXEngineBase, so its position is counted in that class's table.
    ExpectSlots(
        {
            {"GetStat", 0, SlotOf(&CMXEngineBaseRef::GetStat)},
            {"GetStatCalc", 1, SlotOf(&CMXEngineBaseRef::GetStatCalc)},
            {"GetStatRate1", 2, SlotOf(&CMXEngineBaseRef::GetStatRate1)},
            {"GetStatRate2", 3, SlotOf(&CMXEngineBaseRef::GetStatRate2)},
            {"GetStatRate1v", 4, SlotOf(&CMXEngineBaseRef::GetStatRate1v)},
            {"GetStatRate2v", 5, SlotOf(&CMXEngineBaseRef::GetStatRate2v)},
            {"GetStatLevel", 6, SlotOf(&CMXEngineBaseRef::GetStatLevel)},
            {"GetStatRate1def", 7, SlotOf(&CMXEngineBaseRef::GetStatRate1def)},
            {"GetStatRate2def", 8, SlotOf(&CMXEngineBaseRef::GetStatRate2def)},
            {"GetStatLevelDef", 9, SlotOf(&CMXEngineBaseRef::GetStatLevelDef)},
            {"PutStatCalc", 10, SlotOf(&CMXEngineBaseRef::PutStatCalc)},
            {"PutStatRate1", 11, SlotOf(&CMXEngineBaseRef::PutStatRate1)},
            {"PutStatRate2", 12, SlotOf(&CMXEngineBaseRef::PutStatRate2)},
            {"PutStatRate1v", 13, SlotOf(&CMXEngineBaseRef::PutStatRate1v)},
            {"PutStatRate2v", 14, SlotOf(&CMXEngineBaseRef::PutStatRate2v)},
            {"PutStatLevel", 15, SlotOf(&CMXEngineBaseRef::PutStatLevel)},
            {"GetStatHistFFT", 16, SlotOf(&CMXEngineBaseRef::GetStatHistFFT)},
            {"GetStatHist", 17, SlotOf(&CMXEngineBaseRef::GetStatHist)},
            {"RegSave", 18, SlotOf(&CMXEngineBaseRef::RegSave)},
            {"RegLoad", 19, SlotOf(&CMXEngineBaseRef::RegLoad)},
            {"GetAVG", 20, SlotOf(&CMXEngineBaseRef::GetAVG)},
            {"PutAVG", 21,
             SlotOf(static_cast<void (CMXEngineBaseRef::*)(int, int, float)>(&CMXEngineBaseRef::PutAVG))},
            {"PutAVG", 22,
             SlotOf(static_cast<void (CMXEngineBaseRef::*)(int, int)>(&CMXEngineBaseRef::PutAVG))},
            {"GetCorrelation", 23, SlotOf(&CMXEngineBaseRef::GetCorrelation)},
            {"UpdateDerivedVars", 24, SlotOf(&CMXEngineBaseRef::UpdateDerivedVars)},
            {"OnVarChanged", 25, SlotOf(&CMXEngineBaseRef::OnVarChanged)},
            {"FireNewVarCallbacks", 26, SlotOf(&CMXEngineBaseRef::FireNewVarCallbacks)},
            {"IsBusy", 27, SlotOf(&CMXEngineBaseRef::IsBusy)},
            {"SetCallbackOnNewVar", 28, SlotOf(&CMXEngineBaseRef::SetCallbackOnNewVar)},
            {"RemoveCallbackOnNewVar", 29, SlotOf(&CMXEngineBaseRef::RemoveCallbackOnNewVar)},
            {"StartWorkers", 30, SlotOf(&CMXEngineBaseRef::StartWorkers)},
            {"ShutdownWorkers", 31, SlotOf(&CMXEngineBaseRef::ShutdownWorkers)},
            {"StopWorkers", 32, SlotOf(&CMXEngineBaseRef::StopWorkers)},
            {"AddImage", 33, SlotOf(&CMXEngineBaseRef::AddImage)},
            {"ProcessFrame", 34, SlotOf(&CMXEngineBaseRef::ProcessFrame)},
            {"ProcessStep", 35, SlotOf(&CMXEngineBaseRef::ProcessStep)},
            {"SetupFrameSize", 36, SlotOf(&CMXEngineBaseRef::SetupFrameSize)},
            {"CheckFrameCount", 37, SlotOf(&CMXEngineBaseRef::CheckFrameCount)},
            {"ApplyFpsDivRequest", 38, SlotOf(&CMXEngineBaseRef::ApplyFpsDivRequest)},
            {"GetFpsDiv", 39, SlotOf(&CMXEngineBaseRef::GetFpsDiv)},
            {"SelectBestGroup", 40, SlotOf(&CMXEngineBaseRef::SelectBestGroup)},
            {"WaitWorkers", 41, SlotOf(&CMXEngineBaseRef::WaitWorkers)},
            {"Sync", 42, SlotOf(&CMXEngineBaseRef::Sync)},
            {"SyncAll", 43, SlotOf(&CMXEngineBaseRef::SyncAll)},
            {"ApplyContour", 44, SlotOf(&CMXEngineBaseRef::ApplyContour)},
            {"GetSourceVar", 45, SlotOf(&CMXEngineBaseRef::GetSourceVar)},
            {"GetSourceVars", 46, SlotOf(&CMXEngineBaseRef::GetSourceVars)},
            {"Init", 47, SlotOf(&CMXEngineBaseRef::Init)},
            {"SetResultPtr", 48, SlotOf(&CMXEngineBaseRef::SetResultPtr)},
            {"GetResultPtr", 49, SlotOf(&CMXEngineBaseRef::GetResultPtr)},
            {"NotifyStage", 50, SlotOf(&CMXEngineBaseRef::NotifyStage)},
            {"GetThreadCount", 51, SlotOf(&CMXEngineBaseRef::GetThreadCount)},
            {"AccumulateStatSets", 52, SlotOf(&CMXEngineBaseRef::AccumulateStatSets)},
            {"ClearStatSet", 53, SlotOf(&CMXEngineBaseRef::ClearStatSet)},
            {"ClearStatSetGroup", 54, SlotOf(&CMXEngineBaseRef::ClearStatSetGroup)},
            {"ClearAllStatSets", 55, SlotOf(&CMXEngineBaseRef::ClearAllStatSets)},
            {"BuildDefaultPalette", 56, SlotOf(&CMXEngineBaseRef::BuildDefaultPalette)},
            {"EmptyVirtual", 57, SlotOf(&CMXEngineBaseRef::EmptyVirtual)},
            {"GetSrcLine", 58, SlotOf(&CMXEngineBaseRef::GetSrcLine)},
            {"GetSrcLineGrey", 59, SlotOf(&CMXEngineBaseRef::GetSrcLineGrey)},
            {"GetSumHist", 60, SlotOf(&CMXEngineBaseRef::GetSumHist)},
            {"UpdateGroupResults", 61, SlotOf(&CMXEngineBaseRef::UpdateGroupResults)},
            {"Stop", 62, SlotOf(&CMXEngineBaseRef::Stop)},
            {"Pause", 63, SlotOf(&CMXEngineBaseRef::Pause)},
            {"Reset", 64, SlotOf(&CMXEngineBaseRef::Reset)},
            {"Reserved65", 65, SlotOf(&CMXEngineBaseRef::Reserved65)},
            {"UpdateFps", 66, SlotOf(&CMXEngineBaseRef::UpdateFps)},
            {"Start", 67, SlotOf(&CMXEngineBaseRef::Start)},
            {"ApplySettings", 68, SlotOf(&CMXEngineBaseRef::ApplySettings)},
            {"RenderSourceResults", 69, SlotOf(&CMXEngineBaseRef::RenderSourceResults)},
            {"GetHist1", 70, SlotOf(&CMXEngineBaseRef::GetHist1)},
            {"GetHist2", 71, SlotOf(&CMXEngineBaseRef::GetHist2)},
            {"GetHist3", 72, SlotOf(&CMXEngineBaseRef::GetHist3)},
            {"GetHistSpecial", 73, SlotOf(&CMXEngineBaseRef::GetHistSpecial)},
            {"CalcSpreadValue", 74, SlotOf(&CMXEngineBaseRef::CalcSpreadValue)},
            {"CalcSpreadValues", 75, SlotOf(&CMXEngineBaseRef::CalcSpreadValues)},
            {"CalcAsymmetryValue", 76, SlotOf(&CMXEngineBaseRef::CalcAsymmetryValue)},
            {"CalcAsymmetryValues", 77, SlotOf(&CMXEngineBaseRef::CalcAsymmetryValues)},
            {"TestSignal", 78, SlotOf(&CMXEngineBaseRef::TestSignal)},
            {"DrawGroupAuras", 79, SlotOf(&CMXEngineBaseRef::DrawGroupAuras)},
            {"DrawAllAuras", 80, SlotOf(&CMXEngineBaseRef::DrawAllAuras)},
            {"CheckFilterDisable", 81, SlotOf(&CMXEngineBaseRef::CheckFilterDisable)},
            {"UpdateMotion", 82, SlotOf(&CMXEngineBaseRef::UpdateMotion)},
            {"MotionAutoReset", 83, SlotOf(&CMXEngineBaseRef::MotionAutoReset)},
            {"ShouldSkipFrame", 84, SlotOf(&CMXEngineBaseRef::ShouldSkipFrame)},
            {"IsSignalFlat", 85, SlotOf(&CMXEngineBaseRef::IsSignalFlat)},
            {"CombineLevels", 86, SlotOf(&CMXEngineBaseRef::CombineLevels)},
            {"UpdateState", 87, SlotOf(&CMXEngineBaseRef::UpdateState)},
            {"UpdateMacroLevels", 88, SlotOf(&CMXEngineBaseRef::UpdateMacroLevels)},
            {"DrawAiFrame", 89, SlotOf(&CMXEngineBaseRef::DrawAiFrame)},
            {"DrawFaceResults", 90, SlotOf(&CMXEngineBaseRef::DrawFaceResults)},
            {"DrawGuideLines", 91, SlotOf(&CMXEngineBaseRef::DrawGuideLines)},
            {"DrawGuideLinesAll", 92, SlotOf(&CMXEngineBaseRef::DrawGuideLinesAll)},
            {"HistMeanLow", 93, SlotOf(&CMXEngineBaseRef::HistMeanLow)},
            {"HistSpreadRatio", 94, SlotOf(&CMXEngineBaseRef::HistSpreadRatio)},
            {"HistEntropyDiff", 95, SlotOf(&CMXEngineBaseRef::HistEntropyDiff)},
            {"HistGeoScale", 96, SlotOf(&CMXEngineBaseRef::HistGeoScale)},
            {"HistModeSpread", 97, SlotOf(&CMXEngineBaseRef::HistModeSpread)},
            {"HistGaussFit", 98, SlotOf(&CMXEngineBaseRef::HistGaussFit)},
            {"LineSymmetry", 99, SlotOf(&CMXEngineBaseRef::LineSymmetry)},
            {"SrcMaskLoad", 100,
             SlotOf(static_cast<bool (CMXEngineBaseRef::*)(const wchar_t*)>(&CMXEngineBaseRef::SrcMaskLoad))},
            {"SrcMaskSave", 101, SlotOf(&CMXEngineBaseRef::SrcMaskSave)},
            {"SrcMaskLoad", 102,
             SlotOf(static_cast<bool (CMXEngineBaseRef::*)()>(&CMXEngineBaseRef::SrcMaskLoad))},
            {"SrcMaskErase", 103, SlotOf(&CMXEngineBaseRef::SrcMaskErase)},
            {"RebuildMask", 104, SlotOf(&CMXEngineBaseRef::RebuildMask)},
            {"GetAura", 105, SlotOf(&CMXEngineBaseRef::GetAura)},
            {"IsHistAvailable", 106, SlotOf(&CMXEngineBaseRef::IsHistAvailable)},
            {"IsFaceEnabled", 107, SlotOf(&CMXEngineBaseRef::IsFaceEnabled)},
            {"NewSource", 108, SlotOf(&CMXEngineBaseRef::NewSource)},
            {"SortedCopyMedian", 109, SlotOf(&CMXEngineBaseRef::SortedCopyMedian)},
            {"ResetStatWindows", 110, SlotOf(&CMXEngineBaseRef::ResetStatWindows)},
            {"UpdateStatResults", 111, SlotOf(&CMXEngineBaseRef::UpdateStatResults)},
            {"HasAvx", 112, SlotOf(&CMXEngineBaseRef::HasAvx)},
            {"FeedBlankFrames", 113, SlotOf(&CMXEngineBaseRef::FeedBlankFrames)},
            {"Reserved114", 114, SlotOf(&CMXEngineBaseRef::Reserved114)},
            {"IsStarting", 115, SlotOf(&CMXEngineBaseRef::IsStarting)},
            {"IsStarted", 116, SlotOf(&CMXEngineBaseRef::IsStarted)},
            {"TriggerFace", 117, SlotOf(&CMXEngineBaseRef::TriggerFace)},
            {"OnFrameFace", 118, SlotOf(&CMXEngineBaseRef::OnFrameFace)},
            {"CheckFaceInRect", 119, SlotOf(&CMXEngineBaseRef::CheckFaceInRect)},
            {"GetInstance", 120, SlotOf(&CMXEngineBaseRef::GetInstance)},
            {"GetResultVer", 121, SlotOf(&CMXEngineBaseRef::GetResultVer)},
            {"GetResultObject", 122, SlotOf(&CMXEngineBaseRef::GetResultObject)},
            {"GetConfig", 123, SlotOf(&CMXEngineBaseRef::GetConfig)},
            {"GetStateCell1", 124, SlotOf(&CMXEngineBaseRef::GetStateCell1)},
            {"GetStateCell2", 125, SlotOf(&CMXEngineBaseRef::GetStateCell2)},
            {"GetLockCell2", 126, SlotOf(&CMXEngineBaseRef::GetLockCell2)},
            {"GetSrcGrey", 127, SlotOf(&CMXEngineBaseRef::GetSrcGrey)},
            {"GetSrcColour", 128, SlotOf(&CMXEngineBaseRef::GetSrcColour)},
            {"GetSrcMask", 129, SlotOf(&CMXEngineBaseRef::GetSrcMask)},
            {"GetSrcMaskStore", 130, SlotOf(&CMXEngineBaseRef::GetSrcMaskStore)},
            {"GetImagesMX", 131, SlotOf(&CMXEngineBaseRef::GetImagesMX)},
            {"GetMainStatSets", 132, SlotOf(&CMXEngineBaseRef::GetMainStatSets)},
            {"GetAuraStatSets", 133, SlotOf(&CMXEngineBaseRef::GetAuraStatSets)},
            {"GetPal", 134, SlotOf(&CMXEngineBaseRef::GetPal)},
            {"GetLockCell", 135, SlotOf(&CMXEngineBaseRef::GetLockCell)},
            {"GetHost", 136, SlotOf(&CMXEngineBaseRef::GetHost)},
            {"GetAudio", 137, SlotOf(&CMXEngineBaseRef::GetAudio)},
            {"GetAudioCounter", 138, SlotOf(&CMXEngineBaseRef::GetAudioCounter)},
            {"GetImg8ContextCell", 139, SlotOf(&CMXEngineBaseRef::GetImg8ContextCell)},
            {"GetImg8CallbackCell", 140, SlotOf(&CMXEngineBaseRef::GetImg8CallbackCell)},
            {"GetFaceInfoRecord", 141, SlotOf(&CMXEngineBaseRef::GetFaceInfoRecord)},
            {"Reserved142", 142, SlotOf(&CMXEngineBaseRef::Reserved142)},
            {"Reserved143", 143, SlotOf(&CMXEngineBaseRef::Reserved143)},
            {"Reserved144", 144, SlotOf(&CMXEngineBaseRef::Reserved144)},
            {"Reserved145", 145, SlotOf(&CMXEngineBaseRef::Reserved145)},
            {"Reserved146", 146, SlotOf(&CMXEngineBaseRef::Reserved146)},
            {"Reserved147", 147, SlotOf(&CMXEngineBaseRef::Reserved147)},
            {"Reserved148", 148, SlotOf(&CMXEngineBaseRef::Reserved148)},
            {"Reserved149", 149, SlotOf(&CMXEngineBaseRef::Reserved149)},
            {"Reserved150", 150, SlotOf(&CMXEngineBaseRef::Reserved150)},
            {"Reserved151", 151, SlotOf(&CMXEngineBaseRef::Reserved151)},
            {"Reserved152", 152, SlotOf(&CMXEngineBaseRef::Reserved152)},
            {"Reserved153", 153, SlotOf(&CMXEngineBaseRef::Reserved153)},
            {"AddThermal", 154, SlotOf(&CMXEngineBaseRef::AddThermal)},
            {"GetStatPulseHR", 155, SlotOf(&CMXEngineBaseRef::GetStatPulseHR)},
            {"GetFpsTurbo", 156, SlotOf(&CMXEngineBaseRef::GetFpsTurbo)},
            {"Reserved157", 157, SlotOf(&CMXEngineBaseRef::Reserved157)},
            {"GetCore", 158, SlotOf(&CMXEngineBaseRef::GetCore)},
            {"SetFaceParams", 159, SlotOf(&CMXEngineBaseRef::SetFaceParams)},
            {"CreateFaceEngine", 160, SlotOf(&CMXEngineBaseRef::CreateFaceEngine)},
            {"FaceDetect", 161, SlotOf(&CMXEngineBaseRef::FaceDetect)},
            {"GetInstanceCore", 162, SlotOf(&CMXEngineBase::GetInstanceCore)},
        },
        0);
}

// The two GetI overloads show what an exchange would do. A caller that was built for slot 13
// passes pointers to int; if the long version stood there, it would write through them as long,
// and on platforms where long is wider than int it would overwrite the memory beside them. Nothing
// at build time would tell the caller, as it knows only the position.
TEST(SlotOrder, StoreSlotsAreTheTablesPositions) {
    // The order follows no tidy pattern: PutPtr stands between PutI1 and PutI1Raw, and
    // SetDefaultsHook comes just before SetDefaults. Regrouping the declarations by name or
    // purpose would therefore change the interface, even with the signatures untouched. The 0 at
    // the end says that GetMemberBlock is the very first entry, so a virtual destructor declared
    // ahead of it would push each row out of place.
    ExpectSlots(
        {
            {"GetMemberBlock", 0, SlotOf(&CMXEngineConfig::GetMemberBlock)},
            {"Load", 1, SlotOf(&CMXEngineConfig::Load)},
            {"Save", 2, SlotOf(&CMXEngineConfig::Save)},
            {"GetEngine", 3, SlotOf(&CMXEngineConfig::GetEngine)},
            {"GetProfileBin", 4, SlotOf(&CMXEngineConfig::GetProfileBin)},
            {"WriteProfileBin", 5, SlotOf(&CMXEngineConfig::WriteProfileBin)},
            {"WriteProfileBinVector", 6, SlotOf(&CMXEngineConfig::WriteProfileBinVector)},
            {"GetProfileInt", 7, SlotOf(&CMXEngineConfig::GetProfileInt)},
            {"WriteProfileInt", 8, SlotOf(&CMXEngineConfig::WriteProfileInt)},
            {"GetProfileString", 9, SlotOf(&CMXEngineConfig::GetProfileString)},
            {"WriteProfileString", 10, SlotOf(&CMXEngineConfig::WriteProfileString)},
            {"GetProfileFloat", 11, SlotOf(&CMXEngineConfig::GetProfileFloat)},
            {"WriteProfileFloat", 12, SlotOf(&CMXEngineConfig::WriteProfileFloat)},
            {"GetI", 13,
             SlotOf(static_cast<void (CMXEngineConfig::*)(int, int*, int*, int)>(&CMXEngineConfig::GetI))},
            {"GetI", 14,
             SlotOf(static_cast<void (CMXEngineConfig::*)(int, long*, long*, int)>(&CMXEngineConfig::GetI))},
            {"GetF", 15, SlotOf(&CMXEngineConfig::GetF)},
            {"GetPtr", 16, SlotOf(&CMXEngineConfig::GetPtr)},
            {"GetI1", 17, SlotOf(&CMXEngineConfig::GetI1)},
            {"GetI2", 18, SlotOf(&CMXEngineConfig::GetI2)},
            {"GetF1", 19, SlotOf(&CMXEngineConfig::GetF1)},
            {"GetF2", 20, SlotOf(&CMXEngineConfig::GetF2)},
            {"GetVar", 21, SlotOf(&CMXEngineConfig::GetVar)},
            {"GetPrevVar", 22, SlotOf(&CMXEngineConfig::GetPrevVar)},
            {"GetVersion", 23, SlotOf(&CMXEngineConfig::GetVersion)},
            {"PutVars", 24, SlotOf(&CMXEngineConfig::PutVars)},
            {"PutVar", 25, SlotOf(&CMXEngineConfig::PutVar)},
            {"PutI1Silent", 26, SlotOf(&CMXEngineConfig::PutI1Silent)},
            {"Touch", 27, SlotOf(&CMXEngineConfig::Touch)},
            {"PutI1", 28, SlotOf(&CMXEngineConfig::PutI1)},
            {"PutPtr", 29, SlotOf(&CMXEngineConfig::PutPtr)},
            {"PutI1Raw", 30, SlotOf(&CMXEngineConfig::PutI1Raw)},
            {"PutI2", 31, SlotOf(&CMXEngineConfig::PutI2)},
            {"PutI2Raw", 32, SlotOf(&CMXEngineConfig::PutI2Raw)},
            {"PutF1", 33, SlotOf(&CMXEngineConfig::PutF1)},
            {"PutF2", 34, SlotOf(&CMXEngineConfig::PutF2)},
            {"PutI", 35, SlotOf(&CMXEngineConfig::PutI)},
            {"PutF", 36, SlotOf(&CMXEngineConfig::PutF)},
            {"GetStr", 37, SlotOf(&CMXEngineConfig::GetStr)},
            {"PutStr", 38, SlotOf(&CMXEngineConfig::PutStr)},
            {"LoadStr", 39, SlotOf(&CMXEngineConfig::LoadStr)},
            {"SaveStr", 40, SlotOf(&CMXEngineConfig::SaveStr)},
            {"LoadI1", 41, SlotOf(&CMXEngineConfig::LoadI1)},
            {"LoadI2", 42, SlotOf(&CMXEngineConfig::LoadI2)},
            {"LoadF1", 43, SlotOf(&CMXEngineConfig::LoadF1)},
            {"LoadF2", 44, SlotOf(&CMXEngineConfig::LoadF2)},
            {"SaveI1", 45, SlotOf(&CMXEngineConfig::SaveI1)},
            {"SaveI2", 46, SlotOf(&CMXEngineConfig::SaveI2)},
            {"SaveF1", 47, SlotOf(&CMXEngineConfig::SaveF1)},
            {"SaveF2", 48, SlotOf(&CMXEngineConfig::SaveF2)},
            {"SetDefaultsHook", 49, SlotOf(&CMXEngineConfig::SetDefaultsHook)},
            {"SetDefaults", 50, SlotOf(&CMXEngineConfig::SetDefaults)},
            {"PutResultLevel", 51, SlotOf(&CMXEngineConfig::PutResultLevel)},
            {"GetResultLevel", 52, SlotOf(&CMXEngineConfig::GetResultLevel)},
            {"IsStatVar", 53, SlotOf(&CMXEngineConfig::IsStatVar)},
            {"GetModuleVar62", 54, SlotOf(&CMXEngineConfig::GetModuleVar62)},
            {"GetStatLevelRaw", 55, SlotOf(&CMXEngineConfig::GetStatLevelRaw)},
        },
        0);
}

// The host's destructor comes first; it takes two entries of the table here (the object's and the deleting
// one), so every later slot sits one entry further on.
TEST(SlotOrder, HostSlotsAreTheTablesPositionsInTheInterfaceAndInTheFront) {
    // The rows begin at 1 because slot 0 belongs to the destructor, which cannot have a row: the
    // language does not allow its address to be taken. Its two entries are numbers 0 and 1 of the
    // table, so GetProfileIntEx is entry 2, which is slot 1 plus the 1 passed below, and
    // FaceDetect is entry 11 for slot 10. If the destructor were moved behind the functions, or
    // were no longer virtual, the rows would fail together.
    ExpectSlots(
        {
            {"GetProfileIntEx", 1, SlotOf(&CMxEngineHost::GetProfileIntEx)},
            {"WriteProfileIntEx", 2, SlotOf(&CMxEngineHost::WriteProfileIntEx)},
            {"GetProfileStringEx", 3, SlotOf(&CMxEngineHost::GetProfileStringEx)},
            {"WriteProfileStringEx", 4, SlotOf(&CMxEngineHost::WriteProfileStringEx)},
            {"GetProfileBinEx", 5, SlotOf(&CMxEngineHost::GetProfileBinEx)},
            {"WriteProfileBinEx", 6, SlotOf(&CMxEngineHost::WriteProfileBinEx)},
            {"ReadURL", 7, SlotOf(&CMxEngineHost::ReadURL)},
            {"md5", 8, SlotOf(&CMxEngineHost::md5)},
            {"CreateFaceEngine", 9, SlotOf(&CMxEngineHost::CreateFaceEngine)},
            {"FaceDetect", 10, SlotOf(&CMxEngineHost::FaceDetect)},
        },
        1);
    // Repeats the list for the front's class, since an override has to land in the entry of the
    // function it replaces. A function there whose parameters differ from the interface's would
    // not override but hide it: if virtual, it would get a new entry further on, and if not,
    // SlotOf would return -1. The same rows would also shift if the front's table began with
    // entries of something other than the host interface. Both lists must be changed together when
    // the interface grows.
    ExpectSlots(
        {
            {"GetProfileIntEx", 1, SlotOf(&CMxEngine21::GetProfileIntEx)},
            {"WriteProfileIntEx", 2, SlotOf(&CMxEngine21::WriteProfileIntEx)},
            {"GetProfileStringEx", 3, SlotOf(&CMxEngine21::GetProfileStringEx)},
            {"WriteProfileStringEx", 4, SlotOf(&CMxEngine21::WriteProfileStringEx)},
            {"GetProfileBinEx", 5, SlotOf(&CMxEngine21::GetProfileBinEx)},
            {"WriteProfileBinEx", 6, SlotOf(&CMxEngine21::WriteProfileBinEx)},
            {"ReadURL", 7, SlotOf(&CMxEngine21::ReadURL)},
            {"md5", 8, SlotOf(&CMxEngine21::md5)},
            {"CreateFaceEngine", 9, SlotOf(&CMxEngine21::CreateFaceEngine)},
            {"FaceDetect", 10, SlotOf(&CMxEngine21::FaceDetect)},
        },
        1);
}

} // namespace
