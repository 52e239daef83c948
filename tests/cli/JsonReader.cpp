/*
 * Parses a whole JSON text by recursive descent into a tree of Json values. One cursor, at_, is
 * shared by all the steps: Value looks at the next character to choose a kind, calls itself for
 * items and members, and leaves the cursor just past what it read. Document then demands that only
 * blanks remain. Failures found here throw std::runtime_error with the byte offset the cursor had
 * reached, so no partial tree is returned.
 */
#include "tests/cli/JsonReader.h"

#include <cstdlib>
#include <cstring>

namespace velmora::test {
namespace {

class Reader {
  public:
    explicit Reader(const std::string& text) : s_(text) {}

    Json Document() {
        Json value = Value();
        Blanks();
        if (at_ != s_.size()) Fail("text after the value");
        return value;
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error(what + " at offset " + std::to_string(at_));
    }
    void Blanks() {
        while (at_ < s_.size() && std::strchr(" \t\r\n", s_[at_]) != nullptr) ++at_;
    }
    // Skips blanks even when the answer is false, so callers may look for another character next.
    bool Take(char c) {
        Blanks();
        if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail(std::string("expected '") + c + "'");
    }
    // Moves the cursor only on a full match, so words can be tried in turn.
    bool Word(const char* w) {
        size_t n = std::strlen(w);
        if (s_.compare(at_, n, w) != 0) return false;
        at_ += n;
        return true;
    }

    Json Value() {
        Blanks();
        Json v;
        if (at_ >= s_.size()) Fail("no value");
        char c = s_[at_];
        if (c == '{') {
            v.kind = Json::Kind::Object;
            ++at_;
            if (Take('}')) return v;
            // A comma commits to another member: `{"a":1,}` fails in String, which finds '}' where
            // a name must start.
            do {
                Blanks();
                std::string name = String();
                Expect(':');
                // The value is parsed before the name is known to be a repeat, so the offset
                // reported lies past the second value.
                if (!v.members.emplace(name, Value()).second) Fail("member twice: " + name);
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            v.kind = Json::Kind::Array;
            ++at_;
            if (Take(']')) return v;
            do v.items.push_back(Value());
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            v.kind = Json::Kind::String;
            v.text = String();
        } else if (Word("true") || Word("false")) {
            v.kind = Json::Kind::Bool;
            // c was read before Word moved the cursor, so it still holds the word's first letter.
            v.boolean = c == 't';
        } else if (Word("null")) {
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = Json::Kind::Number;
            const char* begin = s_.c_str() + at_;
            char* end = nullptr;
            v.number = std::strtod(begin, &end);
            at_ += static_cast<size_t>(end - begin);
        } else {
            Fail("no value");
        }
        return v;
    }

    std::string String() {
        if (at_ >= s_.size() || s_[at_] != '"') Fail("expected a string");
        ++at_;
        std::string out;
        while (true) {
            if (at_ >= s_.size()) Fail("unended string");
            // Unsigned, or UTF-8 bytes from 0x80 up could compare as negative and be refused as
            // control characters.
            unsigned char c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"') return out;
            if (c < 0x20) Fail("raw control character");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= s_.size()) Fail("unended escape");
            char e = s_[at_++];
            const char* plain = std::strchr("\"\\/bfnrt", e);
            // strchr also finds the terminating NUL, hence the second test.
            if (plain != nullptr && e != '\0') {
                // The two strings run in parallel: 'n' is at index 5 in both, giving a line feed.
                out += "\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"];
            } else if (e == 'u' && at_ + 4 <= s_.size()) {
                unsigned long u = std::strtoul(s_.substr(at_, 4).c_str(), nullptr, 16);
                at_ += 4;
                // The tests meet only characters of the BMP here.
                if (u < 0x80) {
                    out += static_cast<char>(u);
                } else if (u < 0x800) {
                    out += static_cast<char>(0xC0 | u >> 6);
                    out += static_cast<char>(0x80 | (u & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | u >> 12);
                    out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
                    out += static_cast<char>(0x80 | (u & 0x3F));
                }
            } else {
                Fail("bad escape");
            }
        }
    }

    // Not a copy: the text must outlive the Reader.
    const std::string& s_;
    size_t at_ = 0;
};

}  // namespace

Json Json::Parse(const std::string& text) { return Reader(text).Document(); }

}  // namespace velmora::test
