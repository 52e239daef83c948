// The Win32 window in-process under Wine (on Xvfb): start-up, the main road
// with queued dialog answers, both stop buttons, errors through the error
// display's sink, the refused second start and closing during a run.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/base/Errors.h"
#include "core/run/Run.h"
#include "core/windows/WidePath.h"
#include "tests/support/TestUtil.h"
#include "ui/Form.h"
#include "ui/FormLogic.h"
#include "ui/win32/Unit1.h"

namespace {

namespace form = velmora::form;
namespace test = velmora::test;

// The test's thread, whose message queue the worker wakes.
DWORD testThread = 0;

// Holds the worker after its 1000th entry until a stop has been requested.
std::atomic<bool> held{false};
void HoldAtThousand(int32_t compared) {
    if (compared != 1000) return;
    held = true;
    PostThreadMessageW(testThread, WM_NULL, 0, 0);
    velmora::WaitForStop();
}

// Holds the reading of new.txt, once old.txt is read, until a stop has been
// requested. The old file's end is told by a condition: mingw-w64's
// std::atomic::wait, without a futex beneath, may miss a wake.
std::mutex oldReadMutex;
std::condition_variable oldReadChanged;
bool oldRead = false;
std::atomic<bool> readingHeld{false};
bool Named(const std::string& path, const std::string& name) {
    return path.size() >= name.size() &&
           path.compare(path.size() - name.size(), name.size(), name) == 0;
}
void HoldReadingOfNew(const std::string& path, bool read) {
    if (Named(path, "old.txt") && read) {
        std::lock_guard<std::mutex> lock(oldReadMutex);
        oldRead = true;
        oldReadChanged.notify_all();
    }
    if (!Named(path, "new.txt") || read) return;
    {
        std::unique_lock<std::mutex> lock(oldReadMutex);
        oldReadChanged.wait(lock, [] { return oldRead; });
    }
    readingHeld = true;
    PostThreadMessageW(testThread, WM_NULL, 0, 0);
    velmora::WaitForStop();
}

std::string Text(HWND h) {
    wchar_t buffer[1024];
    int n = GetWindowTextW(h, buffer, 1024);
    return velmora::Narrow(std::wstring_view(buffer, static_cast<size_t>(n)));
}

// Dispatches the window's messages until `done`, waking for each message
// that comes (every sign of the run is one); false where none has come for a
// minute, which only bounds a failing test.
bool PumpUntil(const std::function<bool()>& done) {
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_ALLINPUT) == WAIT_TIMEOUT)
            return false;
    }
}

class Win32Window : public ::testing::Test {
  protected:
    void SetUp() override {
        testThread = GetCurrentThreadId();
        form::SetErrorSink([this](const std::string& text) { errors_.push_back(text); });
        form_ = std::make_unique<TForm1>(GetModuleHandleW(nullptr));
        form_->Show(SW_SHOWNORMAL);
    }
    void TearDown() override {
        velmora::EntryCompared = nullptr;
        velmora::FileReading = nullptr;
        form_.reset();
        form::DialogAnswers::Drop();
        form::SetErrorSink(nullptr);
    }

    std::string Panel(int i) const {
        wchar_t buffer[256] = {};
        SendMessageW(form_->StatusBar1, SB_GETTEXTW, i, reinterpret_cast<LPARAM>(buffer));
        return velmora::Narrow(buffer);
    }
    void SetText(HWND h, const std::string& utf8) {
        SetWindowTextW(h, velmora::Widen(utf8).c_str());
    }
    void Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }
    std::string BigFile(const char* name, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += std::to_string(13000000000LL + i) + "\r\n";
        return dir_.Write(name, text);
    }
    bool Completed() { return !Panel(5).empty(); }
    // Closes the window while a run goes on: the window and the run are
    // gone at once, the file `out` still holds `previous`, and the messages
    // left are handled.
    void CloseDuringTheRun(const std::string& out, const std::string& previous) {
        SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
        EXPECT_EQ(nullptr, form_->Handle());
        EXPECT_FALSE(velmora::RunActive());
        EXPECT_EQ(previous, test::ReadFile(out));
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // Starts a run on old.txt and new.txt, held in its reading before
    // new.txt.
    void StartRunHeldInReading() {
        SetText(form_->Edit1, dir_.Write("old.txt", "1\r\n2\r\n"));
        SetText(form_->Edit2, dir_.Write("new.txt", "3\r\n"));
        form::DialogAnswers::Queue(dir_.Path("out.txt"));
        oldRead = false;
        readingHeld = false;
        velmora::FileReading = HoldReadingOfNew;
        Click(form_->SpeedButton1);
        ASSERT_TRUE(PumpUntil([] { return readingHeld.load(); }));
    }

    test::TempDir dir_;
    std::unique_ptr<TForm1> form_;
    std::vector<std::string> errors_;
};

// Where a control sits in the form's client area.
RECT PlaceOf(HWND control, HWND form) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST_F(Win32Window, StartsUpWithTheSharedCaptions) {
    EXPECT_EQ(form::kTitle, Text(form_->Handle()));
    struct Caption {
        const char* component;
        const char* text;
    } captions[] = {
        {"SpeedButton1", form::kStart},
        {"SpeedButton4", form::kStop},
        {"SpeedButton6", form::kHome},
        {"SpeedButton2", form::kChooseOld},
        {"SpeedButton3", form::kChooseNew},
        {"Button1", form::kButton1Caption},
        {"Edit1", ""},
        {"Memo1", ""},
    };
    for (const Caption& c : captions) {
        HWND h = form_->FindComponent(c.component);
        ASSERT_NE(nullptr, h) << c.component;
        EXPECT_EQ(c.text, Text(h)) << c.component;
    }
    for (int i = 0; i < form::kPanelCount; ++i) EXPECT_EQ(form::kPanelTexts[i], Panel(i)) << i;
    EXPECT_FALSE(IsWindowVisible(form_->Button1));
    EXPECT_EQ(form_->Edit1, GetFocus());
    // Only the three boxes take the focus.
    for (const char* c : {"SpeedButton1", "SpeedButton2", "Button1", "Label1"})
        EXPECT_EQ(0, GetWindowLongW(form_->FindComponent(c), GWL_STYLE) & WS_TABSTOP) << c;
    for (const char* c : {"Edit1", "Edit2", "Memo1"})
        EXPECT_NE(0, GetWindowLongW(form_->FindComponent(c), GWL_STYLE) & WS_TABSTOP) << c;
    EXPECT_FALSE(form_->Timer1->enabled);
}

// A larger window gives the memo and the path boxes the room; the bars stay
// at the bottom, the buttons where they were.
TEST_F(Win32Window, ResizingMovesWhatFollowsTheEdges) {
    HWND f = form_->Handle();
    auto places = [&] {
        std::vector<RECT> r;
        for (HWND h : {form_->Memo1, form_->Edit1, form_->StatusBar1, form_->ProgressBar1,
                       form_->Panel2, form_->SpeedButton1, form_->SpeedButton2})
            r.push_back(PlaceOf(h, f));
        return r;
    };
    std::vector<RECT> before = places();
    RECT window;
    GetWindowRect(f, &window);
    const int dw = 150, dh = 120;
    SetWindowPos(f, nullptr, 0, 0, window.right - window.left + dw, window.bottom - window.top + dh,
                 SWP_NOMOVE | SWP_NOZORDER);
    std::vector<RECT> after = places();
    auto width = [](const RECT& r) { return r.right - r.left; };
    auto height = [](const RECT& r) { return r.bottom - r.top; };
    // The memo grows both ways; the path box grows wider from where it was.
    EXPECT_NEAR(width(before[0]) + dw, width(after[0]), 2);
    EXPECT_NEAR(height(before[0]) + dh, height(after[0]), 2);
    EXPECT_EQ(before[1].left, after[1].left);
    EXPECT_NEAR(width(before[1]) + dw, width(after[1]), 2);
    // The status bar, the progress bar and the counter's panel move down.
    for (int i : {2, 3, 4}) {
        EXPECT_NEAR(before[i].top + dh, after[i].top, 2) << i;
        EXPECT_NEAR(width(before[i]) + dw, width(after[i]), 2) << i;
    }
    for (int i : {5, 6}) EXPECT_EQ(0, memcmp(&before[i], &after[i], sizeof(RECT))) << i;
}

// Moved to a screen of half as many pixels again per inch, the font and the
// places grow by half.
TEST_F(Win32Window, TheFontAndThePlacesFollowTheDpi) {
    auto fontHeight = [&](HWND h) {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), sizeof font, &font);
        return std::abs(font.lfHeight);
    };
    HWND f = form_->Handle();
    LONG before = fontHeight(form_->Edit1);
    RECT button = PlaceOf(form_->SpeedButton1, f);
    RECT window;
    GetWindowRect(f, &window);
    RECT suggested{window.left, window.top, window.left + (window.right - window.left) * 3 / 2,
                   window.top + (window.bottom - window.top) * 3 / 2};
    SendMessageW(f, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(before * 3 / 2, fontHeight(form_->Edit1));
    EXPECT_EQ(fontHeight(form_->Edit1), fontHeight(form_->Memo1));
    RECT grown = PlaceOf(form_->SpeedButton1, f);
    EXPECT_NEAR((button.right - button.left) * 1.5, grown.right - grown.left, 1);
}

// A task posted to the window's thread that raises reaches the error
// display; the window goes on.
TEST_F(Win32Window, APostedTaskThatRaisesReachesTheErrorDisplay) {
    form_->Post([] { throw velmora::EWriteError(); });
    form_->Post([] { throw std::bad_alloc(); });
    ASSERT_TRUE(PumpUntil([&] { return errors_.size() == 2; }));
    EXPECT_EQ("Stream write error.", errors_[0]);
    EXPECT_EQ("Out of memory.", errors_[1]);
    SetText(form_->Edit1, dir_.Write("old.txt", "1\r\n"));
    SetText(form_->Memo1, "2");
    form::DialogAnswers::Queue(dir_.Path("out.txt"));
    Click(form_->SpeedButton1);
    ASSERT_TRUE(PumpUntil([&] { return Completed(); }));
    EXPECT_EQ("1", Panel(5));
}

TEST_F(Win32Window, MainRoad) {
    SetText(form_->Edit1, dir_.Write("old.txt", "1\r\n2\r\n"));
    SetText(form_->Edit2, dir_.Write("new.txt", "2\r\n3\r\n3\r\n"));
    SetText(form_->Memo1, "4\r\na\r\nA");
    std::string out = dir_.Path("out.txt");
    form::DialogAnswers::Queue(out);
    Click(form_->SpeedButton1);
    ASSERT_TRUE(PumpUntil([&] { return Completed(); }));
    EXPECT_EQ("2", Panel(1));
    EXPECT_EQ("4", Panel(3));
    EXPECT_EQ("3", Panel(5));
    EXPECT_EQ("3\r\n4\r\na\r\n", test::ReadFile(out));
    EXPECT_FALSE(form_->Timer1->enabled);
    EXPECT_TRUE(errors_.empty());
}

// Characters the code page lacks (Extension A, beyond the BMP) typed into
// the box reach the output whole: the system's code page cannot carry them,
// so it is UTF-8 with its mark.
TEST_F(Win32Window, MemoCharactersOutsideTheCodePageAreWrittenWhole) {
    SetText(form_->Edit1, dir_.Write("old.txt", "1\r\n"));
    SetText(form_->Edit2, dir_.Write("new.txt", "1\r\n"));  // ASCII: the system's code page
    SetText(form_->Memo1, "刘\u4DAE\r\n张\U00020BB7\r\n1");
    std::string out = dir_.Path("out.txt");
    form::DialogAnswers::Queue(out);
    Click(form_->SpeedButton1);
    ASSERT_TRUE(PumpUntil([&] { return Completed(); }));
    EXPECT_EQ("2", Panel(5));
    EXPECT_EQ("\xEF\xBB\xBF刘\u4DAE\r\n张\U00020BB7\r\n", test::ReadFile(out));
    EXPECT_TRUE(errors_.empty());
}

TEST_F(Win32Window, CancelledDialogsChangeNothing) {
    SetText(form_->Edit1, dir_.Write("old.txt", "1\r\n"));
    form::DialogAnswers::Queue(std::nullopt);  // the save dialog
    Click(form_->SpeedButton1);
    form::DialogAnswers::Queue(std::nullopt);  // the old file's dialog
    Click(form_->SpeedButton2);
    EXPECT_EQ(dir_.Path("old.txt"), Text(form_->Edit1));
    EXPECT_EQ("", Panel(1));
    form::DialogAnswers::Queue(dir_.Path("other.txt"));
    Click(form_->SpeedButton3);
    EXPECT_EQ(dir_.Path("other.txt"), Text(form_->Edit2));
}

TEST_F(Win32Window, BothStopButtonsStopTheRun) {
    for (HWND stop : {form_->SpeedButton4, form_->SpeedButton6}) {
        SetText(form_->Edit1, dir_.Write("old.txt", ""));
        SetText(form_->Edit2, BigFile("new.txt", 5000));
        std::string out = dir_.Path("out.txt");
        form::DialogAnswers::Queue(out);
        held = false;
        velmora::EntryCompared = HoldAtThousand;
        Click(form_->SpeedButton1);
        ASSERT_TRUE(PumpUntil([] { return held.load(); }));
        // A second start while the run goes on is refused: no dialog asked.
        form::DialogAnswers::Queue(dir_.Path("second.txt"));
        Click(form_->SpeedButton1);
        Click(stop);
        ASSERT_TRUE(PumpUntil([&] { return Completed(); }));
        EXPECT_EQ("1000", Panel(5));
        EXPECT_EQ(1000 * 13, test::ReadFile(out).size());
        EXPECT_FALSE(std::filesystem::exists(test::Utf8Path(dir_.Path("second.txt"))));
        form::DialogAnswers::Drop();
        velmora::EntryCompared = nullptr;
        SendMessageW(form_->StatusBar1, SB_SETTEXTW, 5, reinterpret_cast<LPARAM>(L""));
    }
}

TEST_F(Win32Window, ErrorsGoToTheErrorDisplay) {
    std::string held = dir_.Write("held.txt", "1\r\n");
    HANDLE writer =
        CreateFileW(velmora::WidePath(held).c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    SetText(form_->Edit1, held);
    form::DialogAnswers::Queue(dir_.Path("out.txt"));
    Click(form_->SpeedButton1);
    // Read on the run's worker, while the file is still held.
    ASSERT_TRUE(PumpUntil([&] { return errors_.size() == 1; }));
    CloseHandle(writer);
    EXPECT_EQ("Cannot open file " + held + ".", errors_[0]);
    // A workbook is refused before the output is touched.
    std::string out = dir_.Write("out.txt", "previous\r\n");
    SetText(form_->Edit1, dir_.Write("old.xlsx", test::WorkbookOf({"1", "2"})));
    form::DialogAnswers::Queue(out);
    Click(form_->SpeedButton1);
    ASSERT_TRUE(PumpUntil([&] { return errors_.size() == 2; }));
    EXPECT_EQ(dir_.Path("old.xlsx") +
                  R"( is an Excel workbook, not a text file: in Excel, save it as "Unicode Text" )"
                  R"(or "CSV UTF-8" first.)",
              errors_[1]);
    EXPECT_EQ("previous\r\n", test::ReadFile(out));
    // An output that cannot be made reaches the display from the worker.
    SetText(form_->Edit1, dir_.Write("old.txt", "1\r\n"));
    form::DialogAnswers::Queue(dir_.Path("missing\\out.txt"));
    Click(form_->SpeedButton1);
    ASSERT_TRUE(PumpUntil([&] { return errors_.size() == 3; }));
    EXPECT_EQ("Cannot create file " + dir_.Path("missing\\out.txt") + ".", errors_[2]);
}

TEST_F(Win32Window, ClosingDuringARun) {
    SetText(form_->Edit1, dir_.Write("old.txt", ""));
    SetText(form_->Edit2, BigFile("new.txt", 5000));
    std::string out = dir_.Write("out.txt", "previous");
    form::DialogAnswers::Queue(out);
    held = false;
    velmora::EntryCompared = HoldAtThousand;
    Click(form_->SpeedButton1);
    ASSERT_TRUE(PumpUntil([] { return held.load(); }));
    // Closing stops the worker and waits for it before the lists go; the
    // output stays as it was.
    CloseDuringTheRun(out, "previous");
}

TEST_F(Win32Window, TheWindowAnswersWhileTheFilesAreRead) {
    std::string out = dir_.Write("out.txt", "previous\r\n");
    StartRunHeldInReading();
    // A task posted to the window's thread runs, and the window paints.
    bool ran = false;
    form_->Post([&] { ran = true; });
    ASSERT_TRUE(PumpUntil([&] { return ran; }));
    InvalidateRect(form_->Handle(), nullptr, TRUE);
    ASSERT_TRUE(PumpUntil([&] { return !GetUpdateRect(form_->Handle(), nullptr, FALSE); }));
    // The tick says the files are being read.
    ASSERT_TRUE(PumpUntil([&] { return Text(form_->Label1).rfind(velmora::kReading, 0) == 0; }));
    // A second start does nothing: no dialog is asked.
    form::DialogAnswers::Queue(dir_.Path("second.txt"));
    Click(form_->SpeedButton1);
    EXPECT_EQ(1, form::DialogAnswers::Pending());
    form::DialogAnswers::Drop();
    // A stop ends the run before any comparison: the counts of what was
    // read, panel 5 empty, the output as it was.
    Click(form_->SpeedButton4);
    ASSERT_TRUE(PumpUntil([&] { return !form_->Timer1->enabled; }));
    velmora::FileReading = nullptr;
    EXPECT_FALSE(velmora::RunActive());
    EXPECT_EQ("2", Panel(1));
    EXPECT_EQ("", Panel(3));
    EXPECT_EQ("", Panel(5));
    EXPECT_EQ("previous\r\n", test::ReadFile(out));
    EXPECT_TRUE(errors_.empty());
    // The next start runs whole.
    form::DialogAnswers::Queue(out);
    Click(form_->SpeedButton1);
    ASSERT_TRUE(PumpUntil([&] { return Completed(); }));
    EXPECT_EQ("1", Panel(5));
    EXPECT_EQ("3\r\n", test::ReadFile(out));
}

TEST_F(Win32Window, ClosingWhileTheFilesAreRead) {
    std::string out = dir_.Write("out.txt", "previous\r\n");
    StartRunHeldInReading();
    // Closing stops the reading and waits for the worker before the lists
    // go; the output stays as it was.
    CloseDuringTheRun(out, "previous\r\n");
    EXPECT_TRUE(errors_.empty());
}

}  // namespace
