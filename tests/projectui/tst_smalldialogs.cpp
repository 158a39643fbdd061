// The random seed, MAT variable and point annotation dialogs. The MAT listing is checked against
// scipy.io.whosmat on files scipy.io.savemat wrote.

#include "images/VexaPointAnnotation.h"
#include "projectui/VexaMatlabVarsDialog.h"
#include "projectui/VexaPointAnnDialog.h"
#include "projectui/VexaRandomSeedDialog.h"
#include "vexa_paths.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Finds a descendant by object name and type, at any depth. It returns null if either does not
// match, and callers use the result unchecked, so renaming a widget in a dialog means changing the
// name here too.
template <class T> T *child(QObject &dialog, const char *name)
{
    return dialog.findChild<T *>(QLatin1String(name));
}

// vars.mat: a cube of 224 bands, wavelength candidates of the three kinds, a cell, a sparse matrix, a plain matrix,
// a long name, and a cube whose band count no vector has. Prints scipy's own listing.
const char *kMake = R"py(
import json, sys
import numpy as np, scipy.io, scipy.sparse
path = sys.argv[1]
d = {
    "cube": np.zeros((4, 3, 224), dtype=np.uint16),
    "wl_row": np.linspace(400, 1000, 224).reshape(1, 224),
    "wl_col_single": np.linspace(400, 1000, 224).astype(np.float32).reshape(224, 1),
    "wl_col_int": np.arange(224, dtype=np.int32).reshape(224, 1),
    "labels": np.array([["a", "bb"]], dtype=object),
    "mask": scipy.sparse.csc_matrix(np.eye(5)),
    "plain": np.ones((4, 3)),
    "a_variable_name_longer_than_25": np.ones((1, 9)),
    "odd_cube": np.ones((2, 2, 7), dtype=np.float32),
}
scipy.io.savemat(path, d, do_compression=True)
print(json.dumps([[n, list(s), c] for n, s, c in scipy.io.whosmat(path)]))
)py";

// The path of the written MAT file and scipy's listing of it, one [name, shape, class] array for
// each variable.
struct Oracle {
    QString file;
    QJsonArray listing;
};

// Runs kMake in a separate Python process, which writes the file and prints the listing as JSON. A
// failure only warns and leaves the listing empty or incomplete; matListingAgreesWithScipy()
// notices that by its size check.
Oracle writeMat(const QString &dir)
{
    Oracle o{dir + QStringLiteral("/vars.mat"), {}};
    QProcess p;
    // With -c the script text is an argument itself, so o.file arrives as sys.argv[1]. VEXA_PYTHON
    // selects another interpreter, which needs numpy and scipy.
    p.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")),
            {QStringLiteral("-c"), QString::fromLatin1(kMake), o.file});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qWarning("%s", p.readAllStandardError().constData());
    o.listing = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    return o;
}

QStringList comboTexts(QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

// The tests build each dialog directly, find its widgets by object name through child(), act on
// them with simulated input or direct calls, and check the widgets, the emitted signals and the
// public getters. The MAT tests and the screenshots first create their own file through
// writeMat(), so they depend on a working Python with scipy. The dialogs and temporary directories
// are local to each test and share no state.
class TstSmallDialogs : public QObject {
    Q_OBJECT
private slots:
    void seedEntries();
    void seedTypedAndClosed();
    void matListingAgreesWithScipy();
    void matWavelengthChoice();
    void matUnreadable();
    void pointAnnotation();
    void screenshots();
};

void TstSmallDialogs::seedEntries()
{
    QAction action;
    VexaRandomSeedDialog dialog(&action);
    auto *combo = child<QComboBox>(dialog, "cbSeed_2");
    QCOMPARE(combo->count(), 1);
    const int first = combo->itemText(0).toInt();
    QVERIFY(first >= 1 && first <= 999);

    // The spy starts after construction, so it records only what the clicks below send.
    QSignalSpy sent(&dialog, &VexaRandomSeedDialog::seedSelected);
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(child<QPushButton>(dialog, "btChooseRandom"), Qt::LeftButton);
    QCOMPARE(combo->count(), 4);
    QCOMPARE(combo->currentIndex(), 0);
    // New seeds go in at the top and become current, so after three clicks the seed from
    // construction has moved from index 0 to index 3.
    QCOMPARE(combo->itemText(3).toInt(), first);
    QCOMPARE(sent.last().at(0).toUInt(), combo->itemText(0).toUInt());
    for (int i = 0; i < 4; ++i) {
        const int seed = combo->itemText(i).toInt();
        QVERIFY(seed >= 1 && seed <= 999);
    }

    // Clear keeps exactly the current entry, also when it is not the first.
    while (combo->count() > 3)
        combo->removeItem(3);
    // Index 1 of three is neither the first nor the last entry, so a Clear that kept an end of the
    // list would show up.
    combo->setCurrentIndex(1);
    const QString middle = combo->itemText(1);
    QTest::mouseClick(child<QPushButton>(dialog, "btClear"), Qt::LeftButton);
    QCOMPARE(combo->count(), 1);
    QCOMPARE(combo->currentText(), middle);
    QCOMPARE(sent.last().at(0).toString(), middle);
}

void TstSmallDialogs::seedTypedAndClosed()
{
    QAction action;
    action.setCheckable(true);
    // Starts checked so that the close at the end has a visible effect: closing the dialog must
    // uncheck its action.
    action.setChecked(true);
    VexaRandomSeedDialog dialog(&action);
    dialog.show();
    // The typed keys below go to a real line edit, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *combo = child<QComboBox>(dialog, "cbSeed_2");
    QSignalSpy sent(&dialog, &VexaRandomSeedDialog::seedSelected);

    QTest::mouseClick(child<QPushButton>(dialog, "pushButton"), Qt::LeftButton);
    QCOMPARE(combo->count(), 2);
    // This button adds an empty entry and makes it current; an empty text is sent as seed 0.
    QCOMPARE(combo->currentText(), QString());
    QCOMPARE(sent.last().at(0).toUInt(), 0u);
    // The editable combo completes typed text from its items: a random seed such as 776 would turn "77" into it.
    combo->setItemText(1, QStringLiteral("5"));
    QTest::keyClicks(combo->lineEdit(), "77");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QCOMPARE(sent.last().at(0).toUInt(), 77u);
    QCOMPARE(combo->currentText(), QStringLiteral("77"));
    QCOMPARE(combo->itemText(combo->currentIndex()), QStringLiteral("77"));
    // The typed 77 fills the empty current entry instead of adding another, so the count stays 2.
    QCOMPARE(combo->count(), 2);

    // Outside 1 to 999 the validator refuses the keys.
    combo->lineEdit()->clear();
    QTest::keyClicks(combo->lineEdit(), "1234");
    // 1, 12 and 123 are within range, but 1234 is above 999, so the last key is dropped.
    QCOMPARE(combo->lineEdit()->text(), QStringLiteral("123"));

    dialog.close();
    QVERIFY(dialog.isHidden());
    QVERIFY(!action.isChecked());
}

void TstSmallDialogs::matListingAgreesWithScipy()
{
    QTemporaryDir dir;
    const Oracle o = writeMat(dir.path());
    QCOMPARE(o.listing.size(), 9);
    VexaMatlabVarsDialog dialog(o.file);
    QSignalSpy messages(&dialog, &VexaMatlabVarsDialog::displayMessage);
    // wait() reports only signals that arrive while it runs; count() covers one that was recorded
    // before.
    QVERIFY(messages.wait(30000) || messages.count() > 0);
    QCOMPARE(messages.first().at(0).toString(), QStringLiteral("mat file %1 loaded").arg(o.file));

    auto *list = child<QListWidget>(dialog, "listWidget");
    QCOMPARE(list->count(), o.listing.size());
    // Classes shown under scipy's own name. Anything else, such as cell or sparse, is expected as
    // "unknown".
    const QStringList ours = {"double", "single", "int32", "uint16", "char", "struct"};
    for (int i = 0; i < o.listing.size(); ++i) {
        const QJsonArray row = o.listing.at(i).toArray();
        const QString name = row.at(0).toString();
        QStringList dims;
        for (const QJsonValue &d : row.at(1).toArray())
            dims << QString::number(d.toInt());
        const QString scipyClass = row.at(2).toString();
        const QString word = ours.contains(scipyClass) ? scipyClass : QStringLiteral("unknown");
        QCOMPARE(dialog.variableNames.at(i), name);
        // Negative widths pad on the right: "cube" fills 25 columns, "uint16" fills 10, and the
        // dimensions follow as 4x3x224, with one space between fields.
        QCOMPARE(list->item(i)->text(), QStringLiteral("%1 %2 %3").arg(name, -25).arg(word, -10).arg(dims.join('x')));
    }
    // Cells and sparse matrices have no class word; a long name pushes the columns right instead of being cut.
    const int cell = dialog.variableNames.indexOf("labels");
    const int sparse = dialog.variableNames.indexOf("mask");
    QVERIFY(list->item(cell)->text().contains(" unknown "));
    QVERIFY(list->item(sparse)->text().contains(" unknown "));
    const int longName = dialog.variableNames.indexOf("a_variable_name_longer_than_25");
    // The name has 30 characters, more than the 25 of its field, so it gets no padding. "double"
    // is still padded to 10, which with the separator leaves five spaces before 1x9.
    QVERIFY(list->item(longName)->text().startsWith("a_variable_name_longer_than_25 double     1x9"));
}

void TstSmallDialogs::matWavelengthChoice()
{
    QTemporaryDir dir;
    const Oracle o = writeMat(dir.path());
    VexaMatlabVarsDialog dialog(o.file);
    auto *list = child<QListWidget>(dialog, "listWidget");
    auto *combo = child<QComboBox>(dialog, "comboWavelengths");
    // List rows and variableNames share one order, so an index in one is a row in the other. No
    // event loop has run by then, so both must be filled when the constructor returns; a missing
    // name would give row -1, which is no selection.
    const auto select = [&](const char *name) { list->setCurrentRow(dialog.variableNames.indexOf(name)); };

    select("cube");
    // The cube has 224 bands, so the 1x224 and 224x1 floating-point vectors are offered.
    // wl_col_int has the right length too but is left out as int32.
    QCOMPARE(comboTexts(combo), (QStringList{"wl_row", "wl_col_single"}));
    QVERIFY(combo->isEnabled());
    QCOMPARE(dialog.cubeVariable(), QStringLiteral("cube"));
    QCOMPARE(dialog.wavelengthVariable(), QStringLiteral("wl_row"));
    combo->setCurrentIndex(1);
    QCOMPARE(dialog.wavelengthVariable(), QStringLiteral("wl_col_single"));

    select("plain");
    // A 4x3 matrix has no band dimension, so there is nothing to match and the wavelength name is
    // empty.
    QVERIFY(!combo->isEnabled());
    QCOMPARE(dialog.wavelengthVariable(), QString());
    select("cube");
    // Coming back to the cube gives two entries again, not four: the choices are rebuilt on each
    // selection.
    QCOMPARE(combo->count(), 2);
    select("odd_cube");
    // Seven bands match no vector in the file. The cube can still be chosen, just without
    // wavelengths.
    QVERIFY(!combo->isEnabled());
    QCOMPARE(dialog.cubeVariable(), QStringLiteral("odd_cube"));
    QCOMPARE(dialog.wavelengthVariable(), QString());
}

void TstSmallDialogs::matUnreadable()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.mat");
    const QString junk = dir.filePath("junk.mat");
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A file that exists but holds no MAT data must end in the same message and the same empty
    // dialog as a missing one.
    f.write(QByteArray(300, 'x'));
    f.close();
    for (const QString &file : {missing, junk}) {
        VexaMatlabVarsDialog dialog(file);
        QSignalSpy messages(&dialog, &VexaMatlabVarsDialog::displayMessage);
        // Here wait() must succeed, so the message has to arrive after the constructor has
        // returned; sent from inside it, it would come before the spy exists.
        QVERIFY(messages.wait(30000));
        QCOMPARE(messages.first().at(0).toString(), QStringLiteral("Cannot open '%1' for reading.").arg(file));
        QCOMPARE(child<QListWidget>(dialog, "listWidget")->count(), 0);
        QVERIFY(!child<QComboBox>(dialog, "comboWavelengths")->isEnabled());
        // Nothing to name as the cube: OK cannot be given.
        QVERIFY(!child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled());
        QCOMPARE(dialog.cubeVariable(), QString());
    }
}

void TstSmallDialogs::pointAnnotation()
{
    VexaPointAnnDialog dialog;
    auto *table = child<QTableWidget>(dialog, "tableWidget");
    bool ok = true;
    dialog.setVariables({}, nullptr);
    QCOMPARE(table->rowCount(), 0);
    // With no rows, reading row 0 gives -1 and sets ok to false. As ok starts out true, the check
    // shows that value() really writes it.
    QCOMPARE(dialog.value(0, &ok), -1.f);
    QVERIFY(!ok);

    VexaPointAnnotation annotation(QStringLiteral("p1"), 3, 4, 3);
    annotation.setValue(0, 0.1234567f);
    // Index 1 is left unset on purpose; its cell must be empty below and not show a number.
    annotation.setValue(2, -2.5e-7f);
    dialog.setVariables({"moisture", "fat", "protein"}, &annotation);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("variable"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("value"));
    // Values are shown with six significant digits, so 0.1234567 becomes 0.123457, and very small
    // ones in exponent form.
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("0.123457"));
    QCOMPARE(table->item(1, 1)->text(), QString());
    QCOMPARE(table->item(2, 1)->text(), QStringLiteral("-2.5e-07"));
    QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(table->item(0, 1)->flags() & Qt::ItemIsEditable);
    // The first value cell is current from the start, not the read-only name beside it.
    QCOMPARE(table->currentRow(), 0);
    QCOMPARE(table->currentColumn(), 1);

    // The reads run in order on one table, so row 2 first holds "n/a" and then " 4.5 ", whose
    // spaces are ignored. Empty cells, text that is no number and rows outside 0..2 all give -1
    // with ok false; ok is what tells a failure from a real -1.
    const struct {
        int row;
        const char *text; // null: leave the cell
        bool ok;
        float value;
    } reads[] = {{0, "1e3", true, 1000.f}, {1, nullptr, false, -1.f}, {2, "n/a", false, -1.f},
                 {2, " 4.5 ", true, 4.5f}, {3, nullptr, false, -1.f}, {-1, nullptr, false, -1.f}};
    for (const auto &r : reads) {
        if (r.text)
            table->item(r.row, 1)->setText(QString::fromLatin1(r.text));
        QCOMPARE(dialog.value(r.row, &ok), r.value);
        QCOMPARE(ok, r.ok);
    }
    // Without an annotation every value cell starts empty.
    dialog.setVariables({"moisture"}, nullptr);
    // The second call replaces the old rows, so the value typed earlier in this cell is gone.
    QCOMPARE(table->item(0, 1)->text(), QString());
}

void TstSmallDialogs::screenshots()
{
    QTemporaryDir dir;
    const Oracle o = writeMat(dir.path());
    const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    // Saving an image does not create folders, so the folder must exist first. It lies in the
    // build tree, so the pictures outlast the test, unlike the MAT file in the temporary
    // directory.
    QDir().mkpath(folder);
    QAction action;
    VexaRandomSeedDialog seed(&action);
    seed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&seed));
    QVERIFY(seed.grab().save(folder + "/random_seed_dialog.png"));
    VexaMatlabVarsDialog mat(o.file);
    mat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mat));
    QVERIFY(mat.grab().save(folder + "/mat_variable_dialog.png"));
    VexaPointAnnotation annotation(QStringLiteral("p1"), 3, 4, 2);
    // Only the first of the two values is set, so the picture shows a filled and an empty cell.
    annotation.setValue(0, 0.1234567f);
    VexaPointAnnDialog point;
    point.setVariables({"moisture", "fat"}, &annotation);
    point.show();
    QVERIFY(QTest::qWaitForWindowExposed(&point));
    QVERIFY(point.grab().save(folder + "/point_annotation_dialog.png"));
}

// Runs the private slots in the order they are declared in the class.
QTEST_MAIN(TstSmallDialogs)
#include "tst_smalldialogs.moc"
