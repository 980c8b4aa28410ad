#pragma once

// Defines QUORVIN_THREAD_SANITIZER in builds made with ThreadSanitizer.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVIN_THREAD_SANITIZER
#endif
#endif
