// The Windows window's file dialogs: the system's common dialogs.
#include <windows.h>
// After windows.h, which they need.
#include <commdlg.h>

#include "core/windows/WidePath.h"
#include "ui/win32/Unit1.h"

bool TFileDialog::Execute(HWND owner) {
    std::wstring file(32768, L'\0');
    fileName_.copy(file.data(), std::min(fileName_.size(), file.size() - 1));
    std::wstring title = velmora::Widen(title_);
    std::wstring filter = velmora::Widen(velmora::form::kFilter) + L'\0' + L"*.txt" + L'\0' + L'\0';
    std::wstring extension = velmora::Widen(velmora::form::kDefaultExtension);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = extension.c_str();
    // No overwrite question, and names that do not exist pass.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLESIZING;
    BOOL ok = kind_ == Save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!ok) return false;
    fileName_ = file.c_str();
    return true;
}
