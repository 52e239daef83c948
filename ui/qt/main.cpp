// 『Velmora』: start-up and shutdown of the window program.
#include <QApplication>

#include "ui/qt/Unit1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SetUpApplication();
    Form1 = new TForm1;
    Form1->show();
    int status = app.exec();
    delete Form1;  // stops and waits for an active run, then releases the lists
    Form1 = nullptr;
    return status;
}
