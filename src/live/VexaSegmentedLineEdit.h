#pragma once

#include <QString>
#include <QTextEdit>
#include <QVector>

class QRegularExpression;

// The one-line scan-name editor: every underscore-separated part of the name that ends in a number ("leaf12" in
// "sample_leaf12_x3") is a segment, one of them current (green, the others red). The mouse wheel and the Up and
// Down keys step the current segment's number, keeping its zero padding, so an operator goes from one scan name
// to the next without typing.
class VexaSegmentedLineEdit : public QTextEdit {
    Q_OBJECT

public:
    struct Segment {
        QString whole;
        QString prefix;
        int value = 0;
        // The number lies in the int range; one beyond it is never stepped.
        bool fits = true;
        int start = 0, end = 0, length = 0;
        int numberStart = 0, numberEnd = 0, numberLength = 0;
    };

    explicit VexaSegmentedLineEdit(QWidget *parent = nullptr);

    // The segments of text (positions in the text as given), by the one pattern the editor uses.
    static QVector<Segment> findSegments(const QString &text);
    static const QRegularExpression &segmentPattern();

    const QVector<Segment> &segmentList() const { return segments; }
    int currentSegmentNumber() const { return currentSegmentIndex; }
    QString escapedContent() const { return escapedText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setCurrentSegment(int index);
    void updateCurrentSegment();
    void setCurrentSegmentValue(int value);
    void modifyCurrentSegmentValue(int difference);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void parseSegments();
    void updateHtml();
    void onTextChanged();
    void onCursorPositionChanged();
    // Segment positions count characters of the escaped text, the text cursor those of the plain text; these
    // translate between the two so that names with & < > " step like any other.
    int plainToEscaped(int plainPosition) const;
    int escapedToPlain(int escapedPosition) const;

    QString escapedText;
    int cursorPosition = -1; // in escaped characters
    QVector<Segment> segments;
    int currentSegmentIndex = -1;
    bool updating = false;
    // The plain text the listeners of textChanged last heard of: a redraw that leaves it as it is, and the
    // redraws that follow a change already announced, are not announced again.
    QString announcedText;
};
