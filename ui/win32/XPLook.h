// The XP look of the Windows window's own controls: flat panels, boxes with
// a flat border that shows the mouse and the focus, and owner-drawn speed
// buttons with their glyphs; and the control ids the window's parts share.
// Window's thread only.
#pragma once

#include <windows.h>

#include <string>

enum : int {
    kIdSpeedButton1 = 101,
    kIdSpeedButton4,
    kIdSpeedButton6,
    kIdSpeedButton2,
    kIdSpeedButton3,
    kIdButton1,
    kIdEdit1,
    kIdEdit2,
    kIdMemo1,
    kIdStatusBar1,
    kIdProgressBar1,
    kIdLabel1,
};

// Whether the look is on, as the form's TXPMenu says: `active` is read at
// each drawing; nullptr (no form) is off.
void SetXPLookSwitch(const bool* active);

// A control's text, whole.
std::wstring TextOf(HWND h);

// The panels' window class, which hands its children's messages to the form.
extern const wchar_t kPanelClass[];
void RegisterPanelClass(HINSTANCE instance);

// A speed button that shows when the mouse is over it.
void GiveButtonLook(HWND button);
// A box with the flat border; a path box also takes a dropped file's name.
void GiveBoxLook(HWND box, bool takesDroppedFiles);

// Draws a speed button: `glyph` (nullptr for none) of `glyphSize` pixels
// before its caption, in `font`.
void DrawSpeedButton(const DRAWITEMSTRUCT& item, HFONT font, HBITMAP glyph, int glyphSize, int gap);
