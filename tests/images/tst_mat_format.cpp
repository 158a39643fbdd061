/*
 * Checks that MAT files load through VexaImageMatlab with the geometry, wavelengths and samples
 * they were written with, and that unusable ones are refused with the expected message. A script
 * run in initTestCase fills a temporary directory, and the table-driven tests turn its JSON tables
 * into rows. The usual order is setVarName, loadMetaData, then loadCube, since the variable has to
 * be known before its size can be read. Two further tests write their own files with matio, for
 * the HDF5-based version and for buffer reuse.
 */
#include "images/VexaImageMatlab.h"
#include "images/VexaSpectralCube.h"

#include "support/FormatCases.h"
#include "support/ImagesOracle.h"

#include <QDataStream>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <matio.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using formatCases::doubles;
using formatCases::texts;
using imagesOracle::readFile;

// Turns an empty name into a null one, because a JSON "" yields a QString that is empty but not
// null, and null is the state these tests use for "no wavelength variable".
QString orNull(const QString &s)
{
    return s.isEmpty() ? QString() : s;
}

} // namespace

// The script's files and those the tests write themselves share m_dir, so a new test needs file
// names that the script does not use. The directory is deleted together with this object.
class TstMatFormat : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Works in the _data functions because Qt Test calls them after initTestCase, when the tables
    // already exist.
    QJsonArray table(const char *file) { return formatCases::table(m_dir.filePath(file)); }

private slots:
    // A failure here stops the whole run, so no test works on a half-filled directory.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString failure = formatCases::make(QStringLiteral("make_mat_formats.py"), m_dir.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Files of scipy.io.savemat (v5, compressed or not) of every element type the format takes, against numpy.
    void readAndLoad_data()
    {
        QTest::addColumn<QJsonObject>("c");
        for (const QJsonValue &v : table("cases.json"))
            QTest::newRow(qPrintable(v.toObject().value("name").toString())) << v.toObject();
    }

    void readAndLoad()
    {
        QFETCH(QJsonObject, c);
        VexaImageMatlab image(c["name"].toString());
        image.setVarName(c["var"].toString(), orNull(c["wl"].toString()));
        // The spies are attached before loadMetaData because a spy records only what is emitted
        // after its creation. A name that is found must be confirmed exactly once without the user
        // being asked.
        QSignalSpy validated(&image, &VexaImageMatlab::varNameValidated);
        QSignalSpy asked(&image, &VexaImageMatlab::varNameNeededInMatlabFile);
        QCOMPARE(image.loadMetaData(m_dir.path()), 0);
        QCOMPARE(asked.count(), 0);
        QCOMPARE(validated.count(), 1);
        QCOMPARE(validated.at(0).at(0).toString(), c["var"].toString());
        QCOMPARE(image.width, c["width"].toInt());
        QCOMPARE(image.height, c["height"].toInt());
        QCOMPARE(image.previewWidth, image.width);
        QCOMPARE(image.bandCount, c["bands"].toInt());
        QCOMPARE(*image.wavelengths, doubles(c["wavelengths"]));
        std::unique_ptr<VexaSpectralCube> cube(image.loadCube(m_dir.path()));
        QVERIFY(cube);
        QCOMPARE(cube->layout, int(VexaLayoutBSQ));
        QCOMPARE(cube->dataType, c["cubeType"].toInt());
        const QByteArray expected = readFile(m_dir.filePath("expected/" + c["name"].toString() + ".raw"));
        // Comparing a bool keeps a mismatch from printing both raw cubes into the log.
        QCOMPARE(QByteArray(static_cast<const char *>(cube->data), int(cube->sizeBytes())) == expected, true);
    }

    void refused_data()
    {
        QTest::addColumn<QJsonObject>("c");
        for (const QJsonValue &v : table("bad.json"))
            QTest::newRow(qPrintable(v.toObject().value("name").toString())) << v.toObject();
    }

    // A case fails at one of two stages: with "header" set, loadMetaData must return -1; otherwise
    // loadCube must return null after the geometry was read or set by hand.
    void refused()
    {
        QFETCH(QJsonObject, c);
        // Several cases can use one file with different variable names; "file" then names it, and
        // without that key the case name does.
        const QString file = c.contains("file") ? c["file"].toString() : c["name"].toString();
        const QString path = m_dir.filePath(file + ".mat");
        VexaImageMatlab image(file);
        image.setVarName(c["var"].toString(), orNull(c["wl"].toString()));
        QSignalSpy messages(&image, &VexaImage::displayMessage);
        QSignalSpy validated(&image, &VexaImageMatlab::varNameValidated);
        const QString text = c["message"].toString().replace("%1", path);
        if (c["header"].toBool()) {
            QCOMPARE(image.loadMetaData(m_dir.path()), -1);
            // The text is compared only where the case gives one.
            if (!text.isEmpty())
                QCOMPARE(texts(messages).last(), text);
            // A wavelength name that was asked for must not survive the refusal.
            if (c["wl"].toString().size())
                QVERIFY(image.wavelengthVarName.isNull());
            return;
        }
        if (c.contains("width")) {
            // The size an image read back from a project file has, which its file no longer holds.
            image.width = c["width"].toInt();
            image.height = c["height"].toInt();
            image.bandCount = c["bands"].toInt();
        } else {
            QCOMPARE(image.loadMetaData(m_dir.path()), 0);
        }
        // Drops what loadMetaData reported, so that the text compared below can only come from
        // loadCube.
        messages.clear();
        std::unique_ptr<VexaSpectralCube> cube(image.loadCube(m_dir.path()));
        QVERIFY(!cube);
        QCOMPARE(texts(messages).last(), text);
    }

    // A missing cube variable asks the user first; still none afterwards clears the project's choice.
    void handshake()
    {
        VexaImageMatlab image("no_wl");
        QSignalSpy validated(&image, &VexaImageMatlab::varNameValidated);
        // The slot runs inside loadMetaData, as a direct call in the same thread, so the name it
        // sets is there when the signal returns and loading goes on with it.
        connect(&image, &VexaImageMatlab::varNameNeededInMatlabFile, &image, [&](const QString &file) {
            QCOMPARE(file, m_dir.filePath("no_wl.mat"));
            image.setVarName("cube", QString());
        });
        QCOMPARE(image.loadMetaData(m_dir.path()), 0);
        QCOMPARE(validated.at(0).at(0).toString(), QStringLiteral("cube"));

        VexaImageMatlab cancelled("no_wl");
        QSignalSpy asked(&cancelled, &VexaImageMatlab::varNameNeededInMatlabFile);
        QSignalSpy cleared(&cancelled, &VexaImageMatlab::varNameValidated);
        // Nobody answers the signal this time. loadMetaData asks once, fails, and emits
        // varNameValidated with an empty name.
        QCOMPARE(cancelled.loadMetaData(m_dir.path()), -1);
        QCOMPARE(asked.count(), 1);
        QCOMPARE(cleared.count(), 1);
        QVERIFY(cleared.at(0).at(0).toString().isEmpty());
        QVERIFY(cancelled.varName.isNull());
    }

    // Debian's matio is built with HDF5 and opens version 7.3 files; the format reads them like the others.
    void version73()
    {
        const QString path = m_dir.filePath("hdf.mat");
        mat_t *mat = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT73);
        QVERIFY(mat);
        // The third dimension is the band count, so this is a 3 x 2 image of 4 bands with 24
        // samples, valued 100 to 123.
        size_t dims[3] = {3, 2, 4};
        std::vector<quint16> values(24);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = quint16(100 + i);
        matvar_t *var = Mat_VarCreate("cube", MAT_C_UINT16, MAT_T_UINT16, 3, dims, values.data(), 0);
        QCOMPARE(Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE), 0);
        Mat_VarFree(var);
        // Closing finishes the file on disk before the image opens it.
        Mat_Close(mat);

        VexaImageMatlab image("hdf");
        image.setVarName("cube", QString());
        QCOMPARE(image.loadMetaData(m_dir.path()), 0);
        QCOMPARE(image.bandCount, 4);
        std::unique_ptr<VexaSpectralCube> cube(image.loadCube(m_dir.path()));
        QVERIFY(cube);
        // Index 23 is the last sample in any order of the axes, so the value 100 + 23 = 123 holds
        // whatever layout the cube has.
        QCOMPARE(static_cast<const quint16 *>(cube->data)[23], quint16(123));
    }

    // The cube variable's name travels with the image in the project file; the wavelength variable's does not.
    void record()
    {
        VexaImageMatlab image("a");
        image.setVarName("cube", "wl");
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            image.save(out);
        }
        QDataStream in(bytes);
        VexaImageMatlab back;
        QCOMPARE(back.load(in), 0);
        QCOMPARE(back.varName, QStringLiteral("cube"));
        QVERIFY(back.wavelengthVarName.isNull());
        // load must consume exactly what save wrote, or whatever follows the image in a project
        // stream would be read from the wrong position.
        QVERIFY(in.atEnd());
    }

    // A crop moves the origin of later loads: pixel (2, 1) of the part is pixel (2 + 1, 1 + 1) =
    // (3, 2) of the whole image. The test sets width and height itself after crop, before it loads
    // again.
    void cropped()
    {
        VexaImageMatlab image("uint16_u_1x6");
        image.setVarName("cube", QString());
        QCOMPARE(image.loadMetaData(m_dir.path()), 0);
        std::unique_ptr<VexaSpectralCube> whole(image.loadCube(m_dir.path()));
        image.crop(1, 1, 3, 2);
        image.width = 3;
        image.height = 2;
        std::unique_ptr<VexaSpectralCube> part(image.loadCube(m_dir.path()));
        QVERIFY(part);
        QCOMPARE(part->width, 3);
        QVector<double> a(6), b(6);
        QVERIFY(whole->spectrum(3, 2, a));
        QVERIFY(part->spectrum(2, 1, b));
        QCOMPARE(a, b);
    }

    // A large cube read after one of its size was released reads into the kept buffer: it must hold the new file's
    // samples, not the old cube's.
    void reusedBufferHoldsTheNewFile()
    {
        const int w = 64, h = 64, bands = 1040; // 8.1 MiB of uint16: a buffer large enough to be kept
        // Writes one cube and returns its samples, or an empty vector if writing failed. With
        // shifts 0 and 3 the two files differ at every index, so a stale sample cannot pass for a
        // new one.
        const auto write = [&](const QString &file, int shift) {
            std::vector<uint16_t> data(size_t(w) * h * bands);
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = uint16_t((i * 7 + size_t(shift)) % 65521);
            mat_t *mat = Mat_CreateVer(qPrintable(m_dir.filePath(file)), nullptr, MAT_FT_MAT5);
            size_t dims[3] = {size_t(w), size_t(h), size_t(bands)};
            // With MAT_F_DONT_COPY_DATA the variable points into data, which therefore has to live
            // until Mat_VarFree.
            matvar_t *var =
                Mat_VarCreate("cube", MAT_C_UINT16, MAT_T_UINT16, 3, dims, data.data(), MAT_F_DONT_COPY_DATA);
            const int written = mat && var ? Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE) : -1;
            Mat_VarFree(var);
            Mat_Close(mat);
            return written == 0 ? data : std::vector<uint16_t>();
        };
        const std::vector<uint16_t> first = write(QStringLiteral("big_a.mat"), 0);
        const std::vector<uint16_t> second = write(QStringLiteral("big_b.mat"), 3);
        QVERIFY(!first.empty() && !second.empty());
        // The image is destroyed on return, so the cube handed to the caller has to outlive it.
        const auto load = [&](const char *name) {
            VexaImageMatlab image(QString::fromLatin1(name));
            image.setVarName(QStringLiteral("cube"), QString());
            return image.loadMetaData(m_dir.path()) == 0 ? image.loadCube(m_dir.path()) : nullptr;
        };
        std::unique_ptr<VexaSpectralCube> a(load("big_a"));
        QVERIFY(a);
        QCOMPARE(std::memcmp(a->data, first.data(), first.size() * 2), 0);
        // Kept only to compare addresses; it is not read through after the reset.
        const void *released = a->data;
        a.reset();
        std::unique_ptr<VexaSpectralCube> b(load("big_b"));
        QVERIFY(b);
        // Proves that the buffer was in fact reused. Without this the comparison below could pass
        // on a fresh allocation and show nothing about old contents.
        QCOMPARE(static_cast<const void *>(b->data), released);
        QCOMPARE(std::memcmp(b->data, second.data(), second.size() * 2), 0);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstMatFormat)
#include "tst_mat_format.moc"
