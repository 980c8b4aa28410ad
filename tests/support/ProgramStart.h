#pragma once

#include "Pellmar/index/Sanitizers.h"

#include <gtest/gtest.h>

// ThreadSanitizer (LLVM 16) follows QProcess::start, a clone() whose child shares the parent's
// memory until it runs the program, into the child and then fails a check of its own in the
// parent, every time: a test that starts a program that way skips under it.
#ifdef QUORVIN_THREAD_SANITIZER
#define SKIP_PROGRAM_START_UNDER_THREAD_SANITIZER() \
    GTEST_SKIP() << "ThreadSanitizer cannot follow QProcess::start: a check of its own fails"
#else
#define SKIP_PROGRAM_START_UNDER_THREAD_SANITIZER() static_cast<void>(0)
#endif
