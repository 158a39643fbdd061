#include "app/VexaShellActions.h"

#include "workbench/VexaPendingSlot.h"
#include "workbench/VexaWorkbench.h"

#include <QApplication>
#include <QDate>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSettings>

VexaShellActions::VexaShellActions(VexaWorkbench &workbench, QObject *parent) : VexaActions(workbench, parent) {}

void VexaShellActions::readSettings(QSettings &settings)
{
    // The update check is due when the stored day cannot be a date of the pattern's length or lies more than
    // ten days back. Month names are read in English whatever the locale, so a file written elsewhere parses.
    checkForUpdates = settings.value(QStringLiteral("checkForUpdates"), true).toBool();
    lastCheckedUpdatesOn = settings.value(QStringLiteral("lastCheckedUpdatesOn"), QString()).toString();
    updateCheckUrl =
        settings.value(QStringLiteral("updateCheck/url"), QStringLiteral("https://www.vantelor.example")).toString();
    helpUrl =
        settings.value(QStringLiteral("help/url"), QStringLiteral("https://www.vantelor.example/vexa/help")).toString();
    if (lastCheckedUpdatesOn.size() < 10 || lastCheckedUpdatesOn.size() > 11) {
        updateCheckDue = true;
    } else {
        const QDate last = QLocale::c().toDate(lastCheckedUpdatesOn, QStringLiteral("dd-MMM-yyyy"));
        updateCheckDue = last.isValid() && last.daysTo(QDate::currentDate()) > 10;
    }
}

void VexaShellActions::writeSettings(QSettings &settings) const
{
    settings.setValue(QStringLiteral("checkForUpdates"), checkForUpdates);
    settings.setValue(QStringLiteral("lastCheckedUpdatesOn"), lastCheckedUpdatesOn);
}

void VexaShellActions::createToolWidgets()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::createButtonIcons()
{
    const QColor colors[4] = {Qt::green, QApplication::palette().color(QPalette::WindowText), Qt::red, Qt::red};
    for (int i = 0; i < 4; ++i) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(colors[i]);
        painter.setBrush(colors[i]);
        switch (i) {
        case 0: {
            const QPoint triangle[3] = {QPoint(56, 32), QPoint(8, 56), QPoint(8, 8)};
            painter.drawPolygon(triangle, 3, Qt::OddEvenFill);
            break;
        }
        case 1:
            painter.drawRect(QRect(QPoint(8, 8), QPoint(24, 56)));
            painter.drawRect(QRect(QPoint(40, 8), QPoint(56, 56)));
            break;
        case 2:
            painter.drawEllipse(QRect(QPoint(8, 8), QPoint(56, 56)));
            break;
        default:
            painter.drawRect(QRect(QPoint(8, 8), QPoint(56, 56)));
            break;
        }
        painter.end();
        buttonIcons[i] = QIcon(QPixmap::fromImage(image));
    }
}

bool VexaShellActions::eventFilter(QObject *watched, QEvent *event)
{
    // Not built yet: tool-bar button widths, the wheel over dock tabs and blocked shortcuts in the operator
    // view. It sees every event of the program, so it leaves no trace line.
    return VexaActions::eventFilter(watched, event);
}

void VexaShellActions::on_actionPerspectiveDefault_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::on_actionPerspectiveAcquisition_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::on_actionPerspectiveSpectralIndex_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::on_actionPerspectiveClear_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::on_actionPerspectiveSave_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::on_actionHelp_triggered(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::on_actionCheckForUpdates_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::on_actionAbout_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::on_actionModeCamera_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::on_actionModeImages_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::on_actionAcqDisplayInternals_triggered() {}

void VexaShellActions::on_actionAcqVisualizeRegressionOutput_triggered(bool) {}

void VexaShellActions::setMode(int)
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::updateView()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::stopAcquisitionOrRecording()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::updateCorrection()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::collapseVorlithPanel(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::updateActions()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::on_perspectivesChanged()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::checkForUpdatesFinalize()
{
    VEXA_PENDING_SLOT();
}
