// Text at the system's calls: paths are UTF-8 inside the core and UTF-16
// there.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// `path` made absolute, in the long-path form ("\\?\C:\..." or
// "\\?\UNC\server\..."), so that no path has the 259-character limit.
std::wstring WidePath(const std::string& path);

// Whether s[i] is half of no surrogate pair: the system refuses such text
// where the core keeps undecodable bytes as lone surrogates.
inline bool IsLoneSurrogateAt(std::u16string_view s, size_t i) {
    char16_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF)
        return i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF;
    if (u >= 0xDC00 && u <= 0xDFFF) return i == 0 || s[i - 1] < 0xD800 || s[i - 1] > 0xDBFF;
    return false;
}

}  // namespace velmora
