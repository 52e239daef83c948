// What both windows share (Qt in ui/qt, Win32 in ui/win32): the captions,
// the layout at 96 DPI and the error display's text. No toolkit here.
#pragma once

#include <algorithm>
#include <string>

#include "Version.h"

namespace velmora::form {

// Captions, UTF-8.
inline constexpr const char* kTitle = "『Velmora』V" VELMORA_VERSION;
inline constexpr const char* kErrorTitle = "『Velmora』";
inline constexpr const char* kStart = "开始提取新增号码数据";
inline constexpr const char* kStop = "停止";
inline constexpr const char* kHome = "软件主页";
inline constexpr const char* kChooseOld = "选择旧的号码数据文件";
inline constexpr const char* kChooseNew = "选择新的号码数据文件";
inline constexpr const char* kButton1Caption = "处理";
inline constexpr const char* kOpenOldTitle = "打开待处理号码文件";
inline constexpr const char* kOpenNewTitle = "打开错误的号码文件";
inline constexpr const char* kSaveTitle = "提取新增加的数据保存为";
inline constexpr const char* kFilter = "TextFiles(*.txt)";
inline constexpr const char* kDefaultExtension = "txt";
// The status bar's seven panels: widths, the last taking the rest, and texts.
inline constexpr int kPanelCount = 7;
inline constexpr int kPanelWidths[kPanelCount] = {80, 60, 80, 60, 80, 60, 50};
inline constexpr const char* kPanelTexts[kPanelCount] = {
    "旧数据总数：", "", "新数据总数：", "", "新增加数量：", "", ""};

// Client size at 96 DPI.
inline constexpr int kClientWidth = 654;
inline constexpr int kClientHeight = 430;

struct Rect {
    int x, y, width, height;
};

// Fixed places: inside Panel1 the speed buttons, inside Panel3 the choosers,
// and the hidden Button1 on the form.
inline constexpr Rect kSpeedButton1 = {8, 11, 153, 30};
inline constexpr Rect kSpeedButton4 = {168, 11, 73, 30};
inline constexpr Rect kSpeedButton6 = {248, 11, 89, 30};
inline constexpr Rect kSpeedButton2 = {8, 15, 169, 25};
inline constexpr Rect kSpeedButton3 = {8, 55, 169, 25};
inline constexpr Rect kButton1 = {464, 272, 75, 25};

// The places that follow the client size.
struct Layout {
    Rect panel1, panel3, memo, panel2, label1, progress, status, edit1, edit2;
};

inline Layout LayoutFor(int w, int h) {
    constexpr int kPanel1Height = 49, kPanel3Height = 94, kPanel2Height = 19;
    constexpr int kProgressHeight = 16, kStatusHeight = 19;
    constexpr int kEditLeft = 193, kEditRightMargin = 5;
    Layout l;
    l.panel1 = {0, 0, w, kPanel1Height};
    l.panel3 = {0, kPanel1Height, w, kPanel3Height};
    l.status = {0, h - kStatusHeight, w, kStatusHeight};
    l.progress = {0, h - kStatusHeight - kProgressHeight, w, kProgressHeight};
    int panel2Top = h - kStatusHeight - kProgressHeight - kPanel2Height;
    l.panel2 = {0, panel2Top, w, kPanel2Height};
    int memoTop = kPanel1Height + kPanel3Height;
    l.memo = {0, memoTop, w, std::max(0, panel2Top - memoTop)};
    l.label1 = {2, 2, std::max(0, w - 4), kPanel2Height - 4};
    int editWidth = std::max(0, w - kEditRightMargin - kEditLeft);
    l.edit1 = {kEditLeft, 16, editWidth, 20};
    l.edit2 = {kEditLeft, 56, editWidth, 20};
    return l;
}

// The error display's text: "." added where the message's last byte sorts
// after ".".
inline std::string ErrorText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

}  // namespace velmora::form
