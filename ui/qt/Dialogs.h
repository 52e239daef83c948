// The open and save dialogs, and the standard error display.
//
// Each dialog is one Qt file dialog kept for the window's life, so it starts
// from its own last choice. Tests queue answers with SetNextAnswer (KeePassXC
// style) so no real modal dialog opens; an empty queue shows the real one.
#pragma once

#include <QFileDialog>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

class TFileDialog : public QObject {
    Q_OBJECT
  public:
    enum Kind { Open, Save };
    TFileDialog(Kind kind, const QString& title, QWidget* parent);

    // Shows the dialog; true when the user confirmed a file.
    bool Execute();
    QString FileName() const { return fileName_; }
    QFileDialog* Dialog() const { return dialog_; }

    // The next Execute of any dialog gives this: a path, or nullopt for a
    // cancel.
    static void SetNextAnswer(std::optional<QString> answer);
    static int PendingAnswers();
    static void DropAnswers();

  private:
    QFileDialog* dialog_;
    QString fileName_;
};

class TOpenDialog : public TFileDialog {
    Q_OBJECT
  public:
    TOpenDialog(const QString& title, QWidget* parent) : TFileDialog(Open, title, parent) {}
};

class TSaveDialog : public TFileDialog {
    Q_OBJECT
  public:
    TSaveDialog(const QString& title, QWidget* parent) : TFileDialog(Save, title, parent) {}
};

// The standard error display: a critical message box captioned with the
// application title. Tests may catch what it would show instead.
namespace ErrorDisplay {
extern const QString kTitle;
// The message as shown: "." added when its last character sorts after ".".
QString Text(const QString& message);
void Show(QWidget* parent, const QString& message);
// While set, Show hands the text here instead of opening a box.
void SetSink(std::function<void(const QString&)> sink);
}  // namespace ErrorDisplay
