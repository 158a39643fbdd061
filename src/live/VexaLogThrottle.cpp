#include "live/VexaLogThrottle.h"

#include <algorithm>

VexaLogThrottle::VexaLogThrottle(QString summary, int burst, int perSecond)
    : m_summary(std::move(summary)), m_burst(burst), m_perSecond(perSecond), m_tokens(burst)
{
}

void VexaLogThrottle::setRate(int burst, int perSecond)
{
    m_burst = burst;
    m_perSecond = perSecond;
    m_tokens = std::min(m_tokens, double(burst));
}

bool VexaLogThrottle::admit(const std::function<void(const QString &)> &log)
{
    if (!log)
        return false;
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
    m_tokens = std::min(double(m_burst), m_tokens + double(now - m_last) * m_perSecond / 1000.0);
    m_last = now;
    if (m_tokens < 1.0) {
        ++m_heldBack;
        return false;
    }
    m_tokens -= 1.0;
    if (m_heldBack > 0) {
        log(m_summary.arg(m_heldBack));
        m_heldBack = 0;
    }
    return true;
}

void VexaLogThrottle::post(const std::function<void(const QString &)> &log, const QString &line)
{
    if (admit(log))
        log(line);
}
