#include "features/streaming_engine/application/hls_pipeline_manager.h"

#include "core/network/local_ip_resolver.h"
#include "core/storage/temp_storage_manager.h"
#include "domain/cast_exception.h"
#include "features/media_server/application/local_http_server.h"
#include "features/streaming_engine/domain/media_backend.h"

#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivane;
using namespace std::chrono_literals;

namespace {
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// A backend whose jobs are scripted, for what a real encoder cannot be made to do on cue:
// a failing encoder that lists a segment in its playlist as it goes down, after the
// readiness wait already gave up on it.
class ScriptedBackend : public MediaBackend
{
public:
    int jobsStarted = 0;
    QString outputDirectory;

    QCoro::Task<bool> isAvailable() override { co_return true; }
    QCoro::Task<std::optional<ProbeResult>> probe(QString) override { co_return std::nullopt; }
    QCoro::Task<> startHls(
        QString, QString directory, StreamingPlan, std::optional<QString>) override
    {
        _stopJob();
        outputDirectory = directory;
        ++jobsStarted;
        _hasJob = true;
        // Every job dies at once without output; the first one flushes late, when stopped.
        co_return;
    }
    QCoro::Task<> startLiveTs(QString, QString, StreamingPlan, std::optional<QString>) override
    {
        co_return;
    }
    QCoro::Task<bool> extractEmbeddedSubtitle(QString, QString, int) override { co_return false; }
    QCoro::Task<HwAccelerator> detectHardwareAccelerator() override
    {
        co_return HwAccelerator::nvenc;
    }
    QCoro::Task<HwAccelerator> fallbackEncoder() override
    {
        co_return HwAccelerator::softwareFallback;
    }
    QCoro::Task<bool> supportsSubtitleBurnIn() override { co_return false; }
    QCoro::Task<> stopCurrentProcess() override
    {
        _stopJob();
        co_return;
    }
    bool isProcessRunning() const override { return false; }
    std::optional<QString> lastProcessError() const override { return u"encoder failed"_qs; }

private:
    void _stopJob()
    {
        if (!_hasJob)
            return;
        _hasJob = false;
        if (jobsStarted == 1) {
            writeFile(QDir(outputDirectory).filePath(u"seg_00000.ts"_qs), "partial");
            writeFile(QDir(outputDirectory).filePath(u"index.m3u8"_qs),
                "#EXTM3U\n#EXTINF:1.0,\nseg_00000.ts\n#EXT-X-ENDLIST\n");
        }
    }
    bool _hasJob = false;
};
} // namespace

class TestHlsPipelineRetry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void retryIsNotJudgedOnTheFailedJobsPlaylist()
    {
        QTemporaryDir scratch;
        TempStorageManager storage(scratch.path());
        LocalIpResolver resolver([] { return std::vector<NetworkInterfaceAddresses> {}; });
        LocalHttpServer server(&resolver, 0);
        QVERIFY(test::await(server.start(), 10s).isRunning);
        ScriptedBackend backend;
        HlsPipelineManager manager(backend, server, storage);

        StreamingPlan plan;
        plan.mode = StreamingMode::transcode;
        plan.copyVideo = false;
        plan.copyAudio = false;
        plan.hwAccelerator = HwAccelerator::nvenc;
        try {
            test::await(manager.startHlsSession(u"/in.mkv"_qs, plan), 30s);
            QFAIL("the session must not be ready");
        } catch (const CastException& e) {
            QCOMPARE(e.code(), CastErrorCode::videoPreparationFailed);
            QCOMPARE(e.message(), u"encoder failed"_qs);
        }
        // One retry ran, and it failed on its own output rather than passing on the stale one.
        QCOMPARE(backend.jobsStarted, 2);
        test::await(server.stop(), 5s);
    }
};

QTEST_GUILESS_MAIN(TestHlsPipelineRetry)
#include "tst_hls_pipeline_retry.moc"
