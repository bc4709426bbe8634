// The fake AirPlay receiver as a process of its own, for tests that need it as a peer on
// another address (for instance inside a network namespace).
//
//   fake_airplay_receiver [--address A] [--port N] [--play-status S] [--info STEPS]
//
// --address and --port say where to listen (127.0.0.1 and a free port by default);
// --play-status is the status "/play" answers (200 by default); --info scripts the
// "/playback-info" answers as steps separated by ';' (FakeAirPlayReceiver::answerFromStep),
// used in turn, the last one repeating.
// Prints "LISTENING <port>" once it listens, then one JSON object per request received
// ({"method", "target", "headers": [[name, value]...], "body", "connection"}), one a line,
// and "CUT <bytes>" when the client closes the connection of an endless answer (bytes: the
// body bytes of endless answers written so far).
#include "support/fake_airplay_receiver.h"

#include <QCoreApplication>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <deque>

using lumivane::test::FakeAirPlayReceiver;

namespace {

void printLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;
    FakeAirPlayReceiver receiver;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        const QString value = arguments.value(i + 1);
        bool ok = true;
        if (option == u"--address") {
            ok = address.setAddress(value);
        } else if (option == u"--port") {
            port = value.toUShort(&ok);
        } else if (option == u"--play-status") {
            const int status = value.toInt(&ok);
            receiver.script("/play", { { .status = status } });
        } else if (option == u"--info") {
            std::deque<FakeAirPlayReceiver::Answer> answers;
            for (const QString& step : value.split(u';', Qt::SkipEmptyParts)) {
                const auto answer = FakeAirPlayReceiver::answerFromStep(step);
                ok = ok && answer.has_value();
                if (answer)
                    answers.push_back(*answer);
            }
            receiver.script("/playback-info", std::move(answers));
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(
                stderr, "argument invalide : %s %s\n", qPrintable(option), qPrintable(value));
            return 2;
        }
        ++i;
    }
    if (!receiver.listen(address, port)) {
        std::fprintf(stderr, "écoute impossible sur %s:%u\n", qPrintable(address.toString()),
            unsigned(port));
        return 1;
    }
    QObject::connect(&receiver, &FakeAirPlayReceiver::requestReceived, &receiver,
        [](const FakeAirPlayReceiver::Request& request) {
            nlohmann::ordered_json headers = nlohmann::ordered_json::array();
            for (const auto& [name, value] : request.headers)
                headers.push_back({ name.toStdString(), value.toStdString() });
            const nlohmann::ordered_json line { { "method", request.method.toStdString() },
                { "target", request.target.toStdString() }, { "headers", headers },
                { "body", request.body.toStdString() }, { "connection", request.connection } };
            printLine(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        });
    QObject::connect(&receiver, &FakeAirPlayReceiver::endlessAnswerCut, &receiver,
        [](qint64 bytesSent) { printLine("CUT " + std::to_string(bytesSent)); });
    printLine("LISTENING " + std::to_string(receiver.port()));
    return app.exec();
}
