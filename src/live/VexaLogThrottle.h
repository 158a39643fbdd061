#pragma once
// The budget of log lines that peers cause (commands read, connections come and gone, a master's commands traced):
// a burst, then a steady rate. Lines held back are counted and told in one line before the next line shown, which
// counts against the budget like any other, so that a flood from outside costs the log no more lines than the
// budget, whatever the pattern of the flood.

#include <QElapsedTimer>
#include <QString>

#include <functional>

class VexaLogThrottle {
public:
    // summary is the line that tells how many were held back, with %1 for the count.
    explicit VexaLogThrottle(QString summary, int burst = 50, int perSecond = 20);
    void setRate(int burst, int perSecond);
    // True when a line may go to log now; the count of the lines held back before it has then been logged, at the
    // cost of a line. False counts the line as held back, so that the caller need not even compose it.
    bool admit(const std::function<void(const QString &)> &log);
    // The line itself to log when admitted.
    void post(const std::function<void(const QString &)> &log, const QString &line);

private:
    QString m_summary;
    int m_burst;
    int m_perSecond;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_tokens;
    qint64 m_heldBack = 0;
};
