#pragma once
// A progress bar that keeps showing its status text while it runs without a known end (minimum and maximum 0),
// with text and highlighted-text colours swapped so that the text stays readable over the moving chunk.

#include <QColor>
#include <QProgressBar>

class VexaProgressBarWithBusyText : public QProgressBar {
    Q_OBJECT

public:
    explicit VexaProgressBarWithBusyText(QWidget *parent = nullptr);

    QString text() const override;
    void setBusy(bool busy);

private:
    QColor m_text;
    QColor m_highlightedText;
};
