#pragma once

#include "ui/views/ui_view_model.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumivane {

// The settings page: the accent and language choices, the local server tile, the selected
// receiver, how the selected video will be streamed, and the addresses of the legal pages.
class AdvancedInfoModel : public UiViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList palettes READ palettes NOTIFY changed)
    Q_PROPERTY(QStringList languageLabels READ languageLabels NOTIFY changed)
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
    Q_PROPERTY(QString serverState READ serverState NOTIFY changed)
    Q_PROPERTY(QString serverLabel READ serverLabel NOTIFY changed)
    Q_PROPERTY(QString serverValue READ serverValue NOTIFY changed)
    Q_PROPERTY(bool canCopyAddress READ canCopyAddress NOTIFY changed)
    Q_PROPERTY(bool hasReceiver READ hasReceiver NOTIFY changed)
    Q_PROPERTY(QString receiverValue READ receiverValue NOTIFY changed)
    Q_PROPERTY(QString selectedReceiverId READ selectedReceiverId NOTIFY changed)
    Q_PROPERTY(bool canRemoveReceiver READ canRemoveReceiver NOTIFY changed)
    Q_PROPERTY(bool hasActiveItem READ hasActiveItem NOTIFY changed)
    Q_PROPERTY(QString streamingModeLabel READ streamingModeLabel NOTIFY changed)
    // The active item's plan for the selected television ("Remux — …", with the French
    // reason the logs give): what that receiver declares and the user's choice for it decide.
    Q_PROPERTY(bool planForTvShown READ planForTvShown NOTIFY changed)
    Q_PROPERTY(QString planForTvText READ planForTvText NOTIFY changed)
    Q_PROPERTY(bool codecsShown READ codecsShown NOTIFY changed)
    Q_PROPERTY(QString codecsText READ codecsText NOTIFY changed)
public:
    explicit AdvancedInfoModel(QObject* parent = nullptr);
    explicit AdvancedInfoModel(ServiceRegistry& registry, QObject* parent = nullptr);

    // One map per palette in enumeration order: label, accent, onAccent, selected.
    QVariantList palettes() const;
    // "System (default)" then the native names of the eight languages.
    QStringList languageLabels() const;
    int languageIndex() const;
    // "loading", "failed", "running" or "stopped".
    QString serverState() const;
    QString serverLabel() const;
    QString serverValue() const;
    bool canCopyAddress() const;
    bool hasReceiver() const;
    QString receiverValue() const;
    QString selectedReceiverId() const;
    bool canRemoveReceiver() const;
    bool hasActiveItem() const;
    QString streamingModeLabel() const;
    bool planForTvShown() const;
    QString planForTvText() const;
    bool codecsShown() const;
    QString codecsText() const;

    // The address of a legal page ("privacy", "terms", "legal") on `site` in a language.
    static QString legalPageUrl(
        const QString& site, const QString& page, const QString& languageCode);
    // The maker's site, a build setting.
    static QString legalSite();

    Q_INVOKABLE void selectPalette(int index);
    Q_INVOKABLE void selectLanguage(int index);
    // Puts the server address on the clipboard and says so.
    Q_INVOKABLE void copyAddress();
    Q_INVOKABLE QString legalUrl(const QString& page) const;
    Q_INVOKABLE void openLegalPage(const QString& page);
};

} // namespace lumivane
