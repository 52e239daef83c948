// The open and save dialogs, and the standard error display.
//
// Each dialog is one Qt file dialog kept for the window's life, so it starts
// from its own last choice. The answers tests queue are taken before any
// dialog opens (ui/FormLogic.h).
#pragma once

#include <QFileDialog>
#include <QString>

class TFileDialog : public QObject {
    Q_OBJECT
  public:
    enum Kind { Open, Save };
    TFileDialog(Kind kind, const QString& title, QWidget* parent);

    // Shows the dialog; true when the user confirmed a file.
    bool Execute();
    QString FileName() const { return fileName_; }
    QFileDialog* Dialog() const { return dialog_; }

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
// application title, showing `text` as it stands.
namespace ErrorDisplay {
extern const QString kTitle;
void Show(QWidget* parent, const QString& text);
}  // namespace ErrorDisplay
