/*
 * Decides at launch whether this process becomes the running copy or passes its arguments and
 * startup notice to the copy that already runs. claim tries the session bus first: the winner owns
 * the service name and serves Activate, and a loser calls Activate on the owner. With no usable
 * bus it binds an abstract local socket instead; a loser connects, sends the encoded launch,
 * half-closes and waits for a "1". The winner learns of socket peers through a QSocketNotifier
 * that runs acceptPeers, and both paths end in the activated signal.
 */
#include "Tarnwick/platform/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnwick::platform {

namespace {

// How long a launch waits for the running copy to take its arguments.
constexpr int answerMilliseconds = 5'000;
// Arguments are few and short; a peer sending more is cut off.
constexpr size_t maxMessageBytes = 64 * 1024;

// An address in the abstract namespace (a leading NUL: no file, gone with its owner).
socklen_t abstractAddress(const std::string& name, sockaddr_un& address)
{
    // Zeroing leaves sun_path[0] as the NUL that marks the abstract namespace. The name follows
    // it, cut to fit and with no terminator, because the returned length alone bounds it: a
    // 10-byte name gives offsetof(sun_path) + 11.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool peerIsThisUser(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // SO_PEERCRED gives the peer's credentials as of its connect; a failed query counts as another
    // user, so that peer is refused.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}

// A launch as sent over the socket: the startup id, the activation token,
// then the arguments, each followed by a NUL.
QByteArray encode(const QStringList& arguments, const StartupNotice& notice)
{
    // For startup id "s", an empty token and arguments {"x"}, the bytes are "s\0\0x\0"; the empty
    // token keeps its slot, so decode tells the fields apart by position.
    QByteArray bytes;
    for (const QString& a : QStringList {notice.startupId, notice.activationToken} + arguments) {
        bytes += a.toUtf8();
        bytes += '\0';
    }
    return bytes;
}

// Splits at each NUL, so bytes after the last NUL form no field; the first two fields become the
// notice, and a message with fewer fields gives empty notice parts and no arguments.
std::pair<QStringList, StartupNotice> decode(const QByteArray& bytes)
{
    QStringList fields;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') {
            fields.append(QString::fromUtf8(bytes.mid(start, i - start)));
            start = i + 1;
        }
    StartupNotice notice;
    if (!fields.isEmpty())
        notice.startupId = fields.takeFirst();
    if (!fields.isEmpty())
        notice.activationToken = fields.takeFirst();
    return {fields, notice};
}

const QString startupIdKey = QStringLiteral("desktop-startup-id");
const QString activationTokenKey = QStringLiteral("activation-token");

// Reads a peer's whole message (until it closes), bounded in time and size.
std::optional<QByteArray> readMessage(int fd)
{
    // Each poll waits up to answerMilliseconds for more data. A timeout, a read error or passing
    // maxMessageBytes gives nullopt, while end of stream (read returns 0) gives what arrived,
    // possibly nothing.
    QByteArray message;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, answerMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return message;
        message.append(buffer, n);
        if (size_t(message.size()) > maxMessageBytes)
            return std::nullopt;
    }
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; a return
        // of 0 also fails, so the loop cannot spin.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

StartupNotice StartupNotice::fromEnvironment()
{
    return {qEnvironmentVariable("DESKTOP_STARTUP_ID"), qEnvironmentVariable("XDG_ACTIVATION_TOKEN")};
}

QVariantMap StartupNotice::toPlatformData() const
{
    QVariantMap data;
    if (!startupId.isEmpty())
        data.insert(startupIdKey, startupId);
    if (!activationToken.isEmpty())
        data.insert(activationTokenKey, activationToken);
    return data;
}

StartupNotice StartupNotice::fromPlatformData(const QVariantMap& data)
{
    return {data.value(startupIdKey).toString(), data.value(activationTokenKey).toString()};
}

SingleInstance::SingleInstance() : SingleInstance(Options{}) {}

SingleInstance::SingleInstance(Options options) : options_(std::move(options)) {}

SingleInstance::~SingleInstance()
{
    // bus_ is set only when this copy won the name, so a copy that handed off or ran alone touches
    // no bus here; notifier_ is a child of this object and goes with it.
    if (bus_) {
        bus_->unregisterObject(QString::fromLatin1(objectPath));
        if (bus_->isConnected())
            bus_->unregisterService(QString::fromLatin1(serviceName));
    }
    if (listener_ >= 0)
        ::close(listener_);
}

std::string SingleInstance::defaultSocketName()
{
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    // For uid 1000 and WAYLAND_DISPLAY "wayland-0" this gives "tarnwick-1000-wayland-0"; with
    // neither display variable set, the name ends in "-".
    return "tarnwick-" + std::to_string(::getuid()) + "-" + display.toStdString();
}

SingleInstance::Role SingleInstance::claim(const QStringList& arguments, const StartupNotice& notice)
{
    if (!options_.noBus) {
        QDBusConnection bus = options_.bus ? *options_.bus : QDBusConnection::sessionBus();
        if (bus.isConnected() && bus.interface())
            return claimOnBus(bus, arguments, notice);
    }
    return claimOnSocket(arguments, notice);
}

SingleInstance::Role SingleInstance::claimOnBus(QDBusConnection& bus, const QStringList& arguments,
                                                const StartupNotice& notice)
{
    const QString name = QString::fromLatin1(serviceName);
    const QString path = QString::fromLatin1(objectPath);
    // The object first, so that a launch that sees the name can always reach it.
    bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
    // DontQueueService makes a losing launch fail at once rather than wait in line for the name;
    // only ServiceRegistered means this call won it.
    const auto reply = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        bus_ = bus;
        return Role::running;
    }
    bus.unregisterObject(path);
    QDBusMessage call = QDBusMessage::createMethodCall(name, path, QString::fromLatin1(serviceName),
                                                       QStringLiteral("Activate"));
    call << arguments << notice.toPlatformData();
    const QDBusMessage answer = bus.call(call, QDBus::Block, answerMilliseconds);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return Role::handedOff;
    qWarning("tarnwick: the running copy did not answer (%s); running on its own", qPrintable(answer.errorMessage()));
    return Role::running; // nobody answered: run on our own
}

SingleInstance::Role SingleInstance::claimOnSocket(const QStringList& arguments, const StartupNotice& notice)
{
    const std::string name = options_.socketName.empty() ? defaultSocketName() : options_.socketName;
    sockaddr_un address{};
    const socklen_t length = abstractAddress(name, address);

    // Non-blocking, so the loop in acceptPeers ends once accept4 finds the queue empty. Bind fails
    // while another process holds the abstract name, and any failure of bind or listen leads to
    // the connecting side.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return Role::running;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(listener, 8) == 0) {
        listener_ = listener;
        notifier_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptPeers);
        return Role::running;
    }
    ::close(listener);

    // Taken: hand the arguments to the copy that holds it, if it is this user's.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Role::running;
    Role role = Role::running;
    // Shutting down the write side lets the running copy's readMessage see end of stream and know
    // the launch is complete; any failed step leaves role as running.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && peerIsThisUser(fd)
        && writeAll(fd, encode(arguments, notice)) && ::shutdown(fd, SHUT_WR) == 0) {
        // The running copy says "1" once it has taken the arguments.
        if (readMessage(fd) == QByteArray("1"))
            role = Role::handedOff;
    }
    ::close(fd);
    return role;
}

void SingleInstance::acceptPeers()
{
    for (;;) {
        // Drains every pending connection on each notification, and a peer of another user is
        // closed unread. The "1" goes out and the socket closes before activated is emitted, so
        // the waiting launch can end while slots run; each read can block this thread up to
        // answerMilliseconds.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        std::optional<QByteArray> message;
        if (peerIsThisUser(fd))
            message = readMessage(fd);
        if (message)
            writeAll(fd, QByteArray("1"));
        ::close(fd);
        if (message) {
            const auto [arguments, notice] = decode(*message);
            Q_EMIT activated(arguments, notice);
        }
    }
}

void SingleInstance::Activate(const QStringList& arguments, const QVariantMap& platformData)
{
    Q_EMIT activated(arguments, StartupNotice::fromPlatformData(platformData));
}

} // namespace tarnwick::platform
