// The Windows window: made, shown, its messages handed to the form logic,
// and the run's displays on its controls.
#include "ui/win32/Unit1.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <utility>

#include "core/base/Errors.h"
#include "core/windows/WidePath.h"
#include "ui/win32/XPLook.h"
#include "ui/win32/resource.h"

// Set in the constructor before the window is made and cleared in the destructor; the drawing code
// in XPLook.cpp tests it for null before reading XPMenu1 through it.
TForm1* Form1 = nullptr;

namespace form = velmora::form;

namespace {

constexpr UINT kPosted = WM_APP + 1;
constexpr wchar_t kFormClass[] = L"TForm1";

// The result is a temporary, so a c_str() taken from it lasts to the end of the full expression:
// long enough for a call that uses the text before returning, not for a stored pointer.
std::wstring W(const char* utf8) { return velmora::Widen(utf8); }

void RegisterClasses(HINSTANCE instance, WNDPROC formProc) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = formProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconApp));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class brush given as a system colour is its index plus one, so that index 0 can be told
    // from no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);  // clBtnFace
    wc.lpszClassName = kFormClass;
    RegisterClassExW(&wc);
    RegisterPanelClass(instance);
}

}  // namespace

TForm1::TForm1(HINSTANCE instance)
    : OpenDialog1(std::make_unique<TFileDialog>(TFileDialog::Open, form::kOpenOldTitle)),
      SaveDialog1(std::make_unique<TFileDialog>(TFileDialog::Save, form::kSaveTitle)),
      OpenDialog2(std::make_unique<TFileDialog>(TFileDialog::Open, form::kOpenNewTitle)),
      Timer1(std::make_unique<TTimer>()),
      XPMenu1(std::make_unique<TXPMenu>()),
      instance_(instance) {
    // COM, for the screen readers' names and the file dialogs.
    comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    INITCOMMONCONTROLSEX icc = {};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&icc);
    static const bool registered = (RegisterClasses(instance, WindowProc), true);
    (void)registered;
    Form1 = this;
    SetXPLookSwitch(&XPMenu1->active);
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    handle_ =
        CreateWindowExW(0, kFormClass, W(form::kTitle).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                        form::kClientWidth, form::kClientHeight, nullptr, nullptr, instance, this);
    dpi_ = GetDpiForWindow(handle_);
    if (dpi_ == 0) dpi_ = 96;
    // The client size at 96 DPI, scaled, centred on the desktop.
    RECT frame{0, 0, Scale(form::kClientWidth), Scale(form::kClientHeight)};
    AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi_);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    SetWindowPos(handle_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    CreateControls();
    LayOut();
    Guarded(&FormLogic::FormCreate);
}

void TForm1::CreateControls() {
    static_cast<TControls&>(*this) = MakeControls(handle_, instance_);
    // The old font goes only once no control draws with it.
    font_ = SetFontForDpi(*this, dpi_);
    for (int i = 0; i < form::kPanelCount; ++i) SetPanel(i, form::kPanelTexts[i]);
    for (int i = 0; i < 3; ++i)
        glyphs_[i].reset(
            static_cast<HBITMAP>(LoadImageW(instance_, MAKEINTRESOURCEW(kGlyphStart + i),
                                            IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    XPMenu1->active = true;
    NameControls(*this, handle_);
}

// Moved to a screen of another DPI: the font, the status bar's parts and the
// places follow, in the window the system suggests.
void TForm1::DpiChanged(UINT dpi, const RECT& suggested) {
    dpi_ = dpi;
    font_ = SetFontForDpi(*this, dpi_);
    SetWindowPos(handle_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    LayOut();
}

HWND TForm1::FindComponent(const std::string& name) const {
    return FindControl(*this, handle_, name);
}

TForm1::~TForm1() {
    if (handle_ != nullptr) DestroyWindow(handle_);
    if (Form1 == this) {
        Form1 = nullptr;
        SetXPLookSwitch(nullptr);
    }
    if (comStarted_) CoUninitialize();
}

void TForm1::Show(int show) {
    ShowWindow(handle_, show);
    UpdateWindow(handle_);
    SetFocus(Edit1);
}

// Paths are UTF-8 inside the core.
std::string TForm1::BoxText(Box box) {
    return velmora::Narrow(TextOf(box == Box::Edit1 ? Edit1 : Edit2));
}

void TForm1::SetBoxText(Box box, const std::string& path) {
    SetWindowTextW(box == Box::Edit1 ? Edit1 : Edit2, velmora::Widen(path).c_str());
}

// The lists keep entries as UTF-8, so every character typed or pasted stays,
// whatever the code page.
std::string TForm1::MemoText() { return velmora::Narrow(TextOf(Memo1)); }

std::optional<std::string> TForm1::ExecuteDialog(Dialog dialog) {
    TFileDialog& d = dialog == Dialog::OpenDialog1   ? *OpenDialog1
                     : dialog == Dialog::OpenDialog2 ? *OpenDialog2
                                                     : *SaveDialog1;
    // False covers a cancelled dialog as well as a failed one; both reach the form logic as no
    // value.
    if (!d.Execute(handle_)) return std::nullopt;
    return velmora::Narrow(d.FileName());
}

// The core's messages are ASCII but for the paths they name, which are UTF-8.
void TForm1::ShowErrorBox(const std::string& text) {
    MessageBoxW(handle_, W(text.c_str()).c_str(), W(form::kErrorTitle).c_str(),
                MB_OK | MB_ICONERROR);
}

void TForm1::Repaint() {
    // RDW_UPDATENOW paints before the call returns, so the displays change even if the thread
    // doesn't get back to its message loop for a while.
    RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void TForm1::SetPanel(int panel, const std::string& text) {
    SendMessageW(StatusBar1, SB_SETTEXTW, static_cast<WPARAM>(panel),
                 reinterpret_cast<LPARAM>(W(text.c_str()).c_str()));
}

void TForm1::SetCounter(const std::string& text) {
    SetWindowTextW(Label1, W(text.c_str()).c_str());
}

void TForm1::SetProgressMax(int max) { SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, max); }

void TForm1::SetProgressPosition(int position) {
    SendMessageW(ProgressBar1, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

// Asking for the state already held does nothing; a repeated SetTimer with the same id would
// restart the running second. `enabled` turns true after SetTimer has succeeded, so a throw leaves
// it false.
void TForm1::SetTimerEnabled(bool enabled) {
    if (enabled == Timer1->enabled) return;
    if (!enabled) {
        KillTimer(handle_, Timer1->id);
        Timer1->enabled = false;
        return;
    }
    if (SetTimer(handle_, Timer1->id, 1000, nullptr) == 0) throw velmora::EOutOfResources();
    Timer1->enabled = true;
}

// The task is queued under the lock and a kPosted message then wakes the window's thread, where
// RunPosted runs it. Checking destroyed_ under the lock that Destroyed takes means no task can
// enter the queue after it was cleared.
void TForm1::Post(std::function<void()> task) {
    // Queued on the window: dropped if the window is gone by then.
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        if (destroyed_) return;
        posted_.push_back(std::move(task));
    }
    PostMessageW(handle_, kPosted, 0, 0);
}

// Takes the whole queue in one swap and runs it in order with the lock released, so a task may
// itself call Post without deadlocking. After three quick Posts the first kPosted message may run
// all three tasks; the other two then find an empty queue and do nothing.
void TForm1::RunPosted() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        tasks.swap(posted_);
    }
    for (auto& task : tasks) Guarded(task);
}

bool TForm1::Command(int id) {
    switch (id) {
        case kIdSpeedButton1:
            Guarded(&FormLogic::SpeedButton1Click);
            return true;
        case kIdSpeedButton2:
            Guarded(&FormLogic::SpeedButton2Click);
            return true;
        case kIdSpeedButton3:
            Guarded(&FormLogic::SpeedButton3Click);
            return true;
        case kIdSpeedButton4:
        case kIdSpeedButton6:
            Guarded(&FormLogic::SpeedButton4Click);
            return true;
        case kIdButton1:
            Guarded(&FormLogic::Button1Click);
            return true;
    }
    return false;
}

// Reached through WM_DESTROY, whether from WM_CLOSE or the destructor. handle_ stays valid until
// FormDestroy has run and is then cleared, which tells the destructor and main's loop that the
// window is gone. PostQuitMessage ends that loop.
void TForm1::Destroyed() {
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        destroyed_ = true;
        posted_.clear();
    }
    if (Timer1->enabled) KillTimer(handle_, Timer1->id);
    Timer1->enabled = false;
    Guarded(&FormLogic::FormDestroy);
    handle_ = nullptr;
    PostQuitMessage(0);
}

LRESULT CALLBACK TForm1::WindowProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    TForm1* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE find no object and get the default handling. handle_ is set
    // here because messages handled during creation arrive before CreateWindowExW has returned it.
    if (msg == WM_NCCREATE) {
        self = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->handle_ = h;
    }
    if (self == nullptr) return DefWindowProcW(h, msg, w, l);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(h, GWLP_USERDATA, 0);
        return DefWindowProcW(h, msg, w, l);
    }
    return self->Handle(h, msg, w, l);
}

LRESULT TForm1::Handle(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_COMMAND:
            // Edits send their notifications through WM_COMMAND too, so the code in the high word
            // is checked first. Clicks on buttons inside a panel arrive here through PanelProc.
            if (HIWORD(w) == BN_CLICKED && Command(LOWORD(w))) return 0;
            break;
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(l);
            // The index into glyphs_; -1 stands for a button drawn with its caption alone.
            int glyph = item.CtlID == kIdSpeedButton1   ? 0
                        : item.CtlID == kIdSpeedButton4 ? 1
                        : item.CtlID == kIdSpeedButton6 ? 2
                                                        : -1;
            DrawSpeedButton(item, font_.get(), glyph >= 0 ? glyphs_[glyph].get() : nullptr,
                            Scale(16), Scale(4));
            return TRUE;
        }
        case WM_CTLCOLOREDIT:
            // Stock and system colour brushes belong to Windows, so returning them here and below
            // leaves nothing to delete.
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        case WM_CTLCOLORSTATIC:
            SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_TIMER:
            if (w == Timer1->id) Guarded(&FormLogic::Timer1Timer);
            return 0;
        case kPosted:
            RunPosted();
            return 0;
        case WM_SIZE:
            if (StatusBar1 != nullptr) LayOut();
            return 0;
        case WM_DPICHANGED:
            DpiChanged(HIWORD(w), *reinterpret_cast<const RECT*>(l));
            return 0;
        case WM_CLOSE:
            DestroyWindow(h);
            return 0;
        case WM_DESTROY:
            Destroyed();
            return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}
