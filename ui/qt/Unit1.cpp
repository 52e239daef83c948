/*
 * Builds the window and carries calls between Qt and the FormLogic base. A signal reaches a
 * FormLogic handler through Bind and Guarded, and the logic answers through the overrides here,
 * which read or set the controls. The constructor's order matters: controls first, then the XP
 * look, which styles only what exists, then the signals, and FormCreate last. Paths cross in the
 * file system's encoding, other text in UTF-8. Controls whose place depends on the window's size
 * are placed in resizeEvent.
 */
#include "ui/qt/Unit1.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QResizeEvent>
#include <QScreen>
#include <QTranslator>

#include "ui/Form.h"

// Still null while the constructor runs, as main assigns it afterwards; main sets it back to null
// once the window is deleted.
TForm1* Form1 = nullptr;

// Resources of a static library must be registered by hand.
static void InitResources() { Q_INIT_RESOURCE(velmora); }

namespace {

namespace form = velmora::form;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

void Place(QWidget* w, const form::Rect& r) { w->setGeometry(r.x, r.y, r.width, r.height); }

// Paths are what the file system holds, not text in the content code page.
std::string ToFileName(const QString& path) { return QFile::encodeName(path).toStdString(); }
// The reverse of ToFileName, so a path read from a box and put back keeps its text.
QString FromFileName(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

}  // namespace

// Needs a live QApplication, which becomes the translator's parent.
void SetUpApplication() {
    // The title names the task-bar entry; no display name, so Qt adds
    // nothing to the window's own caption.
    QApplication::setApplicationName(ErrorDisplay::kTitle);
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    // Comes before the icon: a ":/velmora/" path finds nothing until the resources are registered.
    InitResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/velmora/velmora.png")));
    // installTranslator does not take ownership, so the parent keeps the translator alive. If the
    // file does not load, nothing is installed and Qt's own texts stay in English.
    auto* qtbase = new QTranslator(qApp);
    if (qtbase->load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtbase);
}

QFont WindowFont() {
    QStringList families = QFontDatabase::families();
    // In order of preference: the first installed name wins, whatever order the system lists its
    // families in.
    QStringList preferred = {QStringLiteral("SimSun"), QStringLiteral("宋体"),
                             QStringLiteral("NSimSun"), QStringLiteral("AR PL UMing CN"),
                             QStringLiteral("AR PL SungtiL GB")};
    QString chosen;
    for (const QString& f : preferred)
        if (families.contains(f)) {
            chosen = f;
            break;
        }
    if (chosen.isEmpty()) {
        QStringList cjk = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        if (!cjk.isEmpty()) chosen = cjk.first();
    }
    // With no Simplified Chinese family at all, the name is requested anyway and Qt picks a
    // substitute.
    QFont font(chosen.isEmpty() ? QStringLiteral("宋体") : chosen);
    // Pixels, not points, so the text keeps its proportion to the layout, which is in pixels too,
    // whatever the screen's DPI.
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

template <typename T>
T* TForm1::Named(T* control, const char* name) {
    // Returns the control with its own type, so creating, naming and storing it fit in one
    // statement. The component name also serves as the accessible description.
    control->setObjectName(QString::fromLatin1(name));
    control->setAccessibleName(U(form::AccessibleNameOf(name)));
    control->setAccessibleDescription(QString::fromLatin1(name));
    return control;
}

template <typename Sender, typename Signal>
void TForm1::Bind(Sender* sender, Signal signal, void (FormLogic::*handler)()) {
    // With the window as context, the connection ends when the window does. The lambda takes no
    // arguments, so what a signal carries, such as the checked flag of clicked, is dropped.
    connect(sender, signal, this, [this, handler] { Guarded(handler); });
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    InitResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(U(form::kTitle));
    setWindowIcon(QIcon(QStringLiteral(":/velmora/velmora.png")));
    setFont(WindowFont());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);  // clBtnFace
    // The window is still hidden, so Qt holds the resize event back until the first showing, and
    // resizeEvent places the controls then.
    resize(form::kClientWidth, form::kClientHeight);

    // Created in the window's stacking order; the members keep their order.
    Memo1 = Named(new TMemo(this), "Memo1");
    StatusBar1 =
        Named(new TStatusBar({std::begin(form::kPanelWidths), std::end(form::kPanelWidths)}, this),
              "StatusBar1");
    // The count comes from kPanelWidths, so kPanelTexts must have at least as many entries.
    for (int i = 0; i < StatusBar1->PanelCount(); ++i) {
        QLabel* p = StatusBar1->Panel(i);
        p->setText(U(form::kPanelTexts[i]));
        p->setObjectName(QStringLiteral("StatusBar1.Panels[%1]").arg(i));
        p->setAccessibleDescription(p->objectName());
    }
    ProgressBar1 = Named(new TProgressBar(this), "ProgressBar1");
    Button1 = Named(new TButton(U(form::kButton1Caption), this), "Button1");
    // Hidden explicitly, it stays hidden when the window is shown; the other children appear with
    // the window.
    Button1->setVisible(false);
    Button1->setFocusPolicy(Qt::NoFocus);
    Place(Button1, form::kButton1);
    Panel1 = Named(new TPanel(this), "Panel1");
    SpeedButton1 = Named(new TSpeedButton(U(form::kStart), Panel1), "SpeedButton1");
    SpeedButton1->SetGlyph(QStringLiteral(":/velmora/glyph-start.png"));
    Place(SpeedButton1, form::kSpeedButton1);
    SpeedButton4 = Named(new TSpeedButton(U(form::kStop), Panel1), "SpeedButton4");
    SpeedButton4->SetGlyph(QStringLiteral(":/velmora/glyph-stop.png"));
    Place(SpeedButton4, form::kSpeedButton4);
    SpeedButton6 = Named(new TSpeedButton(U(form::kHome), Panel1), "SpeedButton6");
    SpeedButton6->SetGlyph(QStringLiteral(":/velmora/glyph-home.png"));
    Place(SpeedButton6, form::kSpeedButton6);
    Panel2 = Named(new TPanel(this), "Panel2");
    Label1 = Named(new TLabel(Panel2), "Label1");
    Panel3 = Named(new TPanel(this), "Panel3");
    SpeedButton2 = Named(new TSpeedButton(U(form::kChooseOld), Panel3), "SpeedButton2");
    Place(SpeedButton2, form::kSpeedButton2);
    SpeedButton3 = Named(new TSpeedButton(U(form::kChooseNew), Panel3), "SpeedButton3");
    Place(SpeedButton3, form::kSpeedButton3);
    Edit1 = Named(new TEdit(Panel3), "Edit1");
    Edit2 = Named(new TEdit(Panel3), "Edit2");

    OpenDialog1 = new TOpenDialog(U(form::kOpenOldTitle), this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    SaveDialog1 = new TSaveDialog(U(form::kSaveTitle), this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    OpenDialog2 = new TOpenDialog(U(form::kOpenNewTitle), this);
    OpenDialog2->setObjectName(QStringLiteral("OpenDialog2"));
    Timer1 = new TTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    XPMenu1 = new TXPMenu(this);
    XPMenu1->setObjectName(QStringLiteral("XPMenu1"));
    // Has to follow the creation of the controls: any made later would keep the platform's look.
    XPMenu1->SetActive(true);

    // Only the three boxes take the focus: Edit1, Edit2, Memo1, and round.
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Memo1);

    Bind(SpeedButton1, &QToolButton::clicked, &FormLogic::SpeedButton1Click);
    Bind(SpeedButton2, &QToolButton::clicked, &FormLogic::SpeedButton2Click);
    Bind(SpeedButton3, &QToolButton::clicked, &FormLogic::SpeedButton3Click);
    Bind(SpeedButton4, &QToolButton::clicked, &FormLogic::SpeedButton4Click);
    Bind(SpeedButton6, &QToolButton::clicked, &FormLogic::SpeedButton4Click);
    Bind(Button1, &QPushButton::clicked, &FormLogic::Button1Click);
    Bind(Timer1, &QTimer::timeout, &FormLogic::Timer1Timer);

    // By now the controls exist and the base classes are complete, so virtual calls from the logic
    // reach the overrides in this class.
    Guarded(&FormLogic::FormCreate);
}

// Called here rather than from a base destructor, because the overrides still work and QWidget has
// not yet deleted the child controls.
TForm1::~TForm1() { FormDestroy(); }

std::string TForm1::BoxText(Box box) {
    return ToFileName((box == Box::Edit1 ? Edit1 : Edit2)->text());
}

void TForm1::SetBoxText(Box box, const std::string& path) {
    (box == Box::Edit1 ? Edit1 : Edit2)->setText(FromFileName(path));
}

std::string TForm1::MemoText() { return Memo1->Text(); }

std::optional<std::string> TForm1::ExecuteDialog(Dialog dialog) {
    // The casts give the branches one type, as pointers to the two sibling dialog classes do not
    // convert to each other.
    TFileDialog* d = dialog == Dialog::OpenDialog1   ? static_cast<TFileDialog*>(OpenDialog1)
                     : dialog == Dialog::OpenDialog2 ? static_cast<TFileDialog*>(OpenDialog2)
                                                     : SaveDialog1;
    // An empty optional means the user cancelled, which differs from an empty path.
    if (!d->Execute()) return std::nullopt;
    return ToFileName(d->FileName());
}

// The core's messages are ASCII but for the paths they name.
void TForm1::ShowErrorBox(const std::string& text) { ErrorDisplay::Show(this, FromFileName(text)); }

// Paints at once, where update() would wait for the event loop.
void TForm1::Repaint() { repaint(); }

void TForm1::SetPanel(int panel, const std::string& text) {
    // Panel looks the index up with at(), so one out of range throws instead of touching other
    // memory.
    StatusBar1->Panel(panel)->setText(QString::fromStdString(text));
}

void TForm1::SetCounter(const std::string& text) { Label1->setText(QString::fromStdString(text)); }
void TForm1::SetProgressMax(int max) { ProgressBar1->SetMax(max); }
// QProgressBar ignores a value outside its range, so the maximum has to be set before the
// positions that need it.
void TForm1::SetProgressPosition(int position) { ProgressBar1->setValue(position); }
void TForm1::SetTimerEnabled(bool enabled) { Timer1->SetEnabled(enabled); }

// May be called from another thread: the task runs later, from the event loop of the window's own
// thread, and never inside this call.
void TForm1::Post(std::function<void()> task) {
    // Queued on the window: dropped if the window is gone by then.
    QMetaObject::invokeMethod(
        this, [this, task = std::move(task)] { Guarded(task); }, Qt::QueuedConnection);
}

void TForm1::resizeEvent(QResizeEvent*) {
    // Each rectangle is relative to the control's parent: label1 counts from the corner of Panel2,
    // edit1 and edit2 from that of Panel3.
    form::Layout l = form::LayoutFor(width(), height());
    Place(Panel1, l.panel1);
    Place(Panel3, l.panel3);
    Place(StatusBar1, l.status);
    Place(ProgressBar1, l.progress);
    Place(Panel2, l.panel2);
    Place(Memo1, l.memo);
    Place(Label1, l.label1);
    Place(Edit1, l.edit1);
    Place(Edit2, l.edit2);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event at each showing; after the first, the window's place and focus are
    // left as the user had them.
    if (shown_) return;
    shown_ = true;
    // Centred on the whole desktop, all monitors, at the first showing only.
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        QRect desktop = primary->virtualGeometry();
        QSize frame = frameGeometry().size();
        // On a single 1920 x 1080 screen a 640 x 480 frame goes to 640, 300. A frame larger than
        // the desktop gets 0, which keeps its top left corner in view.
        int x = std::max(0, (desktop.width() - frame.width()) / 2);
        int y = std::max(0, (desktop.height() - frame.height()) / 2);
        move(primary->geometry().topLeft() + QPoint(x, y));
    }
    Edit1->setFocus(Qt::ActiveWindowFocusReason);
}
