#include "ui/win32/XPLook.h"

// After windows.h, which they need.
#include <commctrl.h>
#include <shellapi.h>

#include <string>

namespace {

// The property's presence is the mark. Its value just has to be non-null, because GetPropW returns
// null for a property that is not set.
constexpr wchar_t kHotProperty[] = L"VelmoraHot";

// The XP look's colours.
constexpr COLORREF kBorder = RGB(0x7f, 0x9d, 0xb9);
constexpr COLORREF kHotBorder = RGB(0x31, 0x6a, 0xc5);
constexpr COLORREF kFocusBorder = RGB(0x1f, 0x4f, 0xa0);
constexpr COLORREF kHotFill = RGB(0xc1, 0xd2, 0xee);
constexpr COLORREF kDownFill = RGB(0x98, 0xb5, 0xe2);

const bool* lookSwitch = nullptr;

bool Active() { return lookSwitch != nullptr && *lookSwitch; }

void FillRectWith(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void FrameWith(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc, &r, brush);
    DeleteObject(brush);
}

// The form receives what its panels' children send.
LRESULT CALLBACK PanelProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_COMMAND:
        case WM_DRAWITEM:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
            // The form's result must be returned, not just the message passed on: for the
            // WM_CTLCOLOR messages it is the brush the control paints with.
            return SendMessageW(GetAncestor(h, GA_ROOT), msg, w, l);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint also marks the window as painted; without it Windows would go on sending
            // WM_PAINT.
            HDC dc = BeginPaint(h, &ps);
            RECT r;
            GetClientRect(h, &r);
            FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
            if (Active()) {
                FrameWith(dc, r, GetSysColor(COLOR_BTNSHADOW));  // one flat line
            } else {
                DrawEdge(dc, &r, BDR_SUNKENOUTER | BDR_RAISEDINNER, BF_RECT);
            }
            EndPaint(h, &ps);
            return 0;
        }
    }
    return DefWindowProcW(h, msg, w, l);
}

// Keeps a control's hot mark while the mouse is over it; true where the
// mark changed, so the caller redraws.
bool TrackHot(HWND h, UINT msg) {
    switch (msg) {
        case WM_MOUSEMOVE: {
            // WM_MOUSEMOVE comes many times during one hover; the first sets the mark and the rest
            // cause no redraw.
            if (GetPropW(h, kHotProperty)) return false;
            SetPropW(h, kHotProperty, reinterpret_cast<HANDLE>(1));
            // A leave request is used up by the one WM_MOUSELEAVE it produces. That message
            // removes the mark, so the next move makes a new request.
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, h, 0};
            TrackMouseEvent(&track);
            return true;
        }
        case WM_MOUSELEAVE:
            RemovePropW(h, kHotProperty);
            return true;
        case WM_NCDESTROY:
            // A window's properties have to be removed before it is gone; nothing is left to
            // redraw, hence false.
            RemovePropW(h, kHotProperty);
            return false;
    }
    return false;
}

// Speed buttons: hot while the mouse is over them.
LRESULT CALLBACK ButtonSubclass(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
    if (TrackHot(h, msg)) InvalidateRect(h, nullptr, TRUE);
    return DefSubclassProc(h, msg, w, l);
}

// RDW_FRAME is what brings WM_NCPAINT, where the border is drawn, and it works only together with
// RDW_INVALIDATE.
void RedrawFrame(HWND h) { RedrawWindow(h, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE); }

// The boxes: a flat border in the XP look's colours (hot under the mouse,
// darker with the focus); a file dropped on a path box names that file.
LRESULT CALLBACK EditSubclass(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
    switch (msg) {
        case WM_NCPAINT: {
            // The default painting goes first, so that the flat line lands on top of the standard
            // border and any scroll bars are still drawn.
            LRESULT result = DefSubclassProc(h, msg, w, l);
            if (!Active()) return result;
            HDC dc = GetWindowDC(h);
            RECT r;
            GetWindowRect(h, &r);
            // A window DC starts at the window's own corner, while GetWindowRect gives screen
            // coordinates: 300 to 500 across becomes 0 to 200.
            OffsetRect(&r, -r.left, -r.top);
            COLORREF colour = GetFocus() == h             ? kFocusBorder
                              : GetPropW(h, kHotProperty) ? kHotBorder
                                                          : kBorder;
            FrameWith(dc, r, colour);
            ReleaseDC(h, dc);
            return result;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            LRESULT result = DefSubclassProc(h, msg, w, l);
            RedrawFrame(h);
            return result;
        }
        case WM_DROPFILES: {
            HDROP drop = reinterpret_cast<HDROP>(w);
            // Index 0 takes the first file if several are dropped. The length returned leaves out
            // the terminator, so the buffer has one more place, cut off again after the copy.
            UINT n = DragQueryFileW(drop, 0, nullptr, 0);
            std::wstring name(n + 1, L'\0');
            DragQueryFileW(drop, 0, name.data(), n + 1);
            name.resize(n);
            DragFinish(drop);
            SetWindowTextW(h, name.c_str());
            return 0;
        }
    }
    if (TrackHot(h, msg)) RedrawFrame(h);
    return DefSubclassProc(h, msg, w, l);
}

}  // namespace

void SetXPLookSwitch(const bool* active) { lookSwitch = active; }

std::wstring TextOf(HWND h) {
    int n = GetWindowTextLengthW(h);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(h, text.data(), n + 1)));
    return text;
}

// XPLook.h declares this extern; without that a const array at namespace scope would be private to
// its source file.
const wchar_t kPanelClass[] = L"TPanel";

// No background brush is set, because PanelProc fills the whole client area itself in WM_PAINT.
void RegisterPanelClass(HINSTANCE instance) {
    WNDCLASSEXW panel = {};
    panel.cbSize = sizeof panel;
    panel.lpfnWndProc = PanelProc;
    panel.hInstance = instance;
    panel.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    panel.lpszClassName = kPanelClass;
    RegisterClassExW(&panel);
}

void GiveButtonLook(HWND button) { SetWindowSubclass(button, ButtonSubclass, 1, 0); }

void GiveBoxLook(HWND box, bool takesDroppedFiles) {
    SetWindowSubclass(box, EditSubclass, 1, 0);
    if (takesDroppedFiles) DragAcceptFiles(box, TRUE);
}

// Draws into the DC that came with WM_DRAWITEM. The font and glyph stay the caller's, and the
// state flags choose the look: pressed wins over hot, and hot over focus.
void DrawSpeedButton(const DRAWITEMSTRUCT& item, HFONT font, HBITMAP glyph, int glyphSize,
                     int gap) {
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    bool down = (item.itemState & ODS_SELECTED) != 0;
    bool hot = GetPropW(item.hwndItem, kHotProperty) != nullptr;
    bool focus = (item.itemState & ODS_FOCUS) != 0;
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (down || hot) {
        FillRectWith(dc, r, down ? kDownFill : kHotFill);
        FrameWith(dc, r, kHotBorder);
    } else if (focus) {
        FrameWith(dc, r, kBorder);
    }
    // The glyph (the left half of a two-state strip), then the caption.
    std::wstring caption = TextOf(item.hwndItem);
    SIZE extent{};
    // The font must be selected before measuring, or the caption's width would be that of another
    // font and the centring would be off.
    HGDIOBJ oldFont = SelectObject(dc, font);
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    if (glyph == nullptr) glyphSize = gap = 0;
    // Centres glyph, gap and caption as one group. In a button 100 wide, with a glyph of 16, a gap
    // of 4 and a caption of 40, the glyph starts at 20 and the text at 40; without a glyph the
    // text starts at 30.
    int left = r.left + (r.right - r.left - glyphSize - gap - extent.cx) / 2;
    if (glyph != nullptr) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, glyph);
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        int top = r.top + (r.bottom - r.top - glyphSize) / 2;
        // Reads the 16 by 16 pixels at the strip's left end and stretches them to glyphSize, for
        // instance 24 at 144 DPI. The constant alpha of 255 leaves the blending to each pixel's
        // own alpha.
        AlphaBlend(dc, left, top, glyphSize, glyphSize, memory, 0, 0, 16, 16, blend);
        // A bitmap can be selected into one DC at a time, so it is released before the memory DC
        // goes and is free for the next drawing.
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    RECT text{left + glyphSize + gap, r.top, r.right, r.bottom};
    DrawTextW(dc, caption.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, oldFont);
}
