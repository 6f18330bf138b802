// The program's command line: every token in the order given, an option written with "-" stored as if it had
// been written with "/", and the look-ups every part of the shell makes on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CCmdl {
public:
    CCmdl() = default;
    explicit CCmdl(std::vector<std::wstring> tokens) {
        for (std::wstring& token : tokens)
            ParseParam(std::move(token));
    }

    // Stores one token: one that begins with "/" or "-" as "/" and the rest, any other unchanged.
    void ParseParam(std::wstring token);
    // The tokens of a process's arguments (UTF-8), the program's name left out.
    static CCmdl FromArguments(int argc, const char* const* argv);

    const std::vector<std::wstring>& Tokens() const { return tokens_; }
    std::size_t Count() const { return tokens_.size(); }

    // The one look-up behind the others: the first position of the option (compared without regard to case)
    // that has at least `following` tokens after it.
    std::optional<std::size_t> Find(std::wstring_view option, std::size_t following = 0) const;
    // The option occurs anywhere.
    bool Has(std::wstring_view option) const { return Find(option).has_value(); }
    // The token after the first occurrence of the option among all tokens but the last; empty when the option
    // is missing or only the last token.
    std::wstring Value(std::wstring_view option) const;
    // The value read as a decimal number as the C conversions read it: 0 when empty or not a number.
    long Number(std::wstring_view option) const;
    // Empties the option and its value in place (they are then left out when the tokens are handed on);
    // false when the option has no value to remove.
    bool Remove(std::wstring_view option);

    // The host interface's option look-ups: the option with count - 1 tokens after it (count 1 or less: the
    // option itself); and the token index places after it (a null option: the token at index), cut to
    // size - 1 characters. GetOption is false for an empty token or a missing option.
    bool IsOptionSet(const wchar_t* option, int count) const;
    bool GetOption(const wchar_t* option, int index, wchar_t* buffer, int size) const;

private:
    std::vector<std::wstring> tokens_;
};
