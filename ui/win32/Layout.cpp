// The Windows window's layout: the places at 96 DPI that ui/Form.h gives,
// scaled to the window's DPI, again whenever that changes.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

#include "ui/Form.h"
#include "ui/win32/Controls.h"

namespace form = velmora::form;

namespace {

void Place(HWND h, const form::Rect& r, UINT dpi) {
    MoveWindow(h, ScaleToDpi(r.x, dpi), ScaleToDpi(r.y, dpi), ScaleToDpi(r.width, dpi),
               ScaleToDpi(r.height, dpi), TRUE);
}

}  // namespace

void LayOutControls(const TControls& c, HWND window, UINT dpi) {
    RECT client;
    GetClientRect(window, &client);
    // The layout is at 96 DPI; the window is at the system's.
    int w = MulDiv(client.right, 96, dpi), h = MulDiv(client.bottom, 96, dpi);
    form::Layout l = form::LayoutFor(w, h);
    Place(c.Panel1, l.panel1, dpi);
    Place(c.Panel3, l.panel3, dpi);
    SendMessageW(c.StatusBar1, WM_SIZE, 0, 0);
    Place(c.ProgressBar1, l.progress, dpi);
    Place(c.Panel2, l.panel2, dpi);
    Place(c.Memo1, l.memo, dpi);
    Place(c.Label1, l.label1, dpi);
    Place(c.Edit1, l.edit1, dpi);
    Place(c.Edit2, l.edit2, dpi);
    Place(c.SpeedButton1, form::kSpeedButton1, dpi);
    Place(c.SpeedButton4, form::kSpeedButton4, dpi);
    Place(c.SpeedButton6, form::kSpeedButton6, dpi);
    Place(c.SpeedButton2, form::kSpeedButton2, dpi);
    Place(c.SpeedButton3, form::kSpeedButton3, dpi);
    Place(c.Button1, form::kButton1, dpi);
}
