// This user's instance mutex held by a process whose security descriptor keeps the slideshow
// out, as an instance at a higher integrity level does: CreateMutexW then fails with
// ERROR_ACCESS_DENIED. The slideshow, started then, must end at once with status 0, as a
// second instance does. Skipped where Wine does not enforce the descriptor.

#include "platform/win32/handle_traits.h"
#include "platform/win32/single_instance.h"

#include <gtest/gtest.h>
#include <sddl.h>
#include <string>
#include <windows.h>

using platform::win32::UniqueKernelHandle;
using platform::win32::UniqueLocalMemory;

TEST(DeniedInstanceMutexTest, SlideshowEndsAtOnceAsASecondInstance) {
    auto name = platform::win32::instance_mutex_name();
    ASSERT_TRUE(name) << name.error().step << ": " << name.error().reason;
    // Everyone is denied every access; the handle made here keeps the mutex alive.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(D;;GA;;;WD)", SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr))
        << "making the security descriptor failed: " << GetLastError();
    UniqueLocalMemory const descriptor(attributes.lpSecurityDescriptor);
    UniqueKernelHandle const mutex(CreateMutexW(&attributes, FALSE, name->c_str()));
    ASSERT_TRUE(mutex) << "creating the mutex failed: " << GetLastError();
    UniqueKernelHandle const again(CreateMutexW(nullptr, FALSE, name->c_str()));
    if (again || GetLastError() != ERROR_ACCESS_DENIED)
        GTEST_SKIP() << "Wine lets the mutex be opened in spite of its security descriptor";

    std::wstring const program = L"" SLIDESHOW_EXECUTABLE;
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &started))
        << "starting the slideshow failed: " << GetLastError();
    UniqueKernelHandle const process(started.hProcess);
    UniqueKernelHandle const thread(started.hThread);
    bool const ended = WaitForSingleObject(process.get(), 15000) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process.get(), 9);
    DWORD status = 0;
    GetExitCodeProcess(process.get(), &status);
    ASSERT_TRUE(ended) << "the slideshow still ran after 15 s";
    EXPECT_EQ(status, 0u) << "the slideshow's exit status";
}
