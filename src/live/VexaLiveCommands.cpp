/*
 * Answers text commands by driving the live actions, the current camera and the image view. The
 * constructor fills a table that ties command prefixes to handlers, and a handler gets the full
 * command text and a callback for its answer. Answers are single lines of fields split by
 * semicolons, starting with ok or error. Handlers that work on the camera's settings or hardware
 * first ask initialized(), and the shutter ones then check the camera's make. Apart from the
 * table, the state read and changed here belongs to the live actions and the camera.
 */
#include "live/VexaLiveCommands.h"

#include "acquisition/VexaAcquisition.h"
#include "images/VexaCorrection.h"
#include "live/VexaLiveActions.h"
#include "live/VexaLiveSourceTable.h"
#include "live/VexaRecCorWidget.h"
#include "models/VexaClassifier.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageWidget.h"
#include "workbench/VexaWorkbench.h"

#include <QPixmap>
#include <QPointer>
#include <QSettings>

#include <algorithm>

namespace {

// Compared with the camera's acquisitionType, so that a shutter command reaches only the make that
// understands it.
constexpr int kSpecimType = 5;
constexpr int kHeadwallMvxType = 8;

QString fixed(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

// The handlers keep this object's address and use m_live when a command arrives, so this object
// and the live actions have to outlive any use of the table.
VexaLiveCommands::VexaLiveCommands(VexaLiveActions &live) : m_live(live)
{
    VexaCommandTable &t = m_table;
    // For commands with a fixed answer: the effect runs first, then the reply goes out. Only the
    // pointer to the reply text is kept, so pass string literals. No camera check is made here, so
    // the effect must cope without one.
    const auto simple = [&t](const char *prefix, std::function<void()> effect, const char *reply) {
        t.add(QString::fromLatin1(prefix), [effect, reply](const QString &, const VexaCommandReply &r) {
            effect();
            r(fixed(reply));
        });
    };
    // Its loop runs until the acquisition stops, so the reply goes first.
    t.add(QStringLiteral("acq start"), [this](const QString &, const VexaCommandReply &r) {
        r(QStringLiteral("ok;acq start;starting...\n"));
        m_live.on_actionAcqStart_triggered();
    });
    simple(
        "acq stop", [this]() { m_live.on_actionAcqStop_triggered(); }, "ok;acq stop;stopped\n");
    // Answers without a camera check, so a client can poll the state before anything is set up.
    t.add(QStringLiteral("acq state"), [this](const QString &, const VexaCommandReply &r) {
        r(QStringLiteral("ok;acq state;%1\n").arg(m_live.acquisitionState));
    });
    // For commands that need a ready camera. The prefix is both the table key and the second field
    // of the answer, as in "ok;acq info enable;enabled". The camera is dereferenced only after
    // initialized() has held.
    const auto info = [this, &t](const char *prefix, std::function<QString(VexaAcquisition &)> effect) {
        const QString word = QString::fromLatin1(prefix);
        t.add(word, [this, word, effect](const QString &, const VexaCommandReply &r) {
            if (!initialized())
                r(QStringLiteral("error;%1;acquisition not initialized\n").arg(word));
            else
                r(QStringLiteral("ok;%1;%2\n").arg(word, effect(*m_live.currentAcquisition)));
        });
    };
    // Only sets a flag on the camera; the acquisition is neither started nor stopped by it.
    info("acq info enable", [](VexaAcquisition &c) {
        c.emitObjectText = true;
        return QStringLiteral("enabled");
    });
    info("acq info disable", [](VexaAcquisition &c) {
        c.emitObjectText = false;
        return QStringLiteral("disabled");
    });
    info("acq info totalsize", [](VexaAcquisition &c) { return QString::number(c.totalObjectArea); });
    t.add(QStringLiteral("acq darkref record"),
          [this](const QString &, const VexaCommandReply &r) { recordReference(false, r); });
    t.add(QStringLiteral("acq whiteref record"),
          [this](const QString &, const VexaCommandReply &r) { recordReference(true, r); });
    t.add(QStringLiteral("acq darkref frames"),
          [this](const QString &c, const VexaCommandReply &r) { referenceFrames(c, r); });
    t.add(QStringLiteral("acq whiteref frames"),
          [this](const QString &c, const VexaCommandReply &r) { referenceFrames(c, r); });
    t.add(QStringLiteral("view clear"), [this](const QString &, const VexaCommandReply &r) {
        VexaAcquisition *camera = m_live.currentAcquisition;
        // The order matters: initialized() fails on a null camera, which ends the test before the
        // camera's images are looked at. All four images must exist, or nothing is cleared.
        if (!initialized() || !camera->rawImage || !camera->decisionImage || !camera->objectImage ||
            !camera->regressionImage) {
            r(QStringLiteral("error;view clear;acquisition not initialized or image not allocated\n"));
            return;
        }
        // Cleared before the raw image is handed to the view, so the view is given the emptied
        // picture. Without a view the images are cleared all the same and the answer is still ok.
        camera->clearImages();
        if (auto *view = m_live.workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget")))
            view->setImage(*camera->rawImage);
        r(QStringLiteral("ok;view clear;1\n"));
    });
    t.add(QStringLiteral("view save"), [this](const QString &c, const VexaCommandReply &r) { viewSave(c, r); });
    // The slots are called directly with the wanted state, and showCameraProcessing follows once
    // both are set. Raw has correction and classifier off, "view acq corrected" turns correction
    // on, and "view acq decisions" turns both on.
    simple(
        "view acq raw",
        [this]() {
            m_live.on_actionAcqApplyClassifier_toggled(false);
            m_live.on_actionAcqApplyCorrection_toggled(false);
            m_live.showCameraProcessing();
        },
        "ok;view acq raw;1\n");
    // Waterfall and belt are the two states of one switch, so each command undoes the other.
    simple(
        "view acq waterfall", [this]() { m_live.on_actionAcqVisualizeWaterfall_toggled(true); },
        "ok;view acq waterfall;1\n");
    simple(
        "view acq belt", [this]() { m_live.on_actionAcqVisualizeWaterfall_toggled(false); }, "ok;view acq belt;1\n");
    simple(
        "view acq corrected",
        [this]() {
            m_live.on_actionAcqApplyClassifier_toggled(false);
            m_live.on_actionAcqApplyCorrection_toggled(true);
            m_live.showCameraProcessing();
        },
        "ok;view acq corrected;1\n");
    simple(
        "view acq decisions",
        [this]() {
            m_live.on_actionAcqApplyClassifier_toggled(true);
            m_live.on_actionAcqApplyCorrection_toggled(true);
            m_live.showCameraProcessing();
        },
        "ok;view acq decisions;1\n");
    // Builds on the decisions view: correction and classifier go on, then segmentation on top of
    // them.
    simple(
        "view acq objects",
        [this]() {
            m_live.on_actionAcqApplyCorrection_toggled(true);
            m_live.on_actionAcqApplyClassifier_toggled(true);
            m_live.on_actionAcqObjectSegmentation_toggled(true);
            m_live.showCameraProcessing();
        },
        "ok;view acq objects;1\n");
    // This command also begins with "decisions", so the longer row is added first. Keep that order
    // if the table tries its prefixes in turn.
    t.add(QStringLiteral("decisions count"),
          [this](const QString &, const VexaCommandReply &r) { decisions(true, r); });
    t.add(QStringLiteral("decisions"), [this](const QString &, const VexaCommandReply &r) { decisions(false, r); });
    // The five rows share one handler, which tells them apart by the command text. Its last branch
    // closes the shutter, so a row added here needs its own branch there.
    for (const char *row : {"specsensor Shutter.IsOpen", "specsensor Shutter.IsConnected",
                            "specsensor Shutter.IsToggle", "specsensor Shutter.Open", "specsensor Shutter.Close"})
        t.add(QString::fromLatin1(row), [this](const QString &c, const VexaCommandReply &r) { specsensor(c, r); });
    t.add(QStringLiteral("mvx Shutter.Close"),
          [this](const QString &, const VexaCommandReply &r) { mvxShutter(false, r); });
    t.add(QStringLiteral("mvx Shutter.Open"),
          [this](const QString &, const VexaCommandReply &r) { mvxShutter(true, r); });
}

// True for an existing camera whose state is at least 1. Handlers rely on it before they
// dereference currentAcquisition, so the null test has to stay part of it.
bool VexaLiveCommands::initialized() const
{
    return m_live.currentAcquisition && m_live.acquisitionState >= 1;
}

// Serves the dark and the white command alike, and both read and set the same refFrameCount. A
// count set for one therefore holds for the other; only the words echoed in the answer differ.
void VexaLiveCommands::referenceFrames(const QString &command, const VexaCommandReply &reply)
{
    const QString words = vexaCommandWords(command, 3);
    if (!initialized()) {
        reply(QStringLiteral("error;%1;acquisition not initialized\n").arg(words));
        return;
    }
    VexaAcquisition &camera = *m_live.currentAcquisition;
    const VexaFrameCountArgument argument = vexaParseFrameCount(command);
    switch (argument.kind) {
    case VexaFrameCountArgument::Query:
        reply(QStringLiteral("ok;%1;%2\n").arg(words).arg(camera.refFrameCount));
        break;
    // The make's maximum must be at least 1, since std::clamp is undefined when the upper bound
    // lies below the lower.
    case VexaFrameCountArgument::Set: {
        // Kept within what the make's own settings accept, as a spin box keeps its range.
        camera.refFrameCount =
            std::clamp(argument.value, 1, VexaLiveSourceTable::maxRefFrameCount(camera.acquisitionType));
        // Comparing after the clamp shows whether the request was in range. A request for 0 is
        // stored as 1 and answered with "out of range, set to 1", so the count can change even
        // when the answer is an error.
        if (camera.refFrameCount == argument.value)
            reply(QStringLiteral("ok;%1;set\n").arg(words));
        else
            reply(QStringLiteral("error;%1;out of range, set to %2\n").arg(words).arg(camera.refFrameCount));
        break;
    }
    // The count stays as it was, and the answer repeats the word that could not be read.
    case VexaFrameCountArgument::Unparsed:
        reply(QStringLiteral("ok;%1;could not parse %2\n").arg(words, argument.word));
        break;
    }
}

// Records through the recording panel's own button slots, so a command takes the same path as a
// click. A missing panel gets the same answer as a camera that is not ready.
void VexaLiveCommands::recordReference(bool white, const VexaCommandReply &reply)
{
    const QString word = white ? QStringLiteral("acq whiteref") : QStringLiteral("acq darkref");
    auto *panel = m_live.workbench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    if (!initialized() || !panel) {
        reply(QStringLiteral("error;%1 record;acquisition not initialized\n").arg(word));
        return;
    }
    QPointer<VexaAcquisition> camera = m_live.currentAcquisition;
    // References are recorded for a line correction. The panel is switched over only when the
    // camera has no correction or one of another kind; a line correction already in place is not
    // selected again. This has to come before the recording.
    if (!camera->correction || camera->correction->kind != VexaCorrectionLine)
        panel->on_rbCorNonuniform_toggled(true);
    // The recording lets events run; other commands are served meanwhile and this reply comes when it is done.
    if (white)
        panel->on_btWhite1_clicked();
    else
        panel->on_btDark1_clicked();
    reply(QStringLiteral("ok;%1;recorded\n").arg(word));
}

// Read anew for each save, so a changed setting or project counts from the next command on. The
// result is empty when there is neither a folder setting nor a project.
QString VexaLiveCommands::viewSaveFolder() const
{
    // A folder set on purpose wins; otherwise the project's data folder, never the working directory.
    if (auto settings = m_live.workbench().openSettings()) {
        const QString set = settings->value(QStringLiteral("commandServer/viewSaveDirectory")).toString();
        if (!set.isEmpty())
            return set;
    }
    const VexaProject *project = m_live.workbench().project();
    return project ? project->dataDir : QString();
}

void VexaLiveCommands::viewSave(const QString &command, const VexaCommandReply &reply)
{
    // "view save" is 9 characters long, so "view save a.png" leaves "a.png". This name is only for
    // the message, where it is escaped as it comes from the client; the path itself is worked out
    // from the whole command below.
    const QString name = command.mid(9).trimmed();
    m_live.workbench().displayMessage(QStringLiteral("view save '%1'").arg(name.toHtmlEscaped()));
    const QString target = vexaViewSaveTarget(command, viewSaveFolder());
    auto *view = m_live.workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    // Stays false unless the file was really written. No usable target, no view and a failed write
    // therefore share one error answer.
    bool saved = false;
    if (!target.isEmpty() && view) {
        // The widget is drawn into a pixmap of its own size, so the file shows the view as laid
        // out on screen, child widgets included, and not the camera image at full resolution.
        QPixmap pixmap(view->size());
        view->render(&pixmap, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        saved = pixmap.save(target, "PNG");
    }
    reply(saved ? QStringLiteral("ok;view save;1\n") : QStringLiteral("error;view save;could not save the png file\n"));
}

// Needs only a classifier, not a ready acquisition, so it can answer before initialized() holds.
// Both commands share the numbering below, which keeps the count equal to the number of names
// listed.
void VexaLiveCommands::decisions(bool count, const VexaCommandReply &reply)
{
    const VexaAcquisition *camera = m_live.currentAcquisition;
    const VexaClassifier *classifier = camera ? camera->classifier : nullptr;
    const QString word = count ? QStringLiteral("decisions count") : QStringLiteral("decisions");
    if (!classifier) {
        reply(QStringLiteral("error;%1;classifier not defined\n").arg(word));
        return;
    }
    // A classifier that rejects unseen material has one decision beyond its classes. Three classes
    // then give 4, and the loop asks decisionName for 0 to 3.
    const int n = classifier->classNames.size() + (classifier->rejectUnseen ? 1 : 0);
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << classifier->decisionName(i);
    reply(QStringLiteral("ok;%1;%2\n").arg(word, count ? QString::number(n) : names.join(QLatin1Char(','))));
}

// Checks the camera's state, then its make, and only then picks the shutter command by the text.
// The two lambdas hold camera and reply by reference, which is enough because they are used only
// within this call.
void VexaLiveCommands::specsensor(const QString &command, const VexaCommandReply &reply)
{
    if (!initialized()) {
        reply(QStringLiteral("error;specsensor;acquisition not initialized\n"));
        return;
    }
    VexaAcquisition &camera = *m_live.currentAcquisition;
    if (camera.acquisitionType != kSpecimType) {
        reply(QStringLiteral("error;specsensor;Acquisition type not Specim Specsensor\n"));
        return;
    }
    // The camera writes its answer into value through the pointer. A nonzero code means the call
    // failed, and the code is sent back instead of the value.
    const auto query = [&camera, &reply](const QString &feature) {
        unsigned char value = 0;
        const int code =
            camera.executeCommand(QStringLiteral("Specsensor:Get Camera.Shutter.") + feature, &value, nullptr, nullptr);
        if (code != 0)
            reply(QStringLiteral("error;specsensor Get Camera.Shutter.%1;%2\n").arg(feature).arg(code));
        else
            reply(QStringLiteral("ok;specsensor;%1\n").arg(int(value)));
    };
    // For commands that carry no value in either direction. Success is always answered with 1.
    const auto action = [&camera, &reply](const QString &what) {
        const int code = camera.executeCommand(QStringLiteral("Specsensor:Camera.") + what, nullptr, nullptr, nullptr);
        if (code != 0)
            reply(QStringLiteral("error;specsensor Camera.%1;%2\n").arg(what).arg(code));
        else
            reply(QStringLiteral("ok;specsensor;1\n"));
    };
    if (command.startsWith(QLatin1String("specsensor Shutter.IsOpen"))) {
        query(QStringLiteral("IsOpen"));
    } else if (command.startsWith(QLatin1String("specsensor Shutter.IsConnected"))) {
        query(QStringLiteral("IsConnected"));
    } else if (command.startsWith(QLatin1String("specsensor Shutter.IsToggle"))) {
        // "specsensor Shutter.IsToggle" is 27 characters long, so what follows is the argument:
        // "specsensor Shutter.IsToggle 1" leaves "1". Without an argument the command reads the
        // setting, with one it writes it.
        const QString argument = command.mid(27).trimmed();
        m_live.workbench().displayMessage(
            QStringLiteral("specsensor Shutter.IsToggle %1").arg(argument.toHtmlEscaped()));
        if (argument.isEmpty()) {
            query(QStringLiteral("IsToggle"));
            return;
        }
        // Not const, because its address is passed to the camera call. The answer gives it back as
        // 1 or 0.
        bool value = vexaToggleArgument(argument);
        const int code =
            camera.executeCommand(QStringLiteral("Specsensor:Set Camera.Shutter.IsToggle"), &value, nullptr, nullptr);
        if (code != 0)
            reply(QStringLiteral("error;specsensor Set Camera.Shutter.IsToggle;%1\n").arg(code));
        else
            reply(QStringLiteral("ok;specsensor;%1\n").arg(value ? 1 : 0));
    } else if (command.startsWith(QLatin1String("specsensor Shutter.Open"))) {
        action(QStringLiteral("OpenShutter"));
    } else {
        // Taken by whatever matched none of the tests above; of the rows in the table, that is
        // Shutter.Close alone.
        action(QStringLiteral("CloseShutter"));
    }
}

// Both MVX rows end here, with open fixed by the row. The make is checked before the shutter is
// touched. A nonzero code is passed on, so code 5 while opening gives "error;mvx Shutter.Open;5".
void VexaLiveCommands::mvxShutter(bool open, const VexaCommandReply &reply)
{
    if (!initialized()) {
        reply(QStringLiteral("error;mvx;acquisition not initialized\n"));
        return;
    }
    VexaAcquisition &camera = *m_live.currentAcquisition;
    if (camera.acquisitionType != kHeadwallMvxType) {
        reply(QStringLiteral("error;mvx;Acquisition type not Headwall MVX\n"));
        return;
    }
    const int code = camera.setShutterOpen(open);
    if (code != 0)
        reply(QStringLiteral("error;mvx Shutter.%1;%2\n")
                  .arg(open ? QStringLiteral("Open") : QStringLiteral("Close"))
                  .arg(code));
    else
        reply(QStringLiteral("ok;mvx;1\n"));
}
