// Force-included into GoogleTest for mingw-w64's win32 thread model, which has no
// std::mutex or std::condition_variable: gtest's one use of them, Notification,
// comes from a Win32 event instead.
#ifndef LOCKMERE_TESTS_GTEST_WIN32_THREADS_H
#define LOCKMERE_TESTS_GTEST_WIN32_THREADS_H
#ifdef __cplusplus
#include <windows.h>

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : event_(CreateEventW(NULL, TRUE, FALSE, NULL)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification &) = delete;
    Notification &operator=(const Notification &) = delete;
    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace internal
}  // namespace testing

#endif
#endif
