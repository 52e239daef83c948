// The window, headless: every control bound to the core's run.
#include <sys/stat.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>

#include "core/base/Errors.h"
#include "core/run/Run.h"
#include "ui/Form.h"
#include "ui/FormLogic.h"
#include "ui/qt/Unit1.h"

namespace {

// Holds the worker after its 1000th entry until a stop has been requested.
std::atomic<bool> held{false};
void HoldAtThousand(int32_t compared) {
    if (compared != 1000) return;
    held = true;
    velmora::StopRequested.wait(false);
}

std::string Read(const QString& path) {
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const QString& path, const std::string& bytes) {
    std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << bytes;
}

void TypeChinese(QWidget* w, const QString& text) {
    w->setFocus();
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(w, &event);
}

// LC_ALL set to zh_CN.GBK for its lifetime.
struct GbkLocale {
    QByteArray saved = qgetenv("LC_ALL");
    GbkLocale() { qputenv("LC_ALL", "zh_CN.GBK"); }
    ~GbkLocale() { qputenv("LC_ALL", saved); }
};

// Calls `shown` with each file dialog once it shows, from the event loop
// that shows it.
class DialogWatcher : public QObject {
  public:
    explicit DialogWatcher(std::function<void(QWidget*)> shown) : shown_(std::move(shown)) {
        qApp->installEventFilter(this);
    }
    ~DialogWatcher() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* dialog = qobject_cast<QFileDialog*>(object);
        if (event->type() == QEvent::Show && dialog != nullptr)
            QMetaObject::invokeMethod(
                this, [this, dialog] { shown_(dialog); }, Qt::QueuedConnection);
        return false;
    }

  private:
    std::function<void(QWidget*)> shown_;
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    TForm1* form_ = nullptr;
    QStringList errors_;

    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    QString Panel(int i) const { return form_->StatusBar1->Panel(i)->text(); }
    void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // The next dialog's answer, as if the user had chosen `path`.
    static void Answer(const QString& path) {
        velmora::form::DialogAnswers::Queue(QFile::encodeName(path).toStdString());
    }
    // Starts a run and waits until the worker holds after its 1000th entry.
    void StartHeldRun() {
        held = false;
        velmora::EntryCompared = HoldAtThousand;
        Click(form_->SpeedButton1);
        QTRY_VERIFY(held.load());
    }
    QString BigFile(const char* name, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += std::to_string(13000000000LL + i) + "\r\n";
        Write(Path(name), text);
        return Path(name);
    }

  private slots:
    void init() {
        errors_.clear();
        velmora::form::SetErrorSink(
            [this](const std::string& text) { errors_ << QString::fromStdString(text); });
        form_ = new TForm1;
        Form1 = form_;
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_));
    }

    void cleanup() {
        delete form_;
        Form1 = form_ = nullptr;
        velmora::form::SetErrorSink(nullptr);
        int pending = velmora::form::DialogAnswers::Pending();
        velmora::form::DialogAnswers::Drop();
        QCOMPARE(pending, 0);
    }

    void startUp() {
        QCOMPARE(form_->windowTitle(), QString::fromUtf8(velmora::form::kTitle));
        QCOMPARE(QApplication::focusWidget(), form_->Edit1);
        QVERIFY(!form_->Button1->isVisible());
        for (int i = 0; i < velmora::form::kPanelCount; ++i)
            QCOMPARE(Panel(i), QString::fromUtf8(velmora::form::kPanelTexts[i]));
        // Every control speaks to a screen reader: its component name as the
        // description, and its name but for the counter, whose text is read.
        for (const velmora::form::AccessibleName& a : velmora::form::kAccessibleNames) {
            auto* w = form_->findChild<QWidget*>(QString::fromLatin1(a.component));
            QVERIFY2(w != nullptr, a.component);
            QCOMPARE(w->accessibleDescription(), QString::fromLatin1(a.component));
            QCOMPARE(w->accessibleName().isEmpty(), w == form_->Label1);
        }
        QVERIFY(!form_->Timer1->isActive());
    }

    // A task posted to the window's thread that raises reaches the error
    // display and goes no further; the window goes on.
    void aPostedTaskThatRaisesReachesTheErrorDisplay() {
        form_->Post([] { throw velmora::EWriteError(); });
        form_->Post([] { throw std::bad_alloc(); });
        QTRY_COMPARE(errors_.size(), 2);
        QCOMPARE(errors_[0], QStringLiteral("Stream write error."));
        QCOMPARE(errors_[1], QStringLiteral("Out of memory."));
        Write(Path("old.txt"), "1\r\n");
        form_->Edit1->setText(Path("old.txt"));
        form_->Memo1->setPlainText(QStringLiteral("2"));
        Answer(Path("out.txt"));
        Click(form_->SpeedButton1);
        QTRY_COMPARE(Panel(5), QStringLiteral("1"));
    }

    void mainRoad() {
        Write(Path("old.txt"), "13800000001\r\n13800000002\r\n13800000001\r\n");
        Write(Path("new.txt"), "13800000003\r\n13800000002\r\n13800000004\r\n");
        Answer(Path("old.txt"));
        Click(form_->SpeedButton2);
        QCOMPARE(form_->Edit1->text(), Path("old.txt"));
        Answer(Path("new.txt"));
        Click(form_->SpeedButton3);
        QCOMPARE(form_->Edit2->text(), Path("new.txt"));
        TypeChinese(form_->Memo1, QStringLiteral("13800000005\n中文\n13800000003\n"));
        Answer(Path("out.txt"));
        Click(form_->SpeedButton1);
        QTRY_COMPARE(Panel(5), QStringLiteral("4"));
        QCOMPARE(Panel(1), QStringLiteral("3"));
        QCOMPARE(Panel(3), QStringLiteral("5"));
        QVERIFY(!form_->Timer1->isActive());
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
        Answer(Path("out.txt"));
        Click(form_->SpeedButton1);
        QTRY_COMPARE(Panel(5), QStringLiteral("0"));
        QCOMPARE(Panel(3), QStringLiteral("0"));
        QVERIFY(form_->ProgressBar1->maximum() > form_->ProgressBar1->minimum());
        QCOMPARE(form_->ProgressBar1->value(), form_->ProgressBar1->minimum());
    }

    // Pasted entries reach the run with every character the box shows: a
    // no-break space stays one, a line separator stays inside its line.
    void memoLinesKeepEveryCharacter() {
        Write(Path("old.txt"),
              "a\xc2\xa0"
              "b\r\nx\xe2\x80\xa8y\r\n");
        form_->Edit1->setText(Path("old.txt"));
        form_->Memo1->setPlainText(QStringLiteral("a\u00a0b\nx\u2028y\nnew\n"));
        Answer(Path("out.txt"));
        Click(form_->SpeedButton1);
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
        Answer(Path("结果.txt"));
        Click(form_->SpeedButton1);
        QTRY_COMPARE(Panel(5), QStringLiteral("2"));
        QCOMPARE(Panel(1), QStringLiteral("1"));
        QCOMPARE(Panel(3), QStringLiteral("3"));
        QCOMPARE(Read(Path("结果.txt")), std::string("2\r\n\xd6\xd0\xce\xc4\r\n"));  // 中文 in GBK

        QVERIFY(mkfifo(QFile::encodeName(Path("管道")).constData(), 0644) == 0);
        form_->Edit1->setText(Path("管道"));
        Answer(Path("结果.txt"));
        Click(form_->SpeedButton1);
        QTRY_COMPARE(errors_, QStringList{QStringLiteral("Cannot open file ") + Path("管道") +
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
        form_->Memo1->setPlainText(QStringLiteral("刘\u4DAE\n张\U00020BB7\n1\n"));
        Answer(Path("out.txt"));
        Click(form_->SpeedButton1);
        QTRY_COMPARE(Panel(5), QStringLiteral("2"));
        QCOMPARE(Read(Path("out.txt")), std::string("\xEF\xBB\xBF刘\u4DAE\r\n张\U00020BB7\r\n"));
    }

    void cancelledDialogsChangeNothing() {
        form_->Edit1->setText(QStringLiteral("typed.txt"));
        velmora::form::DialogAnswers::Queue(std::nullopt);
        Click(form_->SpeedButton2);
        QCOMPARE(form_->Edit1->text(), QStringLiteral("typed.txt"));
        form_->StatusBar1->Panel(1)->setText(QStringLiteral("7"));
        velmora::form::DialogAnswers::Queue(std::nullopt);
        Click(form_->SpeedButton1);
        QCOMPARE(Panel(1), QStringLiteral("7"));
        QVERIFY(!form_->Timer1->isActive());
        form_->Edit1->clear();
        Click(form_->SpeedButton1);  // no dialog without an old path
        QCOMPARE(velmora::form::DialogAnswers::Pending(), 0);
    }

    void stopButtons() {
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
    void unreadableInputShowsTheError() {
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

    void failingOutputShowsTheError() {
        Write(Path("old.txt"), "1\r\n");
        form_->Edit1->setText(Path("old.txt"));
        TypeChinese(form_->Memo1, QStringLiteral("2"));
        Answer(Path("no/folder/out.txt"));
        Click(form_->SpeedButton1);
        QTRY_COMPARE(errors_.size(), 1);
        QCOMPARE(errors_[0], QStringLiteral("Cannot create file ") + Path("no/folder/out.txt") +
                                 QLatin1Char('.'));
        QVERIFY(!form_->Timer1->isActive());
        QVERIFY(Panel(5).isEmpty());
    }

    void secondStartIsRefused() {
        form_->Edit1->setText(BigFile("old.txt", 3000));
        form_->Edit2->setText(BigFile("new.txt", 6000));
        Answer(Path("out.txt"));
        StartHeldRun();
        Answer(Path("other.txt"));
        Click(form_->SpeedButton1);
        QCOMPARE(velmora::form::DialogAnswers::Pending(), 1);  // no dialog: refused at once
        velmora::form::DialogAnswers::Drop();
        QCOMPARE(Panel(3), QStringLiteral("6000"));
        velmora::EntryCompared = nullptr;
        Click(form_->SpeedButton4);
        QTRY_COMPARE(Panel(5), QStringLiteral("0"));  // the first 1000 were all in the old file
        QVERIFY(!QFile::exists(Path("other.txt")));
    }

    void closingDuringARun() {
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

    void millionPastedLines() {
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
    void startStopCloseRepeatedly() {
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
                    // Stopped while reading: nothing compared, the output
                    // as it was.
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

    // A larger window gives the memo and the path boxes the room; the bars
    // stay at the bottom, the buttons where they were; and back again.
    void resizing() {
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

    void tabOrder() {
        form_->Edit1->setFocus();
        QCOMPARE(QApplication::focusWidget(), form_->Edit1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form_->Edit2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form_->Memo1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form_->Edit1);
    }

    void xpLookOnlyOnItsControls() {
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

    void droppedFileSetsThePath() {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(Path("dropped.txt"))});
        QPoint at = form_->Edit2->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_->Edit2, &enter);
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
        // Filled in once the dialog shows, from the event loop it runs.
        DialogWatcher watcher([&](QWidget* dialog) {
            filled = dialog->windowTitle() == QStringLiteral("提取新增加的数据保存为");
            for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
                speaksChinese |= b->text().contains(QStringLiteral("保存"));
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit) return;
            edit->setText(typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        Click(form_->SpeedButton1);
        QVERIFY(filled);
        QVERIFY(speaksChinese);
        QTRY_COMPARE(Panel(5), QStringLiteral("1"));
        QCOMPARE(form_->SaveDialog1->FileName(), typed + QStringLiteral(".txt"));
        QCOMPARE(Read(typed + QStringLiteral(".txt")), std::string("2\r\n"));
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    qputenv("LC_ALL", "zh_CN.UTF-8");
    QApplication app(argc, argv);
    SetUpApplication();
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowTest.moc"
