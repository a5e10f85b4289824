// What a web method answers: the lexical form of its result (none for a method without
// one) and the written-back values of its in/out arguments.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace service {

struct MethodAnswer {
    std::optional<std::string> result;
    std::vector<std::pair<std::string, std::string>> outArgs;
};

}  // namespace service
