#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

class QJSEngine;
class QQmlEngine;
class QTranslator;

namespace lumivane {

class DesktopShellService;
class ServiceRegistry;

// What the application frame shows from the registry: the accent of the selected palette,
// the interface language (its catalogue, Qt's own control texts, right-to-left for Arabic)
// and the compact-mode flag, which it hands to the desktop shell. QML reads it as the
// singleton AppFrameModel; AppTheme builds its colours from it.
class AppFrameModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor accent READ accent NOTIFY paletteChanged)
    Q_PROPERTY(QColor accentForeground READ accentForeground NOTIFY paletteChanged)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY languageChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY compactChanged)
public:
    AppFrameModel(ServiceRegistry& registry, std::function<DesktopShellService*()> desktopShell,
        QObject* parent = nullptr);
    ~AppFrameModel() override;

    // The instance QML receives; set before the frame is loaded.
    static void setInstance(AppFrameModel* model);
    static AppFrameModel* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // The engine whose texts are retranslated on a language change.
    void setEngine(QQmlEngine* engine);

    QColor accent() const;
    QColor accentForeground() const;
    QString languageCode() const { return _languageCode; }
    bool rightToLeft() const { return _languageCode == QStringLiteral("ar"); }
    bool compact() const;

Q_SIGNALS:
    void paletteChanged();
    void languageChanged();
    void compactChanged();

private:
    void _applyLanguage();

    ServiceRegistry& _registry;
    std::function<DesktopShellService*()> _desktopShell;
    QPointer<QQmlEngine> _engine;
    QString _languageCode;
    std::vector<std::unique_ptr<QTranslator>> _translators;
};

} // namespace lumivane
