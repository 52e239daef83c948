// The main window on Windows, written on the Win32 API over the same core and
// the same RunFrontEnd as the Qt window. It carries the run's inputs and
// displays and holds no run state: the lists live in core/Run.h.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/Run.h"
#include "ui/Form.h"

// A common file dialog kept for the window's life, so it starts from its own
// last choice. Tests queue answers (a path, or nullopt for a cancel) so that
// no real modal dialog opens; an empty queue shows the real one.
class TFileDialog {
  public:
    enum Kind { Open, Save };
    TFileDialog(Kind kind, const char* title) : kind_(kind), title_(title) {}
    bool Execute(HWND owner);
    const std::wstring& FileName() const { return fileName_; }

    static void SetNextAnswer(std::optional<std::wstring> answer);
    static void DropAnswers();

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

class TForm1 : public velmora::RunFrontEnd {
  public:
    // Makes the window (not yet shown); `show` as WinMain gives it.
    explicit TForm1(HINSTANCE instance);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND Handle() const { return handle_; }
    void Show(int show);
    // The control of that component name ("Edit1", "SpeedButton4", ...).
    HWND FindComponent(const std::string& name) const;

    TFileDialog* OpenDialog1;
    TFileDialog* SaveDialog1;
    HWND StatusBar1 = nullptr;
    HWND ProgressBar1 = nullptr;
    TFileDialog* OpenDialog2;
    HWND Button1 = nullptr;
    TTimer* Timer1;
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
    TXPMenu* XPMenu1;

    void SpeedButton1Click();
    void FormCreate();
    void FormDestroy();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void Button1Click();
    void SpeedButton4Click();
    void Timer1Timer();

    // The run's view of the window.
    std::string OldPath() override;
    std::string NewPath() override;
    std::vector<std::string> MemoLines() override;
    std::optional<velmora::OutputTarget> ChooseOutput() override;
    void Repaint() override;
    void SetPanel(int panel, const std::string& text) override;
    void SetCounter(const std::string& text) override;
    void SetProgressMax(int max) override;
    void SetProgressPosition(int position) override;
    void SetTimerEnabled(bool enabled) override;
    void Post(std::function<void()> task) override;
    void ShowError(const std::string& message) override;

    // While set, the error display hands its text here instead of a box.
    static void SetErrorSink(std::function<void(const std::string&)> sink);

  private:
    static LRESULT CALLBACK WindowProc(HWND h, UINT msg, WPARAM w, LPARAM l);
    LRESULT Handle(HWND h, UINT msg, WPARAM w, LPARAM l);
    void CreateControls();
    void LayOut();
    void Guarded(void (TForm1::*handler)());
    void DrawButton(const DRAWITEMSTRUCT& item);
    int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }
    // Puts a control at a place given at 96 DPI.
    void Place(HWND h, const velmora::form::Rect& r) const;

    HINSTANCE instance_;
    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    HBITMAP glyphs_[3] = {};
    UINT dpi_ = 96;
    std::mutex postMutex_;
    std::deque<std::function<void()>> posted_;
    bool destroyed_ = false;
    bool comStarted_ = false;
};

// The single window.
extern TForm1* Form1;
