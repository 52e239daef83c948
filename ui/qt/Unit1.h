// The main window. It carries the run's inputs and displays to the core and
// holds no run state: the lists and the shared variables live in core/run/Run.h.
#pragma once

#include <QWidget>

#include "ui/FormLogic.h"
#include "ui/qt/Controls.h"
#include "ui/qt/Dialogs.h"
#include "ui/qt/XPMenu.h"

class TForm1 : public QWidget, public velmora::form::FormLogic {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TOpenDialog* OpenDialog1;
    TSaveDialog* SaveDialog1;
    TStatusBar* StatusBar1;
    TProgressBar* ProgressBar1;
    TOpenDialog* OpenDialog2;
    TButton* Button1;
    TTimer* Timer1;
    TPanel* Panel1;
    TPanel* Panel2;
    TPanel* Panel3;
    TSpeedButton* SpeedButton1;
    TSpeedButton* SpeedButton4;
    TSpeedButton* SpeedButton2;
    TSpeedButton* SpeedButton3;
    TEdit* Edit1;
    TEdit* Edit2;
    TLabel* Label1;
    TSpeedButton* SpeedButton6;
    TMemo* Memo1;
    TXPMenu* XPMenu1;

    // The run's view of the window, where Qt holds it.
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

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // Calls `handler` under the guard when `sender` signals `signal`.
    template <typename Sender, typename Signal>
    void Bind(Sender* sender, Signal signal, void (FormLogic::*handler)());
    template <typename T>
    T* Named(T* control, const char* name);

    bool shown_ = false;
};

// The single window.
extern TForm1* Form1;

// The program's name, icon and Qt's own Chinese texts, for a QApplication.
void SetUpApplication();

// The window font: 宋体 12 pixels, or the closest CJK Song face there is.
QFont WindowFont();
