// A small JSON reader for the tests that check what velmora-cli prints for
// scripts: strict enough that an object a script's parser would refuse fails
// here too (trailing text, bad escapes, raw control characters).
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::test {

struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // The member `name` of an object; raises where there is none.
    const Json& operator[](const std::string& name) const {
        auto it = members.find(name);
        if (kind != Kind::Object || it == members.end())
            throw std::runtime_error("no member " + name);
        return it->second;
    }
    bool IsNull() const { return kind == Kind::Null; }
    int Int() const {
        if (kind != Kind::Number) throw std::runtime_error("not a number");
        return static_cast<int>(number);
    }

    // Raises std::runtime_error, naming where the text stops being JSON.
    static Json Parse(const std::string& text);
};

}  // namespace velmora::test
