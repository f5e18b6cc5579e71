// A stand-in installer, packed into the launcher when the build is given no real
// installer programs. It says which product it stands in for and ends when closed.
#include <windows.h>

#if STANDIN_SERVICE
#define STANDIN_PRODUCT L"RAV Aruriri"
#else
#define STANDIN_PRODUCT L"Lockmere"
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    MessageBoxW(NULL,
                L"This is a stand-in for the " STANDIN_PRODUCT L" installer.\n\n"
                L"A release build of the Lockmere setup launcher carries the real installer here.",
                STANDIN_PRODUCT L" Setup (stand-in)", MB_OK | MB_ICONINFORMATION);
    return 0;
}
