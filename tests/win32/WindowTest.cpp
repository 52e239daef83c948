// The Win32 window in-process under Wine (on Xvfb): start-up, the main road
// with queued dialog answers, both stop buttons, errors through the error
// display's sink, the refused second start and closing during a run.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/Run.h"
#include "core/windows/WidePath.h"
#include "tests/TestUtil.h"
#include "ui/Form.h"
#include "ui/win32/Unit1.h"

namespace {

namespace form = velmora::form;
namespace test = velmora::test;

// Holds the worker after its 1000th entry until a stop has been requested.
std::atomic<bool> held{false};
void HoldAtThousand(int32_t compared) {
    if (compared != 1000) return;
    held = true;
    while (!velmora::StopRequested.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string Text(HWND h) {
    wchar_t buffer[1024];
    int n = GetWindowTextW(h, buffer, 1024);
    return velmora::Narrow(std::wstring_view(buffer, static_cast<size_t>(n)));
}

// Dispatches the window's messages until `done` or 20 s.
bool PumpUntil(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class Win32Window : public ::testing::Test {
  protected:
    void SetUp() override {
        TForm1::SetErrorSink([this](const std::string& text) { errors_.push_back(text); });
        form_ = new TForm1(GetModuleHandleW(nullptr));
        form_->Show(SW_SHOWNORMAL);
    }
    void TearDown() override {
        velmora::EntryCompared = nullptr;
        delete form_;
        TFileDialog::DropAnswers();
        TForm1::SetErrorSink(nullptr);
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

    test::TempDir dir_;
    TForm1* form_ = nullptr;
    std::vector<std::string> errors_;
};

TEST_F(Win32Window, StartsUpAsDescribed) {
    EXPECT_EQ(form::kTitle, Text(form_->Handle()));
    RECT client;
    GetClientRect(form_->Handle(), &client);
    EXPECT_EQ(form::kClientWidth, client.right);
    EXPECT_EQ(form::kClientHeight, client.bottom);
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
        {"Edit2", ""},
        {"Memo1", ""},
        {"Label1", ""},
    };
    for (const Caption& c : captions) {
        HWND h = form_->FindComponent(c.component);
        ASSERT_NE(nullptr, h) << c.component;
        EXPECT_EQ(c.text, Text(h)) << c.component;
    }
    for (int i = 0; i < form::kPanelCount; ++i) EXPECT_EQ(form::kPanelTexts[i], Panel(i)) << i;
    EXPECT_EQ(form::kPanelCount, SendMessageW(form_->StatusBar1, SB_GETPARTS, 0, 0));
    EXPECT_FALSE(IsWindowVisible(form_->Button1));
    // Only the three boxes take the focus.
    for (const char* c : {"SpeedButton1", "SpeedButton2", "Button1", "Label1"})
        EXPECT_EQ(0, GetWindowLongW(form_->FindComponent(c), GWL_STYLE) & WS_TABSTOP) << c;
    for (const char* c : {"Edit1", "Edit2", "Memo1"})
        EXPECT_NE(0, GetWindowLongW(form_->FindComponent(c), GWL_STYLE) & WS_TABSTOP) << c;
    EXPECT_FALSE(form_->Timer1->enabled);
}

TEST_F(Win32Window, MainRoad) {
    SetText(form_->Edit1, dir_.Write("old.txt", "1\r\n2\r\n"));
    SetText(form_->Edit2, dir_.Write("new.txt", "2\r\n3\r\n3\r\n"));
    SetText(form_->Memo1, "4\r\na\r\nA");
    std::string out = dir_.Path("out.txt");
    TFileDialog::SetNextAnswer(velmora::Widen(out));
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
    TFileDialog::SetNextAnswer(velmora::Widen(out));
    Click(form_->SpeedButton1);
    ASSERT_TRUE(PumpUntil([&] { return Completed(); }));
    EXPECT_EQ("2", Panel(5));
    EXPECT_EQ("\xEF\xBB\xBF刘\u4DAE\r\n张\U00020BB7\r\n", test::ReadFile(out));
    EXPECT_TRUE(errors_.empty());
}

TEST_F(Win32Window, CancelledDialogsChangeNothing) {
    SetText(form_->Edit1, dir_.Write("old.txt", "1\r\n"));
    TFileDialog::SetNextAnswer(std::nullopt);  // the save dialog
    Click(form_->SpeedButton1);
    TFileDialog::SetNextAnswer(std::nullopt);  // the old file's dialog
    Click(form_->SpeedButton2);
    EXPECT_EQ(dir_.Path("old.txt"), Text(form_->Edit1));
    EXPECT_EQ("", Panel(1));
    TFileDialog::SetNextAnswer(velmora::Widen(dir_.Path("other.txt")));
    Click(form_->SpeedButton3);
    EXPECT_EQ(dir_.Path("other.txt"), Text(form_->Edit2));
}

TEST_F(Win32Window, BothStopButtonsStopTheRun) {
    for (HWND stop : {form_->SpeedButton4, form_->SpeedButton6}) {
        SetText(form_->Edit1, dir_.Write("old.txt", ""));
        SetText(form_->Edit2, BigFile("new.txt", 5000));
        std::string out = dir_.Path("out.txt");
        TFileDialog::SetNextAnswer(velmora::Widen(out));
        held = false;
        velmora::EntryCompared = HoldAtThousand;
        Click(form_->SpeedButton1);
        ASSERT_TRUE(PumpUntil([] { return held.load(); }));
        // A second start while the run goes on is refused: no dialog asked.
        TFileDialog::SetNextAnswer(velmora::Widen(dir_.Path("second.txt")));
        Click(form_->SpeedButton1);
        Click(stop);
        ASSERT_TRUE(PumpUntil([&] { return Completed(); }));
        EXPECT_EQ("1000", Panel(5));
        EXPECT_EQ(1000 * 13, test::ReadFile(out).size());
        EXPECT_FALSE(std::filesystem::exists(test::Utf8Path(dir_.Path("second.txt"))));
        TFileDialog::DropAnswers();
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
    TFileDialog::SetNextAnswer(velmora::Widen(dir_.Path("out.txt")));
    Click(form_->SpeedButton1);
    CloseHandle(writer);
    ASSERT_EQ(1u, errors_.size());
    EXPECT_EQ("Cannot open file " + held + ".", errors_[0]);
    // An output that cannot be made reaches the display from the worker.
    SetText(form_->Edit1, dir_.Write("old.txt", "1\r\n"));
    TFileDialog::SetNextAnswer(velmora::Widen(dir_.Path("missing\\out.txt")));
    Click(form_->SpeedButton1);
    ASSERT_TRUE(PumpUntil([&] { return errors_.size() == 2; }));
    EXPECT_EQ("Cannot create file " + dir_.Path("missing\\out.txt") + ".", errors_[1]);
}

TEST_F(Win32Window, ClosingDuringARun) {
    SetText(form_->Edit1, dir_.Write("old.txt", ""));
    SetText(form_->Edit2, BigFile("new.txt", 5000));
    std::string out = dir_.Write("out.txt", "previous");
    TFileDialog::SetNextAnswer(velmora::Widen(out));
    held = false;
    velmora::EntryCompared = HoldAtThousand;
    Click(form_->SpeedButton1);
    ASSERT_TRUE(PumpUntil([] { return held.load(); }));
    // Closing stops the worker and waits for it before the lists go; the
    // output stays as it was.
    SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(nullptr, form_->Handle());
    EXPECT_FALSE(velmora::RunActive());
    EXPECT_EQ("previous", test::ReadFile(out));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace
