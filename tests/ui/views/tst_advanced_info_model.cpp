/*
 * Checks what the settings page's model shows for the server, the chosen TV, the active video, the
 * palettes, the languages and the legal pages. Most tests build a UiRegistry, put a model on its
 * registry, change the state behind it and then read the model's getters again, which shows that
 * the model follows later changes. Values that arrive through the event loop, such as the server
 * status and the preferences, are polled with QTRY macros. The registry is declared before the
 * model, so the model is destroyed first.
 */
#include "features/discovery/application/conversion_preference_store.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/discovery/application/receiver_capability_store.h"
#include "features/discovery/data/discovery_providers.h"
#include "support/ui_registry.h"
#include "ui/theme/accent_palette_notifier.h"
#include "ui/theme/app_locale_notifier.h"
#include "ui/theme/theme_providers.h"
#include "ui/views/advanced_info_model.h"

#include <QColor>
#include <QSignalSpy>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

// Needed by addColumn and also by test::fetch, which asks for the type's meta-type id.
Q_DECLARE_METATYPE(std::optional<LocalServerStatus>)

// The settings page: the server tile by state, the receiver and video sections, the palette
// and language choices and the legal page addresses.
class TestAdvancedInfoModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverTileByState_data()
    {
        QTest::addColumn<std::optional<LocalServerStatus>>("status");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("copy");
        QTest::newRow("running") << std::optional(LocalServerStatus { true, u"192.168.1.20"_s, 8642,
            {} }) << false << u"running"_s
                                 << u"Active"_s << u"http://192.168.1.20:8642"_s << true;
        QTest::newRow("stopped, no error: dash, no copy button")
            << std::optional(LocalServerStatus { false, {}, {}, {} }) << false << u"stopped"_s
            << u"Stopped"_s << u"—"_s << false;
        // The raw error "no address" does not reach the page; a sentence the user can act on takes
        // its place.
        QTest::newRow("stopped with an error")
            << std::optional(LocalServerStatus { false, {}, {}, u"no address"_s }) << false
            << u"stopped"_s << u"Stopped"_s
            << u"Local Wi-Fi connection unavailable. Make sure you are connected to Wi-Fi and try again."_s
            << false;
        QTest::newRow("failed")
            << std::optional<LocalServerStatus>() << true << u"failed"_s << u"Error"_s
            << u"Local Wi-Fi connection unavailable. Make sure you are connected to Wi-Fi and try again."_s
            << false;
    }
    void serverTileByState()
    {
        test::UiRegistry::Options options;
        options.serverStatus = test::fetch<std::optional<LocalServerStatus>>("status");
        options.serverFails = test::fetch<bool>("fails");
        // Holds the status back so that the loading tile can be seen. The options have to be
        // complete before the UiRegistry is built from them.
        options.serverStatusDelayed = true;
        test::UiRegistry ui(options);
        AdvancedInfoModel model(ui.registry());
        // These checks run before the event loop gets a turn, so the delayed status cannot have
        // arrived yet.
        QCOMPARE(model.serverState(), u"loading"_s);
        QCOMPARE(model.serverValue(), u"Starting…"_s);
        QVERIFY(!model.canCopyAddress());
        // Reads the state again until it matches; the checks after it can then compare once,
        // because the status has arrived.
        QTRY_COMPARE(model.serverState(), test::fetch<QString>("state"));
        QCOMPARE(model.serverLabel(), test::fetch<QString>("label"));
        QCOMPARE(model.serverValue(), test::fetch<QString>("value"));
        QCOMPARE(model.canCopyAddress(), test::fetch<bool>("copy"));
    }

    void receiverAndVideoSections()
    {
        test::UiRegistry ui;
        AdvancedInfoModel model(ui.registry());
        QCOMPARE(model.receiverValue(), u"No TV selected"_s);
        QVERIFY(!model.hasActiveItem());
        // The last argument marks the receiver as entered by hand, and such a receiver can be
        // removed from the page. The protocol is left at its default, Google Cast, which the
        // expected text names.
        const TvReceiver typed = test::UiRegistry::receiver(u"Office"_s, u"10.0.0.7"_s, true);
        ui.setReceivers({ typed }, typed.id);
        QCOMPARE(model.receiverValue(), u"Office • Google Cast (10.0.0.7:8009)"_s);
        QVERIFY(model.canRemoveReceiver());

        MediaItem item = test::UiRegistry::video(u"a"_s, u"A"_s);
        // A video without a streaming mode has not been analysed, so the page shows a waiting
        // label and hides the codecs.
        ui.setPlaylist({ item });
        QCOMPARE(model.streamingModeLabel(), u"Analyse…"_s);
        QVERIFY(!model.codecsShown());
        item.streamingMode = StreamingMode::remux;
        item.videoCodec = u"hevc"_s;
        // The playlist holds its own copy of the item, so the edited one has to be set again for
        // the model to see the new fields.
        ui.setPlaylist({ item });
        QCOMPARE(model.streamingModeLabel(), u"Remux"_s);
        QVERIFY(model.codecsShown());
        // Codec names are shown in capitals, and a question mark stands for the audio codec, which
        // the item does not have.
        QCOMPARE(model.codecsText(), u"HEVC / ?"_s);
    }

    // The stored mode is the default receiver's; the plan for this TV follows what its model
    // decodes and the user's choice for it.
    void planForTheSelectedTelevision()
    {
        test::UiRegistry ui;
        AdvancedInfoModel model(ui.registry());
        const TvReceiver ultra = test::UiRegistry::receiver(u"Salon"_s, u"10.0.0.8"_s)
                                     .withModel(u"Chromecast Ultra"_s);
        ui.setReceivers({ ultra }, ultra.id);
        // The plan depends on what the TV's model can decode, so the capability store is told
        // about this receiver before the plan is read.
        ui.registry().read(receiverCapabilityStoreProvider).learn(ultra);
        MediaItem item = test::UiRegistry::video(u"a"_s, u"A"_s);
        item.filePath = u"/v/uhd.mp4"_s;
        item.videoCodec = u"h264"_s;
        item.audioCodec = u"aac"_s;
        // At 3840x2160 this H.264 video exceeds the 1920x1080 this model decodes. The plan for the
        // TV is therefore to transcode, while the item's own label stays at Direct Play.
        item.width = 3840;
        item.height = 2160;
        item.streamingMode = StreamingMode::directPlay;
        ui.setPlaylist({ item });
        QVERIFY(model.planForTvShown());
        QCOMPARE(model.streamingModeLabel(), u"Direct Play"_s);
        QVERIFY2(model.planForTvText().startsWith(
                     u"Transcode — Le modèle Chromecast Ultra décode le H.264 jusqu'à 1920x1080"_s),
            qPrintable(model.planForTvText()));

        // The spy starts after the setup, so a recorded signal can only come from the override
        // below.
        QSignalSpy changed(&model, &AdvancedInfoModel::changed);
        // The choice is stored under the receiver's id. With neverConvert the file is sent as it
        // is, even though it is beyond what the model decodes.
        ui.registry()
            .read(conversionPreferenceStoreProvider)
            .overrideForThisRun(ultra.id, ConversionPreference::neverConvert);
        QVERIFY(!changed.isEmpty());
        QVERIFY(model.planForTvText().startsWith(u"Direct Play — Fichier envoyé tel quel"_s));
    }

    void paletteAndLanguageChoices()
    {
        test::UiRegistry ui;
        AdvancedInfoModel model(ui.registry());
        QVariantList palettes = model.palettes();
        QCOMPARE(palettes.size(), 6);
        QCOMPARE(palettes[5].toMap()[u"label"_s].toString(), u"Blue"_s);
        QCOMPARE(palettes[0].toMap()[u"selected"_s].toBool(), true);
        model.selectPalette(2);
        // The list is fetched afresh on each try, because the variable palettes is a snapshot from
        // before the selection.
        QTRY_VERIFY(model.palettes()[2].toMap()[u"selected"_s].toBool());
        QCOMPARE(
            model.palettes()[2].toMap()[u"accent"_s].value<QColor>(), QColor(0x2D, 0xD4, 0xBF));

        const QStringList labels = model.languageLabels();
        // Nine entries are the system entry at index 0 and the eight offered languages, so index 8
        // is German.
        QCOMPARE(labels.size(), 9);
        QCOMPARE(labels.first(), u"System (default)"_s);
        QCOMPARE(labels[2], u"Français"_s);
        QCOMPARE(model.languageIndex(), 0);
        model.selectLanguage(8);
        QTRY_COMPARE(model.languageIndex(), 8);
        // The page speaks the new language at once.
        QCOMPARE(model.languageLabels().first(), u"System (Standard)"_s);
        model.selectLanguage(0);
        QTRY_COMPARE(model.languageIndex(), 0);
    }

    // The page name gets a language suffix for French, and a country is dropped first: legal with
    // fr_CA gives legal_fr.html. German has no suffix here and gets the plain page, the same form
    // English uses.
    void legalPagesPerLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("url");
        QTest::newRow("German") << u"de"_s << u"terms"_s
                                << u"https://example.org/legal-pages/lumivane/terms.html"_s;
        QTest::newRow("French") << u"fr"_s << u"privacy"_s
                                << u"https://example.org/legal-pages/lumivane/privacy_fr.html"_s;
        QTest::newRow("Canadian French")
            << u"fr_CA"_s << u"legal"_s
            << u"https://example.org/legal-pages/lumivane/legal_fr.html"_s;
        QTest::newRow("English") << u"en"_s << u"legal"_s
                                 << u"https://example.org/legal-pages/lumivane/legal.html"_s;
    }
    void legalPagesPerLanguage()
    {
        QCOMPARE(AdvancedInfoModel::legalPageUrl(u"https://example.org"_s,
                     test::fetch<QString>("page"), test::fetch<QString>("language")),
            test::fetch<QString>("url"));
    }

    void legalLinkFollowsTheInterfaceLanguage()
    {
        test::UiRegistry::Options options;
        options.language = u"fr"_s;
        test::UiRegistry ui(options);
        AdvancedInfoModel model(ui.registry());
        // The saved language is picked up through the event loop, so the link may not be French on
        // the first read.
        QTRY_VERIFY(
            model.legalUrl(u"privacy"_s).endsWith(u"/legal-pages/lumivane/privacy_fr.html"_s));
        QVERIFY(model.legalUrl(u"privacy"_s).startsWith(AdvancedInfoModel::legalSite()));
    }
};

QTEST_GUILESS_MAIN(TestAdvancedInfoModel)
#include "tst_advanced_info_model.moc"
