// Posts WM_CLOSE to the slideshow's window, as Windows does when the user closes it from the
// taskbar or with Alt+F4. Exits 0 once the message is posted, 1 when there is no such window.
#include <windows.h>

int main() {
    HWND const window = FindWindowW(nullptr, L"Slideshow");
    if (window == nullptr)
        return 1;
    return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 2;
}
