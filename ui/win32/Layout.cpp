// The Windows window's layout: the places at 96 DPI that ui/Form.h gives,
// scaled to the window's DPI, again whenever that changes.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

#include "ui/win32/Unit1.h"

namespace form = velmora::form;

void TForm1::LayOut() {
    RECT client;
    GetClientRect(handle_, &client);
    // The layout is at 96 DPI; the window is at the system's.
    int w = MulDiv(client.right, 96, dpi_), h = MulDiv(client.bottom, 96, dpi_);
    form::Layout l = form::LayoutFor(w, h);
    Place(Panel1, l.panel1);
    Place(Panel3, l.panel3);
    SendMessageW(StatusBar1, WM_SIZE, 0, 0);
    Place(ProgressBar1, l.progress);
    Place(Panel2, l.panel2);
    Place(Memo1, l.memo);
    Place(Label1, l.label1);
    Place(Edit1, l.edit1);
    Place(Edit2, l.edit2);
    Place(SpeedButton1, form::kSpeedButton1);
    Place(SpeedButton4, form::kSpeedButton4);
    Place(SpeedButton6, form::kSpeedButton6);
    Place(SpeedButton2, form::kSpeedButton2);
    Place(SpeedButton3, form::kSpeedButton3);
    Place(Button1, form::kButton1);
}

void TForm1::Place(HWND h, const form::Rect& r) const {
    MoveWindow(h, Scale(r.x), Scale(r.y), Scale(r.width), Scale(r.height), TRUE);
}

// Moved to a screen of another DPI: the font, the status bar's parts and the
// places follow, in the window the system suggests.
void TForm1::DpiChanged(UINT dpi, const RECT& suggested) {
    dpi_ = dpi;
    SetFontForDpi();
    SetWindowPos(handle_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    LayOut();
}
