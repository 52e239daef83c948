// The main window on Windows, written on the Win32 API over the form logic
// both windows share (ui/FormLogic.h). It carries the run's inputs and
// displays and holds no run state: the lists live in core/run/Run.h.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "ui/Form.h"
#include "ui/FormLogic.h"

// A common file dialog kept for the window's life, so it starts from its own
// last choice.
class TFileDialog {
  public:
    enum Kind { Open, Save };
    TFileDialog(Kind kind, const char* title) : kind_(kind), title_(title) {}
    bool Execute(HWND owner);
    const std::wstring& FileName() const { return fileName_; }

  private:
    Kind kind_;
    const char* title_;
    std::wstring fileName_;
};

// The 1 s timer on the window.
struct TTimer {
    UINT_PTR id = 1;
    bool enabled = false;
};

// The XP look on the edits, the memo, the panels and the buttons: flat
// borders, and buttons that change on hover, focus and press.
struct TXPMenu {
    bool active = false;
};

// Owns a GDI object (a font, a bitmap) and deletes it when it goes.
struct GdiDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiDeleter>;

class TForm1 : public velmora::form::FormLogic {
  public:
    // Makes the window (not yet shown).
    explicit TForm1(HINSTANCE instance);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND Handle() const { return handle_; }
    // Shows it as WinMain's `show` says, the focus in Edit1.
    void Show(int show);
    // The control of that component name ("Edit1", "SpeedButton4", ...).
    HWND FindComponent(const std::string& name) const;
    // The font the controls are drawn in, at the window's DPI.
    HFONT Font() const { return font_.get(); }

    std::unique_ptr<TFileDialog> OpenDialog1;
    std::unique_ptr<TFileDialog> SaveDialog1;
    HWND StatusBar1 = nullptr;
    HWND ProgressBar1 = nullptr;
    std::unique_ptr<TFileDialog> OpenDialog2;
    HWND Button1 = nullptr;
    std::unique_ptr<TTimer> Timer1;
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
    std::unique_ptr<TXPMenu> XPMenu1;

    // The run's view of the window, where Win32 holds it.
    void Repaint() override;
    void SetPanel(int panel, const std::string& text) override;
    void SetCounter(const std::string& text) override;
    void SetProgressMax(int max) override;
    void SetProgressPosition(int position) override;
    void SetTimerEnabled(bool enabled) override;
    void Post(std::function<void()> task) override;

  protected:
    std::string BoxText(Box box) override;
    void SetBoxText(Box box, const std::string& path) override;
    std::string MemoText() override;
    std::optional<std::string> ExecuteDialog(Dialog dialog) override;
    void ShowErrorBox(const std::string& text) override;

  private:
    static LRESULT CALLBACK WindowProc(HWND h, UINT msg, WPARAM w, LPARAM l);
    LRESULT Handle(HWND h, UINT msg, WPARAM w, LPARAM l);
    bool Command(int id);
    void RunPosted();
    void Destroyed();

    // Controls.cpp: the controls, their font and their names.
    void CreateControls();
    void NameControls();
    void SetFontForDpi();
    // Layout.cpp: places at 96 DPI, scaled to the window's.
    void LayOut();
    void DpiChanged(UINT dpi, const RECT& suggested);
    int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }
    void Place(HWND h, const velmora::form::Rect& r) const;

    HINSTANCE instance_;
    HWND handle_ = nullptr;
    GdiObject<HFONT> font_;
    GdiObject<HBITMAP> glyphs_[3];
    UINT dpi_ = 96;
    std::mutex postMutex_;
    std::deque<std::function<void()>> posted_;
    bool destroyed_ = false;
    bool comStarted_ = false;
};

// The single window.
extern TForm1* Form1;

// A control's text, whole.
std::wstring TextOf(HWND h);
