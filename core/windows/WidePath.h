// Paths: UTF-8 inside the core, UTF-16 at the system's calls.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// `path` made absolute, in the long-path form ("\\?\C:\..." or
// "\\?\UNC\server\..."), so that no path has the 259-character limit.
std::wstring WidePath(const std::string& path);

}  // namespace velmora
