/*
 * Turns mouse and focus events into boolean properties that a style sheet selects on. SetActive
 * marks the controls with "xp" and filters their events, eventFilter passes each change to
 * SetState, and SetState has the style worked out again. Panels have no rule in the sheet:
 * TPanel's own painting reads "xp".
 */
#include "ui/qt/XPMenu.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>

#include "ui/qt/Controls.h"

namespace {

// Colours of the XP look.
const char* kStyle = R"(
QLineEdit[xp="true"], QPlainTextEdit[xp="true"] {
    border: 1px solid #7f9db9; background: white; }
QLineEdit[xp="true"][xpHot="true"], QPlainTextEdit[xp="true"][xpHot="true"] { border-color: #316ac5; }
QLineEdit[xp="true"][xpFocus="true"], QPlainTextEdit[xp="true"][xpFocus="true"] { border-color: #1f4fa0; }
QToolButton[xp="true"], QPushButton[xp="true"] {
    border: 1px solid transparent; border-radius: 2px; background: transparent; padding: 2px 4px; }
QToolButton[xp="true"][xpHot="true"], QPushButton[xp="true"][xpHot="true"] {
    border-color: #316ac5; background: #c1d2ee; }
QToolButton[xp="true"][xpDown="true"], QPushButton[xp="true"][xpDown="true"] {
    border-color: #316ac5; background: #98b5e2; }
)";

// QAbstractButton covers push buttons and tool buttons alike.
bool IsStyledKind(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
           qobject_cast<QAbstractButton*>(w) || qobject_cast<TPanel*>(w);
}

// The states are properties of our own ("down" is a button's real state),
// repolished once the event has been handled.
void SetState(QWidget* w, const char* name, bool on) {
    // A property never set reads as false, so clearing it costs nothing, and a repeated event
    // causes no second repolish.
    if (w->property(name).toBool() == on) return;
    w->setProperty(name, on);
    QMetaObject::invokeMethod(
        w,
        [w] {
            // Qt does not match property selectors again when a property changes; unpolish and
            // polish force it. The call is dropped if the widget is gone by then.
            w->style()->unpolish(w);
            w->style()->polish(w);
            w->update();
        },
        Qt::QueuedConnection);
}

}  // namespace

TXPMenu::TXPMenu(QWidget* owner) : QObject(owner), owner_(owner) {}

void TXPMenu::SetActive(bool active) {
    // The look cannot be taken off again, and a second call does nothing.
    if (!active || active_) return;
    active_ = true;
    for (QWidget* w : owner_->findChildren<QWidget*>()) {
        QWidget* parent = w->parentWidget();
        // findChildren searches at every depth, so it also meets the boxes and buttons inside the
        // file dialogs, which are children of the window; this test leaves them out.
        bool inContainer = parent == owner_ || qobject_cast<TPanel*>(parent) != nullptr;
        if (!inContainer || !IsStyledKind(w)) continue;
        w->setProperty("xp", true);
        w->setAttribute(Qt::WA_Hover, true);
        w->installEventFilter(this);
        styled_.push_back(w);
    }
    // Set after the marks, so the first match already sees them.
    owner_->setStyleSheet(QString::fromLatin1(kStyle));
}

bool TXPMenu::eventFilter(QObject* watched, QEvent* event) {
    // The cast holds because SetActive installs the filter on widgets only.
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::Enter:
            SetState(w, "xpHot", true);
            break;
        case QEvent::Leave:
            // Clears the pressed state too, so a button the mouse has left is not drawn as down.
            SetState(w, "xpHot", false), SetState(w, "xpDown", false);
            break;
        case QEvent::FocusIn:
            SetState(w, "xpFocus", true);
            break;
        case QEvent::FocusOut:
            SetState(w, "xpFocus", false);
            break;
        case QEvent::MouseButtonPress:
            SetState(w, "xpDown", true);
            break;
        case QEvent::MouseButtonRelease:
            SetState(w, "xpDown", false);
            break;
        default:
            break;
    }
    // The filter only watches: false lets the control handle the event itself.
    return false;
}
