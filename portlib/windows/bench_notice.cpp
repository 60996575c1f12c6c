// The simulated bench built as DlPortIO.dll says so once, when Windows
// loads it: a copy that lands beside the real program on a lab PC would
// otherwise pass its made-up readings off as the port's. WriteFile, not
// the C library, since the loader lock is held here.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        static const char NOTICE[] =
            "Warning: this DlPortIO.dll is the simulated bench, not a port: no parallel port is driven, "
            "every reading is made up\r\n";
        HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        DWORD written = 0;
        if (err != nullptr && err != INVALID_HANDLE_VALUE)
            WriteFile(err, NOTICE, sizeof NOTICE - 1, &written, nullptr);
    }
    return TRUE;
}
