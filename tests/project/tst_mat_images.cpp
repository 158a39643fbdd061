/*
 * Checks how a project of MAT images learns which variables hold the cube and the wavelengths. Two
 * small files are written once and then added by name to fresh projects, whose window answers the
 * question in a slot in place of a dialog. The answer goes back into the project before addImage
 * returns, so window.project has to be set before the first image is added. Without an answer
 * addImage fails and the project stays empty.
 */
#include "images/VexaFormatRegistry.h"
#include "images/VexaImageMatlab.h"
#include "project/VexaProject.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <matio.h>

#include <vector>

namespace {

void writeCube(const QString &path, size_t bands)
{
    mat_t *mat = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
    size_t dims[3] = {4, 3, bands};
    std::vector<quint16> values(4 * 3 * bands, 7);
    // The last argument 0 lets matio copy the samples, so the vectors stay owned by this function
    // and Mat_VarFree releases only matio's copy.
    matvar_t *var = Mat_VarCreate("cube", MAT_C_UINT16, MAT_T_UINT16, 3, dims, values.data(), 0);
    Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE);
    Mat_VarFree(var);
    std::vector<double> wl(bands);
    // Five bands give 500, 510, 520, 530 and 540, the list the first test expects back from the
    // image.
    for (size_t i = 0; i < bands; ++i)
        wl[i] = 500 + 10.0 * i;
    size_t wdims[2] = {1, bands};
    var = Mat_VarCreate("wl", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, wdims, wl.data(), 0);
    Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE);
    Mat_VarFree(var);
    Mat_Close(mat);
}

} // namespace

// The window's side of the handshake: it asks the user (here: a scripted answer) and hands the names to the
// project, which passes them on to every MAT image wired to it.
class AskingWindow : public QObject {
    Q_OBJECT
public:
    VexaProject *project = nullptr;
    bool answer = true;
    QStringList asked;

public slots:
    void displayMessage(QString) {}
    void askMatlabVarName(QString fileName)
    {
        // Recorded before the answer is looked at, so a refused question counts as asked too.
        asked.append(fileName);
        if (answer)
            project->setMatlabDataAndWavelengthVarNames("cube", "wl");
    }
};

class TstMatImages : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        writeCube(m_dir.filePath("a.mat"), 5);
        writeCube(m_dir.filePath("b.mat"), 5);
    }

    void namesAskedOnceForTheProject()
    {
        AskingWindow window;
        auto *project = new VexaProject(VexaFormatMatlab, &window);
        window.project = project;
        project->dataDir = m_dir.path();
        QCOMPARE(project->addImage("a"), 0);
        QCOMPARE(window.asked, QStringList{m_dir.filePath("a.mat")});
        QCOMPARE(project->matVarName, QStringLiteral("cube"));
        QCOMPARE(*project->image(0)->wavelengths, (QVector<double>{500, 510, 520, 530, 540}));
        // The second image takes the project's names and does not ask again.
        QCOMPARE(project->addImage("b"), 1);
        QCOMPARE(window.asked.size(), 1);
        QCOMPARE(qobject_cast<VexaImageMatlab *>(project->image(1))->varName, QStringLiteral("cube"));
    }

    void cancelledDialogAddsNothing()
    {
        AskingWindow window;
        window.answer = false;
        auto *project = new VexaProject(VexaFormatMatlab, &window);
        window.project = project;
        project->dataDir = m_dir.path();
        // With no names set by the slot, the question ends in this code, and neither an image nor
        // a variable name may remain.
        QCOMPARE(project->addImage("a"), -4001);
        QVERIFY(project->images.isEmpty());
        QVERIFY(project->matVarName.isEmpty());
        QCOMPARE(window.asked.size(), 1);
    }
};

QTEST_MAIN(TstMatImages)
#include "tst_mat_images.moc"
