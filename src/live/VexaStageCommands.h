#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class VexaStageWidget;

// The command server's "stage" family: a remote client connects, moves, stops and cycles the stage selected in
// the stage panel and reads or sets its speed, scan area and white-reference area, all through the panel's own
// operations, so its rules (speed override, travel-speed limit, pending steps) apply unchanged. Runs in the
// graphical thread; the waits for motion let pending events run.
class VexaStageCommands {
public:
    explicit VexaStageCommands(VexaStageWidget *panel) : m_panel(panel) {}

    // The one reply line to a command beginning with "stage", in the local 8-bit encoding.
    QByteArray execute(const QString &command);

    // How each wait pauses between looks at the panel; the program lets events run and sleeps 100 ms.
    std::function<void()> pause;

private:
    QString reply(const QString &command);
    // Up to four pauses while the panel is ready: true when it is no longer (a move has started).
    bool waitForMotion();
    // Up to four pauses while the panel is not ready: true when it is (the stage has stopped).
    bool waitForStop();
    void pauseOnce();
    QString moving(const QString &field);
    QString area(const QString &name, const QStringList &words, const QString &command);

    VexaStageWidget *m_panel;
};
