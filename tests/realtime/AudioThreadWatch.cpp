#include "realtime/AudioThreadWatch.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#if OSV_COUNT_AUDIO_THREAD
 #include <cstring>
 #include <dlfcn.h>
 #include <execinfo.h>
 #include <malloc.h>
 #include <pthread.h>
#endif

namespace rtwatch
{
namespace
{
thread_local bool onAudioThread = false;
std::atomic<long> allocationCount { 0 }, freeCount { 0 }, lockCount { 0 }, hostedLockCount { 0 }, notificationLockCount { 0 };
std::atomic<long> lv2LockCount { 0 }, lv2AllocationCount { 0 }, lv2FreeCount { 0 };
} // namespace

void warmUp() noexcept
{
#if OSV_COUNT_AUDIO_THREAD
    void* frames[4];
    backtrace (frames, 4);
#endif
}

bool countingEnabled() noexcept { return OSV_COUNT_AUDIO_THREAD != 0; }
void markAudioThread (bool isAudio) noexcept { onAudioThread = isAudio; }
Counts counts() noexcept
{
    return { allocationCount.load(), freeCount.load(), lockCount.load(), hostedLockCount.load(), notificationLockCount.load(),
             lv2LockCount.load(), lv2AllocationCount.load(), lv2FreeCount.load() };
}
void resetCounts() noexcept
{
    hostedLockCount = 0;
    notificationLockCount = 0;
    lv2LockCount = 0;
    lv2AllocationCount = 0;
    lv2FreeCount = 0;
    allocationCount = 0;
    freeCount = 0;
    lockCount = 0;
}

#if OSV_COUNT_AUDIO_THREAD
// OSV_RT_TRAP=alloc, free or lock stops at the first offence of that kind, so that a debugger
// shows who did it.
bool trap (char kind) noexcept
{
    static const char wanted = [] { const char* v = getenv ("OSV_RT_TRAP"); return v != nullptr ? v[0] : '\0'; }();
    return wanted == kind;
}
void offence (std::atomic<long>& counter, char kind) noexcept
{
    ++counter;
    if (trap (kind))
        __builtin_trap();
}
// What belongs to the framework or to a hosted plug-in, not to our code, is counted apart:
// - JUCE 7.0.5's VST3 hosting guards each hosted instance's MIDI event lists with a CriticalSection
//   that it takes on every processBlock (uncontended: only the audio thread touches those lists);
// - JUCE's parameters guard their listener lists, and the VST3 wrapper tells those listeners of host
//   automation from inside process() (AudioProcessorParameter::sendValueChangedMessageToListeners,
//   and the parameter tree's adapter it calls);
// - JUCE's LV2 hosting (namespace lv2_host) and the LV2 plug-ins it runs (code loaded from a ".lv2"
//   bundle), locks and allocations alike.
// Every other lock, allocation or free on the audio thread is ours and must not exist.
enum class Owner { ours, hostedVst3, parameterNotification, hostedLv2 };

Owner owner() noexcept
{
    static thread_local bool busy = false;
    if (busy)
        return Owner::ours;
    busy = true;
    void* frames[24];
    const int depth = backtrace (frames, 24);
    auto found = Owner::ours;
    // The innermost frame that names an owner decides: a lock that our own listener takes while
    // JUCE notifies it is still ours.
    for (int i = 0; i < depth; ++i)
    {
        Dl_info info;
        if (dladdr (frames[i], &info) == 0)
            continue;
        if (info.dli_fname != nullptr && std::strstr (info.dli_fname, ".lv2/") != nullptr)
        {
            found = Owner::hostedLv2;
            break;
        }
        if (info.dli_sname == nullptr)
            continue;
        if (std::strstr (info.dli_sname, "OskaveraAudioProcessor") != nullptr || std::strstr (info.dli_sname, "3osv") != nullptr)
            break;
        if (std::strstr (info.dli_sname, "VST3PluginInstance") != nullptr)
        {
            found = Owner::hostedVst3;
            break;
        }
        if (std::strstr (info.dli_sname, "lv2_host") != nullptr)
        {
            found = Owner::hostedLv2;
            break;
        }
        if (std::strstr (info.dli_sname, "sendValueChangedMessageToListeners") != nullptr)
        {
            found = Owner::parameterNotification;
            break;
        }
    }
    busy = false;
    return found;
}

void noteAllocation() noexcept
{
    if (onAudioThread)
    {
        if (owner() == Owner::hostedLv2)
            ++lv2AllocationCount;
        else
            offence (allocationCount, 'a');
    }
}
void noteFree (void* p) noexcept
{
    if (onAudioThread && p != nullptr)
    {
        if (owner() == Owner::hostedLv2)
            ++lv2FreeCount;
        else
            offence (freeCount, 'f');
    }
}

void noteLock() noexcept
{
    if (! onAudioThread)
        return;
    switch (owner())
    {
        case Owner::hostedVst3:            ++hostedLockCount; break;
        case Owner::parameterNotification: ++notificationLockCount; break;
        case Owner::hostedLv2:             ++lv2LockCount; break;
        case Owner::ours:                  offence (lockCount, 'l'); break;
    }
}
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
