// dllmain.cc - the load and unload entry of the Windows DLL.
//
// Loading only turns off the per-thread attach and detach notifications; the
// instance table starts empty with the library's data, and unloading closes
// nothing (the host closes what it opened).
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
    return TRUE;
}
