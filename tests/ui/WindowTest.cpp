// The window, headless: every control bound to the core's run.
#include <sys/stat.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "core/Run.h"
#include "ui/qt/Unit1.h"

namespace {

// Holds the worker after its 1000th entry until a stop has been requested.
std::atomic<bool> held{false};
// The hook compares for equality, so it stops a run at the count of 1000 and lets other counts
// pass; a run of fewer entries is not held. `held` is raised before the wait, which tells the
// test's thread that the worker stands still.
void HoldAtThousand(int32_t compared) {
    if (compared != 1000) return;
    held = true;
    while (!velmora::StopRequested.load()) QThread::msleep(1);
}

// Binary mode keeps CR LF as it is on disk. A file that cannot be opened reads as an empty string,
// so a test that expects an empty file could not tell it from a missing one.
std::string Read(const QString& path) {
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The stream is a temporary, closed at the end of the statement, so
// the bytes are out before a run reads them.
void Write(const QString& path, const std::string& bytes) {
    std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << bytes;
}

// Commits the text in one event, as an input method does, instead of key by key; it goes in at the
// cursor and leaves text already in the box.
void TypeChinese(QWidget* w, const QString& text) {
    w->setFocus();
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(w, &event);
}

// LC_ALL set to zh_CN.GBK for its lifetime.
struct GbkLocale {
    // The initializer runs before the constructor's body, so this holds the value from before the
    // change.
    QByteArray saved = qgetenv("LC_ALL");
    GbkLocale() { qputenv("LC_ALL", "zh_CN.GBK"); }
    ~GbkLocale() { qputenv("LC_ALL", saved); }
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

  private:
    // One folder serves all the test functions, so a file stays for the tests after the one that
    // wrote it. "none.txt" is written by no test and stands for an old file that does not exist.
    QTemporaryDir dir_;
    TForm1* form_ = nullptr;
    QStringList errors_;

    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    // Panels 0, 2 and 4 hold captions; 1, 3 and 5 hold the counts beside them: old entries, new
    // entries and entries added.
    QString Panel(int i) const { return form_->StatusBar1->Panel(i)->text(); }
    void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // Starts a run and waits until the worker holds after its 1000th entry.
    void StartHeldRun() {
        // Both are set before the click: a `held` left true by an earlier run would end the wait
        // below at once, and the worker must find the hook from its start. The caller queues the
        // save dialog's answer first and clears the hook afterwards.
        held = false;
        velmora::EntryCompared = HoldAtThousand;
        Click(form_->SpeedButton1);
        QTRY_VERIFY(held.load());
    }
    QString BigFile(const char* name, int n) {
        std::string text;
        // The entries are distinct numbers of 11 digits, 13 bytes with CR LF, which the tests use
        // to work out file sizes. Two files made here share their first entries: 3000 and 6000
        // entries have the first 3000 in common.
        for (int i = 0; i < n; ++i) text += std::to_string(13000000000LL + i) + "\r\n";
        Write(Path(name), text);
        return Path(name);
    }

  private slots:
    void init() {
        errors_.clear();
        // Errors are collected in errors_ for the tests to compare. The sink is in place before
        // the form is built, so an error raised there is caught too.
        ErrorDisplay::SetSink([this](const QString& text) { errors_ << text; });
        form_ = new TForm1;
        Form1 = form_;
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_));
    }

    void cleanup() {
        delete form_;
        Form1 = form_ = nullptr;
        ErrorDisplay::SetSink(nullptr);
        // The count is taken before the answers are dropped and compared last, because a failing
        // QCOMPARE returns at once. An answer no dialog asked for thus fails its own test and does
        // not reach the next one.
        int pending = TFileDialog::PendingAnswers();
        TFileDialog::DropAnswers();
        QCOMPARE(pending, 0);
    }

    void startUp() {
        QCOMPARE(form_->windowTitle(), QStringLiteral("『Velmora』V2.0"));
        QCOMPARE(form_->size(), QSize(654, 430));
        QCOMPARE(QApplication::focusWidget(), form_->Edit1);
        QVERIFY(!form_->Button1->isVisible());
        QCOMPARE(Panel(0), QStringLiteral("旧数据总数："));
        QCOMPARE(Panel(2), QStringLiteral("新数据总数："));
        QCOMPARE(Panel(4), QStringLiteral("新增加数量："));
        for (int i : {1, 3, 5, 6}) QVERIFY(Panel(i).isEmpty());
        const char* names[] = {"Memo1",        "StatusBar1",   "ProgressBar1", "Button1", "Panel1",
                               "SpeedButton1", "SpeedButton4", "SpeedButton6", "Panel2",  "Label1",
                               "Panel3",       "SpeedButton2", "SpeedButton3", "Edit1",   "Edit2"};
        for (const char* n : names) {
            auto* w = form_->findChild<QWidget*>(QString::fromLatin1(n));
            QVERIFY2(w != nullptr, n);
            QCOMPARE(w->accessibleDescription(), QString::fromLatin1(n));
            // Label1 is let off because its accessible name is the counter's text, which is still
            // empty at start-up.
            if (w != form_->Label1) QVERIFY2(!w->accessibleName().isEmpty(), n);
        }
        QCOMPARE(form_->Timer1->interval(), 1000);
        QVERIFY(!form_->Timer1->isActive());
    }

    void mainRoad() {
        Write(Path("old.txt"), "13800000001\r\n13800000002\r\n13800000001\r\n");
        Write(Path("new.txt"), "13800000003\r\n13800000002\r\n13800000004\r\n");
        TFileDialog::SetNextAnswer(Path("old.txt"));
        Click(form_->SpeedButton2);
        QCOMPARE(form_->Edit1->text(), Path("old.txt"));
        TFileDialog::SetNextAnswer(Path("new.txt"));
        Click(form_->SpeedButton3);
        QCOMPARE(form_->Edit2->text(), Path("new.txt"));
        TypeChinese(form_->Memo1, QStringLiteral("13800000005\n中文\n13800000003\n"));
        TFileDialog::SetNextAnswer(Path("out.txt"));
        Click(form_->SpeedButton1);
        // The old count takes lines as they come, so the repeated 13800000001 counts twice. Both
        // totals are compared without waiting, as they stand in the panels when the click returns.
        QCOMPARE(Panel(1), QStringLiteral("3"));
        // Three lines of the file and three of the box make six, but 13800000003 is in both and
        // counts once: five.
        QCOMPARE(Panel(3), QStringLiteral("5"));
        // Of the five, 13800000002 is in the old file, which leaves four. This count comes with
        // the run's completion, so the test waits for it.
        QTRY_COMPARE(Panel(5), QStringLiteral("4"));
        QVERIFY(!form_->Timer1->isActive());
        // Completion sets the bar's value back to 0 but leaves its maximum at the number of new
        // entries.
        QCOMPARE(form_->ProgressBar1->value(), 0);
        QCOMPARE(form_->ProgressBar1->maximum(), 5);
        QVERIFY(form_->Label1->text().isEmpty());
        QCOMPARE(Read(Path("out.txt")),
                 std::string("13800000003\r\n13800000004\r\n13800000005\r\n中文\r\n"));
        QVERIFY(errors_.isEmpty());
    }

    // Qt animates a bar whose range is 0 to 0 as busy.
    void emptyNewDataShowsAnEmptyBar() {
        Write(Path("old.txt"), "1\r\n");
        form_->Edit1->setText(Path("old.txt"));
        TFileDialog::SetNextAnswer(Path("out.txt"));
        Click(form_->SpeedButton1);
        QTRY_COMPARE(Panel(5), QStringLiteral("0"));
        QCOMPARE(Panel(3), QStringLiteral("0"));
        // With no new entries the maximum must still lie above the minimum.
        QVERIFY(form_->ProgressBar1->maximum() > form_->ProgressBar1->minimum());
        QCOMPARE(form_->ProgressBar1->value(), form_->ProgressBar1->minimum());
    }

    // Pasted entries reach the run with every character the box shows: a
    // no-break space stays one, a line separator stays inside its line.
    void memoLinesKeepEveryCharacter() {
        // The literal is split after \xa0 because the letter b is a hex digit and would be read as
        // part of the escape.
        Write(Path("old.txt"),
              "a\xc2\xa0"
              "b\r\nx\xe2\x80\xa8y\r\n");
        form_->Edit1->setText(Path("old.txt"));
        form_->Memo1->setPlainText(QStringLiteral("a\u00a0b\nx\u2028y\nnew\n"));
        TFileDialog::SetNextAnswer(Path("out.txt"));
        Click(form_->SpeedButton1);
        // The first two lines equal the old file's, so "new" alone is added. A no-break space
        // turned into a plain one would make this 2, and a line separator taken as a line end
        // would make the total below 4.
        QTRY_COMPARE(Panel(5), QStringLiteral("1"));
        QCOMPARE(Read(Path("out.txt")), std::string("new\r\n"));
        QCOMPARE(Panel(3), QStringLiteral("3"));
    }

    // Under a GBK locale, an output of ASCII and GBK's characters is GBK,
    // but paths stay what the file system holds: Chinese paths from the boxes and the dialog name
    // their files, and an error shows its path as chosen.
    void chinesePathsUnderAGbkLocale() {
        GbkLocale gbk;
        Write(Path("旧号码.txt"), "1\r\n");
        Write(Path("新号码.txt"), "1\r\n2\r\n");
        form_->Edit1->setText(Path("旧号码.txt"));
        form_->Edit2->setText(Path("新号码.txt"));
        form_->Memo1->setPlainText(QStringLiteral("中文\n"));
        TFileDialog::SetNextAnswer(Path("结果.txt"));
        Click(form_->SpeedButton1);
        // The new data are 1, 2 and 中文; 1 is in the old file, which leaves two.
        QTRY_COMPARE(Panel(5), QStringLiteral("2"));
        QCOMPARE(Panel(1), QStringLiteral("1"));
        QCOMPARE(Panel(3), QStringLiteral("3"));
        QCOMPARE(Read(Path("结果.txt")), std::string("2\r\n\xd6\xd0\xce\xc4\r\n"));  // 中文 in GBK

        // A named pipe exists but is no regular file, and a plain open for reading would block
        // until a writer came. The error is expected by the time the click returns.
        QVERIFY(mkfifo(QFile::encodeName(Path("管道")).constData(), 0644) == 0);
        form_->Edit1->setText(Path("管道"));
        TFileDialog::SetNextAnswer(Path("结果.txt"));
        Click(form_->SpeedButton1);
        QCOMPARE(errors_, QStringList{QStringLiteral("Cannot open file ") + Path("管道") +
                                      QLatin1Char('.')});
    }

    // Characters GBK lacks (Extension A, beyond the BMP) typed into the box
    // under a GBK locale reach the output whole, as UTF-8 with its mark.
    void memoCharactersOutsideTheCodePageAreWrittenWhole() {
        GbkLocale gbk;
        Write(Path("old.txt"), "1\r\n");
        Write(Path("new.txt"), "1\r\n");  // ASCII: the system's code page, GBK
        form_->Edit1->setText(Path("old.txt"));
        form_->Edit2->setText(Path("new.txt"));
        // The second name's last character takes two UTF-16 units in the QString and four bytes in
        // the output. The 1 is in the old file and drops out, so two lines remain.
        form_->Memo1->setPlainText(QStringLiteral("刘\u4DAE\n张\U00020BB7\n1\n"));
        TFileDialog::SetNextAnswer(Path("out.txt"));
        Click(form_->SpeedButton1);
        QTRY_COMPARE(Panel(5), QStringLiteral("2"));
        QCOMPARE(Read(Path("out.txt")), std::string("\xEF\xBB\xBF刘\u4DAE\r\n张\U00020BB7\r\n"));
    }

    void cancelledDialogsChangeNothing() {
        form_->Edit1->setText(QStringLiteral("typed.txt"));
        // A queued nullopt stands for a dialog the user cancelled.
        TFileDialog::SetNextAnswer(std::nullopt);
        Click(form_->SpeedButton2);
        QCOMPARE(form_->Edit1->text(), QStringLiteral("typed.txt"));
        // The 7 is a marker: a run that started in spite of the cancelled save dialog would
        // replace it with the old file's count.
        form_->StatusBar1->Panel(1)->setText(QStringLiteral("7"));
        TFileDialog::SetNextAnswer(std::nullopt);
        Click(form_->SpeedButton1);
        QCOMPARE(Panel(1), QStringLiteral("7"));
        QVERIFY(!form_->Timer1->isActive());
        form_->Edit1->clear();
        Click(form_->SpeedButton1);  // no dialog without an old path
        QCOMPARE(TFileDialog::PendingAnswers(), 0);
    }

    void stopButtons() {
        for (QAbstractButton* stop : {static_cast<QAbstractButton*>(form_->SpeedButton4),
                                      static_cast<QAbstractButton*>(form_->SpeedButton6)}) {
            // The missing old file counts as empty, so all the entries compared are new.
            form_->Edit1->setText(Path("none.txt"));
            form_->Edit2->setText(BigFile("big.txt", 400000));
            TFileDialog::SetNextAnswer(Path("out.txt"));
            StartHeldRun();
            QVERIFY(form_->Timer1->isActive());
            // The timer ticks once a second, so the label lags behind the held worker and has to
            // be waited for. The bar is set by the same tick and needs no wait of its own.
            QTRY_COMPARE(form_->Label1->text(), QStringLiteral("1000"));  // the tick shows it
            QCOMPARE(form_->ProgressBar1->value(), 1000);
            // A screen reader reads the counter itself.
            QAccessibleInterface* counter = QAccessible::queryAccessibleInterface(form_->Label1);
            QVERIFY(counter != nullptr);
            QCOMPARE(counter->text(QAccessible::Name), QStringLiteral("1000"));
            QCOMPARE(counter->text(QAccessible::Description), QStringLiteral("Label1"));
            Click(stop);
            QTRY_VERIFY(!Panel(5).isEmpty());
            velmora::EntryCompared = nullptr;
            // The worker stops right after the entry it was held at. What it found by then is
            // still written: 1000 entries of 13 bytes, 13000 in all.
            QCOMPARE(Panel(5), QStringLiteral("1000"));
            QCOMPARE(Read(Path("out.txt")).size(), size_t(1000) * 13);
            QCOMPARE(form_->ProgressBar1->value(), 0);
            QVERIFY(form_->Label1->text().isEmpty());
        }
    }

    void unreadableInputShowsTheError() {
        // A pipe without a writer serves as an input that exists but cannot be read as a file.
        QVERIFY(mkfifo(Path("fifo").toLocal8Bit().constData(), 0644) == 0);
        form_->Edit1->setText(Path("fifo"));
        TFileDialog::SetNextAnswer(Path("out.txt"));
        Click(form_->SpeedButton1);
        QCOMPARE(errors_, QStringList{QStringLiteral("Cannot open file ") + Path("fifo") +
                                      QLatin1Char('.')});
        QVERIFY(!form_->Timer1->isActive());
        QVERIFY(!velmora::RunActive());
    }

    void failingOutputShowsTheError() {
        Write(Path("old.txt"), "1\r\n");
        form_->Edit1->setText(Path("old.txt"));
        TypeChinese(form_->Memo1, QStringLiteral("2"));
        // The folder "no/folder" is not there, so the output cannot be created. The inputs are
        // good, so this error comes after the click has returned and is waited for, unlike that of
        // an unreadable input.
        TFileDialog::SetNextAnswer(Path("no/folder/out.txt"));
        Click(form_->SpeedButton1);
        QTRY_COMPARE(errors_.size(), 1);
        QCOMPARE(errors_[0], QStringLiteral("Cannot create file ") + Path("no/folder/out.txt") +
                                 QLatin1Char('.'));
        QVERIFY(!form_->Timer1->isActive());
        QVERIFY(Panel(5).isEmpty());
    }

    void secondStartIsRefused() {
        // The new file's first 3000 entries are the old file's, so the 1000 compared before the
        // hold are all known and the count of added entries ends at 0.
        form_->Edit1->setText(BigFile("old.txt", 3000));
        form_->Edit2->setText(BigFile("new.txt", 6000));
        TFileDialog::SetNextAnswer(Path("out.txt"));
        StartHeldRun();
        TFileDialog::SetNextAnswer(Path("other.txt"));
        Click(form_->SpeedButton1);
        // The queued answer shows whether a dialog was asked for: it is still there, so the second
        // click was turned away before that point.
        QCOMPARE(TFileDialog::PendingAnswers(), 1);  // no dialog: refused at once
        TFileDialog::DropAnswers();
        QCOMPARE(Panel(3), QStringLiteral("6000"));
        velmora::EntryCompared = nullptr;
        // The stop request is also what lets the held worker go on.
        Click(form_->SpeedButton4);
        QTRY_COMPARE(Panel(5), QStringLiteral("0"));  // the first 1000 were all in the old file
        QVERIFY(!QFile::exists(Path("other.txt")));
    }

    void closingDuringARun() {
        form_->Edit1->setText(Path("none.txt"));
        form_->Edit2->setText(BigFile("big.txt", 400000));
        Write(Path("out.txt"), "previous");
        TFileDialog::SetNextAnswer(Path("out.txt"));
        StartHeldRun();
        QVERIFY(velmora::RunActive());
        // The worker is still held here, so closing has to request the stop itself and wait for
        // the thread; both globals checked below must be null by the time the form is gone.
        form_->close();
        delete form_;
        Form1 = form_ = nullptr;
        QVERIFY(velmora::OldList == nullptr);
        QVERIFY(velmora::WorkerThread == nullptr);
        velmora::EntryCompared = nullptr;
        // Closing stops the worker and leaves the output as it was.
        QCOMPARE(Read(Path("out.txt")), std::string("previous"));
        // Turning the event loop gives a completion still in the queue its chance to arrive after
        // its form is deleted.
        QTest::qWait(50);  // the dropped completion must not run
        form_ = new TForm1;
        Form1 = form_;
    }

    void millionPastedLines() {
        QString text;
        text.reserve(13 * 1000000);
        for (int i = 0; i < 1000000; ++i)
            text += QString::number(13000000000LL + i) + QLatin1Char('\n');
        form_->Memo1->setPlainText(text);
        form_->Edit1->setText(Path("none.txt"));
        TFileDialog::SetNextAnswer(Path("out.txt"));
        QElapsedTimer clock;
        clock.start();
        Click(form_->SpeedButton1);
        QCOMPARE(Panel(3), QStringLiteral("1000000"));
        // The default wait of five seconds may be too short for a million entries, so a minute is
        // allowed. The old file is missing, so all of them are added.
        QTRY_COMPARE_WITH_TIMEOUT(Panel(5), QStringLiteral("1000000"), 60000);
        qInfo("a million pasted lines: %lld ms from the click to the completion", clock.elapsed());
        QCOMPARE(Read(Path("out.txt")).size(), size_t(13) * 1000000);
    }

    void startStopCloseRepeatedly() {
        QString big = BigFile("big.txt", 200000);
        // The rounds mix the ways a run can end: rounds 2, 5, 8, 11 and 14 skip the stop, and even
        // rounds let events run for as many milliseconds as their number. Round 5 deletes the form
        // right after the start, round 2 after 2 ms.
        for (int round = 0; round < 15; ++round) {
            form_->Edit1->setText(big);
            form_->Edit2->setText(big);
            TFileDialog::SetNextAnswer(Path("out.txt"));
            Click(form_->SpeedButton1);
            if (round % 3 != 2) Click(form_->SpeedButton4);
            if (round % 2 == 0) QTest::qWait(round);
            // The form is deleted without being closed first, so its destructor alone must end the
            // run. The lists are globals, and the next form has to make them anew.
            delete form_;
            Form1 = form_ = new TForm1;
            form_->show();
            QVERIFY(velmora::OldList != nullptr);
        }
        QVERIFY(!velmora::RunActive());
    }

    void resizing() {
        form_->resize(800, 600);
        // The memo takes what the fixed parts leave: 143 pixels above it and 54 below, the sum of
        // 19 for the status bar, 16 for the progress bar and 19 for Panel2. At a height of 600
        // that is 403.
        QCOMPARE(form_->Memo1->geometry(), QRect(0, 143, 800, 600 - 143 - 54));
        QCOMPARE(form_->Edit1->geometry(), QRect(193, 16, 800 - 5 - 193, 20));
        QCOMPARE(form_->Edit2->geometry(), QRect(193, 56, 800 - 5 - 193, 20));
        QCOMPARE(form_->SpeedButton1->geometry(), QRect(8, 11, 153, 30));
        // The bars stack up from the bottom edge: 600 - 19 = 581, then 581 - 16 = 565, then 565 -
        // 19 = 546.
        QCOMPARE(form_->StatusBar1->geometry(), QRect(0, 581, 800, 19));
        QCOMPARE(form_->ProgressBar1->geometry(), QRect(0, 565, 800, 16));
        QCOMPARE(form_->Panel2->geometry(), QRect(0, 546, 800, 19));
        // QRect's right edge is x + width - 1, so 799 means the last panel reaches the window's
        // edge at 800.
        QCOMPARE(form_->StatusBar1->Panel(6)->geometry().right(), 799);
        QCOMPARE(form_->StatusBar1->Panel(5)->x(), 360);
        form_->resize(654, 430);
        // Back at the first size the same sums must hold: 430 - 143 - 54 = 233 and 654 - 5 - 193 =
        // 456.
        QCOMPARE(form_->Memo1->height(), 233);
        QCOMPARE(form_->Edit1->width(), 456);
    }

    void tabOrder() {
        form_->Edit1->setFocus();
        QCOMPARE(QApplication::focusWidget(), form_->Edit1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form_->Edit2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form_->Memo1);
        // Tab in the memo must move the focus on to Edit1 and not type a tab character; the
        // buttons are no stops in this round.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form_->Edit1);
    }

    void xpLookOnlyOnItsControls() {
        const auto& styled = form_->XPMenu1->Styled();
        auto has = [&](QWidget* w) {
            return std::find(styled.begin(), styled.end(), w) != styled.end();
        };
        // The list's type is spelled out because the controls are pointers to different classes,
        // from which no common type is deduced.
        for (QWidget* w : std::initializer_list<QWidget*>{
                 form_->Edit1, form_->Edit2, form_->Memo1, form_->Button1, form_->SpeedButton1,
                 form_->SpeedButton2, form_->SpeedButton3, form_->SpeedButton4, form_->SpeedButton6,
                 form_->Panel1, form_->Panel2, form_->Panel3})
            QVERIFY2(has(w), qPrintable(w->objectName()));
        for (QWidget* w :
             std::initializer_list<QWidget*>{form_->Label1, form_->StatusBar1, form_->ProgressBar1})
            QVERIFY2(!has(w), qPrintable(w->objectName()));
    }

    void droppedFileSetsThePath() {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(Path("dropped.txt"))});
        QPoint at = form_->Edit2->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_->Edit2, &enter);
        // In a real drag Qt sends the drop to a widget that accepted the enter event. Events sent
        // by hand skip that rule, so it is checked here.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_->Edit2, &drop);
        QCOMPARE(form_->Edit2->text(), Path("dropped.txt"));
    }

    void realSaveDialog() {
        Write(Path("old.txt"), "1\r\n");
        form_->Edit1->setText(Path("old.txt"));
        TypeChinese(form_->Memo1, QStringLiteral("2"));
        QString typed = Path("chosen");  // no extension: "txt" is added
        bool filled = false, speaksChinese = false;
        // No answer is queued, so the click opens a real modal dialog and does not return until it
        // closes. The timer is therefore set beforehand and fires inside the dialog's own event
        // loop.
        QTimer::singleShot(300, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            filled = dialog->windowTitle() == QStringLiteral("提取新增加的数据保存为");
            for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
                speaksChinese |= b->text().contains(QStringLiteral("保存"));
            // This is the object name of the name box in Qt's own file dialog; a native dialog
            // would have no such child.
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit) return;
            edit->setText(typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        Click(form_->SpeedButton1);
        // The checks wait until the dialog is closed, since a failing QVERIFY inside the lambda
        // would leave the lambda and not the test.
        QVERIFY(filled);
        QVERIFY(speaksChinese);
        QTRY_COMPARE(Panel(5), QStringLiteral("1"));
        QCOMPARE(form_->SaveDialog1->FileName(), typed + QStringLiteral(".txt"));
        QCOMPARE(Read(typed + QStringLiteral(".txt")), std::string("2\r\n"));
    }
};

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is built, so the environment must be ready before
    // that. A platform already set is kept, which lets the tests run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Static, so the folder outlives this block and stays until the program ends; a plain
        // local would delete it at the closing brace.
        static QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    // Set whatever the caller's locale is, so that paths and texts are UTF-8 by default; GbkLocale
    // returns to this value after its tests.
    qputenv("LC_ALL", "zh_CN.UTF-8");
    QApplication app(argc, argv);
    SetUpApplication();
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowTest.moc"
