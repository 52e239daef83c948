// The window, headless: every control bound to the core's run; its start, its
// main road, its dialogs and what a user types, drops or chooses.
#include "tests/qt/WindowTest.h"

void WindowTest::startUp() {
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
void WindowTest::aPostedTaskThatRaisesReachesTheErrorDisplay() {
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

void WindowTest::mainRoad() {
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
void WindowTest::emptyNewDataShowsAnEmptyBar() {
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
void WindowTest::memoLinesKeepEveryCharacter() {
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
void WindowTest::chinesePathsUnderAGbkLocale() {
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
void WindowTest::memoCharactersOutsideTheCodePageAreWrittenWhole() {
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

void WindowTest::cancelledDialogsChangeNothing() {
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

void WindowTest::droppedFileSetsThePath() {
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

void WindowTest::realSaveDialog() {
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
