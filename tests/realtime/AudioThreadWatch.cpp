#include "realtime/AudioThreadWatch.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#if OSV_COUNT_AUDIO_THREAD
 #include <dlfcn.h>
 #include <malloc.h>
 #include <pthread.h>
#endif

namespace rtwatch
{
namespace
{
thread_local bool onAudioThread = false;
std::atomic<long> allocationCount { 0 }, freeCount { 0 }, lockCount { 0 };
} // namespace

bool countingEnabled() noexcept { return OSV_COUNT_AUDIO_THREAD != 0; }
void markAudioThread (bool isAudio) noexcept { onAudioThread = isAudio; }
Counts counts() noexcept { return { allocationCount.load(), freeCount.load(), lockCount.load() }; }
void resetCounts() noexcept
{
    allocationCount = 0;
    freeCount = 0;
    lockCount = 0;
}

#if OSV_COUNT_AUDIO_THREAD
void noteAllocation() noexcept { if (onAudioThread) ++allocationCount; }
void noteFree (void* p) noexcept { if (onAudioThread && p != nullptr) ++freeCount; }
void noteLock() noexcept { if (onAudioThread) ++lockCount; }
#endif
} // namespace rtwatch

#if OSV_COUNT_AUDIO_THREAD
// glibc's own entry points, so that the replacements need no dlsym (which may allocate).
extern "C" void* __libc_malloc (size_t);
extern "C" void __libc_free (void*);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

extern "C" void* malloc (size_t size)
{
    rtwatch::noteAllocation();
    return __libc_malloc (size);
}
extern "C" void free (void* p)
{
    rtwatch::noteFree (p);
    __libc_free (p);
}
extern "C" void* calloc (size_t n, size_t size)
{
    rtwatch::noteAllocation();
    return __libc_calloc (n, size);
}
extern "C" void* realloc (void* p, size_t size)
{
    rtwatch::noteAllocation();
    return __libc_realloc (p, size);
}
extern "C" int posix_memalign (void** out, size_t alignment, size_t size)
{
    rtwatch::noteAllocation();
    *out = __libc_memalign (alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}
extern "C" void* aligned_alloc (size_t alignment, size_t size)
{
    rtwatch::noteAllocation();
    return __libc_memalign (alignment, size);
}
extern "C" void* memalign (size_t alignment, size_t size)
{
    rtwatch::noteAllocation();
    return __libc_memalign (alignment, size);
}

// operator new/delete go through malloc/free above, but replace them too so that no C++ runtime
// path escapes the count.
void* operator new (size_t size) { if (void* p = malloc (size ? size : 1)) return p; throw std::bad_alloc(); }
void* operator new[] (size_t size) { return operator new (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept { return malloc (size ? size : 1); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { return malloc (size ? size : 1); }
void* operator new (size_t size, std::align_val_t a) { return aligned_alloc ((size_t) a, (size + (size_t) a - 1) / (size_t) a * (size_t) a); }
void* operator new[] (size_t size, std::align_val_t a) { return operator new (size, a); }
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, size_t) noexcept { free (p); }
void operator delete[] (void* p, size_t) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { free (p); }

// Every std::mutex, juce::CriticalSection and condition wait ends in these.
using MutexFn = int (*) (pthread_mutex_t*);

static MutexFn resolve (const char* name)
{
    return reinterpret_cast<MutexFn> (dlsym (RTLD_NEXT, name));
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    static MutexFn real = resolve ("pthread_mutex_lock");
    rtwatch::noteLock();
    return real (m);
}
extern "C" int pthread_mutex_trylock (pthread_mutex_t* m)
{
    static MutexFn real = resolve ("pthread_mutex_trylock");
    rtwatch::noteLock();
    return real (m);
}
#endif
