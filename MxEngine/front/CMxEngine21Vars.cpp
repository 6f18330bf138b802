// Typed access to the engine's variables, and the tag names.
#include <atomic>
#include <cstdint>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngine/include/CMXEngineConfig.h"

namespace {

// The store is read without a lock while the engine's threads write it; it keeps every field a relaxed
// atomic, and so do its readers here.
template <class T> T LoadField(const T* field) {
    // A null field reads as zero, so the accessors need not test the pointers the store gives
    // them.
    return field != nullptr ? std::atomic_ref<T>(*const_cast<T*>(field)).load(std::memory_order_relaxed)
                            : T{};
}

// The store, for an id and bank inside its arrays; callers from outside (network records, settings bundles,
// hosts) can name anything, and nothing outside the arrays may reach them.
CMXEngineConfig* StoreFor(CMXEngineBaseRef* engine, int id, int bank = 0) {
    // The range test comes before the store is fetched: id 487 in bank 10 passes, while id 488 or
    // bank 11 yields null, which readers turn into zero and writers into no write.
    if (engine == nullptr || !mxvars::IsValidId(id) || !mxvars::IsValidBank(bank))
        return nullptr;
    return engine->GetConfig();
}

} // namespace

tagMX_VAR CMxEngine21::GetVar(int id) {
    CMXEngineConfig* store = StoreFor(engine, id);
    const tagMX_VAR* record = store != nullptr ? store->GetVar(id, 0) : nullptr;
    if (record == nullptr)
        return {};
    // Four separate loads: each field is whole, but a write in between can leave fields of two
    // different writes in one result.
    return {LoadField(&record->f1), LoadField(&record->f2), LoadField(&record->i1), LoadField(&record->i2)};
}

float CMxEngine21::GetF1(int id) {
    return GetF1(id, 0);
}

float CMxEngine21::GetF1(int id, int bank) {
    CMXEngineConfig* store = StoreFor(engine, id, bank);
    return store != nullptr ? LoadField(store->GetF1(id, bank)) : 0.0f;
}

float CMxEngine21::GetF2(int id) {
    CMXEngineConfig* store = StoreFor(engine, id);
    return store != nullptr ? LoadField(store->GetF2(id, 0)) : 0.0f;
}

int CMxEngine21::GetI1(int id) {
    return GetI1(id, 0);
}

int CMxEngine21::GetI1(int id, int bank) {
    CMXEngineConfig* store = StoreFor(engine, id, bank);
    return store != nullptr ? LoadField(store->GetI1(id, bank)) : 0;
}

int CMxEngine21::GetI2(int id) {
    CMXEngineConfig* store = StoreFor(engine, id);
    return store != nullptr ? LoadField(store->GetI2(id, 0)) : 0;
}

void* CMxEngine21::GetPtr(int id) {
    CMXEngineConfig* store = StoreFor(engine, id);
    const std::int64_t* bits = store != nullptr ? store->GetPtr(id, 0) : nullptr;
    if (bits == nullptr)
        return nullptr;
    // The 8 bytes are the record's i1 and i2, written one at a time.
    const int* halves = reinterpret_cast<const int*>(bits);
    // The casts to unsigned stop a negative i1 from spreading its sign into the high half: i1 =
    // -16 and i2 = 1 give 0x1FFFFFFF0, where sign extension would turn all upper bits to ones.
    const std::uint64_t low = static_cast<std::uint32_t>(LoadField(&halves[0]));
    const std::uint64_t high = static_cast<std::uint32_t>(LoadField(&halves[1]));
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(high << 32 | low));
}

// Bypasses StoreFor: the id goes straight to the engine, which decides whether a record belongs to
// it on this thread.
const tagMX_FACE_INFO_DATA* CMxEngine21::GetFaceInfoRecord(int id) {
    return engine != nullptr ? engine->GetFaceInfoRecord(id) : nullptr;
}

void CMxEngine21::GetF(int id, float& f1, float& f2) {
    // Cleared first, so that a refused id or a missing engine gives zeros instead of the caller's
    // old values.
    f1 = 0.0f;
    f2 = 0.0f;
    if (CMXEngineConfig* store = StoreFor(engine, id))
        store->GetF(id, &f1, &f2, 0);
}

void CMxEngine21::GetI(int id, int& i1, int& i2) {
    i1 = 0;
    i2 = 0;
    if (CMXEngineConfig* store = StoreFor(engine, id))
        store->GetI(id, &i1, &i2, 0);
}

// A separate overload because long is a type of its own in C++, whatever its width: an int
// reference cannot bind to a long variable.
void CMxEngine21::GetI(int id, long& i1, long& i2) {
    i1 = 0;
    i2 = 0;
    if (CMXEngineConfig* store = StoreFor(engine, id))
        store->GetI(id, &i1, &i2, 0);
}

// Takes no bank, since one count serves all banks of a variable.
unsigned int CMxEngine21::GetVersion(int id) {
    CMXEngineConfig* store = StoreFor(engine, id);
    return store != nullptr ? static_cast<unsigned int>(store->GetVersion(id)) : 0u;
}

const wchar_t* CMxEngine21::GetStr(int id) {
    CMXEngineConfig* store = StoreFor(engine, id);
    const wchar_t* text = store != nullptr ? store->GetStr(id) : nullptr;
    // The literal lives as long as the program, so callers can use the result without a null test.
    return text != nullptr ? text : L"";
}

void CMxEngine21::PutVar(int id, const tagMX_VAR& value) {
    // This store call takes no notify flag, unlike the writers below, which pass true for it.
    if (CMXEngineConfig* store = StoreFor(engine, id))
        store->PutVar(id, &value, 0);
}

void CMxEngine21::PutF1(int id, float value) {
    // The 0 is the bank and true asks for the notification; both are fixed for callers of the
    // front.
    if (CMXEngineConfig* store = StoreFor(engine, id))
        store->PutF1(id, value, 0, true);
}

void CMxEngine21::PutF2(int id, float value) {
    if (CMXEngineConfig* store = StoreFor(engine, id))
        store->PutF2(id, value, 0, true);
}

void CMxEngine21::PutF(int id, float f1, float f2) {
    if (CMXEngineConfig* store = StoreFor(engine, id))
        store->PutF(id, f1, f2, 0, true);
}

void CMxEngine21::PutI1(int id, int value) {
    if (CMXEngineConfig* store = StoreFor(engine, id))
        store->PutI1(id, value, 0, true);
}

void CMxEngine21::PutI2(int id, int value) {
    if (CMXEngineConfig* store = StoreFor(engine, id))
        store->PutI2(id, value, 0, true);
}

void CMxEngine21::PutI(int id, int i1, int i2) {
    if (CMXEngineConfig* store = StoreFor(engine, id))
        store->PutI(id, i1, i2, 0, true);
}

void CMxEngine21::PutStr(int id, const wchar_t* text, int index) {
    // The order differs from the numeric writers: the notify flag precedes the index, and the bank
    // comes last.
    if (CMXEngineConfig* store = StoreFor(engine, id))
        store->PutStr(id, text, true, index, 0);
}

// True even for an id out of range; a write to such an id is still dropped by StoreFor.
bool CMxEngine21::CanEdit(int) {
    return true;
}

const wchar_t* CMxEngine21::Tag(int id) {
    // Id 0 has a name in the table but is not offered as a tag.
    if (id == MX_VAR_ENGINE_START)
        return nullptr;
    const wchar_t* name = mxvars::TagName(id);
    // An entry with an empty name counts as unnamed, so callers only have to test for null.
    return name != nullptr && name[0] != L'\0' ? name : nullptr;
}

int CMxEngine21::Tag2Id(const wchar_t* tag) {
    return mxvars::TagToId(tag);
}

// Second name for Tag2Id, with the same answers, -1 included.
int CMxEngine21::GetID(const wchar_t* tag) {
    return Tag2Id(tag);
}
