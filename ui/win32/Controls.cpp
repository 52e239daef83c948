// The Windows window's controls: made in the window's stacking order, drawn
// in a font that follows the DPI, and named for screen readers.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <initguid.h>
#include <oleacc.h>

#include <utility>

#include "core/windows/WidePath.h"
#include "ui/win32/Unit1.h"
#include "ui/win32/XPLook.h"
#include "ui/win32/resource.h"

namespace form = velmora::form;

namespace {

std::wstring W(const char* utf8) { return velmora::Widen(utf8); }

}  // namespace

void TForm1::CreateControls() {
    auto make = [&](DWORD exStyle, const wchar_t* cls, const std::wstring& text, DWORD style,
                    HWND parent, int id) {
        return CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                               0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               instance_, nullptr);
    };
    // Created in the window's stacking order; the members keep their order.
    Memo1 = make(0, L"EDIT", L"",
                 WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                     ES_WANTRETURN | WS_TABSTOP,
                 handle_, kIdMemo1);
    SendMessageW(Memo1, EM_SETLIMITTEXT, 0, 0);  // as much as memory holds
    StatusBar1 = make(0, STATUSCLASSNAMEW, L"", SBARS_SIZEGRIP, handle_, kIdStatusBar1);
    ProgressBar1 = make(0, PROGRESS_CLASSW, L"", WS_BORDER, handle_, kIdProgressBar1);
    Button1 = make(0, L"BUTTON", W(form::kButton1Caption), BS_PUSHBUTTON, handle_, kIdButton1);
    ShowWindow(Button1, SW_HIDE);
    // Panels hold controls the Tab key reaches.
    Panel1 =
        make(WS_EX_CONTROLPARENT, kPanelClass, W(form::AccessibleNameOf("Panel1")), 0, handle_, 0);
    SpeedButton1 = make(0, L"BUTTON", W(form::kStart), BS_OWNERDRAW, Panel1, kIdSpeedButton1);
    SpeedButton4 = make(0, L"BUTTON", W(form::kStop), BS_OWNERDRAW, Panel1, kIdSpeedButton4);
    SpeedButton6 = make(0, L"BUTTON", W(form::kHome), BS_OWNERDRAW, Panel1, kIdSpeedButton6);
    Panel2 =
        make(WS_EX_CONTROLPARENT, kPanelClass, W(form::AccessibleNameOf("Panel2")), 0, handle_, 0);
    Label1 = make(0, L"STATIC", L"", SS_CENTER, Panel2, kIdLabel1);
    Panel3 =
        make(WS_EX_CONTROLPARENT, kPanelClass, W(form::AccessibleNameOf("Panel3")), 0, handle_, 0);
    SpeedButton2 = make(0, L"BUTTON", W(form::kChooseOld), BS_OWNERDRAW, Panel3, kIdSpeedButton2);
    SpeedButton3 = make(0, L"BUTTON", W(form::kChooseNew), BS_OWNERDRAW, Panel3, kIdSpeedButton3);
    Edit1 = make(0, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, Panel3, kIdEdit1);
    Edit2 = make(0, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, Panel3, kIdEdit2);
    // Only the three boxes take the focus: Edit1, Edit2, Memo1, and round.
    SetWindowPos(Edit2, Edit1, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (HWND b : {SpeedButton1, SpeedButton4, SpeedButton6, SpeedButton2, SpeedButton3})
        GiveButtonLook(b);
    GiveBoxLook(Edit1, true);
    GiveBoxLook(Edit2, true);
    GiveBoxLook(Memo1, false);
    SetFontForDpi();

    for (int i = 0; i < form::kPanelCount; ++i) SetPanel(i, form::kPanelTexts[i]);
    for (int i = 0; i < 3; ++i)
        glyphs_[i].reset(
            static_cast<HBITMAP>(LoadImageW(instance_, MAKEINTRESOURCEW(kGlyphStart + i),
                                            IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    XPMenu1->active = true;
    NameControls();
}

void TForm1::SetFontForDpi() {
    GdiObject<HFONT> font(CreateFontW(-Scale(12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                      GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                      DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"宋体"));
    for (HWND h : {Memo1, StatusBar1, ProgressBar1, Button1, SpeedButton1, SpeedButton4,
                   SpeedButton6, Label1, SpeedButton2, SpeedButton3, Edit1, Edit2})
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    // The old font goes only once no control draws with it.
    font_ = std::move(font);
    // The status bar's parts follow the DPI too; the last takes the rest.
    int edges[form::kPanelCount];
    int right = 0;
    for (int i = 0; i < form::kPanelCount; ++i) {
        right += Scale(form::kPanelWidths[i]);
        edges[i] = i + 1 == form::kPanelCount ? -1 : right;
    }
    SendMessageW(StatusBar1, SB_SETPARTS, form::kPanelCount, reinterpret_cast<LPARAM>(edges));
}

// Names for screen readers over MSAA, as the Qt window gives them: the
// control's own name and its component name as the description. Where the
// system lacks the service (Wine has none), the controls keep what the
// standard controls give: their captions.
void TForm1::NameControls() {
    IAccPropServices* services = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAccPropServices, reinterpret_cast<void**>(&services))))
        return;
    for (const form::AccessibleName& a : form::kAccessibleNames) {
        HWND h = FindComponent(a.component);
        if (*a.name != '\0')
            services->SetHwndPropStr(h, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_NAME,
                                     W(a.name).c_str());
        services->SetHwndPropStr(h, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_DESCRIPTION,
                                 W(a.component).c_str());
    }
    services->Release();
}

HWND TForm1::FindComponent(const std::string& name) const {
    const std::pair<const char*, HWND> controls[] = {
        {"Form1", handle_},
        {"StatusBar1", StatusBar1},
        {"ProgressBar1", ProgressBar1},
        {"Button1", Button1},
        {"Panel1", Panel1},
        {"Panel2", Panel2},
        {"Panel3", Panel3},
        {"SpeedButton1", SpeedButton1},
        {"SpeedButton4", SpeedButton4},
        {"SpeedButton2", SpeedButton2},
        {"SpeedButton3", SpeedButton3},
        {"Edit1", Edit1},
        {"Edit2", Edit2},
        {"Label1", Label1},
        {"SpeedButton6", SpeedButton6},
        {"Memo1", Memo1},
    };
    for (const auto& [n, h] : controls)
        if (name == n) return h;
    return nullptr;
}
