#include "ui/qt/Dialogs.h"

#include <QMessageBox>

#include "ui/Form.h"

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
    if (!fileName_.isEmpty()) dialog_->selectFile(fileName_);
    if (dialog_->exec() != QDialog::Accepted || dialog_->selectedFiles().isEmpty()) return false;
    fileName_ = dialog_->selectedFiles().first();
    return true;
}

namespace ErrorDisplay {

const QString kTitle = QString::fromUtf8(velmora::form::kErrorTitle);

void Show(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, kTitle, text, QMessageBox::Ok);
}

}  // namespace ErrorDisplay
