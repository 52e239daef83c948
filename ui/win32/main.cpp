// velmora.exe: the main window on Windows.
#include <windows.h>

#include "ui/win32/Unit1.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    TForm1 form(instance);
    form.Show(show);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // The Tab key moves between the three boxes, as in a dialog.
        if (form.Handle() != nullptr && IsDialogMessageW(form.Handle(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
