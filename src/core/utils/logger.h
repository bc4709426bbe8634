#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <memory>

namespace lumivane {

// Component logger: one per .cpp, tagged with the component name. Messages go to the
// QLoggingCategory "lumivane.<Tag>", so QT_LOGGING_RULES can filter them per component.
// Messages are diagnostics (in French), never shown to the user.
class Logger
{
public:
    explicit Logger(const char* tag);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    const QLoggingCategory& category() const { return *_category; }
    const QString& tag() const { return _tag; }

    void debug(const QString& message) const;
    void info(const QString& message) const;
    void warning(const QString& message) const;
    void error(const QString& message) const;

private:
    QString _tag;
    // QLoggingCategory keeps the raw pointer to its name: the bytes must outlive it.
    QByteArray _categoryName;
    std::unique_ptr<QLoggingCategory> _category;
};

} // namespace lumivane
