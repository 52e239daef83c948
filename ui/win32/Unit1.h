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

#include "ui/Form.h"
#include "ui/FormLogic.h"
#include "ui/win32/Controls.h"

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

// The window; its controls' handles are the members TControls gives it.
class TForm1 : public velmora::form::FormLogic, public TControls {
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
    std::unique_ptr<TFileDialog> OpenDialog2;
    std::unique_ptr<TTimer> Timer1;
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

    // The controls (Controls.cpp), their font, texts and glyphs, and names.
    void CreateControls();
    void LayOut() { LayOutControls(*this, handle_, dpi_); }
    void DpiChanged(UINT dpi, const RECT& suggested);
    int Scale(int pixels) const { return ScaleToDpi(pixels, dpi_); }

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
