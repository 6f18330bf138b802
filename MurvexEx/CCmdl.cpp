/*
 * Keeps the command line as a list of tokens and answers option look-ups on it. Value, Number,
 * Remove and the two buffer-style look-ups all rest on Find, whose second argument guarantees that
 * the tokens read after the match exist. Positions stay stable, because removal empties tokens
 * instead of erasing them.
 */
#include "MurvexEx/CCmdl.h"

#include <algorithm>
#include <cwchar>

#include "platform/base/Text.h"

namespace {

bool SameOption(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && mx::UpperCase(a) == mx::UpperCase(b);
}

} // namespace

void CCmdl::ParseParam(std::wstring token) {
    if (!token.empty() && (token[0] == L'-' || token[0] == L'/'))
        token[0] = L'/';
    tokens_.push_back(std::move(token));
}

CCmdl CCmdl::FromArguments(int argc, const char* const* argv) {
    CCmdl line;
    for (int i = 1; i < argc; ++i)
        line.ParseParam(mx::Utf8ToWide(argv[i]));
    return line;
}

std::optional<std::size_t> CCmdl::Find(std::wstring_view option, std::size_t following) const {
    // The sum is compared rather than size() - following, which is unsigned and would wrap when
    // there are fewer tokens than that.
    for (std::size_t i = 0; i + following < tokens_.size(); ++i)
        if (SameOption(tokens_[i], option))
            return i;
    return std::nullopt;
}

std::wstring CCmdl::Value(std::wstring_view option) const {
    const std::optional<std::size_t> at = Find(option, 1);
    return at ? tokens_[*at + 1] : std::wstring();
}

long CCmdl::Number(std::wstring_view option) const {
    return mx::ParseLongC(Value(option));
}

bool CCmdl::Remove(std::wstring_view option) {
    const std::optional<std::size_t> at = Find(option, 1);
    if (!at)
        return false;
    tokens_[*at].clear();
    tokens_[*at + 1].clear();
    return true;
}

bool CCmdl::IsOptionSet(const wchar_t* option, int count) const {
    if (option == nullptr || tokens_.empty())
        return false;
    // count includes the option itself, so 2 asks for one token after it; 0 and negative counts
    // act like 1.
    return Find(option, static_cast<std::size_t>(std::max(count, 1) - 1)).has_value();
}

bool CCmdl::GetOption(const wchar_t* option, int index, wchar_t* buffer, int size) const {
    // Cleared before any look-up, so a false result leaves an empty string and not the caller's
    // old text.
    if (buffer != nullptr && size > 0)
        buffer[0] = L'\0';
    std::wstring value;
    if (option == nullptr) {
        if (index >= 0 && static_cast<std::size_t>(index) < tokens_.size())
            value = tokens_[static_cast<std::size_t>(index)];
        if (value.empty())
            return false;
    } else {
        if (!IsOptionSet(option, index))
            return false;
        if (buffer == nullptr)
            return true;
        if (const std::optional<std::size_t> at = Find(option, static_cast<std::size_t>(std::max(index, 0))))
            value = tokens_[*at + static_cast<std::size_t>(std::max(index, 0))];
    }
    if (buffer != nullptr && size > 0) {
        // One place is kept for the terminator: a size of 4 stores "abc" of "abcdef".
        const std::size_t kept = std::min(value.size(), static_cast<std::size_t>(size - 1));
        std::wmemcpy(buffer, value.data(), kept);
        buffer[kept] = L'\0';
    }
    return true;
}
