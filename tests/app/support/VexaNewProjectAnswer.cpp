// Every window starts into the new-project dialog, which runs modally, or with an image argument that may not
// load, which a modal box reports. The window tests are not about either: each is accepted as it comes up, so
// the project is the one the dialog preselects from the settings.

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

namespace {

class NewProjectAnswer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        const bool newProject = dialog && dialog->objectName() == QLatin1String("VexaProjectDialog");
        const bool imageFailed =
            qobject_cast<QMessageBox *>(watched) && dialog->windowTitle() == QLatin1String("Cannot load image");
        if (newProject || imageFailed)
            QTimer::singleShot(0, dialog, &QDialog::accept);
        return false;
    }
};

void installNewProjectAnswer()
{
    qApp->installEventFilter(new NewProjectAnswer(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installNewProjectAnswer)
