// The Windows window's controls: made in the window's stacking order, drawn
// in a font that follows the DPI, and named for screen readers.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <initguid.h>
#include <oleacc.h>

#include <utility>

#include "core/windows/WidePath.h"
#include "ui/Form.h"
#include "ui/FormLogic.h"
#include "ui/win32/Controls.h"
#include "ui/win32/XPLook.h"

namespace form = velmora::form;

namespace {

std::wstring W(const char* utf8) { return velmora::Widen(utf8); }

}  // namespace

TControls MakeControls(HWND window, HINSTANCE instance) {
    auto make = [&](DWORD exStyle, const wchar_t* cls, const std::wstring& text, DWORD style,
                    HWND parent, int id) {
        return CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                               0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               instance, nullptr);
    };
    TControls c;
    // Created in the window's stacking order; the members keep their order.
    c.Memo1 = make(0, L"EDIT", L"",
                   WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                       ES_WANTRETURN | WS_TABSTOP,
                   window, kIdMemo1);
    SendMessageW(c.Memo1, EM_SETLIMITTEXT, 0, 0);  // as much as memory holds
    c.StatusBar1 = make(0, STATUSCLASSNAMEW, L"", SBARS_SIZEGRIP, window, kIdStatusBar1);
    c.ProgressBar1 = make(0, PROGRESS_CLASSW, L"", WS_BORDER, window, kIdProgressBar1);
    c.Button1 = make(0, L"BUTTON", W(form::kButton1Caption), BS_PUSHBUTTON, window, kIdButton1);
    ShowWindow(c.Button1, SW_HIDE);
    // Panels hold controls the Tab key reaches.
    c.Panel1 =
        make(WS_EX_CONTROLPARENT, kPanelClass, W(form::AccessibleNameOf("Panel1")), 0, window, 0);
    c.SpeedButton1 = make(0, L"BUTTON", W(form::kStart), BS_OWNERDRAW, c.Panel1, kIdSpeedButton1);
    c.SpeedButton4 = make(0, L"BUTTON", W(form::kStop), BS_OWNERDRAW, c.Panel1, kIdSpeedButton4);
    c.SpeedButton6 = make(0, L"BUTTON", W(form::kHome), BS_OWNERDRAW, c.Panel1, kIdSpeedButton6);
    c.Panel2 =
        make(WS_EX_CONTROLPARENT, kPanelClass, W(form::AccessibleNameOf("Panel2")), 0, window, 0);
    c.Label1 = make(0, L"STATIC", L"", SS_CENTER, c.Panel2, kIdLabel1);
    c.Panel3 =
        make(WS_EX_CONTROLPARENT, kPanelClass, W(form::AccessibleNameOf("Panel3")), 0, window, 0);
    c.SpeedButton2 =
        make(0, L"BUTTON", W(form::kChooseOld), BS_OWNERDRAW, c.Panel3, kIdSpeedButton2);
    c.SpeedButton3 =
        make(0, L"BUTTON", W(form::kChooseNew), BS_OWNERDRAW, c.Panel3, kIdSpeedButton3);
    c.Edit1 = make(0, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, c.Panel3, kIdEdit1);
    c.Edit2 = make(0, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, c.Panel3, kIdEdit2);
    // Only the three boxes take the focus: Edit1, Edit2, Memo1, and round.
    SetWindowPos(c.Edit2, c.Edit1, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (HWND b : {c.SpeedButton1, c.SpeedButton4, c.SpeedButton6, c.SpeedButton2, c.SpeedButton3})
        GiveButtonLook(b);
    GiveBoxLook(c.Edit1, true);
    GiveBoxLook(c.Edit2, true);
    GiveBoxLook(c.Memo1, false);
    return c;
}

GdiObject<HFONT> SetFontForDpi(const TControls& c, UINT dpi) {
    GdiObject<HFONT> font(CreateFontW(-ScaleToDpi(12, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                      GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                      DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"宋体"));
    for (HWND h : {c.Memo1, c.StatusBar1, c.ProgressBar1, c.Button1, c.SpeedButton1, c.SpeedButton4,
                   c.SpeedButton6, c.Label1, c.SpeedButton2, c.SpeedButton3, c.Edit1, c.Edit2})
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    // The status bar's parts follow the DPI too; the last takes the rest.
    int edges[form::kPanelCount];
    int right = 0;
    for (int i = 0; i < form::kPanelCount; ++i) {
        right += ScaleToDpi(form::kPanelWidths[i], dpi);
        edges[i] = i + 1 == form::kPanelCount ? -1 : right;
    }
    SendMessageW(c.StatusBar1, SB_SETPARTS, form::kPanelCount, reinterpret_cast<LPARAM>(edges));
    return font;
}

// Names for screen readers over MSAA, as the Qt window gives them: the
// control's own name and its component name as the description. Where the
// system lacks the service (Wine has none), the controls keep what the
// standard controls give: their captions.
void NameControls(const TControls& controls, HWND window) {
    IAccPropServices* services = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAccPropServices, reinterpret_cast<void**>(&services))))
        return;
    for (const form::AccessibleName& a : form::kAccessibleNames) {
        HWND h = FindControl(controls, window, a.component);
        if (*a.name != '\0')
            services->SetHwndPropStr(h, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_NAME,
                                     W(a.name).c_str());
        services->SetHwndPropStr(h, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_DESCRIPTION,
                                 W(a.component).c_str());
    }
    services->Release();
}

HWND FindControl(const TControls& c, HWND window, const std::string& name) {
    const std::pair<const char*, HWND> controls[] = {
        {"Form1", window},
        {"StatusBar1", c.StatusBar1},
        {"ProgressBar1", c.ProgressBar1},
        {"Button1", c.Button1},
        {"Panel1", c.Panel1},
        {"Panel2", c.Panel2},
        {"Panel3", c.Panel3},
        {"SpeedButton1", c.SpeedButton1},
        {"SpeedButton4", c.SpeedButton4},
        {"SpeedButton2", c.SpeedButton2},
        {"SpeedButton3", c.SpeedButton3},
        {"Edit1", c.Edit1},
        {"Edit2", c.Edit2},
        {"Label1", c.Label1},
        {"SpeedButton6", c.SpeedButton6},
        {"Memo1", c.Memo1},
    };
    for (const auto& [n, h] : controls)
        if (name == n) return h;
    return nullptr;
}
