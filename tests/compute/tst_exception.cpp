/*
 * Checks that exceptionText puts "Compute exception: " before the message, even when the exception
 * is caught through its std::exception base.
 */
#include <QtTest>

#include "compute/VexaComputeException.h"

class TstException : public QObject {
    Q_OBJECT
private slots:
    void userTextNamesTheComputeLayer()
    {
        try {
            throw vx::Exception("out of memory");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromStdString(vx::exceptionText(e)), QStringLiteral("Compute exception: out of memory"));
        }
    }
};

QTEST_GUILESS_MAIN(TstException)
#include "tst_exception.moc"
