/*
 * Writes each message to a Qt logging category named after the tag, after asking that category
 * whether the level is enabled.
 */
#include "core/utils/logger.h"

#include <QDebug>

namespace lumivane {

// Members initialise in declaration order, so the name bytes exist before the category takes a
// pointer to them. QtInfoMsg leaves debug messages off until a logging rule enables them.
Logger::Logger(const char* tag)
    : _tag(QString::fromUtf8(tag))
    , _categoryName(QByteArray("lumivane.") + tag)
    , _category(std::make_unique<QLoggingCategory>(_categoryName.constData(), QtInfoMsg))
{ }

Logger::~Logger() = default;

void Logger::debug(const QString& message) const
{
    if (_category->isDebugEnabled())
        QMessageLogger(nullptr, 0, nullptr, _category->categoryName()).debug().noquote() << message;
}

void Logger::info(const QString& message) const
{
    if (_category->isInfoEnabled())
        QMessageLogger(nullptr, 0, nullptr, _category->categoryName()).info().noquote() << message;
}

void Logger::warning(const QString& message) const
{
    if (_category->isWarningEnabled())
        QMessageLogger(nullptr, 0, nullptr, _category->categoryName()).warning().noquote()
            << message;
}

void Logger::error(const QString& message) const
{
    if (_category->isCriticalEnabled())
        QMessageLogger(nullptr, 0, nullptr, _category->categoryName()).critical().noquote()
            << message;
}

} // namespace lumivane
