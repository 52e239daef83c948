// The main window. It carries the run's inputs and displays to the core and
// holds no run state: the lists and the shared variables live in core/Run.h.
#pragma once

#include <QWidget>

#include "core/Run.h"
#include "ui/qt/Controls.h"
#include "ui/qt/Dialogs.h"
#include "ui/qt/XPMenu.h"

class TForm1 : public QWidget, public velmora::RunFrontEnd {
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

    void SpeedButton1Click(QObject* sender);
    void FormCreate(QObject* sender);
    void FormDestroy(QObject* sender);
    void SpeedButton2Click(QObject* sender);
    void SpeedButton3Click(QObject* sender);
    void Button1Click(QObject* sender);
    void SpeedButton4Click(QObject* sender);
    void Timer1Timer(QObject* sender);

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

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // Runs a handler; an error that escapes it goes to the standard error
    // display and the window goes on.
    void Guarded(void (TForm1::*handler)(QObject*), QObject* sender);
    template <typename T>
    T* Named(T* control, const char* name, const QString& accessibleName);

    bool shown_ = false;
};

// The single window.
extern TForm1* Form1;

// The program's name, icon and Qt's own Chinese texts, for a QApplication.
void SetUpApplication();

// The window font: 宋体 12 pixels, or the closest CJK Song face there is.
QFont WindowFont();
