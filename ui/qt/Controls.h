// The window's kinds of control on Qt Widgets, named after the ones the
// window was first described in. Each only sets up its Qt widget; none holds
// run state.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <string>
#include <vector>

class QSizeGrip;

// A multi-line box: no wrapping, a vertical scroll bar only, Tab moves on.
class TMemo : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit TMemo(QWidget* parent);
    // The box's whole text in UTF-8, with every character it shows
    // (no-break spaces, line separators) and its lines apart by LF.
    std::string Text() const;
};

// A one-line path box; a file dropped on it sets its path.
class TEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TEdit(QWidget* parent);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class TButton : public QPushButton {
    Q_OBJECT
  public:
    TButton(const QString& caption, QWidget* parent);
};

// A button that never takes the focus, its caption beside its glyph. A glyph
// is a 32 x 16 picture: the normal image, then the disabled one.
class TSpeedButton : public QToolButton {
    Q_OBJECT
  public:
    TSpeedButton(const QString& caption, QWidget* parent);
    void SetGlyph(const QString& resource);
};

// A frame drawn with a lowered outer and a raised inner bevel.
class TPanel : public QFrame {
    Q_OBJECT
  public:
    explicit TPanel(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Text centred both ways.
class TLabel : public QLabel {
    Q_OBJECT
  public:
    explicit TLabel(QWidget* parent);
};

// A horizontal bar drawn in segments.
class TProgressBar : public QProgressBar {
    Q_OBJECT
  public:
    explicit TProgressBar(QWidget* parent);
    // The range from 0 to `max`; for 0 an empty bar, where Qt's own range
    // of 0 to 0 would animate as if busy.
    void SetMax(int max) { setRange(0, std::max(max, 1)); }
};

// A bar of sunken panels of fixed widths, the last reaching to the right
// edge, with a size grip; in the system's status-bar font.
class TStatusBar : public QFrame {
    Q_OBJECT
  public:
    TStatusBar(const std::vector<int>& widths, QWidget* parent);
    QLabel* Panel(int index) const { return panels_.at(index); }
    int PanelCount() const { return static_cast<int>(panels_.size()); }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::vector<int> widths_;
    std::vector<QLabel*> panels_;
    QSizeGrip* grip_;
};

// A 1000 ms timer, off at start.
class TTimer : public QTimer {
    Q_OBJECT
  public:
    explicit TTimer(QObject* parent);
    void SetEnabled(bool enabled) { enabled ? start() : stop(); }
    bool Enabled() const { return isActive(); }
};
