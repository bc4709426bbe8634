/*
 * Sets up two named network namespaces with the ip tool, joins them, and runs processes or the
 * calling thread inside them. The constructor only picks names; create() must succeed before
 * enter(), run() or startProcess() can work. A failed create() and the destructor both clean up
 * through _destroy(), which reads _created to know what to delete. enter() moves just the calling
 * thread, so leave(), or destruction while still inside, belongs on that same thread.
 */
#include "support/network_namespace.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumivane::test {

namespace {
QAtomicInt pairCounter;

// Namespaces left by a test process that was killed before its destructors ran: named after
// a process that no longer exists.
void removeStaleNamespaces()
{
    // Matches only names of the form built here, e.g. "lumivane-4242-0a", which yields process id
    // 4242.
    static const QRegularExpression ours(u"^lumivane-(\\d+)-\\d+[ab]$"_s);
    const QStringList entries = QDir(u"/run/netns"_s).entryList(QDir::Files | QDir::System);
    for (const QString& entry : entries) {
        const auto match = ours.match(entry);
        if (!match.hasMatch())
            continue;
        const pid_t owner = static_cast<pid_t>(match.captured(1).toLongLong());
        // Signal 0 tests for existence without sending anything. An error other than ESRCH, such
        // as EPERM for another user's process, does not prove the owner gone, so its namespace
        // stays.
        if (::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        QProcess::execute(
            QStandardPaths::findExecutable(u"ip"_s), { u"netns"_s, u"delete"_s, entry });
    }
}
} // namespace

bool integrationRequired()
{
    return qEnvironmentVariable("LUMIVANE_REQUIRE_INTEGRATION") == u"1";
}

NetworkNamespacePair::NetworkNamespacePair()
{
    const int pid = static_cast<int>(::getpid());
    const int index = pairCounter.fetchAndAddRelaxed(1);
    // Addresses live inside the namespaces, so the subnet only has to be a valid octet.
    _subnet = (pid + index) % 250 + 1;
    for (int side = 0; side < 2; ++side) {
        const QChar letter = side == 0 ? u'a' : u'b';
        // The first pair of process 4242 gets lumivane-4242-0a and lumivane-4242-0b, with
        // interfaces lv4242a0 and lv4242b0. The two remainders cap an interface name at 2 + 7 + 1
        // + 2 = 12 characters.
        _names[side] = u"lumivane-%1-%2%3"_s.arg(pid).arg(index).arg(letter);
        // Interface names are limited to 15 bytes.
        _interfaces[side] = u"lv%1%2%3"_s.arg(pid % 10000000).arg(letter).arg(index % 100);
    }
}

NetworkNamespacePair::~NetworkNamespacePair()
{
    _destroy();
}

bool NetworkNamespacePair::isRoot()
{
    return ::geteuid() == 0;
}

QString NetworkNamespacePair::address(int side) const
{
    return u"10.200.%1.%2"_s.arg(_subnet).arg(side + 1);
}

int NetworkNamespacePair::runIp(const QStringList& arguments, QString* error)
{
    const QString ip = QStandardPaths::findExecutable(u"ip"_s);
    if (ip.isEmpty()) {
        if (error)
            *error = u"ip (iproute2) introuvable"_s;
        return -1;
    }
    QProcess process;
    process.start(ip, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        if (error)
            *error = u"ip "_s + arguments.join(u' ') + u" : pas de fin"_s;
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = u"ip "_s + arguments.join(u' ') + u" : "_s
                + QString::fromUtf8(process.readAllStandardError()).trimmed();
        // Exit code 0 from an abnormal exit becomes -1, so callers testing for 0 still see a
        // failure.
        return process.exitCode() == 0 ? -1 : process.exitCode();
    }
    return 0;
}

bool NetworkNamespacePair::create(QString* error)
{
    removeStaleNamespaces();
    const auto fail = [this](void) {
        // _destroy() calls runIp() without an error pointer, so the reason already in *error
        // survives the cleanup.
        _destroy();
        return false;
    };
    for (int side = 0; side < 2; ++side) {
        if (runIp({ u"netns"_s, u"add"_s, _names[side] }, error) != 0)
            return fail();
        // Set only after the add worked, so cleanup skips a namespace this pair did not make.
        _created[side] = true;
        if (runIp({ u"-n"_s, _names[side], u"link"_s, u"set"_s, u"lo"_s, u"up"_s }, error) != 0)
            return fail();
    }
    // Created directly inside the namespaces: the host never sees the pair.
    if (runIp({ u"link"_s, u"add"_s, _interfaces[0], u"netns"_s, _names[0], u"type"_s, u"veth"_s,
                  u"peer"_s, u"name"_s, _interfaces[1], u"netns"_s, _names[1] },
            error)
        != 0)
        return fail();
    // Each link is brought up before its route is added, because the kernel refuses a route
    // through an interface that is down.
    for (int side = 0; side < 2; ++side) {
        const QStringList steps[] = {
            { u"-n"_s, _names[side], u"addr"_s, u"add"_s, address(side) + u"/24"_s, u"dev"_s,
                _interfaces[side] },
            { u"-n"_s, _names[side], u"link"_s, u"set"_s, _interfaces[side], u"up"_s },
            { u"-n"_s, _names[side], u"route"_s, u"add"_s, u"224.0.0.0/4"_s, u"dev"_s,
                _interfaces[side] },
        };
        for (const QStringList& step : steps) {
            if (runIp(step, error) != 0)
                return fail();
        }
    }
    return true;
}

QProcess* NetworkNamespacePair::startProcess(
    int side, const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(QStandardPaths::findExecutable(u"ip"_s),
        QStringList { u"netns"_s, u"exec"_s, _names[side], program } + arguments);
    QProcess* raw = process.get();
    // The vector owns the process; the returned pointer is valid until _destroy() clears it.
    _processes.push_back(std::move(process));
    return raw;
}

int NetworkNamespacePair::run(int side, const QStringList& command, QByteArray* output)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(u"ip"_s),
        QStringList { u"netns"_s, u"exec"_s, _names[side] } + command);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool NetworkNamespacePair::waitForOutput(
    QProcess* process, const QByteArray& marker, int timeoutMs, QByteArray* seenOut)
{
    QDeadlineTimer deadline(timeoutMs);
    QByteArray local;
    QByteArray& seen = seenOut ? *seenOut : local;
    while (!deadline.hasExpired()) {
        // Reading comes before the state check, so the last output of a process that has exited
        // still counts. The marker is sought in the whole buffer, so "rea" and "dy" from two reads
        // match "ready".
        seen += process->readAll();
        if (seen.contains(marker))
            return true;
        if (process->state() == QProcess::NotRunning)
            return false;
        process->waitForReadyRead(100);
    }
    return false;
}

bool NetworkNamespacePair::enter(int side, QString* error)
{
    // Saved on the first enter() only, so going from side 0 to side 1 and then leaving returns to
    // the starting namespace, not to side 0.
    if (_originalNamespace < 0) {
        _originalNamespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (_originalNamespace < 0) {
            if (error)
                *error = u"/proc/thread-self/ns/net illisible"_s;
            return false;
        }
    }
    const QByteArray path = (u"/run/netns/"_s + _names[side]).toUtf8();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = u"espace de noms introuvable : "_s + QString::fromUtf8(path);
        return false;
    }
    const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    if (!ok && error)
        *error = u"setns a échoué"_s;
    return ok;
}

bool NetworkNamespacePair::leave()
{
    if (_originalNamespace < 0)
        return true;
    const bool ok = ::setns(_originalNamespace, CLONE_NEWNET) == 0;
    ::close(_originalNamespace);
    // Makes a second leave() do nothing and the next enter() save the namespace afresh.
    _originalNamespace = -1;
    return ok;
}

void NetworkNamespacePair::_destroy()
{
    // Processes end first, then the thread leaves, then the names go: a namespace lives on while
    // something still runs in it, even after its name is deleted.
    for (auto& process : _processes) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(2000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }
    _processes.clear();
    leave();
    for (int side = 0; side < 2; ++side) {
        if (_created[side])
            runIp({ u"netns"_s, u"delete"_s, _names[side] });
        // Keeps a second _destroy() from deleting again, as when create() fails and the destructor
        // follows.
        _created[side] = false;
    }
}

} // namespace lumivane::test
