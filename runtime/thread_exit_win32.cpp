// Destructors of thread_local variables for the Windows build.
//
// MinGW's GCC keeps thread_local variables in emulated TLS, storage that libgcc
// frees from a winpthreads key destructor when a thread ends. libstdc++ runs
// thread_local destructors from a key of its own, made on first use and so
// after libgcc's: winpthreads runs key destructors in the order the keys were
// made, so each destructor ran on storage already freed (a worker's curl handle,
// its converters and buffers: heap corruption and crashes at every thread end).
// This definition replaces libstdc++'s: its key is made before any thread_local
// variable exists, so the destructors run first, while the storage is whole.
#include <pthread.h>

#include <cstdlib>
#include <new>

namespace {

// On 32-bit Windows the compiler passes destructors that take the object as
// `this` (thiscall); libstdc++ names that convention _GLIBCXX_CDTOR_CALLABI.
// GCC applies it to a plain function pointer as asked, and warns that it does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
using Destructor = void(_GLIBCXX_CDTOR_CALLABI*)(void*);
#pragma GCC diagnostic pop

struct Cleanup {
  Destructor destructor;
  void* object;
  Cleanup* next;
};

pthread_key_t cleanupKey;

// Newest first, as the language orders thread_local destruction.
void RunCleanups(void* list) {
  for (Cleanup* cleanup = static_cast<Cleanup*>(list); cleanup != nullptr;) {
    cleanup->destructor(cleanup->object);
    Cleanup* next = cleanup->next;
    delete cleanup;
    cleanup = next;
  }
}

// The main thread ends through exit(), where no key destructor runs.
void RunMainThreadCleanups() {
  void* list = pthread_getspecific(cleanupKey);
  pthread_setspecific(cleanupKey, nullptr);
  RunCleanups(list);
}

// Priority 101: before every other constructor of the program, hence before any
// thread_local variable (and libgcc's key) exists.
__attribute__((constructor(101))) void MakeCleanupKey() {
  if (pthread_key_create(&cleanupKey, RunCleanups) != 0) std::abort();
  std::atexit(RunMainThreadCleanups);
}

}  // namespace

extern "C" int __cxa_thread_atexit(Destructor destructor, void* object, void*) noexcept {
  auto* cleanup = new (std::nothrow) Cleanup{destructor, object, nullptr};
  if (cleanup == nullptr) return -1;
  cleanup->next = static_cast<Cleanup*>(pthread_getspecific(cleanupKey));
  pthread_setspecific(cleanupKey, cleanup);
  return 0;
}
