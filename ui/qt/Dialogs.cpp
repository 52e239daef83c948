#include "ui/qt/Dialogs.h"

#include <QMessageBox>

#include "ui/Form.h"

namespace {
std::deque<std::optional<QString>>& Answers() {
    static std::deque<std::optional<QString>> answers;
    return answers;
}
std::function<void(const QString&)>& Sink() {
    static std::function<void(const QString&)> sink;
    return sink;
}
}  // namespace

TFileDialog::TFileDialog(Kind kind, const QString& title, QWidget* parent)
    : QObject(parent), dialog_(new QFileDialog(parent, title)) {
    // Qt's own dialog, so it speaks the loaded translation and tests can
    // drive it; no overwrite question, and names that do not exist pass.
    dialog_->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dialog_->setAcceptMode(kind == Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog_->setFileMode(QFileDialog::AnyFile);
    dialog_->setNameFilter(QString::fromUtf8(velmora::form::kFilter));
    dialog_->setDefaultSuffix(QString::fromUtf8(velmora::form::kDefaultExtension));
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setSizeGripEnabled(true);
}

bool TFileDialog::Execute() {
    if (!Answers().empty()) {
        std::optional<QString> answer = Answers().front();
        Answers().pop_front();
        if (answer) fileName_ = *answer;
        return answer.has_value();
    }
    if (!fileName_.isEmpty()) dialog_->selectFile(fileName_);
    if (dialog_->exec() != QDialog::Accepted || dialog_->selectedFiles().isEmpty()) return false;
    fileName_ = dialog_->selectedFiles().first();
    return true;
}

void TFileDialog::SetNextAnswer(std::optional<QString> answer) { Answers().push_back(answer); }
int TFileDialog::PendingAnswers() { return static_cast<int>(Answers().size()); }
void TFileDialog::DropAnswers() { Answers().clear(); }

namespace ErrorDisplay {

const QString kTitle = QString::fromUtf8(velmora::form::kErrorTitle);

QString Text(const QString& message) {
    return QString::fromStdString(velmora::form::ErrorText(message.toStdString()));
}

void Show(QWidget* parent, const QString& message) {
    if (Sink()) {
        Sink()(Text(message));
        return;
    }
    QMessageBox::critical(parent, kTitle, Text(message), QMessageBox::Ok);
}

void SetSink(std::function<void(const QString&)> sink) { Sink() = std::move(sink); }

}  // namespace ErrorDisplay
