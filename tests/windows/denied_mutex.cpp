// This user's instance mutex held by a process whose security descriptor keeps the slideshow
// out, as an instance at a higher integrity level does: CreateMutexW then fails with
// ERROR_ACCESS_DENIED. Starts the slideshow (argument 1) and exits 0 when it ended at once with
// status 0, as a second instance; 77 when Wine does not enforce the descriptor.

#include "platform/win32/single_instance.h"

#include <cstdio>
#include <sddl.h>
#include <string>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: denied_mutex slideshow.exe\n");
        return 2;
    }
    auto name = platform::win32::instance_mutex_name();
    if (!name) {
        std::fprintf(stderr, "%s: %s\n", name.error().step.c_str(), name.error().reason.c_str());
        return 2;
    }
    // Everyone is denied every access; the handle made here keeps the mutex alive.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(D;;GA;;;WD)", SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr)) {
        std::fprintf(stderr, "making the security descriptor failed: %lu\n", GetLastError());
        return 2;
    }
    HANDLE const mutex = CreateMutexW(&attributes, FALSE, name->c_str());
    LocalFree(attributes.lpSecurityDescriptor);
    if (mutex == nullptr) {
        std::fprintf(stderr, "creating the mutex failed: %lu\n", GetLastError());
        return 2;
    }
    HANDLE const again = CreateMutexW(nullptr, FALSE, name->c_str());
    if (again != nullptr || GetLastError() != ERROR_ACCESS_DENIED) {
        std::printf("Wine lets the mutex be opened in spite of its security descriptor\n");
        return 77;
    }

    std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "starting the slideshow failed: %lu\n", GetLastError());
        return 2;
    }
    CloseHandle(process.hThread);
    DWORD status = 0;
    bool const ended = WaitForSingleObject(process.hProcess, 15000) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process.hProcess, 9);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(mutex);
    if (!ended) {
        std::fprintf(stderr, "the slideshow still ran after 15 s\n");
        return 1;
    }
    if (status != 0) {
        std::fprintf(stderr, "the slideshow ended with status %lu, not 0\n", status);
        return 1;
    }
    return 0;
}
