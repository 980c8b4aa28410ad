#pragma once

// What a reader process may do once it starts serving: decoders of strangers' files run there, and
// one that is exploited gets no more than reading files and its own folder.
//
// - No new privileges: nothing it could run gains any (set-user-ID programs, file capabilities).
// - A system call filter (seccomp) refuses, with EPERM: making sockets and connecting them (the
//   socket to the program is already connected), running programs, making processes (threads
//   only) or leaving its process group, making files in memory (its copies go into the one made
//   before), tracing or signalling other processes, moving its threads to other processors,
//   namespaces and mounts, kernel modules, keys, BPF, io_uring, and changing files' modes, owners,
//   times and extended attributes.
// - Where the kernel has Landlock: outside its own folder nothing is created, removed, renamed or
//   linked, no folder is listed but those of the system, no device is controlled, and no TCP
//   connection is made or port bound (Linux 6.7 and later); abstract Unix sockets and signals
//   outside the process are closed to it as well (Linux 6.12 and later).
//
// Files are still read where the user may read them: the decoders reopen the file handed over
// through /proc/self/fd, which Landlock checks against the file's own place.

#include <QString>

// Confines this process for good, before it starts any thread: `folder` is its private folder.
// What the kernel lacks is left out (readerConfinementShortfall says what).
void confineReader(const QString& folder);

// What of the confinement this kernel cannot give, as a sentence for the log; empty when it gives
// all of it.
QString readerConfinementShortfall();
