// The framework symbol table: engine tags, framework variable tags, command ids and style constants.
// Placeholder: the table comes with the framework variables; until then it knows no name.
#pragma once

namespace CMxExSymbols {

// -1 for an unknown name.
inline int Tag2Id(const char*, bool) {
    return -1;
}
// Null for an unknown id.
inline const wchar_t* Id2Tag(int) {
    return nullptr;
}
inline int AddId(int id, const wchar_t*) {
    return id;
}

} // namespace CMxExSymbols
