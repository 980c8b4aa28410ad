#include "Pellmar/platform/QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array quitSignals{SIGTERM, SIGINT, SIGHUP};
// The pipe's write end, for the handler; -1 while no object lives.
volatile sig_atomic_t writeEnd = -1;

void noteQuitSignal(int)
{
    const int savedErrno = errno;
    const char byte = 'q';
    if (writeEnd >= 0)
        [[maybe_unused]] const ssize_t written = ::write(int(writeEnd), &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::drain);
    writeEnd = pipe_[1];
    struct sigaction action {};
    action.sa_handler = noteQuitSignal;
    sigemptyset(&action.sa_mask);
    // The first signal is the program's to handle; the handler is then reset, so the next ends it.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : quitSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    for (const int signal : quitSignals)
        ::signal(signal, SIG_DFL);
    writeEnd = -1;
    for (const int end : pipe_) {
        if (end >= 0)
            ::close(end);
    }
}

void QuitSignals::drain()
{
    char bytes[16];
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    Q_EMIT quitRequested();
}
