// The window during a run: its stop buttons, its errors, a second start,
// closing, a million pasted lines, and starts and stops one after another.
#include "tests/qt/WindowTest.h"

void WindowTest::stopButtons() {
    for (QAbstractButton* stop : {static_cast<QAbstractButton*>(form_->SpeedButton4),
                                  static_cast<QAbstractButton*>(form_->SpeedButton6)}) {
        form_->Edit1->setText(Path("none.txt"));
        form_->Edit2->setText(BigFile("big.txt", 400000));
        Answer(Path("out.txt"));
        StartHeldRun();
        QVERIFY(form_->Timer1->isActive());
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
        QCOMPARE(Panel(5), QStringLiteral("1000"));
        QCOMPARE(Read(Path("out.txt")).size(), size_t(1000) * 13);
        QCOMPARE(form_->ProgressBar1->value(), 0);
        QVERIFY(form_->Label1->text().isEmpty());
    }
}

// An input that cannot be read, or that is not text (an .xls's
// compound-file header), shows its error and writes nothing.
void WindowTest::unreadableInputShowsTheError() {
    QVERIFY(mkfifo(Path("fifo").toLocal8Bit().constData(), 0644) == 0);
    Write(Path("old.xls"),
          std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") + std::string(504, '\0'));
    const struct {
        const char* name;
        QString message;
    } cases[] = {
        {"fifo", QStringLiteral("Cannot open file ") + Path("fifo")},
        {"old.xls", Path("old.xls") + QStringLiteral(" is an Excel workbook, not a text file: "
                                                     "in Excel, save it as \"Unicode Text\" "
                                                     "or \"CSV UTF-8\" first")},
    };
    for (const auto& c : cases) {
        errors_.clear();
        Write(Path("out.txt"), "previous\r\n");
        form_->Edit1->setText(Path(c.name));
        Answer(Path("out.txt"));
        Click(form_->SpeedButton1);
        QTRY_COMPARE(errors_, QStringList{c.message + QLatin1Char('.')});
        QVERIFY(!form_->Timer1->isActive());
        QVERIFY(!velmora::RunActive());
        QCOMPARE(Read(Path("out.txt")), std::string("previous\r\n"));
    }
}

void WindowTest::failingOutputShowsTheError() {
    Write(Path("old.txt"), "1\r\n");
    form_->Edit1->setText(Path("old.txt"));
    TypeChinese(form_->Memo1, QStringLiteral("2"));
    Answer(Path("no/folder/out.txt"));
    Click(form_->SpeedButton1);
    QTRY_COMPARE(errors_.size(), 1);
    QCOMPARE(errors_[0],
             QStringLiteral("Cannot create file ") + Path("no/folder/out.txt") + QLatin1Char('.'));
    QVERIFY(!form_->Timer1->isActive());
    QVERIFY(Panel(5).isEmpty());
}

void WindowTest::secondStartIsRefused() {
    form_->Edit1->setText(BigFile("old.txt", 3000));
    form_->Edit2->setText(BigFile("new.txt", 6000));
    Answer(Path("out.txt"));
    StartHeldRun();
    Answer(Path("other.txt"));
    Click(form_->SpeedButton1);
    QCOMPARE(velmora::form::DialogAnswers::Pending(), 1);  // no dialog: refused at once
    velmora::form::DialogAnswers::Drop();
    // Posted by the worker before it compares; the hold may come first.
    QTRY_COMPARE(Panel(3), QStringLiteral("6000"));
    velmora::EntryCompared = nullptr;
    Click(form_->SpeedButton4);
    QTRY_COMPARE(Panel(5), QStringLiteral("0"));  // the first 1000 were all in the old file
    QVERIFY(!QFile::exists(Path("other.txt")));
}

void WindowTest::closingDuringARun() {
    form_->Edit1->setText(Path("none.txt"));
    form_->Edit2->setText(BigFile("big.txt", 400000));
    Write(Path("out.txt"), "previous");
    Answer(Path("out.txt"));
    StartHeldRun();
    QVERIFY(velmora::RunActive());
    form_->close();
    delete form_;
    Form1 = form_ = nullptr;
    QVERIFY(velmora::OldList == nullptr);
    QVERIFY(velmora::WorkerThread == nullptr);
    velmora::EntryCompared = nullptr;
    // Closing stops the worker and leaves the output as it was.
    // Whatever the worker posted before it was joined is queued by now:
    // handling the queue shows that it changes nothing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(Read(Path("out.txt")), std::string("previous"));
    form_ = new TForm1;
    Form1 = form_;
}

void WindowTest::millionPastedLines() {
    QString text;
    text.reserve(13 * 1000000);
    for (int i = 0; i < 1000000; ++i)
        text += QString::number(13000000000LL + i) + QLatin1Char('\n');
    form_->Memo1->setPlainText(text);
    form_->Edit1->setText(Path("none.txt"));
    Answer(Path("out.txt"));
    QElapsedTimer clock;
    clock.start();
    Click(form_->SpeedButton1);
    QTRY_COMPARE_WITH_TIMEOUT(Panel(5), QStringLiteral("1000000"), 60000);
    QCOMPARE(Panel(3), QStringLiteral("1000000"));
    qInfo("a million pasted lines: %lld ms from the click to the completion", clock.elapsed());
    QCOMPARE(Read(Path("out.txt")).size(), size_t(13) * 1000000);
}

// Rounds of a run stopped, a run to its end and a window closed during
// its run: each shows what it found, or leaves the output as it was.
void WindowTest::startStopCloseRepeatedly() {
    QString oldFile = BigFile("old.txt", 100000);
    QString newFile = BigFile("new.txt", 200000);
    // The new file's numbers past the old file's, independently of the run.
    std::string full;
    for (int i = 100000; i < 200000; ++i) full += std::to_string(13000000000LL + i) + "\r\n";
    for (int round = 0; round < 12; ++round) {
        const std::string previous = "round " + std::to_string(round) + "\r\n";
        Write(Path("out.txt"), previous);
        form_->Edit1->setText(oldFile);
        form_->Edit2->setText(newFile);
        Answer(Path("out.txt"));
        // The run to be closed is held, so that it is still running
        // when the window closes, however fast it would have ended.
        if (round % 3 == 2) {
            StartHeldRun();
        } else {
            Click(form_->SpeedButton1);
        }
        QString label = QStringLiteral("round %1").arg(round);
        switch (round % 3) {
            case 0: {  // stopped: a prefix of the whole result, as counted
                Click(form_->SpeedButton4);
                QTRY_VERIFY2(!form_->Timer1->isActive(), qPrintable(label));
                std::string out = Read(Path("out.txt"));
                // Stopped while reading: nothing compared, the output as
                // it was.
                if (Panel(5).isEmpty()) {
                    QVERIFY2(out == previous, qPrintable(label));
                    break;
                }
                QCOMPARE(out.size(), size_t(13) * Panel(5).toULongLong());
                QVERIFY2(full.compare(0, out.size(), out) == 0, qPrintable(label));
                break;
            }
            case 1:  // to its end: the whole result
                QTRY_VERIFY2(!Panel(5).isEmpty(), qPrintable(label));
                QCOMPARE(Panel(5), QStringLiteral("100000"));
                QVERIFY2(Read(Path("out.txt")) == full, qPrintable(label));
                break;
            case 2:  // closed during its run: the output as it was
                break;
        }
        delete form_;
        velmora::EntryCompared = nullptr;
        Form1 = form_ = new TForm1;
        form_->show();
        if (round % 3 == 2) QVERIFY2(Read(Path("out.txt")) == previous, qPrintable(label));
        QVERIFY(velmora::OldList != nullptr);
        QVERIFY(!velmora::RunActive());
    }
}
