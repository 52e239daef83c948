// The form's logic, the same in both windows and free of any toolkit: the
// handlers and their guard, the memo's lines, the dialogs' test answers, the
// error display's text and sink, and the names screen readers say. A window
// (ui/qt, ui/win32) derives from FormLogic and gives only what its toolkit
// holds: the boxes' texts, the real dialogs, the message box.
// Used on the window's thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run/Run.h"

namespace velmora::form {

// What a screen reader says for each control, by its component name; the
// component name is its description. Label1 has no fixed name: its own text,
// the counter, is read.
struct AccessibleName {
    const char* component;
    const char* name;
};
extern const AccessibleName kAccessibleNames[15];
// The name for `component`, "" where it has none or is not a control.
const char* AccessibleNameOf(std::string_view component);

// Answers that tests queue for the file dialogs: a path in UTF-8, or nullopt
// for a cancel. The next dialog of either window takes the first instead of
// opening; an empty queue lets the real one open.
namespace DialogAnswers {
void Queue(std::optional<std::string> answer);
// The first queued answer, taken off the queue; nullopt where none is queued.
std::optional<std::optional<std::string>> Next();
int Pending();
void Drop();
}  // namespace DialogAnswers

// While set, the error display hands its text (UTF-8) here instead of
// opening a message box.
void SetErrorSink(std::function<void(const std::string&)> sink);

// The entries the memo's text holds, one per line (any line end; a line end
// at the very end adds none).
std::vector<std::string> MemoLinesOf(std::string_view text);

class FormLogic : public RunFrontEnd {
  public:
    // The handlers, by their component names.
    void FormCreate();
    void FormDestroy();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void Button1Click();
    void SpeedButton4Click();
    void Timer1Timer();

    // Runs a handler or a task posted to the window's thread; whatever it
    // raises goes to the error display and no further, so nothing crosses
    // the toolkit's event loop.
    void Guarded(void (FormLogic::*handler)());
    void Guarded(const std::function<void()>& task);

    // The start's request from the parts every window shares: nothing
    // where the old file's box is empty; else the window is repainted and
    // the save dialog asked, nothing where it is cancelled.
    std::optional<RunRequest> Request() override;
    // Shows "." after a message whose last byte sorts after ".".
    void ShowError(const std::string& message) override;

  protected:
    enum class Box { Edit1, Edit2 };
    enum class Dialog { OpenDialog1, OpenDialog2, SaveDialog1 };

    // A path box's text as the file system names it (UTF-8 on both
    // platforms), and the same to set.
    virtual std::string BoxText(Box box) = 0;
    virtual void SetBoxText(Box box, const std::string& path) = 0;
    // The memo's whole text, UTF-8.
    virtual std::string MemoText() = 0;
    // Opens that dialog; the chosen path, or nullopt where it was cancelled.
    virtual std::optional<std::string> ExecuteDialog(Dialog dialog) = 0;
    // The standard error display with `text` as it stands.
    virtual void ShowErrorBox(const std::string& text) = 0;
    // Paints the window now, before a dialog or a long step.
    virtual void Repaint() {}

  private:
    std::optional<std::string> Choose(Dialog dialog);
};

}  // namespace velmora::form
