// Recording through the window onto a disk that fills, offscreen with our file-reader plug-in playing a belt under a
// line correction: the disk is a small memory file system mounted for the test (root only), filled beforehand so
// that the recording meets its end after a known number of frames. What the window says must match what is left.

#include "acquisition/VexaAcquisition.h"
#include "app/VexaWindow.h"
#include "images/VexaCorrection.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "support/LiveCameraHome.h"
#include "support/ProgramMain.h"
#include "workbench/VexaWorkbench.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// A frame of 96 px x 64 bands of uint16 is three pages of the file system: a frame the disk refuses midway has
// taken up to two pages that come free again when the data is cut back to the whole frames.
constexpr int W = 96, B = 64, H = 400;
constexpr qint64 page = 4096;

bool writeBelt(const QString &dir)
{
    // A plain belt, BIL, its lines a little different from each other.
    std::vector<uint16_t> samples(size_t(W) * B * H);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(1000 + i % 97 + i / (size_t(W) * B) % 5);
    const qint64 bytes = qint64(samples.size() * sizeof(uint16_t));
    QFile raw(dir + QStringLiteral("/belt.raw"));
    if (!raw.open(QIODevice::WriteOnly) || raw.write(reinterpret_cast<const char *>(samples.data()), bytes) != bytes)
        return false;
    QString wavelengths;
    for (int b = 0; b < B; ++b)
        wavelengths += QStringLiteral("%1%2").arg(b ? QStringLiteral(", ") : QString()).arg(500 + 5 * b);
    QFile header(dir + QStringLiteral("/belt.hdr"));
    return header.open(QIODevice::WriteOnly) &&
           header.write(QStringLiteral("ENVI\nsamples = %1\nlines = %2\nbands = %3\nheader offset = 0\ndata type = "
                                       "12\ninterleave = bil\nbyte order = 0\nwavelength = {%4}\n")
                            .arg(W)
                            .arg(H)
                            .arg(B)
                            .arg(wavelengths)
                            .toLatin1()) > 0;
}

QString joined(const QSignalSpy &messages)
{
    QStringList texts;
    for (const QList<QVariant> &m : messages)
        texts << m.at(0).toString();
    return texts.join(QLatin1Char('\n'));
}

} // namespace

class TestRecordFullDisk : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordingOntoAFillingDisk_data();
    void recordingOntoAFillingDisk();

private:
    // Fills the small disk until freePages pages are left.
    bool fillDisk(qint64 freePages);

    VexaLiveCameraHome m_home;
    QString m_disk;
    bool m_mounted = false;
};

void TestRecordFullDisk::init()
{
    if (geteuid() != 0)
        QSKIP("mounting the small disk needs root");
    QVERIFY(m_home.prepare());
    m_disk = m_home.dir->filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(m_disk));
    if (mount("tmpfs", QFile::encodeName(m_disk).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k") != 0) {
        if (errno == EPERM)
            QSKIP("this system lets no one mount the small disk here");
        QFAIL(qPrintable(QStringLiteral("cannot mount the small disk: %1").arg(std::strerror(errno))));
    }
    m_mounted = true;
}

void TestRecordFullDisk::cleanup()
{
    if (m_mounted && umount2(QFile::encodeName(m_disk).constData(), 0) != 0)
        umount2(QFile::encodeName(m_disk).constData(), MNT_DETACH);
    m_mounted = false;
}

bool TestRecordFullDisk::fillDisk(qint64 freePages)
{
    struct statvfs room {};
    if (statvfs(QFile::encodeName(m_disk).constData(), &room) != 0 || qint64(room.f_frsize) != page)
        return false;
    QFile filler(m_disk + QStringLiteral("/filler"));
    const QByteArray chunk(int(page), 'f');
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    for (qint64 p = qint64(room.f_bavail); p > freePages; --p)
        if (filler.write(chunk) != page)
            return false;
    filler.close();
    return statvfs(QFile::encodeName(m_disk).constData(), &room) == 0 && qint64(room.f_bavail) == freePages;
}

void TestRecordFullDisk::recordingOntoAFillingDisk_data()
{
    QTest::addColumn<int>("freePages");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QStringList>("left");
    const QString full = QStringLiteral("-6102: Error writing full frame. (%1)").arg(std::strerror(ENOSPC));
    // Five frames, and two pages of the sixth for the header: none for the references.
    QTest::newRow("frames kept, no room for the references")
        << 5 * 3 + 2
        << full + QStringLiteral("; the 5 frames recorded before it are the scan '%D/kept.hdr', without its white "
                                 "and dark references: Error writing white reference (%1)")
                      .arg(std::strerror(ENOSPC))
        << QStringList{QStringLiteral("kept.hdr"), QStringLiteral("kept.vnf")};
    QTest::newRow("no frame") << 2 << full + QStringLiteral("; no frame was recorded") << QStringList();
}

void TestRecordFullDisk::recordingOntoAFillingDisk()
{
    QFETCH(int, freePages);
    QFETCH(QString, said);
    QFETCH(QStringList, left);
    QVERIFY(writeBelt(m_home.dir->path()));
    QVERIFY(m_home.addPlugin(QStringLiteral("vexaacq_filereader_player.so"),
                             QStringLiteral("vexaacq_filereader_player.so")));
    auto window =
        m_home.window(14, {{QStringLiteral("acq_FileReader/timed"), false}, {QStringLiteral("acqImageHeight"), 100}});
    QVERIFY(window);
    m_home.answers.files = QStringList{m_home.dir->filePath(QStringLiteral("belt.hdr"))};
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    QPointer<VexaAcquisition> camera = window->liveActions()->currentAcquisition;
    QVERIFY(camera);
    camera->refFrameCount = 10;
    VexaRecCorWidget *panel = vexaRecordingWithReferences(*window, QStringLiteral("kept"), false);
    QVERIFY(panel);
    QCOMPARE(int(camera->correction->kind), int(VexaCorrectionLine));
    QVERIFY(fillDisk(freePages));
    panel->setDataDirectory(m_disk);

    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    // The refused frame ends the recording and the camera; one that runs on is stopped here, long after.
    int frames = 0;
    const QMetaObject::Connection runaway = connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        if (++frames == 2000 && camera) {
            if (camera->recording)
                trigger(*window, "actionCameraRecordStop");
            camera->stopImmediately = true;
            camera->stopAcquisition();
        }
    });
    QVERIFY(trigger(*window, "actionCameraRecordStop"));
    QTRY_VERIFY_WITH_TIMEOUT(!camera->acquiring, 20000);
    disconnect(runaway);
    QVERIFY2(frames < 2000, "the recording went on after the disk refused a frame");
    QVERIFY(!camera->recording);

    const QString text = joined(messages);
    QVERIFY2(text.contains(QStringLiteral("Recorder error: ") + QString(said).replace(QStringLiteral("%D"), m_disk)),
             qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("Saved scan to")), qPrintable(text));
    QDir disk(m_disk);
    QCOMPARE(disk.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("filler")} + left);
}

VEXA_PROGRAM_TEST_MAIN(TestRecordFullDisk)
#include "tst_recordfulldisk.moc"
