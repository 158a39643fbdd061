// Window slots and steps of the shell that later issues build: modes and views, the action rule, perspectives,
// the tool widgets, help and the update check. A body that only leaves a trace line is not built yet; the two
// empty slots are empty by design (their actions do nothing).

#include "app/VexaPendingSlot.h"
#include "app/VexaWindow.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

void VexaWindow::createToolWidgets()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::createButtonIcons()
{
    // Painted rather than loaded so that the pause bars follow the palette's text colour (a worker is tinted).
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

void VexaWindow::on_actionPerspectiveDefault_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionPerspectiveAcquisition_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionPerspectiveSpectralIndex_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionPerspectiveClear_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionPerspectiveSave_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionHelp_triggered(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCheckForUpdates_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAbout_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionModeCamera_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionModeImages_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqDisplayInternals_triggered() {}

void VexaWindow::on_actionAcqVisualizeRegressionOutput_triggered(bool) {}

void VexaWindow::setMode(int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateView()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::stopAcquisitionOrRecording()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateCorrection()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::collapseVorlithPanel(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateActions()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_perspectivesChanged()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::checkForUpdatesFinalize()
{
    VEXA_PENDING_SLOT();
}

bool VexaWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Not built yet: tool-bar button widths, the wheel over dock tabs and blocked shortcuts in the operator
    // view. It sees every event of the program, so it leaves no trace line.
    return QMainWindow::eventFilter(watched, event);
}
