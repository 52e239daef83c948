/*
 * Each conversion asks the system for the length, then fills a string of that size; WidePath
 * widens first and returns that plain result if the path can't be resolved.
 */
#include "core/windows/WidePath.h"

#include <windows.h>

namespace velmora {

std::wstring Widen(std::string_view utf8) {
    // The system call fails on a zero length, so empty text returns early.
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::wstring WidePath(const std::string& path) {
    std::wstring wide = Widen(path);
    if (wide.empty() || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) return wide;
    std::wstring full(need, L'\0');
    DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    // The first call counts the terminator, the second doesn't: "C:\a" gives 5, then 4.
    if (got == 0 || got >= need) return wide;
    full.resize(got);
    // A device ("\\.\COM1", "NUL") keeps its own form.
    if (full.rfind(L"\\\\.\\", 0) == 0) return full;
    // Tested after devices, which also start with two backslashes; "\\srv\x" becomes
    // "\\?\UNC\srv\x".
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace velmora
