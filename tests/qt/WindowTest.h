// The window's tests, headless: one test object whose cases are in files by
// topic, and what they share.
#pragma once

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

class WindowTest : public QObject {
    Q_OBJECT

  private:
    // Holds the worker after its 1000th entry until a stop has been requested.
    static inline std::atomic<bool> held{false};
    static void HoldAtThousand(int32_t compared) {
        if (compared != 1000) return;
        held = true;
        velmora::WaitForStop();
    }

    // Holds the reading of new.txt, once old.txt is read, until a stop has
    // been requested.
    static inline std::atomic<bool> oldRead{false}, readingHeld{false};
    static void HoldReadingOfNew(const std::string& path, bool read) {
        auto named = [&](const char* name) {
            std::string n(name);
            return path.size() >= n.size() &&
                   path.compare(path.size() - n.size(), n.size(), n) == 0;
        };
        if (named("old.txt") && read) {
            oldRead = true;
            oldRead.notify_all();
        }
        if (!named("new.txt") || read) return;
        oldRead.wait(false);
        readingHeld = true;
        velmora::WaitForStop();
    }

    static std::string Read(const QString& path) {
        std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static void Write(const QString& path, const std::string& bytes) {
        std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << bytes;
    }

    static void TypeChinese(QWidget* w, const QString& text) {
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
    // Starts a run on old.txt ("1", "2") and new.txt ("3") to out.txt, which
    // holds "previous", and waits until its reading holds before new.txt.
    void StartRunHeldInReading() {
        Write(Path("old.txt"), "1\r\n2\r\n");
        Write(Path("new.txt"), "3\r\n");
        Write(Path("out.txt"), "previous\r\n");
        form_->Edit1->setText(Path("old.txt"));
        form_->Edit2->setText(Path("new.txt"));
        Answer(Path("out.txt"));
        oldRead = readingHeld = false;
        velmora::FileReading = HoldReadingOfNew;
        Click(form_->SpeedButton1);
        QTRY_VERIFY(readingHeld.load());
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

    void startUp();
    void aPostedTaskThatRaisesReachesTheErrorDisplay();
    void mainRoad();
    void emptyNewDataShowsAnEmptyBar();
    void memoLinesKeepEveryCharacter();
    void chinesePathsUnderAGbkLocale();
    void memoCharactersOutsideTheCodePageAreWrittenWhole();
    void cancelledDialogsChangeNothing();
    void stopButtons();
    void unreadableInputShowsTheError();
    void failingOutputShowsTheError();
    void secondStartIsRefused();
    void theWindowAnswersWhileTheFilesAreRead();
    void closingWhileTheFilesAreRead();
    void closingDuringARun();
    void millionPastedLines();
    void startStopCloseRepeatedly();
    void resizing();
    void tabOrder();
    void xpLookOnlyOnItsControls();
    void droppedFileSetsThePath();
    void realSaveDialog();
};
