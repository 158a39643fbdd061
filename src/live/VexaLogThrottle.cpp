/*
 * Token bucket for log lines: admit() refills the budget by the time passed, then spends from it
 * or counts the line as held back, and post() logs only what admit() lets through.
 */
#include "live/VexaLogThrottle.h"

#include <algorithm>

VexaLogThrottle::VexaLogThrottle(QString summary, int burst, int perSecond)
    : m_summary(std::move(summary)), m_burst(std::max(burst, 2)), m_perSecond(perSecond), m_tokens(m_burst)
{
}

void VexaLogThrottle::setRate(int burst, int perSecond)
{
    // Room for a line and the count before it.
    m_burst = std::max(burst, 2);
    m_perSecond = perSecond;
    m_tokens = std::min(m_tokens, double(m_burst));
}

bool VexaLogThrottle::admit(const std::function<void(const QString &)> &log)
{
    // Without a log nothing is spent or counted.
    if (!log)
        return false;
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
    // At 20 lines a second, 250 ms add 5 tokens, never past the burst.
    m_tokens = std::min(double(m_burst), m_tokens + double(now - m_last) * m_perSecond / 1000.0);
    m_last = now;
    const double cost = m_heldBack > 0 ? 2.0 : 1.0;
    if (m_tokens < cost) {
        ++m_heldBack;
        return false;
    }
    m_tokens -= cost;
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
