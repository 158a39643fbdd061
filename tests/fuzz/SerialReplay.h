#pragma once
// Answers of a serial stage's controller fed to its request loop without a serial port, as the loop would take
// them: split into messages at its terminator, each matched against the request awaited at that moment, the
// start-up sequence first and the status requests after it. Shared by the harnesses and the corpus generator.

#include "stages/VexaStageLoopSmallScanningKitMercury.h"
#include "stages/VexaStageLoopVorlith.h"

#include <QByteArray>
#include <QMutexLocker>
#include <QSerialPort>
#include <QThread>

namespace fuzz {

// EveryRequestAnswered: the controller answers every request, also those that await nothing; otherwise an
// answer belongs to the next request that awaits one.
template <class Loop, bool EveryRequestAnswered> class SerialReplay : public Loop {
public:
    SerialReplay() : Loop(nullptr, idlePort()) { this->initialize(); }

    // Replays the bytes; returns how many messages answered the request they were matched with, or -1 when the
    // loop gave a result it does not define. At most maxMessages are taken, as the status requests never end.
    int replay(QByteArray bytes, int maxMessages = 4096)
    {
        int answered = 0;
        SerialRequest request = nextRequest(SerialRequest());
        for (int messages = 0; messages < maxMessages && !bytes.isEmpty(); ++messages) {
            int n = this->messageEnd(bytes);
            if (n <= 0)
                n = bytes.size();
            QByteArray message = bytes.left(n);
            bytes.remove(0, n);
            if (message.endsWith(this->settings().responseTerminator))
                message.chop(1);
            message = message.trimmed();
            if (message.isEmpty())
                continue;
            const int handled = this->handleResponse({message, request.command, request.expectsResponse});
            if (handled < 0 || handled > 2)
                return -1;
            if (handled == 0) {
                ++answered;
                request = nextRequest(request);
            }
        }
        return answered;
    }

private:
    // A loop that is not running sends at once through a port of the main thread; with a port of another thread
    // it queues, as the running loop does, which is what the replay follows. The port is never opened and lives
    // as long as the process.
    static QSerialPort *idlePort()
    {
        static QSerialPort *port = [] {
            auto *thread = new QThread;
            auto *p = new QSerialPort;
            p->moveToThread(thread);
            return p;
        }();
        return port;
    }

    // The loop sends the request at the head of the queue, or the status requests when there is none. The loop
    // requeues the request it sent last, which only the running loop knows: here that is the one answered.
    SerialRequest nextRequest(const SerialRequest &answered)
    {
        QMutexLocker locker(&this->queueLock());
        for (;;) {
            if (this->queue().isEmpty()) {
                locker.unlock();
                this->updateStatus();
                locker.relock();
                if (this->queue().isEmpty())
                    return answered;
            }
            const SerialRequest next = this->queue().takeFirst();
            if (next.command.isEmpty())
                return answered;
            if (EveryRequestAnswered || next.expectsResponse)
                return next;
        }
    }
};

using VorlithReplay = SerialReplay<VexaStageLoopVorlith, true>;
using MercuryReplay = SerialReplay<VexaStageLoopSmallScanningKitMercury, false>;

} // namespace fuzz
