/*
 * Writes a test's results file and its per-run stage files as tab-separated text. Rows pass
 * through write(), which flushes each one and hands an error to fail(), and fail() keeps the first
 * reason and closes the file. A closed file swallows later rows silently, so callers learn of a
 * loss from open(), openStage() or the failure texts. The results file stays open across runs,
 * while one stage file object is reused for each run in turn.
 */
#include "live/VexaScanRecordLog.h"

#include "platform/VexaSaveFile.h"

#include <QDateTime>
#include <QDir>

VexaScanRecordLog::VexaScanRecordLog(const QString &folder, const QString &name)
    : m_folder(folder), m_name(name), m_results(QDir(folder).filePath(QStringLiteral("%1.txt").arg(name)))
{
}

QString VexaScanRecordLog::stagePath(int run) const
{
    return QDir(m_folder).filePath(QStringLiteral("%1_stage_%2.txt").arg(m_name).arg(run));
}

bool VexaScanRecordLog::open()
{
    if (m_results.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    fail(m_results);
    return false;
}

void VexaScanRecordLog::fail(QFile &file)
{
    // The address tells which of the two members failed. The stage text is shared by the stage
    // files of all runs, so a later run's failure does not replace an earlier one.
    QString &failure = &file == &m_results ? m_resultsFailure : m_stageFailure;
    if (failure.isEmpty())
        failure = QStringLiteral("Cannot write '%1': %2").arg(file.fileName(), vexaWriteReason(file));
    // Closing is what stops further rows: write() returns at once for a file that is not open. The
    // reason is read before this, as closing can clear the file's error.
    if (file.isOpen())
        file.close();
}

void VexaScanRecordLog::write(QFile &file, const QString &text)
{
    if (!file.isOpen())
        return;
    const QByteArray bytes = text.toLocal8Bit();
    if (!vexaWriteAll(file, bytes.constData(), bytes.size()) || !file.flush())
        fail(file);
}

void VexaScanRecordLog::writeHeader(const QDateTime &when, double exposure, double frameRate, int speed, int scanStart,
                                    int scanEnd, const VexaScanRecordSettings &settings)
{
    QString text = QStringLiteral("%1\n\n").arg(when.toString(Qt::TextDate));
    text += QStringLiteral("Camera\nExposure\t%1\nFramerate\t%2\n\n").arg(exposure).arg(frameRate);
    text += QStringLiteral("Stage\nSpeed\t%1\nScan start\t%2\nScan end\t%3\n\n").arg(speed).arg(scanStart).arg(scanEnd);
    text +=
        QStringLiteral("Parameters\nRuns\t%1\nRandomize position\t%2\nRandomize speed\t%3\nUpdate frequency\t%4\n\n")
            .arg(settings.runs)
            .arg(settings.randomPosition ? 1 : 0)
            .arg(settings.randomSpeed ? 1 : 0)
            .arg(settings.updateFrequency);
    write(m_results, text);
    // The column titles follow randomSpeed, so the caller must pair them with the matching
    // writeObject(): the longer one when the speed varies, the shorter one otherwise.
    write(m_results, settings.randomSpeed
                         ? QStringLiteral("Run\tObject\tClass\tFrame\tX\tY\tW\tH\tStage Speed\tPosition\n")
                         : QStringLiteral("Run\tObject\tClass\tFrame\tX\tY\tW\tH\n"));
}

QString VexaScanRecordLog::objectRow(int run, const VexaScanRecordObject &o)
{
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8")
        .arg(run)
        .arg(o.id)
        .arg(o.classIndex)
        .arg(o.frame)
        .arg(o.x)
        .arg(o.y)
        .arg(o.width)
        .arg(o.height);
}

void VexaScanRecordLog::writeObject(int run, const VexaScanRecordObject &o)
{
    write(m_results, objectRow(run, o) + QLatin1Char('\n'));
}

void VexaScanRecordLog::writeObject(int run, const VexaScanRecordObject &o, int speed, double position)
{
    write(m_results, objectRow(run, o) + QStringLiteral("\t%1\t%2\n").arg(speed).arg(position));
}

bool VexaScanRecordLog::openStage(int run)
{
    // A file name may only be changed while the file is closed, so the previous run's file goes
    // first.
    closeStage();
    m_stage.setFileName(stagePath(run));
    if (!m_stage.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(m_stage);
        return false;
    }
    write(m_stage, QStringLiteral("Frame\tPosition\tSpeed\n"));
    // Writing the titles can fail and close the file, so its state now is the result, not that of
    // open().
    return m_stage.isOpen();
}

void VexaScanRecordLog::writeStage(int frame, int position, int speed)
{
    write(m_stage, QStringLiteral("%1\t%2\t%3\n").arg(frame).arg(position).arg(speed));
}

void VexaScanRecordLog::closeStage()
{
    if (m_stage.isOpen())
        m_stage.close();
}

void VexaScanRecordLog::close()
{
    closeStage();
    if (m_results.isOpen())
        m_results.close();
}

double VexaScanRecordLog::positionAtFrame(int frame, int frameCount, int start, int end)
{
    // A recording without frames would divide by zero; the stage then counts as still at the
    // start.
    if (frameCount == 0)
        return start;
    // Frame 25 of 100 in a sweep from 1000 to 3000 gives 0.25 * 2000 + 1000 = 1500. Frames outside
    // the recording are not clamped and continue the same line.
    return double(float(frame) / float(frameCount) * float(end - start) + float(start));
}
