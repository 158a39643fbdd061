// The MV.X camera: frames through the eBUS plug-in, exposure, frame period and shutter over a WebSocket to the
// camera's own web server carrying one compact JSON object per message. Replies are untrusted: bounded in size,
// required to be JSON objects, their numbers checked before use.
#include "acqcontrol/VexaAcqEbusMakes.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "platform/netkit/VexaWebSocket.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace {

// The address and port of the control channel, the keep-alive period and the reply time-out. An empty host
// means the address of the chosen eBUS entry, the camera's own.
struct ChannelSettings {
    QString host;
    quint16 port = 80;
    int keepAliveMs = 30000;
    int idleTimeoutMs = 60000;
};

ChannelSettings channelSettings(const QString &iniPath)
{
    QSettings s(iniPath, QSettings::IniFormat);
    ChannelSettings c;
    c.host = s.value(QStringLiteral("acq_HeadwallMVX/controlHost"), QString()).toString().trimmed();
    const int port = s.value(QStringLiteral("acq_HeadwallMVX/controlPort"), 80).toInt();
    c.port = port > 0 && port < 65536 ? quint16(port) : quint16(80);
    const int period = s.value(QStringLiteral("acq_HeadwallMVX/keepAlivePeriod"), 30000).toInt();
    c.keepAliveMs = period >= 10 ? period : 30000;
    const int idle = s.value(QStringLiteral("acq_HeadwallMVX/idleTimeout"), 60000).toInt();
    c.idleTimeoutMs = idle >= 10 ? idle : 60000;
    return c;
}

QString number6(double v)
{
    return QString::number(v, 'g', 6);
}

QString setRequest(const char *subCmd, const QString &value, const char *userDat = nullptr)
{
    QString text = QStringLiteral("{\"cmd\":\"set\",\"subCmd\":\"%1\"").arg(QLatin1String(subCmd));
    if (userDat)
        text += QStringLiteral(",\"userDat\":\"%1\"").arg(QLatin1String(userDat));
    if (!value.isNull())
        text += QStringLiteral(",\"value\":\"%1\"").arg(value);
    return text + QLatin1Char('}');
}

QString getRequest(const char *subCmd)
{
    return QStringLiteral("{\"cmd\":\"get\",\"subCmd\":\"%1\"}").arg(QLatin1String(subCmd));
}

} // namespace

VexaMvxReply VexaMvxReply::parse(const QByteArray &data)
{
    VexaMvxReply r;
    if (data.size() > VexaWebSocket::maxMessageBytes)
        return r;
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject())
        return r;
    const QJsonObject o = doc.object();
    r.hasCode = o.contains(QStringLiteral("code"));
    r.code = o.value(QStringLiteral("code")).toInt(0);
    r.hasErrorCode = o.contains(QStringLiteral("errorCode"));
    r.errorCode = o.value(QStringLiteral("errorCode")).toInt(0);
    const QJsonValue value = o.value(QStringLiteral("value"));
    r.hasValue = value.isDouble();
    r.value = value.toDouble();
    const QJsonValue id = o.value(QStringLiteral("streamID"));
    r.hasStreamId = id.isString();
    r.streamId = id.toString();
    return r;
}

VexaAcqEbus_HeadwallMVX::VexaAcqEbus_HeadwallMVX(QObject *parent) : VexaAcqEbus(parent)
{
    acquisitionType = 8;
    webSocket = new VexaWebSocket(this);
}

VexaAcqEbus_HeadwallMVX::~VexaAcqEbus_HeadwallMVX()
{
    delete keepAliveTimer;
}

int VexaAcqEbus_HeadwallMVX::initializeAcquisition()
{
    return initializeEbusMake("acqmvx", [this] {
        int timeout = 2500;
        trace(QStringLiteral("acqmvx: in 3 %1").arg(timeout));
        emit displayMessage(QStringLiteral("Set AnswerTimeout to %1").arg(timeout));
        if (pluginApi->ExecuteCommandFn()(pluginHandle, "eBUS:Set Camera.AnswerTimeout", &timeout, nullptr, nullptr) !=
            0)
            emit displayMessage(pluginErrorHtml(pluginHandle));
        return 0;
    });
}

int VexaAcqEbus_HeadwallMVX::openDevice()
{
    trace(QStringLiteral("acqmvx: load 1"));
    if (VexaAcqEbus::openDevice() != 0) {
        fail(lastError, lastErrorMessage);
        return lastError;
    }
    if (socketOpen && !webSocket->close())
        return fail(-39101, QStringLiteral("Cannot close websocket connection"));
    const ChannelSettings settings = channelSettings(settingsPath());
    // The channel goes only to the camera chosen here (or the configured address), never to an address a peer
    // could name.
    const QString host = settings.host.isEmpty() ? cameraAddress : settings.host;
    if (host.isEmpty())
        return fail(-39102, QStringLiteral("Cannot connect to websocket"));
    webSocket->idleTimeoutMs = settings.idleTimeoutMs;
    const VexaWebSocket::OpenResult opened =
        webSocket->open(host, settings.port, QStringLiteral("/ws/"), settings.idleTimeoutMs);
    if (opened == VexaWebSocket::OpenResult::NoConnection) {
        socketOpen = false;
        return fail(-39102, QStringLiteral("Cannot connect to websocket"));
    }
    // The camera answered the upgrade, but the channel closed before its first message could be taken: the reason
    // is told, not a missing answer.
    if (opened == VexaWebSocket::OpenResult::Closed) {
        socketOpen = false;
        return fail(-39105,
                    QStringLiteral("Cannot read camera response: %1").arg(webSocket->lastErrorText().left(256)));
    }
    // The upgrade's answer carries no body the camera fills in.
    emit displayMessage(QStringLiteral("RESP: %1").arg(QString()));
    if (opened == VexaWebSocket::OpenResult::HandshakeRefused) {
        const QString text =
            QStringLiteral("Cannot validate server handshake: return:%1 ").arg(webSocket->lastErrorText().left(256));
        webSocket->close();
        socketOpen = false;
        return fail(-39103, text);
    }
    // The camera's first message is one frame, not joined with the ones that follow.
    QByteArray first;
    bool final = false;
    if (!webSocket->readFrame(&first, &final))
        return fail(-39105, QStringLiteral("Cannot read camera response"));
    const VexaMvxReply hello = VexaMvxReply::parse(first);
    if (!hello.hasStreamId)
        return fail(-39106, QStringLiteral("No streamID in response"));
    streamId = hello.streamId;
    socketOpen = true;
    m_owedReplies = 0; // a new connection owes nothing
    delete keepAliveTimer;
    keepAliveTimer = new QTimer(this);
    connect(keepAliveTimer, &QTimer::timeout, this, &VexaAcqEbus_HeadwallMVX::keepAlive);
    keepAliveTimer->start(settings.keepAliveMs);
    return 0;
}

int VexaAcqEbus_HeadwallMVX::closeDevice()
{
    const int result = VexaAcqEbus::closeDevice();
    webSocket->close();
    socketOpen = false;
    delete keepAliveTimer;
    keepAliveTimer = nullptr;
    return result;
}

void VexaAcqEbus_HeadwallMVX::keepAlive()
{
    // No ping goes out between a request and its reply.
    if (socketOpen && !m_exchanging)
        webSocket->ping(QByteArrayLiteral("PING"));
}

int VexaAcqEbus_HeadwallMVX::exchange(const QString &request, bool checkedSend, VexaMvxReply *reply)
{
    if (!socketOpen)
        return fail(-39104, QStringLiteral("Websocket not open"));
    if (m_exchanging)
        return fail(-39105, QStringLiteral("Cannot send camera command"));
    m_exchanging = true;
    // A message received before the request went out cannot answer it: most often the reply to an earlier
    // request that came after its wait had ended. Left queued, it would be taken for this reply and every reply
    // after it for the one before.
    if (const int stale = webSocket->dropReceived()) {
        trace(QStringLiteral("acqmvx: dropped %1 stale frames").arg(stale));
        m_owedReplies = qMax(0, m_owedReplies - stale);
    }
    const bool sent = webSocket->sendText(request);
    QByteArray data;
    int result = 0;
    if (checkedSend && !sent) {
        result = fail(-39105, QStringLiteral("Cannot send camera command"));
    } else if (!webSocket->readMessage(&data)) {
        if (webSocket->isOpen())
            ++m_owedReplies;
        result = fail(-39105, QStringLiteral("Cannot read camera response"));
    } else {
        // A reply still owed that comes while this one is awaited is the first to arrive. Only the message after it
        // answers this request; when none follows, the one read may have been either, and neither is taken.
        for (; m_owedReplies > 0 && result == 0; --m_owedReplies) {
            trace(QStringLiteral("acqmvx: dropped a late reply"));
            if (!webSocket->readMessage(&data))
                result = fail(-39105, QStringLiteral("Cannot read camera response"));
        }
        m_owedReplies = 0;
        if (result == 0)
            *reply = VexaMvxReply::parse(data);
    }
    m_exchanging = false;
    return result;
}

int VexaAcqEbus_HeadwallMVX::checkCode(const VexaMvxReply &reply, int expected, const char *notResponse)
{
    if (!reply.hasCode)
        return fail(-39106, QStringLiteral("No code in response"));
    if (reply.code != expected)
        return fail(-39107, QString::fromLatin1(notResponse).arg(reply.code));
    return 0;
}

int VexaAcqEbus_HeadwallMVX::checkSetResult(const VexaMvxReply &reply, const char *refused)
{
    if (!reply.hasErrorCode)
        return fail(-39108, QStringLiteral("No value in response"));
    if (reply.errorCode != 0)
        return fail(-39109, QString::fromLatin1(refused));
    return 0;
}

int VexaAcqEbus_HeadwallMVX::setExposure(double ms)
{
    trace(QStringLiteral("acqmvx: sete 1 "));
    if (!socketOpen)
        return fail(-39104, QStringLiteral("Websocket not open"));
    if (!std::isfinite(ms) || ms <= 0.0)
        return fail(-1, QStringLiteral("Invalid exposure: %1").arg(ms));
    VexaMvxReply reply;
    if (const int r = exchange(setRequest("exposure", number6(ms)), false, &reply))
        return r;
    if (const int r = checkCode(reply, 1000, "Not a response to exposure request (code: %1)"))
        return r;
    if (const int r = checkSetResult(reply, "Error setting exposure"))
        return r;
    emit exposureChanged(ms);
    return 0;
}

int VexaAcqEbus_HeadwallMVX::setFrameRate(double fps)
{
    trace(QStringLiteral("acqmvx: setf 1 "));
    if (!socketOpen)
        return fail(-39104, QStringLiteral("Websocket not open"));
    // The camera takes a period: a rate of 0 would send an infinite one.
    if (!std::isfinite(fps) || fps <= 0.0)
        return fail(-1, QStringLiteral("Invalid frame rate: %1").arg(fps));
    const double period = 1000.0 / fps;
    VexaMvxReply reply;
    if (const int r = exchange(setRequest("framePeriod", number6(period), "framePeriodInput"), false, &reply))
        return r;
    if (const int r = checkCode(reply, 1001, "Not a response to framePeriod request (code: %1)"))
        return r;
    if (const int r = checkSetResult(reply, "Error setting frame period"))
        return r;
    trace(QStringLiteral("acqmvx: setf e %1 %2").arg(fps).arg(period));
    return 0;
}

int VexaAcqEbus_HeadwallMVX::setShutterOpen(bool open)
{
    trace(QStringLiteral("acqmvx: setsh 1 %1").arg(open ? QStringLiteral("true") : QStringLiteral("false")));
    VexaMvxReply reply;
    if (const int r = exchange(setRequest(open ? "shutterManualOpen" : "shutterManualClose", QString()), false, &reply))
        return r;
    const int checked = checkCode(reply, open ? 1007 : 1008, "Not a response to shutterManual* request (code: %1)");
    if (reply.hasCode)
        trace(QStringLiteral("acqmvx: setsh 2 %1").arg(reply.code));
    if (checked)
        return checked;
    if (const int r = checkSetResult(reply, "Error operating the manual shutter"))
        return r;
    // The window stays responsive while the shutter moves.
    for (int i = 0; i < shutterSteps; ++i) {
        QThread::msleep(unsigned(std::max(0, shutterStepMs)));
        QCoreApplication::processEvents();
    }
    trace(QStringLiteral("acqmvx: setsh e"));
    return 0;
}

int VexaAcqEbus_HeadwallMVX::getExposure(double *ms)
{
    trace(QStringLiteral("acqmvx: gete 1 "));
    VexaMvxReply reply;
    if (const int r = exchange(getRequest("exposure"), true, &reply))
        return r;
    if (const int r = checkCode(reply, 2000, "Not a response to exposure request (code: %1)"))
        return r;
    if (!reply.hasValue || !std::isfinite(reply.value) || reply.value < 0.0)
        return fail(-39108, QStringLiteral("No value in response"));
    *ms = reply.value;
    emit displayMessage(QStringLiteral("reading Camera.Exposure: %1").arg(number6(*ms)));
    trace(QStringLiteral("acqmvx: gete e %1").arg(*ms));
    return 0;
}

int VexaAcqEbus_HeadwallMVX::getFrameRate(double *fps)
{
    trace(QStringLiteral("acqmvx: getf 1 "));
    VexaMvxReply reply;
    if (const int r = exchange(getRequest("framePeriod"), false, &reply))
        return r;
    if (const int r = checkCode(reply, 2001, "Not a response to framePeriod request (code: %1)"))
        return r;
    // A period of 0 would give an infinite rate.
    if (!reply.hasValue || !std::isfinite(reply.value) || reply.value <= 0.0)
        return fail(-39108, QStringLiteral("No value in response"));
    *fps = 1000.0 / reply.value;
    emit displayMessage(QStringLiteral("reading Camera.frameRate: %1").arg(number6(*fps)));
    trace(QStringLiteral("acqmvx: getf e %1").arg(*fps));
    return 0;
}

int VexaAcqEbus_HeadwallMVX::getMaxFrameRate(double *fps)
{
    double ms = -1.0;
    if (getExposure(&ms) != 0 || ms == 0.0)
        return -1;
    *fps = 1000.0 / ms;
    return 0;
}
