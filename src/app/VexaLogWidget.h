#pragma once

#include <QPlainTextEdit>

// The log panel: every user-facing message of the system ends here as an HTML paragraph. Anchors in messages
// are reported through linkActivated so that the window can explain them.
class VexaLogWidget : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit VexaLogWidget(QWidget *parent = nullptr);

    // Appends html as a new paragraph and scrolls to it, so that the newest message is visible.
    void appendMessage(const QString &html);

signals:
    void linkActivated(QString anchor);
};
