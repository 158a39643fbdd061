#pragma once

#include <QDialog>
#include <QUrl>

class QNetworkReply;
namespace Ui {
class VexaUpdateDialog;
}

// Asks the maker's update service for the newest release and shows its answer. Only the release number read
// from the answer changes what the program does; the page itself is shown and nothing it names is fetched.
class VexaUpdateDialog : public QDialog {
    Q_OBJECT

public:
    explicit VexaUpdateDialog(QWidget *parent = nullptr);
    ~VexaUpdateDialog() override;

    // A longer answer is cut off and treated as a failed request.
    static constexpr qint64 maxReplyBytes = 1 << 20;

    // The service's scheme and host (a setting) and the product code sent with each request. Plain http is
    // refused except to this machine, so that nobody on the way can answer in the service's name.
    void setEndpoint(const QUrl &endpoint, const QString &productCode);
    void sendRequest();
    bool isCheckForUpdatesChecked() const;
    void setCheckForUpdatesChecked(bool checked);
    // -1 until an answer carried a readable release number.
    double releaseNumber() const { return m_releaseNumber; }

public slots:
    void replyFinished(QNetworkReply *pReply);

signals:
    // After every answer, failed or not.
    void replyHandled();

private:
    void showError(const QString &text);

    Ui::VexaUpdateDialog *ui;
    double m_releaseNumber = -1.0;
    QUrl m_endpoint;
    QString m_productCode;
    bool m_replyTooLarge = false;
};
