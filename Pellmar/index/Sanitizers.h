#pragma once

// Defines QUORVIN_THREAD_SANITIZER in builds made with ThreadSanitizer, and QUORVIN_SANITIZER_HEAP in
// builds made with AddressSanitizer or ThreadSanitizer, whose own allocator owns the heap: glibc's
// arenas are never set up, and the shadow memory reserved at start takes terabytes of address space.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVIN_THREAD_SANITIZER
#endif
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVIN_SANITIZER_HEAP
#endif
#endif
