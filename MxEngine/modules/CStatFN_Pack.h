// The ten user formulas behind MX_VAR_STAT_RES_FN01 .. MX_VAR_STAT_RES_FN10. Formula k is the text of its
// variable; its result is put as the f1 of the same variable each time every statistics variable the formula
// names has changed since the last evaluation.
//
// Formula words: numbers (digits with at most one '.' or ','), the operators ^ * / + - | (^ and | bind
// tightest, then * and /, then + and -; each level from left to right), round brackets, square brackets for
// the absolute value, and variable names: the part of a statistics variable's tag (ids 169-303) after its
// last
// '_', in any case. Spaces and tabs are ignored everywhere.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "MxEngine/include/MxEngineVars.h"
#include "platform/base/Sync.h"

class CMXEngineBaseRef;
class CMXEngineConfig;

class CStatFN {
public:
    enum class Kind : int {
        Operator = 1,
        Variable = 2,
        CloseRound = 3,
        OpenRound = 4,
        CloseSquare = 5,
        OpenSquare = 6,
        Number = 7,
    };
    struct Token {
        Kind kind;
        int code; // operator code 1-6 (^ * / + - |), variable id or bracket character
        double value;
    };

    // id: the formula's variable (284..293).
    CStatFN(CMXEngineBaseRef* engine, int id);
    virtual ~CStatFN() = default;
    CStatFN(const CStatFN&) = delete;
    CStatFN& operator=(const CStatFN&) = delete;

    // Re-reads the formula text and rebuilds the token list; true when it produced at least one token. A
    // text that does not parse leaves no tokens, so the formula gives no result.
    bool Parse();
    // Trigger for a changed statistics variable: evaluates once every named variable has changed.
    void OnVarChanged(int id);

private:
    // The value of a token list when it reduces to one number.
    std::optional<double> EvalStep(const std::vector<Token>& list) const;
    // Reduces a list without brackets.
    std::optional<double> Reduce(std::vector<Token> list) const;
    std::optional<double> OperandValue(const Token& token) const;
    CMXEngineConfig* Store() const;

    CMXEngineBaseRef* engine_;
    const int id_;
    // Parsing and the trigger's bookkeeping come from the store's putters on any thread.
    mx::CriticalSection lock_;
    std::vector<Token> tokens_;
    // Per variable id: 0 = not named, 1 = named and unchanged since the last evaluation, 2 = changed since.
    std::array<int, MX_VAR_CNT> states_{};
};

class CStatFN_Pack {
public:
    static constexpr int kFormulaCount = 10;

    explicit CStatFN_Pack(CMXEngineBaseRef* engine);
    virtual ~CStatFN_Pack() = default;
    CStatFN_Pack(const CStatFN_Pack&) = delete;
    CStatFN_Pack& operator=(const CStatFN_Pack&) = delete;

    // Re-reads the text of formula index (0-9) from its variable; false for another index or a text that
    // gives no tokens.
    bool Parse(int index);
    // Change of a bank-0 variable; only ids 169..303 can trigger a formula.
    void OnVarChanged(int id);

private:
    std::array<std::unique_ptr<CStatFN>, kFormulaCount> formulas_;
};
