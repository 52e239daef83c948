// TXPMenu: gives the window's edit boxes, memo, buttons, speed buttons and
// panels (those whose parent is the window or a panel) a flat look that
// changes as the mouse enters and leaves, on focus and on press. Labels, the
// status bar and the progress bar keep the platform's look.
#pragma once

#include <QObject>
#include <QWidget>
#include <vector>

class TXPMenu : public QObject {
    Q_OBJECT
  public:
    explicit TXPMenu(QWidget* owner);
    // Applies the look, once, to the controls created before it.
    void SetActive(bool active);
    bool Active() const { return active_; }
    const std::vector<QWidget*>& Styled() const { return styled_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* owner_;
    bool active_ = false;
    std::vector<QWidget*> styled_;
};
