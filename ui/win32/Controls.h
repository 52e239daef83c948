// The Windows window's controls as handles, and what makes, draws, names
// and places them: each takes the handles it works on and the window that
// holds them, not the window's object, so the window calls them and they
// call nothing of it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

// Owns a GDI object (a font, a bitmap) and deletes it when it goes.
struct GdiDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiDeleter>;

// Pixels at 96 DPI at another DPI.
inline int ScaleToDpi(int pixels, UINT dpi) { return MulDiv(pixels, dpi, 96); }

// The controls of the window, by their component names.
struct TControls {
    HWND StatusBar1 = nullptr;
    HWND ProgressBar1 = nullptr;
    HWND Button1 = nullptr;
    HWND Panel1 = nullptr;
    HWND Panel2 = nullptr;
    HWND Panel3 = nullptr;
    HWND SpeedButton1 = nullptr;
    HWND SpeedButton4 = nullptr;
    HWND SpeedButton2 = nullptr;
    HWND SpeedButton3 = nullptr;
    HWND Edit1 = nullptr;
    HWND Edit2 = nullptr;
    HWND Label1 = nullptr;
    HWND SpeedButton6 = nullptr;
    HWND Memo1 = nullptr;
};

// Controls.cpp. Makes the controls in `window`, in its stacking order, with
// the XP look on those that have it; not yet in their font nor placed.
TControls MakeControls(HWND window, HINSTANCE instance);
// The font at `dpi` on every control that shows text, and the status bar's
// parts at that DPI; the caller keeps the font while the controls live.
GdiObject<HFONT> SetFontForDpi(const TControls& controls, UINT dpi);
// Names for screen readers, where the system has the service for them.
void NameControls(const TControls& controls, HWND window);
// The control of that component name ("Form1" is `window`), or nullptr.
HWND FindControl(const TControls& controls, HWND window, const std::string& name);

// Layout.cpp. Places the controls for `window`'s client size at `dpi`.
void LayOutControls(const TControls& controls, HWND window, UINT dpi);
