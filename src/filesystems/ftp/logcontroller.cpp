/*
 * Collects log text under a mutex until a reader drains it, and passes open requests on to an
 * installed callback.
 */
#include "logcontroller.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFtpHost)

namespace pf {

LogController &LogController::sharedInstance()
{
    static LogController log;
    return log;
}

void LogController::log(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_cache += text;
}

QString LogController::takePending()
{
    QMutexLocker lock(&m_mutex);
    QString out;
    // Swapping with an empty string hands over the text without copying it under the lock.
    out.swap(m_cache);
    return out;
}

void LogController::setWindowOpener(std::function<void()> opener)
{
    m_opener = std::move(opener);
}

void LogController::open()
{
    if (m_opener)
        m_opener();
    else
        qCWarning(lcFtpHost) << "no protocol log window installed";
}

} // namespace pf
