// The window's look: its layout as it is resized, its tab order and the XP
// look on its own controls.
#include "tests/qt/WindowTest.h"

// A larger window gives the memo and the path boxes the room; the bars
// stay at the bottom, the buttons where they were; and back again.
void WindowTest::resizing() {
    QWidget* followers[] = {form_->Memo1,  form_->Edit1,        form_->Edit2,
                            form_->Panel2, form_->ProgressBar1, form_->StatusBar1};
    QWidget* fixed[] = {form_->SpeedButton1, form_->SpeedButton4, form_->SpeedButton2};
    auto places = [&](auto& widgets) {
        std::vector<QRect> r;
        for (QWidget* w : widgets) r.push_back(w->geometry());
        return r;
    };
    const QSize start = form_->size();
    std::vector<QRect> before = places(followers), fixedBefore = places(fixed);
    const int dw = 150, dh = 120;
    form_->resize(start + QSize(dw, dh));
    std::vector<QRect> after = places(followers);
    QCOMPARE(after[0].size(), before[0].size() + QSize(dw, dh));  // the memo
    for (int i : {1, 2}) {                                        // the path boxes
        QCOMPARE(after[i].topLeft(), before[i].topLeft());
        QCOMPARE(after[i].width(), before[i].width() + dw);
    }
    for (int i : {3, 4, 5}) {  // the bars at the bottom
        QCOMPARE(after[i].top(), before[i].top() + dh);
        QCOMPARE(after[i].width(), before[i].width() + dw);
        QVERIFY(after[i].bottom() <= form_->height());
    }
    QCOMPARE(form_->StatusBar1->Panel(6)->geometry().right(), form_->width() - 1);
    QCOMPARE(places(fixed), fixedBefore);
    form_->resize(start);
    QCOMPARE(places(followers), before);
}

void WindowTest::tabOrder() {
    form_->Edit1->setFocus();
    QCOMPARE(QApplication::focusWidget(), form_->Edit1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form_->Edit2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form_->Memo1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form_->Edit1);
}

void WindowTest::xpLookOnlyOnItsControls() {
    const auto& styled = form_->XPMenu1->Styled();
    auto has = [&](QWidget* w) {
        return std::find(styled.begin(), styled.end(), w) != styled.end();
    };
    for (QWidget* w : std::initializer_list<QWidget*>{
             form_->Edit1, form_->Edit2, form_->Memo1, form_->Button1, form_->SpeedButton1,
             form_->SpeedButton2, form_->SpeedButton3, form_->SpeedButton4, form_->SpeedButton6,
             form_->Panel1, form_->Panel2, form_->Panel3})
        QVERIFY2(has(w), qPrintable(w->objectName()));
    for (QWidget* w :
         std::initializer_list<QWidget*>{form_->Label1, form_->StatusBar1, form_->ProgressBar1})
        QVERIFY2(!has(w), qPrintable(w->objectName()));
}
