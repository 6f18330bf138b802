// A pane pack for tests whose variable tags are numbers standing for themselves; any other tag gets the next
// id from 1000 on, as the framework's symbol table gives new tags ids of their own.
#pragma once

#include <cstdlib>
#include <map>
#include <string>

#include "MurvexEx/CPropertiesPack.h"

namespace murvex::test {

class TagPack : public CPropertiesPack {
public:
    int Tag2Id(const std::string& text) override {
        if (text.empty())
            return 0;
        if (text.find_first_not_of("0123456789") == std::string::npos)
            return std::atoi(text.c_str());
        const auto [entry, added] = tags.emplace(text, 1000 + static_cast<int>(tags.size()));
        return entry->second;
    }

    std::map<std::string, int> tags;
};

} // namespace murvex::test
