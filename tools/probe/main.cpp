/*
 * Runs the probe: each static ProbeCommand registers itself under its name, and main looks up the
 * first argument, passes the rest to that command and returns its exit code. A missing or unknown
 * command prints every usage line, sorted by name, and returns 2. An exception from a command
 * prints its message and returns 1.
 */
#include "tools/probe/Probe.h"

#include "Pellmar/platform/QuitSignals.h"
#include "Pellmar/platform/TimeZone.h"

#include <QCoreApplication>

#include <exception>
#include <map>

namespace {

bool quitRequested = false;

std::map<QString, const ProbeCommand*>& registry()
{
    // A function-local static exists before the first registration, whatever order the command
    // files' statics are initialized in.
    static std::map<QString, const ProbeCommand*> commands;
    return commands;
}

} // namespace

ProbeCommand::ProbeCommand(QString name, QString usage, ProbeFunction function)
    : name(std::move(name))
    , usage(std::move(usage))
    , function(std::move(function))
{
    // A second command with the same name replaces the first.
    registry()[this->name] = this;
}

const ProbeCommand* ProbeCommand::find(const QString& name)
{
    const auto found = registry().find(name);
    return found == registry().end() ? nullptr : found->second;
}

QStringList ProbeCommand::usages()
{
    QStringList lines;
    for (const auto& [name, command] : registry())
        lines.append(name + QLatin1Char(' ') + command->usage);
    return lines;
}

int probeUsage(const ProbeCommand& command, ProbeIo& io)
{
    io.err << "usage: quorvin-probe " << command.name << ' ' << command.usage << Qt::endl;
    return 2;
}

std::optional<MediaKind> mediaKindNamed(const QString& name)
{
    const QStringList names{"photo", "video", "audio", "document"};
    const qsizetype raw = names.indexOf(name);
    // The position in the list is the raw value passed on, so "audio" gives 2.
    return raw < 0 ? std::nullopt : mediaKindFromRawValue(raw);
}

bool probeQuitRequested()
{
    return quitRequested;
}

int main(int argc, char** argv)
{
    readSystemTimeZoneOnce();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    ProbeIo io{out, err};
    const QuitSignals quitSignals;
    // Quitting the application ends the exec loop of the watch and follow commands; commands that
    // pump events themselves check probeQuitRequested instead.
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [] {
        quitRequested = true;
        QCoreApplication::quit();
    });

    QStringList args = app.arguments().mid(1);
    const ProbeCommand* command = args.isEmpty() ? nullptr : ProbeCommand::find(args.takeFirst());
    if (!command) {
        err << "usage: quorvin-probe COMMAND [ARGS]\ncommands:\n";
        for (const QString& line : ProbeCommand::usages())
            err << "  " << line << '\n';
        err.flush();
        return 2;
    }
    try {
        return command->function(args, io);
    } catch (const std::exception& error) {
        err << QString::fromUtf8(error.what()) << Qt::endl;
        return 1;
    }
}
