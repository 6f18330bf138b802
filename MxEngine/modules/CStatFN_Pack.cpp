#include "MxEngine/modules/CStatFN_Pack.h"

#include <cmath>
#include <mutex>
#include <string>
#include <string_view>

#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "platform/base/Text.h"

namespace {

constexpr int kFirstFormulaId = MX_VAR_STAT_RES_FN01;
// The variables a formula can name and whose changes trigger formulas.
constexpr int kFirstNamedId = 169;
constexpr int kLastNamedId = 303;
constexpr std::size_t kMaxTokenChars = 255;

enum Operator : int { kPower = 1, kTimes = 2, kDivide = 3, kPlus = 4, kMinus = 5, kMagnitude = 6 };

// Operator texts by code; code 0 has none.
constexpr wchar_t kOperatorTexts[] = {L'\0', L'^', L'*', L'/', L'+', L'-', L'|'};

// Operator codes by precedence level, the tightest first.
constexpr int kLevels[][2] = {{kPower, kMagnitude}, {kTimes, kDivide}, {kPlus, kMinus}};

using Token = CStatFN::Token;
using Kind = CStatFN::Kind;

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool IsLetterOrDigit(wchar_t c) {
    return IsDigit(c) || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool IsSeparator(wchar_t c) {
    return c == L'.' || c == L',';
}

wchar_t AsciiUpper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    return true;
}

// The word of id: the part of its tag after the last '_'.
std::wstring_view VariableWord(int id) {
    const std::wstring_view tag = mxvars::TagName(id);
    const std::size_t cut = tag.find_last_of(L'_');
    return cut == std::wstring_view::npos ? tag : tag.substr(cut + 1);
}

// The first id (169, 170, ...) whose word is text; -1 when none.
int FindVariable(std::wstring_view text) {
    for (int id = kFirstNamedId; id <= kLastNamedId; ++id)
        if (EqualIgnoringCase(VariableWord(id), text))
            return id;
    return -1;
}

int FindOperator(std::wstring_view text) {
    if (text.size() != 1)
        return 0;
    for (int code = kPower; code <= kMagnitude; ++code)
        if (kOperatorTexts[code] == text[0])
            return code;
    return 0;
}

// Only digits and at most one separator.
bool IsNumberText(std::wstring_view text, bool& hasSeparator) {
    hasSeparator = false;
    for (const wchar_t c : text) {
        if (IsDigit(c))
            continue;
        if (!IsSeparator(c) || hasSeparator)
            return false;
        hasSeparator = true;
    }
    return true;
}

std::optional<Token> BracketToken(wchar_t c) {
    switch (c) {
    case L'(':
        return Token{Kind::OpenRound, '(', 0.0};
    case L')':
        return Token{Kind::CloseRound, ')', 0.0};
    case L'[':
        return Token{Kind::OpenSquare, '[', 0.0};
    case L']':
        return Token{Kind::CloseSquare, ']', 0.0};
    default:
        return std::nullopt;
    }
}

Token NumberToken(double value) {
    return Token{Kind::Number, 0, value};
}

bool IsOperator(const Token& token, int code) {
    return token.kind == Kind::Operator && token.code == code;
}

double Apply(int code, double left, double right) {
    switch (code) {
    case kPower:
        return std::pow(std::fabs(left), right);
    case kTimes:
        return left * right;
    case kDivide:
        return right == 0.0 ? 0.0 : left / right;
    case kPlus:
        return left + right;
    case kMinus:
        return left - right;
    default: // kMagnitude
        return std::fabs(right);
    }
}

// Cuts the next token from text at pos (spaces already removed) and appends it to tokens. A variable token
// also marks its id in states. False when no token can be cut.
bool CutToken(std::wstring_view text, std::size_t& pos, std::vector<Token>& tokens,
              std::array<int, MX_VAR_CNT>& states) {
    std::wstring buffer;
    while (pos < text.size() && buffer.size() < kMaxTokenChars) {
        const wchar_t c = text[pos++];
        buffer.push_back(c);
        const bool hasNext = pos < text.size();
        const wchar_t next = hasNext ? text[pos] : L'\0';

        if (const std::optional<Token> bracket = BracketToken(c)) {
            // Characters before a bracket that formed no word are an unknown word.
            if (buffer.size() > 1)
                return false;
            tokens.push_back(*bracket);
            return true;
        }
        // A longer name may begin with this one (A1 and A1X): the word ends only where the name does.
        const int id = FindVariable(buffer);
        if (id >= 0 && !(hasNext && IsLetterOrDigit(next))) {
            tokens.push_back(Token{Kind::Variable, id, 0.0});
            states[static_cast<std::size_t>(id)] = 1;
            return true;
        }
        if (const int code = FindOperator(buffer); code != 0) {
            tokens.push_back(Token{Kind::Operator, code, 0.0});
            return true;
        }
        bool hasSeparator = false;
        if (IsNumberText(buffer, hasSeparator)) {
            if (hasNext && (IsDigit(next) || (IsSeparator(next) && !hasSeparator)))
                continue;
            tokens.push_back(NumberToken(mx::ParseDoubleC(buffer)));
            return true;
        }
    }
    return false;
}

} // namespace

// ---- CStatFN ----

CStatFN::CStatFN(CMXEngineBaseRef* engine, int id) : engine_(engine), id_(id) {}

CMXEngineConfig* CStatFN::Store() const {
    // The pack is made with the engine's core, before the store: look the store up when it is needed.
    return engine_ != nullptr ? engine_->GetConfig() : nullptr;
}

bool CStatFN::Parse() {
    CMXEngineConfig* store = Store();
    std::lock_guard lock(lock_);
    tokens_.clear();
    states_.fill(0);
    if (store == nullptr)
        return false;
    std::wstring text;
    for (const wchar_t c : std::wstring(store->GetStr(id_)))
        if (c != L' ' && c != L'\t')
            text.push_back(c);
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!CutToken(text, pos, tokens_, states_)) {
            tokens_.clear();
            states_.fill(0);
            return false;
        }
    }
    return !tokens_.empty();
}

void CStatFN::OnVarChanged(int id) {
    if (!mxvars::IsValidId(id))
        return;
    std::vector<Token> list;
    {
        std::lock_guard lock(lock_);
        int& state = states_[static_cast<std::size_t>(id)];
        if (tokens_.empty() || state != 1)
            return;
        state = 2;
        for (const int other : states_)
            if (other == 1)
                return;
        list = tokens_;
    }
    // Evaluated and put without the lock: the put notifies listeners, which may come back on other threads.
    const std::optional<double> value = EvalStep(list);
    CMXEngineConfig* store = Store();
    if (value && store != nullptr) {
        const float result = static_cast<float>(*value);
        // An overflow or an undefined power is no result: the variable keeps its value.
        if (std::isfinite(result))
            store->PutF1(id_, result, 0, true);
    }
    std::lock_guard lock(lock_);
    for (int& s : states_)
        if (s != 0)
            s = 1;
}

std::optional<double> CStatFN::OperandValue(const Token& token) const {
    if (token.kind == Kind::Number)
        return token.value;
    if (token.kind == Kind::Variable) {
        CMXEngineConfig* store = Store();
        return store != nullptr ? static_cast<double>(store->F1(token.code)) : 0.0;
    }
    return std::nullopt;
}

std::optional<double> CStatFN::EvalStep(const std::vector<Token>& list) const {
    // Each group is replaced by its value as soon as it closes, innermost first; the open groups are the
    // marks in opens. Round and square groups must close with their own kind.
    std::vector<Token> resolved;
    std::vector<std::size_t> opens;
    for (const Token& token : list) {
        if (token.kind == Kind::OpenRound || token.kind == Kind::OpenSquare) {
            opens.push_back(resolved.size());
            resolved.push_back(token);
            continue;
        }
        if (token.kind != Kind::CloseRound && token.kind != Kind::CloseSquare) {
            resolved.push_back(token);
            continue;
        }
        if (opens.empty())
            return std::nullopt;
        const std::size_t open = opens.back();
        opens.pop_back();
        const bool square = resolved[open].kind == Kind::OpenSquare;
        if (square != (token.kind == Kind::CloseSquare))
            return std::nullopt;
        std::vector<Token> inner(resolved.begin() + static_cast<std::ptrdiff_t>(open) + 1, resolved.end());
        resolved.resize(open);
        const std::optional<double> value = Reduce(std::move(inner));
        if (!value)
            return std::nullopt;
        resolved.push_back(NumberToken(square ? std::fabs(*value) : *value));
    }
    if (!opens.empty())
        return std::nullopt;
    return Reduce(std::move(resolved));
}

std::optional<double> CStatFN::Reduce(std::vector<Token> list) const {
    if (list.empty())
        return std::nullopt;
    // "- x" and "| x" alone read as "0 - x" and "0 | x".
    if (list.size() == 2 && (IsOperator(list[0], kMinus) || IsOperator(list[0], kMagnitude)))
        list.insert(list.begin(), NumberToken(0.0));
    for (const auto& level : kLevels) {
        // One pass per level, left to right: an operator of the level takes the token before it (perhaps the
        // result of the operator just before) and the token after it.
        std::vector<Token> rest;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Token& token = list[i];
            if (!IsOperator(token, level[0]) && !IsOperator(token, level[1])) {
                rest.push_back(token);
                continue;
            }
            if (rest.empty() || i + 1 == list.size())
                return std::nullopt;
            const std::optional<double> left = OperandValue(rest.back());
            const std::optional<double> right = OperandValue(list[i + 1]);
            if (!left || !right)
                return std::nullopt;
            rest.back() = NumberToken(Apply(token.code, *left, *right));
            ++i;
        }
        list = std::move(rest);
    }
    if (list.size() != 1)
        return std::nullopt;
    return OperandValue(list[0]);
}

// ---- CStatFN_Pack ----

CStatFN_Pack::CStatFN_Pack(CMXEngineBaseRef* engine) {
    for (int k = 0; k < kFormulaCount; ++k)
        formulas_[static_cast<std::size_t>(k)] = std::make_unique<CStatFN>(engine, kFirstFormulaId + k);
}

bool CStatFN_Pack::Parse(int index) {
    if (index < 0 || index >= kFormulaCount)
        return false;
    return formulas_[static_cast<std::size_t>(index)]->Parse();
}

void CStatFN_Pack::OnVarChanged(int id) {
    if (id < kFirstNamedId || id > kLastNamedId)
        return;
    for (const auto& formula : formulas_)
        formula->OnVarChanged(id);
}
