// The hub's small shared utilities.
#include "MxEngineEx/include/HubUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/System.h"

std::wstring GetModuleFolder() {
    return mx::GetModuleFolder(reinterpret_cast<const void*>(&GetModuleFolder));
}

// The zero-filled buffer ends the text, as only its characters are copied and not the terminator.
std::shared_ptr<char[]> MakeSharedBuffer(std::size_t size, const char* text) {
    if (size == 0)
        return nullptr;
    std::shared_ptr<char[]> buffer(new char[size]());
    if (text != nullptr) {
        const std::size_t length = std::strlen(text);
        // Text that does not fit together with its terminator is left out, not cut: size 4 takes
        // "abc", while "abcd" leaves four zero bytes.
        if (length + 1 <= size)
            std::memcpy(buffer.get(), text, length);
    }
    return buffer;
}

void SortInts(int* values, std::size_t count) {
    if (values != nullptr)
        std::sort(values, values + count);
}

void SortDoubles(double* values, std::size_t count) {
    if (values == nullptr)
        return;
    // A NaN compares unordered with everything, which std::sort must not see.
    double* const numbers = std::partition(values, values + count, [](double v) { return !std::isnan(v); });
    // The NaNs stay behind the sorted numbers: 3, NaN, 1 becomes 1, 3, NaN.
    std::sort(values, numbers);
}

pugi::xml_node XmlChildOrAppend(pugi::xml_node node, const char* name) {
    if (!node || name == nullptr)
        return {};
    pugi::xml_node child = node.child(name);
    if (child)
        return child;
    // Other node types cannot hold an element, so the caller gets an empty node and has to check
    // for it.
    if (node.type() == pugi::node_element || node.type() == pugi::node_document)
        return node.append_child(name);
    return {};
}
