// The window while the run's worker reads the files: it keeps answering, a
// stop ends the run before any comparison, closing waits for the reading.
#include "tests/qt/WindowTest.h"

namespace {

// Counts the paint events of one widget.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

}  // namespace

void WindowTest::theWindowAnswersWhileTheFilesAreRead() {
    StartRunHeldInReading();

    // A task posted to the window's thread runs, and the window paints.
    bool ran = false;
    form_->Post([&] { ran = true; });
    QTRY_VERIFY(ran);
    PaintCounter paints(form_);
    form_->update();
    QTRY_VERIFY(paints.count > 0);
    // The tick says the files are being read.
    QTRY_VERIFY(form_->Label1->text().startsWith(QString::fromUtf8(velmora::kReading)));
    // A second start does nothing: no dialog is asked.
    Answer(Path("second.txt"));
    Click(form_->SpeedButton1);
    QCOMPARE(velmora::form::DialogAnswers::Pending(), 1);
    velmora::form::DialogAnswers::Drop();

    // A stop ends the run before any comparison: the counts of what was
    // read, panel 5 empty, the output as it was.
    Click(form_->SpeedButton4);
    QTRY_VERIFY(!form_->Timer1->isActive());
    velmora::FileReading = nullptr;
    QVERIFY(!velmora::RunActive());
    QCOMPARE(Panel(1), QStringLiteral("2"));
    QCOMPARE(Panel(3), QString());
    QCOMPARE(Panel(5), QString());
    QVERIFY(form_->Label1->text().isEmpty());
    QCOMPARE(Read(Path("out.txt")), std::string("previous\r\n"));
    QVERIFY(errors_.isEmpty());

    // The next start runs whole.
    Answer(Path("out.txt"));
    Click(form_->SpeedButton1);
    QTRY_COMPARE(Panel(5), QStringLiteral("1"));
    QCOMPARE(Read(Path("out.txt")), std::string("3\r\n"));
}

void WindowTest::closingWhileTheFilesAreRead() {
    StartRunHeldInReading();
    // Closing stops the reading and waits for the worker before the lists
    // go; the output stays as it was.
    form_->close();
    delete form_;
    Form1 = form_ = nullptr;
    velmora::FileReading = nullptr;
    QVERIFY(velmora::OldList == nullptr);
    QVERIFY(velmora::WorkerThread == nullptr);
    // What the worker posted before it was joined changes nothing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(Read(Path("out.txt")), std::string("previous\r\n"));
    QVERIFY(errors_.isEmpty());
    form_ = new TForm1;
    Form1 = form_;
}
