#pragma once

#include <QByteArray>
#include <QImage>
#include <QTextBrowser>
#include <QVariant>

// Shows a page that came from outside (the update service's reply). It never fetches what the page refers to:
// images, style sheets and links to local files stay unloaded, so the page cannot make the program read a file
// or reach another host; links open only in the desktop's browser when clicked.
class VexaReplyBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit VexaReplyBrowser(QWidget *parent = nullptr) : QTextBrowser(parent) {}

    // An empty answer rather than none: given none, the document and its image handler would read the file
    // themselves. An image stands in as one transparent pixel.
    QVariant loadResource(int type, const QUrl &) override
    {
        if (type == QTextDocument::ImageResource) {
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return blank;
        }
        return QVariant(QByteArray());
    }
};
