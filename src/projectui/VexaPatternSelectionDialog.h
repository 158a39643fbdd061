#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class VexaPatternSelectionDialog;
}

// Asks for the pattern that narrows the image selection: a keyword (":test", ":train") or a regular expression
// searched in the image names, and whether letter case counts.
class VexaPatternSelectionDialog : public QDialog {
    Q_OBJECT

public:
    explicit VexaPatternSelectionDialog(QWidget *parent = nullptr);
    ~VexaPatternSelectionDialog() override;

    void setPattern(const QString &pattern);
    QString pattern() const;
    void setCaseSensitive(bool on);
    bool caseSensitive() const;

private:
    std::unique_ptr<Ui::VexaPatternSelectionDialog> ui;
};
