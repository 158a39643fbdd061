#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class VexaConfigureDatabaseDialog;
class VexaCreateUserDialog;
class VexaSignInDialog;
} // namespace Ui

// The database's type and, for a server, where it is and how to reach it. The password field holds the clear
// text only while the dialog is open; the caller stores it through the password cipher.
class VexaConfigureDatabaseDialog : public QDialog {
    Q_OBJECT

public:
    explicit VexaConfigureDatabaseDialog(QWidget *parent = nullptr);
    ~VexaConfigureDatabaseDialog() override;

    // "mysql", "sqlite", or empty when no entry is selected.
    QString type() const;
    void setType(const QString &type);
    QString host() const;
    int port() const;
    QString user() const;
    QString password() const;
    QString databaseName() const;
    void setServer(const QString &host, int port, const QString &user, const QString &password,
                   const QString &databaseName);

private:
    void showServerFields();
    std::unique_ptr<Ui::VexaConfigureDatabaseDialog> ui;
};

// A new account: name, password and role. The role can be fixed to developer for the first account.
class VexaCreateUserDialog : public QDialog {
    Q_OBJECT

public:
    explicit VexaCreateUserDialog(QWidget *parent = nullptr);
    ~VexaCreateUserDialog() override;

    void forceDeveloper();
    QString userName() const;
    QString password() const;
    // "Developer" or "Operator".
    QString permissions() const;
    // An account without a name or password is refused here rather than stored.
    void accept() override;

private:
    std::unique_ptr<Ui::VexaCreateUserDialog> ui;
};

class VexaSignInDialog : public QDialog {
    Q_OBJECT

public:
    explicit VexaSignInDialog(QWidget *parent = nullptr);
    ~VexaSignInDialog() override;

    QString userName() const;
    QString password() const;

private:
    std::unique_ptr<Ui::VexaSignInDialog> ui;
};
