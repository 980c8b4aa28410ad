#pragma once

// The reader process's side of reading strangers' files (ReaderPool starts it): it limits its own
// address space, takes one request at a time from the socket, reads the files it was handed with
// the media layer's decoders and answers. A decoder that crashes, runs past its time or its memory
// ends this process, and the program fails only the file it was reading. Its decoders and encoders
// use as many threads as it has processors (keepDecodersToProcessors), and a file's processor time
// is the request's own with what its pictures' pixels need on top (pictureWorkSeconds).

#include <QString>

// Says it is ready (an empty message) once its start is over, then serves the requests that arrive
// on `socket` until the stream ends, counting each file on the eventfd `progress` before it begins
// it; the exit status of the process. `linkFolder` is a private
// folder where the file handed over gets a name with its type's extension, for the decoders that
// open a path. A test may name files that fail on purpose in the environment, and slow the start:
// QUORVIN_READER_FAULTS="crash=NAME,hang=NAME,bloat=NAME,killed=NAME,escape=NAME,slowstart=MILLISECONDS";
// "crashused=NAME" crashes only a reader that read another file before; "escape" answers which ways
// out of its confinement (ReaderConfinement.h) the reader found, or "confined".
int serveReadRequests(int socket, int progress, const QString& linkFolder);

// The most address space a reader may take.
inline constexpr qint64 readerAddressSpace = qint64(1) << 30;
