#pragma once

#include <QString>
#include <QWidget>

#include <cstddef>

// Compares a scan's uncompressed size with its compressed size: a header with the compressed share and the
// reduction factor, a bar for the whole size with the compressed part over it, and both sizes in SI units.
class VexaSizeWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaSizeWidget(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    QString headerText() const { return m_headerText; }
    size_t totalSize() const { return m_totalSize; }
    size_t compressedSize() const { return m_compressedSize; }
    // A byte count as the widget writes it: base 1000, two decimals, the "C" locale.
    static QString sizeText(size_t bytes);

public slots:
    void setTotalSize(size_t totalSize);
    void setCompressedSize(size_t compressedSize);

private slots:
    void updateHeader();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    size_t m_totalSize = 0;
    size_t m_compressedSize = 0;
    QString m_headerText;
};
