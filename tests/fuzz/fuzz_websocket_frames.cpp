// What a camera's web server sends on its control channel after the upgrade, as raw bytes: the client reads the
// frames as the camera class does, and whatever the bytes, it keeps no more unread frames than its bounds, hands
// out no frame or message beyond its size bound, and ends.

#include "FuzzSupport.h"

#include "platform/netkit/VexaWebSocket.h"
#include "platform/netkit/testkit/VexaRawWebSocketPeer.h"

#include <QDeadlineTimer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    VexaRawWebSocketPeer peer;
    peer.bytes = QByteArray(reinterpret_cast<const char *>(data), int(size));
    peer.start();
    QDeadlineTimer started(5000);
    while (peer.port == 0 && !peer.done && !started.hasExpired())
        QThread::msleep(1);
    if (peer.port == 0)
        fuzz::fail("the peer does not listen");
    VexaWebSocket ws;
    ws.idleTimeoutMs = 50;
    // Bytes that break the connection at once may end it before the upgrade is seen to stand.
    const bool open = ws.open(QStringLiteral("127.0.0.1"), peer.port, QStringLiteral("/ws/"), 1000) ==
                      VexaWebSocket::OpenResult::Open;
    peer.closeNow = true;
    if (!open) {
        peer.wait();
        return 0;
    }
    // Everything sent has been taken in once the connection is gone (the client closes on a broken frame).
    QDeadlineTimer closed(10000);
    while (ws.isOpen() && !closed.hasExpired())
        QThread::msleep(1);
    if (ws.isOpen())
        fuzz::fail("a closed connection stays open");
    qint64 frames = 0;
    for (;;) {
        QByteArray message;
        bool final = false;
        if (!ws.readFrame(&message, &final))
            break;
        if (message.size() > VexaWebSocket::maxMessageBytes)
            fuzz::fail("a frame beyond the size bound");
        if (++frames > VexaWebSocket::maxQueuedFrames)
            fuzz::fail("more unread frames kept than the bound");
    }
    peer.wait();
    return 0;
}
