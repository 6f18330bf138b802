/*
 * Keeps profile settings in a map, so that a test can preset them and check what was read or
 * written. Each read logs its (section, entry) pair before looking it up through Find, and each
 * write bumps a counter and replaces the whole record. An entry holds one kind at a time; reading
 * it as another kind is treated like a missing entry.
 */
#include "MxEngine/front/tests/support/TestHost.h"

#include <algorithm>
#include <cstring>

const TestHost::Value* TestHost::Find(const std::wstring& section, const std::wstring& entry) const {
    auto it = profile.find({section, entry});
    return it != profile.end() ? &it->second : nullptr;
}

bool TestHost::WasRead(const std::wstring& section, const std::wstring& entry) const {
    return std::find(reads.begin(), reads.end(), Key{section, entry}) != reads.end();
}

int TestHost::GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue) {
    reads.emplace_back(section, entry);
    const Value* v = Find(section, entry);
    return v != nullptr && v->kind == Value::Kind::Int ? v->number : defaultValue;
}

void TestHost::WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) {
    ++writes;
    Value& v = profile[{section, entry}];
    // Clears the text or bytes left by an earlier write of another kind.
    v = Value{};
    v.kind = Value::Kind::Int;
    v.number = value;
}

int TestHost::GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int size,
                                 const wchar_t* defaultValue) {
    reads.emplace_back(section, entry);
    if (buffer == nullptr || size <= 0)
        return 0;
    const Value* v = Find(section, entry);
    std::wstring text;
    if (v != nullptr && v->kind == Value::Kind::Text)
        text = v->text;
    else if (textReadsEchoDefault && defaultValue != nullptr)
        text = defaultValue;
    else
        return 0;
    // One place is kept for the closing zero: with size 4, "hello" is cut to "hel" and 3 is
    // returned.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

void TestHost::WriteProfileStringEx(const wchar_t* section, const wchar_t* entry, const wchar_t* value) {
    ++writes;
    Value& v = profile[{section, entry}];
    v = Value{};
    v.kind = Value::Kind::Text;
    v.text = value != nullptr ? value : L"";
}

int TestHost::GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer, int size) {
    ++binaryReads;
    reads.emplace_back(section, entry);
    const Value* v = Find(section, entry);
    if (v == nullptr || v->kind != Value::Kind::Bin)
        return 0;
    const int stored = static_cast<int>(v->bytes.size());
    if (buffer == nullptr && size == 0)
        return stored;
    // A negative size becomes 0, so the cast below cannot turn it into a huge count.
    const int n = std::min(stored, std::max(size, 0));
    if (buffer != nullptr && n > 0)
        std::memcpy(buffer, v->bytes.data(), static_cast<std::size_t>(n));
    return n;
}

void TestHost::WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data, int size) {
    ++writes;
    Value& v = profile[{section, entry}];
    v = Value{};
    v.kind = Value::Kind::Bin;
    // Null data or a size of 0 or less still leaves an empty Bin entry, which Has reports as
    // present.
    if (data != nullptr && size > 0)
        v.bytes.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}
