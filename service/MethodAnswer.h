// What a web method answers: the lexical form of its result (none for a method without
// one), or a file whose bytes are the result in Base64 (read as the answer goes out), and
// the written-back values of its in/out arguments.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace service {

class FileBytes;

struct MethodAnswer {
    std::optional<std::string> result;
    std::vector<std::pair<std::string, std::string>> outArgs;
    std::shared_ptr<const FileBytes> base64File = {};  // the result when set
};

}  // namespace service
