// Routing of variable reads and writes, the engine variables' classes, the free variables and the cell
// colours. The framework variables bound to the hub's parts are in CMxExVarBindings.cpp.
#include "MxEngineEx/core/CMxExVar.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"

namespace {

// Valid engine numbers are 0 to 487. Number 488 is no framework variable either, so it reads empty
// and its writes are refused.
constexpr int kEngineVariables = 488;
constexpr int kKeptTextChars = 1024;

// The numbers of each class; every other number from 0 to 487 is unsupported.
struct ClassRange {
    // Both ends belong to the range: {6, 16} covers eleven numbers.
    int first;
    int last;
    CMxExVar::EngineClass engineClass;
};

// The ranges do not overlap, so their order is free; if two did, the later row would win, because
// MakeClassTable writes them in turn. Numbers in no row, such as 1, 17 and 487, stay kUnsupported.
constexpr ClassRange kClassRanges[] = {
    {0, 0, CMxExVar::kInteger},     {2, 3, CMxExVar::kInteger},         {6, 16, CMxExVar::kInteger},
    {24, 26, CMxExVar::kInteger},   {29, 31, CMxExVar::kInteger},       {34, 37, CMxExVar::kInteger},
    {41, 56, CMxExVar::kInteger},   {62, 64, CMxExVar::kInteger},       {66, 66, CMxExVar::kInteger},
    {74, 75, CMxExVar::kInteger},   {77, 79, CMxExVar::kInteger},       {83, 86, CMxExVar::kInteger},
    {88, 88, CMxExVar::kInteger},   {90, 95, CMxExVar::kInteger},       {97, 99, CMxExVar::kInteger},
    {102, 116, CMxExVar::kInteger}, {120, 120, CMxExVar::kInteger},     {122, 125, CMxExVar::kInteger},
    {127, 132, CMxExVar::kInteger}, {134, 147, CMxExVar::kInteger},     {151, 151, CMxExVar::kInteger},
    {165, 166, CMxExVar::kInteger}, {439, 440, CMxExVar::kInteger},     {445, 447, CMxExVar::kInteger},
    {455, 456, CMxExVar::kInteger}, {458, 464, CMxExVar::kInteger},     {467, 467, CMxExVar::kInteger},
    {469, 469, CMxExVar::kInteger}, {484, 485, CMxExVar::kInteger},     {4, 5, CMxExVar::kFloat},
    {22, 23, CMxExVar::kFloat},     {27, 28, CMxExVar::kFloat},         {32, 33, CMxExVar::kFloat},
    {39, 40, CMxExVar::kFloat},     {57, 57, CMxExVar::kFloat},         {61, 61, CMxExVar::kFloat},
    {65, 65, CMxExVar::kFloat},     {67, 73, CMxExVar::kFloat},         {76, 76, CMxExVar::kFloat},
    {81, 82, CMxExVar::kFloat},     {89, 89, CMxExVar::kFloat},         {96, 96, CMxExVar::kFloat},
    {118, 119, CMxExVar::kFloat},   {121, 121, CMxExVar::kFloat},       {126, 126, CMxExVar::kFloat},
    {158, 164, CMxExVar::kFloat},   {168, 283, CMxExVar::kFloat},       {293, 437, CMxExVar::kFloat},
    {441, 444, CMxExVar::kFloat},   {448, 454, CMxExVar::kFloat},       {457, 457, CMxExVar::kFloat},
    {468, 468, CMxExVar::kFloat},   {284, 292, CMxExVar::kFloatOrText}, {18, 18, CMxExVar::kText},
    {465, 466, CMxExVar::kText},    {486, 486, CMxExVar::kText},        {152, 157, CMxExVar::kFirstWrite},
};

// Runs at compile time for kClassTable, so a row that reached past 487 would stop the build
// instead of writing outside the table.
constexpr std::array<CMxExVar::EngineClass, kEngineVariables> MakeClassTable() {
    std::array<CMxExVar::EngineClass, kEngineVariables> table{};
    table.fill(CMxExVar::kUnsupported);
    for (const ClassRange& range : kClassRanges) {
        for (int n = range.first; n <= range.last; ++n)
            table[static_cast<std::size_t>(n)] = range.engineClass;
    }
    return table;
}

constexpr std::array<CMxExVar::EngineClass, kEngineVariables> kClassTable = MakeClassTable();

// Both ends included. The test is a plain range, so any number defined between the two goes to the
// test image, ahead of the bindings and the free variables.
bool IsTestSourceParameter(int number) {
    return number >= MX_INFO_TEST_MODE && number <= MX_INFO_TEST_C1_POW;
}

// User information lives in memory only: it is never read from nor written to the settings.
bool IsUserInformation(int number) {
    return number >= MX_INFO_USERINFO_ID && number <= MX_INFO_USERINFO_COMMENTS;
}

// VT_BOOL counts as an integer here; texts and empty values do not, which is what makes
// PutEngineVar refuse them for numeric classes.
bool IsIntegerValue(mx::VARTYPE type) {
    switch (type) {
    case mx::VT_I1:
    case mx::VT_I2:
    case mx::VT_I4:
    case mx::VT_I8:
    case mx::VT_UI1:
    case mx::VT_UI2:
    case mx::VT_UI4:
    case mx::VT_UI8:
    case mx::VT_INT:
    case mx::VT_UINT:
    case mx::VT_BOOL:
        return true;
    default:
        return false;
    }
}

bool IsFloatValue(mx::VARTYPE type) {
    return type == mx::VT_R4 || type == mx::VT_R8;
}

// The tag a free variable is kept under in the settings: the engine's tag, the framework table's, else the
// symbol table's; null for a number kept in memory only (no tag, or user information).
const wchar_t* KeptTag(int number) {
    const wchar_t* tag = CMxExSymbols::Id2Tag(number);
    return tag != nullptr && *tag != L'\0' && !IsUserInformation(number) ? tag : nullptr;
}

} // namespace

// Answers from the constant table, so it does not show a class that a first write has settled
// since; ClassOf does.
CMxExVar::EngineClass CMxExVar::InitialEngineClass(int number) {
    return number >= 0 && number < kEngineVariables ? kClassTable[static_cast<std::size_t>(number)]
                                                    : kUnsupported;
}

// Each object copies the table, because first writes change it: a class settled in one object
// leaves the others as they were.
CMxExVar::CMxExVar(CMxExApp* hub) : app(hub), classes_(kClassTable) {}

mx::Variant CMxExVar::GetVar(int number, int index, mx::VARTYPE type, int which) {
    if (IsFrameworkVariable(number))
        return GetInfoVar(number, index, type, which);
    // The index is dropped for engine reads; only text writes in PutEngineVar pass one on.
    return GetEngineVar(number, type, which);
}

bool CMxExVar::PutVar(int number, int index, const mx::Variant& value, int which) {
    if (IsFrameworkVariable(number))
        return PutInfoVar(number, index, value);
    return PutEngineVar(number, index, value, which);
}

// Writes the record's first field. The value goes in as VT_INT, so for a number still without a
// class, such as 152, this call settles it as kInteger.
bool CMxExVar::PutVarInt(int number, int index, int value) {
    const mx::Variant variant = mx::Variant::Int(mx::VT_INT, value);
    return IsFrameworkVariable(number) ? PutInfoVar(number, index, variant)
                                       : PutEngineVar(number, index, variant, 1);
}

// As PutVarInt, but with index 0, and a number still without a class becomes kFloat.
bool CMxExVar::PutVarFloat(int number, float value) {
    const mx::Variant variant = mx::Variant::Float(value);
    return IsFrameworkVariable(number) ? PutInfoVar(number, 0, variant) : PutEngineVar(number, 0, variant, 1);
}

// The number must be 0 to 487 and is not checked here. The lock is needed because a first write
// may be changing the entry in another thread.
CMxExVar::EngineClass CMxExVar::ClassOf(int number) {
    std::lock_guard lock(mutex_);
    return classes_[static_cast<std::size_t>(number)];
}

mx::Variant CMxExVar::GetEngineVar(int number, mx::VARTYPE type, int which) {
    if (number < 0 || number >= kEngineVariables)
        return {};
    CMxEngine21& engine = app->engine;
    const EngineClass engineClass = ClassOf(number);
    // Both text branches share this. A null from the engine becomes an empty text, so a text
    // variable never reads as an empty variant.
    const auto text = [&] {
        const wchar_t* stored = engine.GetStr(number);
        return mx::Variant::Text(stored != nullptr ? stored : L"");
    };
    switch (engineClass) {
    case kInteger: {
        const tagMX_VAR record = engine.GetVar(number);
        return VariantFromInt(which == 1 ? record.i1 : record.i2, type);
    }
    // Only a request for VT_BSTR reads the text; any other type falls through to the float field.
    case kFloatOrText:
        if (type == mx::VT_BSTR)
            return text();
        [[fallthrough]];
    case kFloat: {
        const tagMX_VAR record = engine.GetVar(number);
        return VariantFromFloat(which == 1 ? record.f1 : record.f2, type);
    }
    case kText:
        return text();
    // Reached by kFirstWrite and kUnsupported: such a number reads empty until a first write gives
    // it a class.
    default:
        return {};
    }
}

bool CMxExVar::PutEngineVar(int number, int index, const mx::Variant& value, int which) {
    if (number < 0 || number >= kEngineVariables)
        return false;
    const mx::VARTYPE type = value.vt();
    EngineClass engineClass;
    {
        // Looking at the class and settling it happen under one lock, so two simultaneous first
        // writes cannot settle it differently. The lock ends with this block, before the engine is
        // called.
        std::lock_guard lock(mutex_);
        EngineClass& stored = classes_[static_cast<std::size_t>(number)];
        // The choice is lasting: once a VT_R4 has made number 152 a kFloat, a later VT_I4 is
        // written there as its float. A type that decides nothing leaves the class open.
        if (stored == kFirstWrite || stored == kUnsupported) {
            if (type == mx::VT_I4 || type == mx::VT_BOOL || type == mx::VT_INT)
                stored = kInteger;
            else if (IsFloatValue(type))
                stored = kFloat;
            else if (type == mx::VT_BSTR)
                stored = kText;
            else
                return false;
        }
        engineClass = stored;
    }
    CMxEngine21& engine = app->engine;
    switch (engineClass) {
    case kInteger: {
        // A float is taken truncated toward zero; a text or an empty value fits no integer.
        if (!IsIntegerValue(type) && !IsFloatValue(type))
            return false;
        const int i = VariantToInt(value);
        which == 1 ? engine.PutI1(number, i) : engine.PutI2(number, i);
        return true;
    }
    case kFloatOrText:
        if (type == mx::VT_BSTR) {
            engine.PutStr(number, value.bstrVal().c_str(), index);
            return true;
        }
        [[fallthrough]];
    case kFloat: {
        // An integer is taken as its float; anything else fits no float and writes nothing.
        if (!IsIntegerValue(type) && !IsFloatValue(type))
            return false;
        const float f = VariantToFloat(value);
        which == 1 ? engine.PutF1(number, f) : engine.PutF2(number, f);
        return true;
    }
    case kText: {
        // A number is written as its text.
        if (type != mx::VT_BSTR && !IsIntegerValue(type) && !IsFloatValue(type))
            return false;
        // A text has no first and second field, so which plays no part; the index goes to the
        // engine instead.
        engine.PutStr(number, VariantToText(value).c_str(), index);
        return true;
    }
    default:
        return false;
    }
}

mx::Variant CMxExVar::GetInfoVar(int number, int index, mx::VARTYPE type, int which) {
    // The order matters: test source parameters first, then the bindings, and only what neither
    // knows is read as a free variable.
    if (IsTestSourceParameter(number))
        return app->video.testImage.parameters.GetValue(number);
    // A bound number may answer with an empty or zero value and still counts as bound; only
    // nullopt leads on to ReadFree.
    if (std::optional<mx::Variant> bound = ReadBound(number, index, type, which))
        return *std::move(bound);
    return ReadFree(number, type);
}

// A free variable written in this run reads as written; any other reads the settings every time, so that a
// change made there is seen.
mx::Variant CMxExVar::ReadFree(int number, mx::VARTYPE type) {
    {
        // The lock covers only the lookup in written_ and is released before the settings are
        // read.
        std::lock_guard lock(mutex_);
        const auto found = written_.find(number);
        if (found != written_.end())
            return TextToVariant(found->second, type);
    }
    const wchar_t* tag = KeptTag(number);
    if (tag == nullptr)
        return {};
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    // The buffer starts as zeros, so without a settings object it reads as an empty text, which is
    // then converted to the type asked for.
    std::wstring text(kKeptTextChars, L'\0');
    if (settings != nullptr) {
        wchar_t group[1024];
        settings->RegCoreGroup(L"VAR", group, std::size(group));
        settings->GetProfileStringEx(group, tag, text.data(), kKeptTextChars, L"");
    }
    // Cuts the string at its terminator; otherwise it would stay 1024 characters long, with zeros
    // behind the value.
    text.resize(std::wcslen(text.c_str()));
    return TextToVariant(text, type);
}

bool CMxExVar::PutInfoVar(int number, int index, const mx::Variant& value) {
    if (IsTestSourceParameter(number)) {
        app->video.testImage.parameters.PutValue(number, value);
        // The mode has two holders, the test image's parameters and an engine variable, and both
        // must be written.
        if (number == MX_INFO_TEST_MODE)
            app->engine.PutI1(MX_VAR_TEST_MODE, VariantToInt(value));
        return true;
    }
    // Only Keep puts the value into written_. Done leaves it with the hub's part, and Refused
    // returns before the event.
    switch (WriteBound(number, index, value)) {
    case Written::Refused:
        return false;
    case Written::Keep: {
        // The lock ends with this case, before the event goes out, because a handler that reads a
        // free variable in the same thread would need the mutex again.
        std::lock_guard lock(mutex_);
        written_[number] = VariantToText(value);
        break;
    }
    case Written::Done:
        break;
    }
    // Writes made before the hub has started take effect without an event.
    if (app->started.load())
        CNewVarEvent::Dispatch(app, number, 0, app->GetCoreId());
    return true;
}

void CMxExVar::SaveVarList() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    if (settings == nullptr)
        return;
    std::map<int, std::wstring> written;
    {
        // Works on a copy, so that reads and writes of variables need not wait while the settings
        // are written.
        std::lock_guard lock(mutex_);
        written = written_;
    }
    wchar_t group[1024];
    settings->RegCoreGroup(L"VAR", group, std::size(group));
    for (const auto& [number, text] : written) {
        // Numbers without a tag and user information give null here and are left out of the
        // settings.
        if (const wchar_t* tag = KeptTag(number))
            settings->WriteProfileStringEx(group, tag, text.c_str());
    }
}

void CMxExVar::ForgetWrittenValues() {
    std::lock_guard lock(mutex_);
    // Erases only what the settings can give back. A value kept in memory alone has no other copy
    // and would be lost, so it stays.
    for (auto it = written_.begin(); it != written_.end();) {
        it = KeptTag(it->first) != nullptr ? written_.erase(it) : std::next(it);
    }
}

bool CMxExVar::UpdateColor(int kind, int index, int, mx::DWORD* colour) {
    if (colour == nullptr)
        return false;
    // Returns true so that it can end a condition: when the comparison before it fails, the colour
    // stays untouched and the result is false.
    const auto paint = [colour](mx::DWORD value) {
        *colour = value;
        return true;
    };
    CMxEngine21& engine = app->engine;
    if (kind >= MX_INFO_M_M && kind <= MX_INFO_M_CMAX)
        return app->measure.GetColor(kind, index, *colour);
    if (kind != MX_INFO_STAT_VAR && kind != MX_INFO_STAT_CMIN && kind != MX_INFO_STAT_CMAX)
        return false;
    // Statistics are coloured only for engine variables 169 to 312.
    if (index < 169 || index > 312)
        return false;
    float cmin = 0;
    float cmax = 0;
    float bmin = 0;
    float bmax = 0;
    float rate = 0;
    int state = 0;
    // No colour without statistics, while MX_VAR_LD_STARTED is 0, or with a rate of 0.
    if (!engine.GetStat(index, &cmin, &cmax, &bmin, &bmax, &rate, &state) ||
        engine.GetI1(MX_VAR_LD_STARTED) == 0 || rate == 0)
        return false;
    // The comparison is strict: cmin 2 with bmin 3 paints the cell, 3 with 3 does not. The maximum
    // below is tested the other way round.
    if (kind == MX_INFO_STAT_CMIN)
        return cmin < bmin && paint(0xF4FFE0);
    if (kind == MX_INFO_STAT_CMAX)
        return bmax < cmax && paint(0xF4FFE0);
    if (state == 1)
        return paint(0xF4FFE0);
    if (state == 2)
        return paint(0xF4E0FF);
    return false;
}
