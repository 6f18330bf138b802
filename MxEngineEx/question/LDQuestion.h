// One question of a question test as its file gives it, with its run-time state and answer.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

struct LDQuestion {
    std::wstring kind;      // "RQ", "CQ", "GQ", "EQ", "AUDIO", "MANUAL" or any other element name
    std::wstring shortText; // "qt"
    std::wstring fullText;  // the whole element text, entities replaced and trimmed
    std::wstring text;      // the variant the question is shown with
    std::wstring answerValueText;
    std::wstring header;  // "hdr": a question with a header is shown without its number
    std::wstring picture; // "img", "\" separated
    int variantIndex = 0;
    std::list<std::wstring> variants;
    std::wstring delayKind; // "imin" or "imax" for interval questions
    double delay = 0;       // seconds from the end of the previous question to this one's start
    double startDelay = 30.0;
    double pauseAfter = 0; // before the group phase starts
    double length = 0;
    double textDelay = 0;
    double textLength = 0; // negative: the question ends at the answer
    int phase = 0;         // 0 before the text shows, 1 while it is revealed, 2 once it is whole
    double progress = 0;   // revealed share of the text
    int number = -1;
    double startTime = 0; // seconds from the question start reference; -1 before the start
    int sign = 0;
    int prefetched = 0;
    std::wstring sound;
    std::wstring group; // one, two or three integers joined by "."
    double rankingA = 0;
    double rankingB = 0;
    double rank = 0;
    int itemIndex = -1; // 1-based first-phase question a group question follows
    std::wstring type;  // "colors" marks a colour question
    std::string flags = "||";
    std::uint8_t endOfMainPhase = 0;
    double shownTime = -1.0;
    double answerOpenTime = -1.0;
    double answerEndTime = -1.0;
    int answerCode = -1; // 6 Yes, 7 No
    int answerValue = 0;
    int divide = 0;

    // The flags text holds "|" + name + "|" (exact case).
    bool HasFlag(std::string_view name) const;
};

// The same test on a wide flags text.
bool HasFlagText(std::wstring_view flags, std::string_view name);
