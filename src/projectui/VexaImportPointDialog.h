#pragma once
// Brings regression targets kept in a workbook (one row per scan, or per scan and object) to the project's
// images: the sheet is read into a meta-data table from the cells the user names, and the selected images, or
// their objects, are matched to its rows by name or by a part of the name cut out with a regular expression.
// The caller keeps one dialog for the window's lifetime, so the workbook, the addresses and the rows read
// persist from one showing to the next.

#include <QDialog>
#include <QStringList>

#include <memory>

class QRegularExpression;
class QTableWidgetItem;
class VexaPromptService;
class VexaWorkbook;

namespace Ui {
class VexaImportPointDialog;
}

class VexaImportPointDialog : public QDialog {
    Q_OBJECT

public:
    // prompts asks for the workbook file; not owned.
    explicit VexaImportPointDialog(VexaPromptService &prompts, QWidget *parent = nullptr);
    ~VexaImportPointDialog() override;

    // For each selected image its name; for each object label of each selected image the image's and the
    // object label's names.
    void setImages(QStringList images, QStringList objectImages, QStringList objects);
    void setVariables(QStringList variables);
    void clearMetaData();
    void fillImageTable();

    int imageRowCount = 0;
    bool objectMode = false;
    QString imageNameAt(int row) const;
    QString objectNameAt(int row) const;
    // False for a row outside the image table; else one value per variable, NaN where the table holds none.
    bool getValues(int row, float *values) const;
    bool addToLargestObject() const;

    std::unique_ptr<VexaWorkbook> book;
    QStringList sheetKeys;
    QStringList sheetObjects;
    QStringList imageNames;
    QStringList objectImageNames;
    QStringList objectNames;
    QStringList variables;
    QStringList firstCells;

private slots:
    void on_btLoadExcel_clicked();
    void on_btRefresh_clicked();
    void on_btMatch_clicked();
    void on_tableVarStartPoints_itemChanged(QTableWidgetItem *item);
    void refreshForScanOnly();
    void refreshForScanAndObject();
    void matchForScanOnly();
    void matchForScanAndObject();

private:
    // The key text of a string or number cell; false (with the status set) when a string cannot be read.
    bool readKey(int row, int col, QString *key);
    // Reads every variable of sheet row r into meta-data row tableRow from column firstColumn on; false (with
    // the status set) at the first address or cell that stops the refresh.
    bool readValues(int r, int tableRow, int firstColumn);
    // Index of the key c matches in full, case-insensitively, among the first count keys; -1 for none.
    int keyMatching(const QString &c, int count) const;
    bool sameName(const QString &a, const QString &b) const;
    void resetMetaTable(const QStringList &headers);
    // The row and column of an address; false (with the error in the status) when it is none.
    bool address(const QString &text, int *row, int *col, const QString &error);
    // Puts the key of sheet row r into meta-data row tableRow: 1 added, 0 no key in the row, -1 stop.
    int addKeyRow(int r, int col, int tableRow, QString *key);
    // Clears the match and value columns; false (with the status) when the pattern is needed and invalid.
    bool startMatch(const QRegularExpression &pattern);
    void reportMismatch(int n, const QString &what);
    // The key whose name the pattern's capture from name is; -1 (with the status) when there is none.
    int matchByPattern(const QRegularExpression &pattern, int n, const QString &name, int matchColumn, int keyCount);
    void copyValues(int imageRow, int metaRow, int metaFirst, int imageFirst);
    void setExcelStatus(const QString &html);
    void setImageStatus(const QString &html);

    VexaPromptService &m_prompts;
    Ui::VexaImportPointDialog *ui;
};
