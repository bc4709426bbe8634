/*
 * Drives the receiver selector's model on a registry prepared by each test and compares the texts,
 * rows and messages it offers a view. Known receivers, the selection and the scan state are
 * written with setReceivers and read back at once. An address typed by hand takes a longer way:
 * submitManual checks it, the registry's probe answers or stays silent, and the outcome arrives as
 * a message, which the test awaits before it looks at the selection.
 */
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "support/ui_registry.h"
#include "ui/views/receiver_selector_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

// The receiver pill, the selector sheet's rows, the manual receiver dialog and removal.
class TestReceiverSelectorModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pillShowsSelectionScanOrRest_data()
    {
        // The rows are in order of precedence: a selection wins over a running scan, and a scan
        // wins over the resting label. The text for an empty list follows the scan alone, so it
        // still speaks of searching when a receiver is selected.
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("scanning");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("empty");
        QTest::newRow("selected while scanning")
            << true << true << u"dot"_s << u"Salon"_s << u"Searching for your TV on Wi-Fi…"_s;
        QTest::newRow("scanning") << false << true << u"spinner"_s
                                  << u"Searching for your TV on Wi-Fi…"_s
                                  << u"Searching for your TV on Wi-Fi…"_s;
        QTest::newRow("scan over, nothing chosen")
            << false << false << u"tv"_s << u"My TV"_s
            << u"No TV detected yet. Make sure it is turned on and on the same Wi-Fi."_s;
    }
    void pillShowsSelectionScanOrRest()
    {
        test::UiRegistry ui;
        ReceiverSelectorModel model(ui.registry());
        const TvReceiver salon = test::UiRegistry::receiver(u"Salon"_s, u"10.0.0.5"_s);
        const bool selected = test::fetch<bool>("selected");
        // The same receiver is listed in all three rows and only its selection changes. In the
        // last row the pill therefore reads "My TV" although a TV is known.
        ui.setReceivers({ salon }, selected ? std::optional(salon.id) : std::nullopt,
            test::fetch<bool>("scanning"));
        QCOMPARE(model.pillMark(), test::fetch<QString>("mark"));
        QCOMPARE(model.pillLabel(), test::fetch<QString>("label"));
        QCOMPARE(model.emptyText(), test::fetch<QString>("empty"));
        QCOMPARE(model.scanEnabled(), !test::fetch<bool>("scanning"));
    }

    void rowsOfferRemovalOnlyForManualReceivers()
    {
        test::UiRegistry ui;
        ReceiverSelectorModel model(ui.registry());
        const TvReceiver found = test::UiRegistry::receiver(
            u"Bedroom"_s, u"10.0.0.6"_s, false, CastProtocolType::dlna);
        // The third argument marks a receiver as entered by hand. This one is also the selected
        // one, so the removal below covers taking away the current choice.
        const TvReceiver typed = test::UiRegistry::receiver(
            u"Office"_s, u"10.0.0.7"_s, true, CastProtocolType::airPlay);
        ui.setReceivers({ found, typed }, typed.id);
        const QVariantList rows = model.receivers();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].toMap()[u"protocolName"_s].toString(), u"DLNA"_s);
        QCOMPARE(rows[0].toMap()[u"isManual"_s].toBool(), false);
        QCOMPARE(rows[1].toMap()[u"protocolName"_s].toString(), u"AirPlay"_s);
        QCOMPARE(rows[1].toMap()[u"isSelected"_s].toBool(), true);
        QCOMPARE(model.removeConfirmText(typed.id),
            u"Do you want to remove \"Office\" from your list?"_s);

        QSignalSpy messages(&model, &ReceiverSelectorModel::message);
        // The id belongs to a receiver found on the network, which is not removed: the count stays
        // at 2.
        model.removeManual(found.id);
        QCOMPARE(model.receivers().size(), 2);
        model.removeManual(typed.id);
        QCOMPARE(model.receivers().size(), 1);
        QCOMPARE(messages.takeFirst().at(0).toString(), u"TV removed."_s);
    }

    void manualDialogSubmits_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        // The probe would answer here, so the refusal can only come from the blank address.
        QTest::newRow("only spaces: dialog stays, nothing added")
            << u"   "_s << true << false << QString();
        QTest::newRow("answering TV")
            << u" 192.168.1.9 "_s << true << true << u"TV added and ready to cast."_s;
        QTest::newRow("silent TV is still added")
            << u"192.168.1.10"_s << false << true << u"TV added (make sure it is turned on)."_s;
    }
    void manualDialogSubmits()
    {
        test::UiRegistry::Options options;
        options.probeAnswers = test::fetch<bool>("answers");
        test::UiRegistry ui(options);
        ReceiverSelectorModel model(ui.registry());
        QSignalSpy messages(&model, &ReceiverSelectorModel::message);
        const bool accepted = test::fetch<bool>("accepted");
        // The address may carry spaces around it. The last argument is the position of the
        // protocol in the dialog, and 2 has to come out as DLNA below.
        QCOMPARE(model.submitManual(test::fetch<QString>("ip"), u" Den "_s, 2), accepted);
        if (!accepted) {
            // Gives a probe started by mistake the time to be recorded before its absence is
            // checked.
            QTest::qWait(20);
            QVERIFY(ui.probed().isEmpty());
            QVERIFY(messages.isEmpty());
            return;
        }
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.takeFirst().at(0).toString(), test::fetch<QString>("message"));
        QCOMPARE(ui.probed(), QStringList { test::fetch<QString>("ip").trimmed() });
        const std::optional<TvReceiver> chosen
            = ui.registry().read(discoveryProvider).state().selectedReceiver();
        // The new receiver is selected straight away, also in the row where the TV does not
        // answer. Only the message differs between the two.
        QVERIFY(chosen);
        QCOMPARE(chosen->protocol, CastProtocolType::dlna);
        QCOMPARE(model.pillLabel(), chosen->name);
        QVERIFY(model.isManual(chosen->id));
    }
};

// No GUI application is created, as the model is read directly and no QML is loaded.
QTEST_GUILESS_MAIN(TestReceiverSelectorModel)
#include "tst_receiver_selector_model.moc"
