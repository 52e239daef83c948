#include "ui/win32/Unit1.h"

#include <commctrl.h>
#include <commdlg.h>
#include <initguid.h>
#include <oleacc.h>
#include <shellapi.h>

#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/TextFile.h"
#include "core/windows/WidePath.h"
#include "ui/Form.h"
#include "ui/win32/resource.h"

TForm1* Form1 = nullptr;

namespace form = velmora::form;

namespace {

constexpr UINT kPosted = WM_APP + 1;
constexpr wchar_t kFormClass[] = L"TForm1";
constexpr wchar_t kPanelClass[] = L"TPanel";
constexpr wchar_t kHotProperty[] = L"VelmoraHot";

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

// The XP look's colours.
constexpr COLORREF kBorder = RGB(0x7f, 0x9d, 0xb9);
constexpr COLORREF kHotBorder = RGB(0x31, 0x6a, 0xc5);
constexpr COLORREF kFocusBorder = RGB(0x1f, 0x4f, 0xa0);
constexpr COLORREF kHotFill = RGB(0xc1, 0xd2, 0xee);
constexpr COLORREF kDownFill = RGB(0x98, 0xb5, 0xe2);

std::wstring W(const char* utf8) { return velmora::Widen(utf8); }

std::wstring TextOf(HWND h) {
    int n = GetWindowTextLengthW(h);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(h, text.data(), n + 1)));
    return text;
}

std::deque<std::optional<std::wstring>>& Answers() {
    static std::deque<std::optional<std::wstring>> answers;
    return answers;
}

std::function<void(const std::string&)>& ErrorSink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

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
            return SendMessageW(GetAncestor(h, GA_ROOT), msg, w, l);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT r;
            GetClientRect(h, &r);
            FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
            if (Form1 != nullptr && Form1->XPMenu1->active) {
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
            if (GetPropW(h, kHotProperty)) return false;
            SetPropW(h, kHotProperty, reinterpret_cast<HANDLE>(1));
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, h, 0};
            TrackMouseEvent(&track);
            return true;
        }
        case WM_MOUSELEAVE:
            RemovePropW(h, kHotProperty);
            return true;
        case WM_NCDESTROY:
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

void RedrawFrame(HWND h) { RedrawWindow(h, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE); }

// The boxes: a flat border in the XP look's colours (hot under the mouse,
// darker with the focus); a file dropped on a path box names that file.
LRESULT CALLBACK EditSubclass(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
    switch (msg) {
        case WM_NCPAINT: {
            LRESULT result = DefSubclassProc(h, msg, w, l);
            if (Form1 == nullptr || !Form1->XPMenu1->active) return result;
            HDC dc = GetWindowDC(h);
            RECT r;
            GetWindowRect(h, &r);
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

// Names for screen readers over MSAA, as the Qt window gives them: the
// control's own name and its component name as the description. Where the
// system lacks the service (Wine has none), the controls keep what the
// standard controls give: their captions.
void NameForScreenReaders(const std::vector<std::tuple<HWND, const char*, const char*>>& controls) {
    IAccPropServices* services = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAccPropServices, reinterpret_cast<void**>(&services))))
        return;
    for (const auto& [h, component, name] : controls) {
        if (*name != '\0')
            services->SetHwndPropStr(h, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_NAME,
                                     W(name).c_str());
        services->SetHwndPropStr(h, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_DESCRIPTION,
                                 W(component).c_str());
    }
    services->Release();
}

}  // namespace

bool TFileDialog::Execute(HWND owner) {
    if (!Answers().empty()) {
        std::optional<std::wstring> answer = Answers().front();
        Answers().pop_front();
        if (answer) fileName_ = *answer;
        return answer.has_value();
    }
    std::wstring file(32768, L'\0');
    fileName_.copy(file.data(), std::min(fileName_.size(), file.size() - 1));
    std::wstring title = W(title_);
    std::wstring filter = W(form::kFilter) + L'\0' + L"*.txt" + L'\0' + L'\0';
    std::wstring extension = W(form::kDefaultExtension);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = extension.c_str();
    // No overwrite question, and names that do not exist pass.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLESIZING;
    BOOL ok = kind_ == Save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!ok) return false;
    fileName_ = file.c_str();
    return true;
}

void TFileDialog::SetNextAnswer(std::optional<std::wstring> answer) {
    Answers().push_back(std::move(answer));
}
void TFileDialog::DropAnswers() { Answers().clear(); }

void TForm1::SetErrorSink(std::function<void(const std::string&)> sink) {
    ErrorSink() = std::move(sink);
}

TForm1::TForm1(HINSTANCE instance)
    : OpenDialog1(new TFileDialog(TFileDialog::Open, form::kOpenOldTitle)),
      SaveDialog1(new TFileDialog(TFileDialog::Save, form::kSaveTitle)),
      OpenDialog2(new TFileDialog(TFileDialog::Open, form::kOpenNewTitle)),
      Timer1(new TTimer),
      XPMenu1(new TXPMenu),
      instance_(instance) {
    // COM, for the screen readers' names and the file dialogs.
    comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    INITCOMMONCONTROLSEX icc = {};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&icc);
    static bool registered = [instance] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = instance;
        wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconApp));
        wc.hIconSm = wc.hIcon;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);  // clBtnFace
        wc.lpszClassName = kFormClass;
        RegisterClassExW(&wc);
        WNDCLASSEXW panel = {};
        panel.cbSize = sizeof panel;
        panel.lpfnWndProc = PanelProc;
        panel.hInstance = instance;
        panel.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        panel.lpszClassName = kPanelClass;
        RegisterClassExW(&panel);
        return true;
    }();
    (void)registered;
    Form1 = this;
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    handle_ =
        CreateWindowExW(0, kFormClass, W(form::kTitle).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                        form::kClientWidth, form::kClientHeight, nullptr, nullptr, instance, this);
    dpi_ = GetDpiForWindow(handle_);
    if (dpi_ == 0) dpi_ = 96;
    // Client 654 x 430 at 96 DPI, centred on the desktop.
    RECT frame{0, 0, Scale(form::kClientWidth), Scale(form::kClientHeight)};
    AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi_);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    SetWindowPos(handle_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    CreateControls();
    LayOut();
    Guarded(&TForm1::FormCreate);
}

TForm1::~TForm1() {
    if (handle_ != nullptr) DestroyWindow(handle_);
    for (HBITMAP b : glyphs_)
        if (b != nullptr) DeleteObject(b);
    if (font_ != nullptr) DeleteObject(font_);
    delete OpenDialog1;
    delete SaveDialog1;
    delete OpenDialog2;
    delete Timer1;
    delete XPMenu1;
    if (Form1 == this) Form1 = nullptr;
    if (comStarted_) CoUninitialize();
}

void TForm1::Show(int show) {
    ShowWindow(handle_, show);
    UpdateWindow(handle_);
    SetFocus(Edit1);
}

void TForm1::CreateControls() {
    font_ = CreateFontW(-Scale(12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, L"宋体");
    auto make = [&](DWORD exStyle, const wchar_t* cls, const std::wstring& text, DWORD style,
                    HWND parent, int id) {
        HWND h = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                                 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 instance_, nullptr);
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return h;
    };
    // Created in the window's stacking order; the members keep their order.
    Memo1 = make(0, L"EDIT", L"",
                 WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                     ES_WANTRETURN | WS_TABSTOP,
                 handle_, kIdMemo1);
    SendMessageW(Memo1, EM_SETLIMITTEXT, 0, 0);  // as much as memory holds
    StatusBar1 = make(0, STATUSCLASSNAMEW, L"", SBARS_SIZEGRIP, handle_, kIdStatusBar1);
    ProgressBar1 = make(0, PROGRESS_CLASSW, L"", WS_BORDER, handle_, kIdProgressBar1);
    Button1 =
        CreateWindowExW(0, L"BUTTON", W(form::kButton1Caption).c_str(), WS_CHILD | BS_PUSHBUTTON, 0,
                        0, 0, 0, handle_, reinterpret_cast<HMENU>(kIdButton1), instance_, nullptr);
    // Panels hold controls the Tab key reaches.
    Panel1 = make(WS_EX_CONTROLPARENT, kPanelClass, W("工具栏"), 0, handle_, 0);
    SpeedButton1 = make(0, L"BUTTON", W(form::kStart), BS_OWNERDRAW, Panel1, kIdSpeedButton1);
    SpeedButton4 = make(0, L"BUTTON", W(form::kStop), BS_OWNERDRAW, Panel1, kIdSpeedButton4);
    SpeedButton6 = make(0, L"BUTTON", W(form::kHome), BS_OWNERDRAW, Panel1, kIdSpeedButton6);
    Panel2 = make(WS_EX_CONTROLPARENT, kPanelClass, W("进度面板"), 0, handle_, 0);
    Label1 = make(0, L"STATIC", L"", SS_CENTER, Panel2, kIdLabel1);
    Panel3 = make(WS_EX_CONTROLPARENT, kPanelClass, W("文件选择面板"), 0, handle_, 0);
    SpeedButton2 = make(0, L"BUTTON", W(form::kChooseOld), BS_OWNERDRAW, Panel3, kIdSpeedButton2);
    SpeedButton3 = make(0, L"BUTTON", W(form::kChooseNew), BS_OWNERDRAW, Panel3, kIdSpeedButton3);
    Edit1 = make(0, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, Panel3, kIdEdit1);
    Edit2 = make(0, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, Panel3, kIdEdit2);
    // Only the three boxes take the focus: Edit1, Edit2, Memo1, and round.
    SetWindowPos(Edit2, Edit1, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (HWND b : {SpeedButton1, SpeedButton4, SpeedButton6, SpeedButton2, SpeedButton3})
        SetWindowSubclass(b, ButtonSubclass, 1, 0);
    for (HWND e : {Edit1, Edit2, Memo1}) SetWindowSubclass(e, EditSubclass, 1, 0);
    for (HWND e : {Edit1, Edit2}) DragAcceptFiles(e, TRUE);

    int edges[form::kPanelCount];
    int right = 0;
    for (int i = 0; i < form::kPanelCount; ++i) {
        right += Scale(form::kPanelWidths[i]);
        edges[i] = i + 1 == form::kPanelCount ? -1 : right;  // the last takes the rest
    }
    SendMessageW(StatusBar1, SB_SETPARTS, form::kPanelCount, reinterpret_cast<LPARAM>(edges));
    for (int i = 0; i < form::kPanelCount; ++i) SetPanel(i, form::kPanelTexts[i]);

    for (int i = 0; i < 3; ++i)
        glyphs_[i] = static_cast<HBITMAP>(LoadImageW(instance_, MAKEINTRESOURCEW(kGlyphStart + i),
                                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    XPMenu1->active = true;
    NameForScreenReaders({
        {Memo1, "Memo1", "新增号码输入框"},
        {StatusBar1, "StatusBar1", "状态栏"},
        {ProgressBar1, "ProgressBar1", "比较进度条"},
        {Button1, "Button1", form::kButton1Caption},
        {Panel1, "Panel1", "工具栏"},
        {SpeedButton1, "SpeedButton1", form::kStart},
        {SpeedButton4, "SpeedButton4", form::kStop},
        {SpeedButton6, "SpeedButton6", form::kHome},
        {Panel2, "Panel2", "进度面板"},
        // No fixed name: a screen reader reads the counter's own text.
        {Label1, "Label1", ""},
        {Panel3, "Panel3", "文件选择面板"},
        {SpeedButton2, "SpeedButton2", form::kChooseOld},
        {SpeedButton3, "SpeedButton3", form::kChooseNew},
        {Edit1, "Edit1", "旧的号码数据文件"},
        {Edit2, "Edit2", "新的号码数据文件"},
    });
}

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

void TForm1::Guarded(void (TForm1::*handler)()) {
    try {
        (this->*handler)();
    } catch (const std::bad_alloc&) {
        ShowError(velmora::EOutOfMemory().Message());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TForm1::FormCreate() { velmora::CreateLists(); }

void TForm1::FormDestroy() {
    // Stops an active run and waits for its worker before the lists go.
    velmora::ReleaseLists();
}

void TForm1::SpeedButton1Click() { velmora::StartRun(*this); }

void TForm1::SpeedButton2Click() {
    if (OpenDialog1->Execute(handle_)) SetWindowTextW(Edit1, OpenDialog1->FileName().c_str());
}

void TForm1::SpeedButton3Click() {
    if (OpenDialog2->Execute(handle_)) SetWindowTextW(Edit2, OpenDialog2->FileName().c_str());
}

void TForm1::Button1Click() {
    // The comparison step runs on the run's worker (sendmsgthread); a click
    // here, on the window's thread, would race it, so it does nothing.
}

void TForm1::SpeedButton4Click() { velmora::RequestStop(); }

void TForm1::Timer1Timer() { velmora::ShowProgress(*this); }

// Paths are UTF-8 inside the core.
std::string TForm1::OldPath() { return velmora::Narrow(TextOf(Edit1)); }
std::string TForm1::NewPath() { return velmora::Narrow(TextOf(Edit2)); }

std::vector<std::string> TForm1::MemoLines() {
    // The lists keep entries as UTF-8, so every character typed or pasted
    // stays, whatever the code page.
    std::string text = velmora::Narrow(TextOf(Memo1));
    std::vector<std::string> lines;
    for (const velmora::Span& s : velmora::SplitLines(text.data(), 0, text.size()))
        lines.emplace_back(text, s.offset, s.length);
    return lines;
}

std::optional<velmora::OutputTarget> TForm1::ChooseOutput() {
    if (!SaveDialog1->Execute(handle_)) return std::nullopt;
    return velmora::OutputTarget{velmora::Narrow(SaveDialog1->FileName())};
}

void TForm1::Repaint() {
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

void TForm1::SetTimerEnabled(bool enabled) {
    if (enabled == Timer1->enabled) return;
    if (!enabled) {
        KillTimer(handle_, Timer1->id);
        Timer1->enabled = false;
        return;
    }
    if (SetTimer(handle_, Timer1->id, 1000, nullptr) == 0)
        throw velmora::Exception("Not enough timers available");
    Timer1->enabled = true;
}

void TForm1::Post(std::function<void()> task) {
    // Queued on the window: dropped if the window is gone by then.
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        if (destroyed_) return;
        posted_.push_back(std::move(task));
    }
    PostMessageW(handle_, kPosted, 0, 0);
}

// The core's messages are ASCII but for the paths they name, which are UTF-8.
void TForm1::ShowError(const std::string& message) {
    std::string text = form::ErrorText(message);
    if (ErrorSink()) {
        ErrorSink()(text);
        return;
    }
    MessageBoxW(handle_, W(text.c_str()).c_str(), W(form::kErrorTitle).c_str(),
                MB_OK | MB_ICONERROR);
}

void TForm1::DrawButton(const DRAWITEMSTRUCT& item) {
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
    int glyph = item.CtlID == kIdSpeedButton1   ? 0
                : item.CtlID == kIdSpeedButton4 ? 1
                : item.CtlID == kIdSpeedButton6 ? 2
                                                : -1;
    std::wstring caption = TextOf(item.hwndItem);
    SIZE extent{};
    HGDIOBJ oldFont = SelectObject(dc, font_);
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    int glyphSize = glyph >= 0 ? Scale(16) : 0, gap = glyph >= 0 ? Scale(4) : 0;
    int left = r.left + (r.right - r.left - glyphSize - gap - extent.cx) / 2;
    if (glyph >= 0 && glyphs_[glyph] != nullptr) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, glyphs_[glyph]);
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        int top = r.top + (r.bottom - r.top - glyphSize) / 2;
        AlphaBlend(dc, left, top, glyphSize, glyphSize, memory, 0, 0, 16, 16, blend);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    RECT text{left + glyphSize + gap, r.top, r.right, r.bottom};
    DrawTextW(dc, caption.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK TForm1::WindowProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    TForm1* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(h, GWLP_USERDATA));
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
            if (HIWORD(w) == BN_CLICKED) {
                switch (LOWORD(w)) {
                    case kIdSpeedButton1:
                        Guarded(&TForm1::SpeedButton1Click);
                        return 0;
                    case kIdSpeedButton2:
                        Guarded(&TForm1::SpeedButton2Click);
                        return 0;
                    case kIdSpeedButton3:
                        Guarded(&TForm1::SpeedButton3Click);
                        return 0;
                    case kIdSpeedButton4:
                    case kIdSpeedButton6:
                        Guarded(&TForm1::SpeedButton4Click);
                        return 0;
                    case kIdButton1:
                        Guarded(&TForm1::Button1Click);
                        return 0;
                }
            }
            break;
        case WM_DRAWITEM:
            DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
            return TRUE;
        case WM_CTLCOLOREDIT:
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        case WM_CTLCOLORSTATIC:
            SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_TIMER:
            if (w == Timer1->id) Guarded(&TForm1::Timer1Timer);
            return 0;
        case kPosted: {
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard<std::mutex> lock(postMutex_);
                tasks.swap(posted_);
            }
            for (auto& task : tasks) task();
            return 0;
        }
        case WM_SIZE:
            if (StatusBar1 != nullptr) LayOut();
            return 0;
        case WM_DPICHANGED: {
            dpi_ = HIWORD(w);
            const RECT* suggested = reinterpret_cast<const RECT*>(l);
            SetWindowPos(handle_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            DestroyWindow(h);
            return 0;
        case WM_DESTROY: {
            {
                std::lock_guard<std::mutex> lock(postMutex_);
                destroyed_ = true;
                posted_.clear();
            }
            if (Timer1->enabled) KillTimer(h, Timer1->id);
            Timer1->enabled = false;
            FormDestroy();
            handle_ = nullptr;
            PostQuitMessage(0);
            return 0;
        }
    }
    return DefWindowProcW(h, msg, w, l);
}
