// The Windows build tells its user in a message box, as the real library's
// dialogs would open there: a modal loop of the host's GUI thread.
#include "dialog_notice.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace vb {

namespace {

BOOL CALLBACK closeIfMessageBox(HWND window, LPARAM)
{
    char className[16] = {};
    if (GetClassNameA(window, className, sizeof className) > 0 && std::strcmp(className, "#32770") == 0)
        PostMessageA(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

// Runs from the box's own loop, as the user's click would.
void CALLBACK closeMessageBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    EnumThreadWindows(GetCurrentThreadId(), closeIfMessageBox, 0);
}

} // namespace

// A message box's loop is the system's: the host's quit never reaches it.
void noticeMissingDialog(const char* entryName, int64_t closeAfterMs, bool)
{
    std::wstring text = L"Cette fenêtre appartient à la bibliothèque du pilote de la carte ; "
                        L"la carte virtuelle n'en a pas.\n\n(";
    for (const char* c = entryName; *c != '\0'; ++c)
        text += static_cast<wchar_t>(*c);
    text += L")";
    const UINT_PTR timer =
        closeAfterMs > 0 ? SetTimer(nullptr, 0, static_cast<UINT>(closeAfterMs), closeMessageBox) : 0;
    MessageBoxW(nullptr, text.c_str(), L"ORBA2 (carte virtuelle)", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
    if (timer != 0)
        KillTimer(nullptr, timer);
}

} // namespace vb
