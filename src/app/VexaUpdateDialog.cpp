/*
 * Posts the product code and release text to the configured endpoint and turns the answer into a
 * release number and a displayed page. setEndpoint has to come before sendRequest, since an empty
 * address is refused. A refused address emits replyHandled from inside sendRequest, so listeners
 * must be connected beforehand; otherwise the network manager's finished signal leads to
 * replyFinished, which emits it.
 */
#include "app/VexaUpdateDialog.h"
#include "ui_VexaUpdateDialog.h"

#include "app/VexaStartup.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

// Host names other than localhost are not looked up: they give a null address and so count as
// remote.
bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

VexaUpdateDialog::VexaUpdateDialog(QWidget *parent) : QDialog(parent), ui(new Ui::VexaUpdateDialog)
{
    ui->setupUi(this);
    ui->lbVersion->setText(QStringLiteral("<b><font color=\"cyan\">Current version:  </font>") + vexaVersionText() +
                           QStringLiteral("</b>"));
}

VexaUpdateDialog::~VexaUpdateDialog()
{
    delete ui;
}

void VexaUpdateDialog::setEndpoint(const QUrl &endpoint, const QString &productCode)
{
    m_endpoint = endpoint;
    m_productCode = productCode;
}

bool VexaUpdateDialog::isCheckForUpdatesChecked() const
{
    return ui->cbCheckForUpdates->isChecked();
}

void VexaUpdateDialog::setCheckForUpdatesChecked(bool checked)
{
    ui->cbCheckForUpdates->setChecked(checked);
}

// The text is escaped because the field renders HTML and an error string may contain markup
// characters.
void VexaUpdateDialog::showError(const QString &text)
{
    ui->edVersion->setHtml(QStringLiteral("<font color=\"red\"><b>Error sending the request:</font> %1<br/>"
                                          "If the problem persists, please contact "
                                          "<a href=\"mailto:support@vantelor.example\">support@vantelor.example</a>."
                                          "<br/>Thank you.")
                               .arg(text.toHtmlEscaped()));
}

void VexaUpdateDialog::sendRequest()
{
    const QByteArray body =
        "code=" + QUrl::toPercentEncoding(m_productCode) + "&version=" + QUrl::toPercentEncoding(vexaReleaseText());

    auto *manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, &VexaUpdateDialog::replyFinished);

    const QString scheme = m_endpoint.scheme();
    if (!m_endpoint.isValid() || m_endpoint.host().isEmpty() ||
        !(scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(m_endpoint)))) {
        m_releaseNumber = -1.0;
        showError(QStringLiteral("the update address \"%1\" is not an https address").arg(m_endpoint.toString()));
        emit replyHandled();
        return;
    }

    QUrl url = m_endpoint;
    // Replaces any path the setting carries; its scheme, host and port stay.
    url.setPath(QStringLiteral("/check_updates.php"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // A redirect could lead to a plain-http host; the service is expected to answer itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (QSslSocket::supportsSsl()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
    }
    m_replyTooLarge = false;
    QNetworkReply *reply = manager->post(request, body);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        // The flag is set before abort because aborting finishes the reply, and replyFinished
        // needs the flag to report the size instead of a cancelled request.
        if (received > maxReplyBytes && !m_replyTooLarge) {
            m_replyTooLarge = true;
            reply->abort();
        }
    });

    ui->edVersion->setText(QStringLiteral("Checking for updates..."));
}

void VexaUpdateDialog::replyFinished(QNetworkReply *pReply)
{
    // Deletion is deferred because the reply is still needed below and may still be in the middle
    // of emitting its signals.
    pReply->deleteLater();
    m_releaseNumber = -1.0;
    // One byte above the limit is enough to recognise an oversized body: 1048576 bytes pass,
    // 1048577 do not.
    const QByteArray page = pReply->read(maxReplyBytes + 1);
    if (m_replyTooLarge || page.size() > maxReplyBytes) {
        showError(QStringLiteral("the answer is larger than %1 bytes").arg(maxReplyBytes));
    } else if (pReply->error() != QNetworkReply::NoError) {
        showError(pReply->errorString());
    } else {
        const QString text = QString::fromUtf8(page);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("<p>VEXA_RELEASE[ ]*=[ ]*([\\d\\.]+)")).match(text);
        if (match.hasMatch()) {
            bool ok = false;
            const double number = match.captured(1).toDouble(&ok);
            if (ok)
                m_releaseNumber = number;
        }
        ui->edVersion->setHtml(text);
    }
    emit replyHandled();
}
