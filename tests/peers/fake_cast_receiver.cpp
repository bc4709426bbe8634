// A small Cast v2 receiver for tests: a TLS server that speaks the channel's framing and the
// connection, heartbeat, receiver and media namespaces well enough to drive a sender through
// launch, load and playback, and that can be told to misbehave in the ways real receivers do.
//
//   fake_cast_receiver --cert C --key K [--address 127.0.0.1] [--port 0]
//                      [--scenario flag,flag...] [--media-script file.json]
//
// Every event goes to stdout as one JSON line, so a test can follow the exchange:
//   {"event":"listening","port":P}, {"event":"connection","connection":k},
//   {"event":"received","connection":k,"source":..,"destination":..,"namespace":..,
//    "payloadType":t,"payload":"<the JSON text as received>"},
//   {"event":"sent","connection":k,"namespace":..,"payload":"..."}, {"event":"closed",...}.
//
// Scenario flags:
//   load-failed, invalid-request  answer LOAD with that message
//   launched                      the media player application runs from the start
//   hang-launch                   never answer LAUNCH
//   slow-launch                   answer LAUNCH after 500 ms
//   ping                          send a heartbeat PING from "receiver-hb" after CONNECT
//   greet                         after CONNECT send, as one burst: a RECEIVER_STATUS
//                                 broadcast, an undecodable frame, a PING, another broadcast
//   split                         write every frame in three pieces, 25 ms apart, the first
//                                 cut inside the 4-byte length
//   merge                         write all frames of one answer in a single write
//   silent-after-load             first connection: after answering LOAD, send nothing more
//   drop-after-load               first connection: close it 100 ms after answering LOAD
//   oversize-after-load           first connection: announce a 1 MiB frame after LOAD
//   ping-flood                    after CONNECT, write heartbeat PINGs as fast as the
//                                 connection takes them, for ever (they are not reported)
//   stop-reading                  after CONNECT, never read the connection again
//   takeover-after-load           after LOAD, broadcast a status where another application
//                                 replaced the media player, then a media status of the old
//                                 player that was already on its way
//   slow-load-answer              the built-in player answers LOAD 300 ms late
//   other-sender-after-load       300 ms after LOAD another sender loads its own medium on
//                                 the same player (a new media session, broadcast PLAYING)
//   stop-on-tv-after-load         300 ms after LOAD the TV's own remote stops the medium
//                                 (broadcast IDLE/CANCELLED)
//   fetch-media                   after LOAD and SEEK of an HLS playlist, fetch it as a
//                                 player does and then the segment that plays at the position;
//                                 reported as {"event":"fetched","payload":"{\"url\":..,
//                                 \"status\":..,\"bytes\":..,\"position\":..}"}
// The media script (a JSON array) scripts the media namespace instead of the built-in player:
// LOAD gets item 0, each later media request the next item (the last one repeats). An array
// item is sent as MEDIA_STATUS {"status": item}, an object as it is (with the requestId of the
// request it answers unless it names one), a string as the raw payload text.
//
// The codec here is written apart from the program's own on purpose, so that a fault shared
// by encoder and decoder cannot hide.

#include <algorithm>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QtEndian>

#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString connectionNs = u"urn:x-cast:com.google.cast.tp.connection"_s;
const QString heartbeatNs = u"urn:x-cast:com.google.cast.tp.heartbeat"_s;
const QString receiverNs = u"urn:x-cast:com.google.cast.receiver"_s;
const QString mediaNs = u"urn:x-cast:com.google.cast.media"_s;
const QString mediaAppId = u"CC1AD845"_s;
const QString transportId = u"web-7"_s;

void emitLine(const QJsonObject& object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

struct Message
{
    QString source;
    QString destination;
    QString ns;
    qint64 payloadType = 0;
    QString payload;
};

void putVarint(QByteArray& out, quint64 value)
{
    do {
        quint8 byte = value & 0x7F;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.append(static_cast<char>(byte));
    } while (value);
}

void putString(QByteArray& out, int field, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    putVarint(out, static_cast<quint64>(field) << 3 | 2);
    putVarint(out, static_cast<quint64>(bytes.size()));
    out.append(bytes);
}

QByteArray encodeFrame(const Message& message)
{
    QByteArray body;
    putVarint(body, 1 << 3);
    putVarint(body, 0);
    putString(body, 2, message.source);
    putString(body, 3, message.destination);
    putString(body, 4, message.ns);
    putVarint(body, 5 << 3);
    putVarint(body, 0);
    putString(body, 6, message.payload);
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), frame.data());
    return frame + body;
}

std::optional<quint64> getVarint(const QByteArray& in, qsizetype& at)
{
    quint64 value = 0;
    for (int shift = 0; shift < 64 && at < in.size(); shift += 7) {
        const auto byte = static_cast<quint8>(in[at++]);
        value |= static_cast<quint64>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
    return std::nullopt;
}

std::optional<Message> decodeBody(const QByteArray& in)
{
    Message message;
    qsizetype at = 0;
    while (at < in.size()) {
        const auto key = getVarint(in, at);
        if (!key)
            return std::nullopt;
        const quint64 field = *key >> 3;
        if ((*key & 7) == 0) {
            const auto value = getVarint(in, at);
            if (!value)
                return std::nullopt;
            if (field == 5)
                message.payloadType = static_cast<qint64>(*value);
        } else if ((*key & 7) == 2) {
            const auto length = getVarint(in, at);
            if (!length || *length > static_cast<quint64>(in.size() - at))
                return std::nullopt;
            const QString text = QString::fromUtf8(in.mid(at, static_cast<qsizetype>(*length)));
            at += static_cast<qsizetype>(*length);
            if (field == 2)
                message.source = text;
            else if (field == 3)
                message.destination = text;
            else if (field == 4)
                message.ns = text;
            else if (field == 6)
                message.payload = text;
        } else {
            return std::nullopt;
        }
    }
    return message;
}

class FakeReceiver;

class Connection : public QObject
{
public:
    Connection(FakeReceiver* owner, QSslSocket* socket, int index);

    void send(const QString& ns, const QString& destination, const QJsonObject& payload,
        const QString& source = u"receiver-0"_s);
    void sendRaw(const QString& ns, const QString& destination, const QString& payload,
        const QString& source = u"receiver-0"_s);
    void writeBytes(const QByteArray& bytes);
    // Frames queued between begin and end leave in one write (merge).
    void beginBurst()
    {
        if (_burstDepth++ == 0)
            _burst = QByteArray();
    }
    void endBurst();

    int index() const { return _index; }
    bool silent = false;

private:
    void _read();
    void _handle(const Message& message);
    void _startPingFlood(const QString& destination);
    void _writeSplit(const QByteArray& frame);

    FakeReceiver* _owner;
    QSslSocket* _socket;
    int _index;
    QByteArray _buffer;
    std::optional<QByteArray> _burst;
    int _burstDepth = 0;
    QList<QByteArray> _delayed;
    bool _flushing = false;
};

class FakeReceiver : public QTcpServer
{
public:
    QSslConfiguration tls;
    QStringList flags;
    std::optional<QJsonArray> mediaScript;
    int scriptIndex = 0;
    int connections = 0;
    bool launched = false;
    double volume = 0.5;
    // The built-in player.
    qint64 mediaSessionId = 0;
    QString playerState;
    QString idleReason;
    QString contentId;
    double position = 0;
    QElapsedTimer playingSince;

    bool has(const QString& flag) const { return flags.contains(flag); }

    // What a player does after LOAD or SEEK of an HLS playlist: the playlist, then the
    // segment that plays at `at` (by the lengths the playlist gives).
    void fetchMedia(double at)
    {
        if (!has(u"fetch-media"_s) || !contentId.endsWith(u".m3u8"_s))
            return;
        if (!http)
            http = new QNetworkAccessManager(this);
        const QUrl playlistUrl(contentId);
        QNetworkReply* playlist = http->get(QNetworkRequest(playlistUrl));
        connect(playlist, &QNetworkReply::finished, this, [this, playlist, playlistUrl, at] {
            playlist->deleteLater();
            double start = 0;
            double length = 0;
            QString segment;
            for (const QByteArray& raw : playlist->readAll().split('\n')) {
                const QByteArray line = raw.trimmed();
                if (line.startsWith("#EXTINF:")) {
                    length = line.mid(8, line.indexOf(',') - 8).toDouble();
                } else if (!line.isEmpty() && !line.startsWith('#')) {
                    if (at < start + length) {
                        segment = QString::fromUtf8(line);
                        break;
                    }
                    start += length;
                }
            }
            if (segment.isEmpty())
                return;
            const QUrl url = playlistUrl.resolved(QUrl(segment));
            QNetworkRequest request(url);
            request.setTransferTimeout(30000);
            QNetworkReply* reply = http->get(request);
            connect(reply, &QNetworkReply::finished, this, [reply, url, at] {
                reply->deleteLater();
                const QJsonObject fetched { { u"url"_s, url.toString() },
                    { u"status"_s,
                        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() },
                    { u"bytes"_s, double(reply->readAll().size()) }, { u"position"_s, at } };
                emitLine({ { u"event"_s, u"fetched"_s },
                    { u"payload"_s,
                        QString::fromUtf8(
                            QJsonDocument(fetched).toJson(QJsonDocument::Compact)) } });
            });
        });
    }
    QNetworkAccessManager* http = nullptr;

    QJsonObject receiverStatus(int requestId) const
    {
        QJsonObject status { { u"volume"_s,
            QJsonObject { { u"level"_s, volume }, { u"muted"_s, false } } } };
        if (launched)
            status[u"applications"_s] = QJsonArray { QJsonObject { { u"appId"_s, mediaAppId },
                { u"displayName"_s, u"Default Media Receiver"_s }, { u"sessionId"_s, u"s-1"_s },
                { u"transportId"_s, transportId } } };
        return QJsonObject { { u"type"_s, u"RECEIVER_STATUS"_s }, { u"requestId"_s, requestId },
            { u"status"_s, status } };
    }

    double currentTime() const
    {
        if (playerState == u"PLAYING" && playingSince.isValid())
            return position + static_cast<double>(playingSince.elapsed()) / 1000.0;
        return position;
    }

    QJsonObject mediaStatus(int requestId) const
    {
        QJsonObject entry { { u"mediaSessionId"_s, mediaSessionId },
            { u"playerState"_s, playerState }, { u"currentTime"_s, currentTime() },
            { u"media"_s,
                QJsonObject { { u"contentId"_s, contentId }, { u"duration"_s, 60.0 } } } };
        if (!idleReason.isEmpty())
            entry[u"idleReason"_s] = idleReason;
        return QJsonObject { { u"type"_s, u"MEDIA_STATUS"_s }, { u"requestId"_s, requestId },
            { u"status"_s, QJsonArray { entry } } };
    }

    void setPlayerState(const QString& state)
    {
        position = currentTime();
        playerState = state;
        playingSince.restart();
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(tls);
        auto* connection = new Connection(this, socket, ++connections);
        emitLine({ { u"event"_s, u"connection"_s }, { u"connection"_s, connection->index() } });
        socket->startServerEncryption();
    }
};

Connection::Connection(FakeReceiver* owner, QSslSocket* socket, int index)
    : QObject(socket)
    , _owner(owner)
    , _socket(socket)
    , _index(index)
{
    QObject::connect(socket, &QSslSocket::readyRead, this, &Connection::_read);
    QObject::connect(socket, &QAbstractSocket::disconnected, this, [this] {
        emitLine({ { u"event"_s, u"closed"_s }, { u"connection"_s, _index } });
        _socket->deleteLater();
    });
}

void Connection::_read()
{
    _buffer.append(_socket->readAll());
    while (_buffer.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(_buffer.constData());
        if (_buffer.size() < 4 + static_cast<qsizetype>(length))
            return;
        const QByteArray body = _buffer.mid(4, length);
        _buffer.remove(0, 4 + length);
        const auto message = decodeBody(body);
        if (!message) {
            emitLine({ { u"event"_s, u"undecodable"_s }, { u"connection"_s, _index } });
            continue;
        }
        emitLine({ { u"event"_s, u"received"_s }, { u"connection"_s, _index },
            { u"source"_s, message->source }, { u"destination"_s, message->destination },
            { u"namespace"_s, message->ns }, { u"payloadType"_s, message->payloadType },
            { u"payload"_s, message->payload } });
        _handle(*message);
    }
}

void Connection::send(const QString& ns, const QString& destination, const QJsonObject& payload,
    const QString& source)
{
    sendRaw(ns, destination,
        QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)), source);
}

void Connection::sendRaw(
    const QString& ns, const QString& destination, const QString& payload, const QString& source)
{
    if (silent)
        return;
    emitLine({ { u"event"_s, u"sent"_s }, { u"connection"_s, _index }, { u"namespace"_s, ns },
        { u"payload"_s, payload } });
    writeBytes(encodeFrame({ source, destination, ns, 0, payload }));
}

void Connection::writeBytes(const QByteArray& bytes)
{
    if (_burst) {
        _burst->append(bytes);
        return;
    }
    if (_owner->has(u"split"_s)) {
        _writeSplit(bytes);
        return;
    }
    _socket->write(bytes);
}

void Connection::endBurst()
{
    if (!_burst || --_burstDepth > 0)
        return;
    const QByteArray bytes = *std::exchange(_burst, std::nullopt);
    if (!bytes.isEmpty())
        writeBytes(bytes);
}

void Connection::_startPingFlood(const QString& destination)
{
    const QByteArray ping
        = encodeFrame({ u"receiver-0"_s, destination, heartbeatNs, 0, u"{\"type\":\"PING\"}"_s });
    QByteArray block;
    for (int i = 0; i < 256; ++i)
        block += ping;
    auto* timer = new QTimer(this);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, this, [this, block] {
        // Only as fast as the connection drains, so the flood costs this peer nothing.
        if (_socket->state() == QAbstractSocket::ConnectedState
            && _socket->bytesToWrite() + _socket->encryptedBytesToWrite() < 256 * 1024)
            _socket->write(block);
    });
    timer->start();
}

void Connection::_writeSplit(const QByteArray& frame)
{
    const qsizetype middle = 4 + (frame.size() - 4) / 2;
    _delayed.append(frame.left(2));
    _delayed.append(frame.mid(2, middle - 2));
    _delayed.append(frame.mid(middle));
    if (_flushing)
        return;
    _flushing = true;
    auto* timer = new QTimer(this);
    timer->setInterval(25);
    QObject::connect(timer, &QTimer::timeout, this, [this, timer] {
        if (_delayed.isEmpty()) {
            _flushing = false;
            timer->deleteLater();
            return;
        }
        _socket->write(_delayed.takeFirst());
        _socket->flush();
    });
    timer->start();
}

void Connection::_handle(const Message& message)
{
    const QJsonObject payload = QJsonDocument::fromJson(message.payload.toUtf8()).object();
    const QString type = payload.value(u"type"_s).toString();
    const int requestId = payload.value(u"requestId"_s).toInt();
    const bool merge = _owner->has(u"merge"_s);
    if (merge)
        beginBurst();
    const QString replyTo = message.source;

    if (message.ns == heartbeatNs) {
        if (type == u"PING")
            send(heartbeatNs, replyTo, { { u"type"_s, u"PONG"_s } }, message.destination);
    } else if (message.ns == connectionNs) {
        if (type == u"CONNECT" && message.destination == u"receiver-0") {
            if (_owner->has(u"ping"_s))
                send(heartbeatNs, replyTo, { { u"type"_s, u"PING"_s } }, u"receiver-hb"_s);
            if (_owner->has(u"stop-reading"_s)) {
                QObject::disconnect(_socket, &QSslSocket::readyRead, this, &Connection::_read);
                _socket->setReadBufferSize(1);
            }
            if (_owner->has(u"ping-flood"_s))
                _startPingFlood(replyTo);
            if (_owner->has(u"greet"_s)) {
                beginBurst();
                send(receiverNs, u"*"_s,
                    { { u"type"_s, u"RECEIVER_STATUS"_s }, { u"requestId"_s, 0 },
                        { u"status"_s, QJsonObject { { u"greeting"_s, 1 } } } });
                // Field 9 with wire type 5: valid protobuf, but not a CastMessage this
                // program can read.
                const QByteArray undecodable = QByteArray::fromHex("000000054d01020304");
                writeBytes(undecodable);
                send(heartbeatNs, replyTo, { { u"type"_s, u"PING"_s } }, u"receiver-hb"_s);
                send(receiverNs, u"*"_s,
                    { { u"type"_s, u"RECEIVER_STATUS"_s }, { u"requestId"_s, 0 },
                        { u"status"_s, QJsonObject { { u"greeting"_s, 2 } } } });
                endBurst();
            }
        }
    } else if (message.ns == receiverNs) {
        if (type == u"GET_STATUS") {
            send(receiverNs, replyTo, _owner->receiverStatus(requestId));
        } else if (type == u"LAUNCH") {
            const bool launched = payload.value(u"appId"_s).toString() == mediaAppId;
            if (_owner->has(u"slow-launch"_s)) {
                QTimer::singleShot(500, this, [this, launched, replyTo, requestId] {
                    _owner->launched = launched;
                    send(receiverNs, replyTo, _owner->receiverStatus(requestId));
                });
            } else if (!_owner->has(u"hang-launch"_s)) {
                _owner->launched = launched;
                send(receiverNs, replyTo, _owner->receiverStatus(requestId));
            }
        } else if (type == u"SET_VOLUME") {
            _owner->volume = payload.value(u"volume"_s).toObject().value(u"level"_s).toDouble();
            send(receiverNs, replyTo, _owner->receiverStatus(requestId));
        }
    } else if (message.ns == mediaNs) {
        const bool isLoad = type == u"LOAD";
        if (isLoad && _owner->has(u"load-failed"_s)) {
            send(mediaNs, replyTo,
                { { u"type"_s, u"LOAD_FAILED"_s }, { u"requestId"_s, requestId } }, transportId);
        } else if (isLoad && _owner->has(u"invalid-request"_s)) {
            send(mediaNs, replyTo,
                { { u"type"_s, u"INVALID_REQUEST"_s }, { u"requestId"_s, requestId },
                    { u"reason"_s, u"INVALID_PARAMS"_s } },
                transportId);
        } else if (_owner->mediaScript) {
            const QJsonArray& script = *_owner->mediaScript;
            if (isLoad)
                _owner->scriptIndex = 0;
            const int at = std::min(_owner->scriptIndex++, int(script.size()) - 1);
            const QJsonValue item = at >= 0 ? script.at(at) : QJsonValue();
            if (item.isArray()) {
                send(mediaNs, replyTo,
                    { { u"type"_s, u"MEDIA_STATUS"_s }, { u"requestId"_s, requestId },
                        { u"status"_s, item } },
                    transportId);
            } else if (item.isObject()) {
                QJsonObject object = item.toObject();
                if (!object.contains(u"requestId"_s))
                    object[u"requestId"_s] = requestId;
                send(mediaNs, replyTo, object, transportId);
            } else if (item.isString()) {
                sendRaw(mediaNs, replyTo, item.toString(), transportId);
            }
        } else if (isLoad) {
            ++_owner->mediaSessionId;
            _owner->contentId
                = payload.value(u"media"_s).toObject().value(u"contentId"_s).toString();
            // Where the sender asks playback to begin, as real receivers do.
            _owner->position = std::max(0.0, payload.value(u"currentTime"_s).toDouble());
            _owner->idleReason.clear();
            _owner->setPlayerState(u"BUFFERING"_s);
            _owner->fetchMedia(_owner->position);
            if (_owner->has(u"slow-load-answer"_s)) {
                QTimer::singleShot(300, this, [this, replyTo, requestId] {
                    send(mediaNs, replyTo, _owner->mediaStatus(requestId), transportId);
                });
            } else {
                send(mediaNs, replyTo, _owner->mediaStatus(requestId), transportId);
            }
            // The start of playback reaches every sender as a broadcast, as on real receivers.
            QTimer::singleShot(50, this, [this] {
                if (_owner->playerState != u"BUFFERING")
                    return;
                _owner->setPlayerState(u"PLAYING"_s);
                send(mediaNs, u"*"_s, _owner->mediaStatus(0), transportId);
            });
        } else {
            if (type == u"PLAY")
                _owner->setPlayerState(u"PLAYING"_s);
            else if (type == u"PAUSE")
                _owner->setPlayerState(u"PAUSED"_s);
            else if (type == u"SEEK") {
                _owner->setPlayerState(_owner->playerState);
                _owner->position = payload.value(u"currentTime"_s).toDouble();
                _owner->fetchMedia(_owner->position);
            } else if (type == u"STOP") {
                _owner->setPlayerState(u"IDLE"_s);
                _owner->idleReason = u"CANCELLED"_s;
            }
            send(mediaNs, replyTo, _owner->mediaStatus(requestId), transportId);
        }

        if (isLoad && _index == 1) {
            if (_owner->has(u"silent-after-load"_s)) {
                endBurst();
                silent = true;
            } else if (_owner->has(u"drop-after-load"_s)) {
                QTimer::singleShot(100, this, [this] {
                    emitLine({ { u"event"_s, u"dropping"_s }, { u"connection"_s, _index } });
                    _socket->disconnectFromHost();
                });
            } else if (_owner->has(u"oversize-after-load"_s)) {
                QTimer::singleShot(100, this, [this] {
                    QByteArray header(4, '\0');
                    qToBigEndian<quint32>(1024 * 1024, header.data());
                    writeBytes(header + QByteArray(1000, 'x'));
                });
            }
        }
        if (isLoad && _owner->has(u"other-sender-after-load"_s)) {
            QTimer::singleShot(300, this, [this] {
                ++_owner->mediaSessionId;
                _owner->contentId = u"http://phone.local/holiday.mp4"_s;
                _owner->position = 0;
                _owner->idleReason.clear();
                _owner->setPlayerState(u"PLAYING"_s);
                send(mediaNs, u"*"_s, _owner->mediaStatus(0), transportId);
            });
        }
        if (isLoad && _owner->has(u"stop-on-tv-after-load"_s)) {
            QTimer::singleShot(300, this, [this] {
                _owner->setPlayerState(u"IDLE"_s);
                _owner->idleReason = u"CANCELLED"_s;
                send(mediaNs, u"*"_s, _owner->mediaStatus(0), transportId);
            });
        }
        if (isLoad && _owner->has(u"takeover-after-load"_s)) {
            QTimer::singleShot(150, this, [this] {
                _owner->launched = false;
                QJsonObject status { { u"applications"_s,
                                         QJsonArray { QJsonObject { { u"appId"_s, u"233637DE"_s },
                                             { u"transportId"_s, u"web-other"_s } } } },
                    { u"volume"_s, QJsonObject { { u"level"_s, _owner->volume } } } };
                send(receiverNs, u"*"_s,
                    { { u"type"_s, u"RECEIVER_STATUS"_s }, { u"requestId"_s, 0 },
                        { u"status"_s, status } });
                // A status the old player had already sent on its way arrives after that.
                send(mediaNs, u"*"_s, _owner->mediaStatus(0), transportId);
            });
        }
    }
    if (merge)
        endBurst();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({ { u"address"_s, u"listening address"_s, u"address"_s, u"127.0.0.1"_s },
        { u"port"_s, u"listening port (0: any)"_s, u"port"_s, u"0"_s },
        { u"cert"_s, u"PEM certificate"_s, u"file"_s },
        { u"key"_s, u"PEM private key"_s, u"file"_s },
        { u"scenario"_s, u"comma-separated flags"_s, u"flags"_s },
        { u"media-script"_s, u"JSON array scripting the media namespace"_s, u"file"_s } });
    parser.process(app);

    FakeReceiver receiver;
    QFile certFile(parser.value(u"cert"_s));
    QFile keyFile(parser.value(u"key"_s));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fake_cast_receiver: cannot read --cert / --key\n");
        return 2;
    }
    const QSslCertificate certificate(&certFile, QSsl::Pem);
    QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        keyFile.seek(0);
        key = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem);
    }
    if (certificate.isNull() || key.isNull()) {
        std::fprintf(stderr, "fake_cast_receiver: invalid certificate or key\n");
        return 2;
    }
    receiver.tls = QSslConfiguration::defaultConfiguration();
    receiver.tls.setLocalCertificate(certificate);
    receiver.tls.setPrivateKey(key);
    receiver.tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    receiver.flags = parser.value(u"scenario"_s).split(u',', Qt::SkipEmptyParts);
    receiver.launched = receiver.has(u"launched"_s);
    if (parser.isSet(u"media-script"_s)) {
        QFile scriptFile(parser.value(u"media-script"_s));
        if (!scriptFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fake_cast_receiver: cannot read --media-script\n");
            return 2;
        }
        receiver.mediaScript = QJsonDocument::fromJson(scriptFile.readAll()).array();
    }
    if (!receiver.listen(
            QHostAddress(parser.value(u"address"_s)), parser.value(u"port"_s).toUShort())) {
        std::fprintf(stderr, "fake_cast_receiver: %s\n", qPrintable(receiver.errorString()));
        return 2;
    }
    emitLine({ { u"event"_s, u"listening"_s }, { u"port"_s, receiver.serverPort() } });
    return app.exec();
}
