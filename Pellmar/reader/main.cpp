// quorvin-reader: the process that reads strangers' files for the program (ReaderService.h).
// Started by ReaderPool with its socket as descriptor 3 and a private folder as its argument.

#include "Pellmar/media/ReaderService.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "quorvin-reader is started by Quorvin, not by hand\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    constexpr int socket = 3;
    return serveReadRequests(socket, QString::fromLocal8Bit(argv[1]));
}
